// Guarded hyperbolic functions, E1, phase, reciprocals and relative comparisons.
#include "common/special/hyperbolic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/testing/reference_table.h"

namespace common {
namespace {

using reftest::ReadReferenceTable;
using CD = std::complex<double>;
using CF = std::complex<float>;

TEST(Hyperbolic, RealFunctionsClampTheirArgument) {
  double x = 100.0;
  EXPECT_DOUBLE_EQ(DCosh(x), std::cosh(87.49823760986328));
  EXPECT_EQ(x, 87.49823760986328);
  x = -100.0;
  EXPECT_DOUBLE_EQ(DSinh(x), std::sinh(-87.49823760986328));
  EXPECT_EQ(x, -87.49823760986328);
  x = 0.5;
  EXPECT_DOUBLE_EQ(DCosh(x), std::cosh(0.5));
  EXPECT_EQ(x, 0.5);
  EXPECT_EQ(ClampArg(1e300), kHypClamp);
  EXPECT_EQ(ClampArg(-3.0), -3.0);
  EXPECT_EQ(DCot(0.0), 1e38);
  EXPECT_NEAR(DCot(0.3), 1.0 / std::tan(0.3), 1e-15);
  EXPECT_EQ(Coth(0.0f), 1e38f);
  EXPECT_NEAR(Coth(0.5f), 1.0f / std::tanh(0.5f), 1e-6f);
}

TEST(Hyperbolic, ComplexFunctionsMatchTheLibrary) {
  const CD zs[] = {{0.3, -1.2}, {-2.0, 0.7}, {5.0, 3.0}, {0.0, 0.0}, {-0.01, 10.0}, {20.0, 0.2}};
  for (const CD &z : zs) {
    SCOPED_TRACE(::testing::Message() << z);
    CD r;
    auto near = [](CD got, CD want) {
      EXPECT_NEAR(std::abs(got - want), 0.0, 1e-13 * std::max(1.0, std::abs(want)));
    };
    CSinh(r, z);
    near(r, std::sinh(z));
    CCosh(r, z);
    near(r, std::cosh(z));
    CTanh(r, z);
    near(r, std::tanh(z));
    if (z != CD(0.0, 0.0)) {
      CCsch(r, z);
      near(r, 1.0 / std::sinh(z));
      CCoth(r, z);
      near(r, 1.0 / std::tanh(z));
    }
  }
  CD r;
  CTanh(r, {22.0, 5.0});
  EXPECT_EQ(r, CD(1.0, 0.0));
  CTanh(r, {-22.0, 5.0});
  EXPECT_EQ(r, CD(-1.0, 0.0));
  // At (0, pi/2) the denominator cosh 0 + cos pi vanishes and is floored at 1e-11.
  CTanh(r, {0.0, common::kPi / 2.0});
  EXPECT_EQ(r.real(), 0.0);
  EXPECT_DOUBLE_EQ(r.imag(), std::sin(common::kPi) / 1e-11);
  CCoth(r, {0.0, 0.0});
  EXPECT_EQ(r, CD(1e38, 1e38));
}

TEST(Hyperbolic, ExpIntAgainstReference) {
  const auto rows = ReadReferenceTable("expint.csv");
  ASSERT_GT(rows.size(), 20u);
  for (const auto &r : rows) {
    const float x = static_cast<float>(r[0]);
    SCOPED_TRACE(x);
    float e1 = 0.0f;
    int32_t flag = -1;
    ExpInt(x, e1, flag);
    EXPECT_EQ(flag, 0);
    if (x > 0.0f) {
      EXPECT_NEAR(e1 / r[1], 1.0, 1e-6);
    } else if (x >= -3.0f) {
      EXPECT_NEAR(e1, r[1], 3e-6);
    } else {
      EXPECT_NEAR(e1 / r[1], 1.0, 1e-6);
    }
  }
}

TEST(Hyperbolic, ExpIntDocumentedValuesAndLimits) {
  const float cases[][2] = {{0.5f, 0.5597736f}, {1.0f, 0.2193839f}, {2.0f, 0.0489005f}, {-1.0f, -1.895118f}};
  for (const auto &c : cases) {
    float e1 = 0.0f;
    int32_t flag = -1;
    ExpInt(c[0], e1, flag);
    EXPECT_NEAR(e1, c[1], 2e-7f * std::fabs(c[1]) + 1e-7f) << c[0];
    EXPECT_EQ(flag, 0);
  }
  float e1 = 7.0f;
  int32_t flag = -1;
  ExpInt(200.0f, e1, flag);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(e1, 7.0f);
  ExpInt(-174.0f, e1, flag);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(e1, 7.0f);
  // E1(0) is +infinity: the stand-in is large and positive.
  ExpInt(0.0f, e1, flag);
  EXPECT_EQ(e1, 1e36f);
  EXPECT_EQ(flag, 0);
  // -Ei(100) is below the single range.
  ExpInt(-100.0f, e1, flag);
  EXPECT_TRUE(std::isinf(e1) && e1 < 0.0f);
}

TEST(Hyperbolic, PhaseInDegrees) {
  const float cases[][3] = {{1, -1, 135}, {-1, -1, -135}, {0, -2, 180}, {0, 2, 0},   {0, 0, 0},
                            {3, 0, 90},   {-3, 0, -90},   {1, 1, 45},   {-1, 1, -45}};
  for (const auto &c : cases) {
    float phase = 999.0f;
    CPhase(c[0], c[1], phase);
    EXPECT_NEAR(phase, c[2], 1e-4f) << "im=" << c[0] << " re=" << c[1];
  }
}

struct RecipCase {
  CD z;
  bool singular;
  CD want;
};

TEST(Hyperbolic, ReciprocalsAndSingularValues) {
  currentElement().ElmType = 42;
  const RecipCase cases[] = {
      {{1e-20, 0.0}, true, {}},         {{2e19, 0.0}, false, {2e-18, 0.0}},
      {{0.0, 0.0}, true, {}},           {{3.0, 4.0}, false, {0.12, -0.16}},
      {{0.0, 2.0}, false, {0.0, -0.5}}, {{-4.0, 0.0}, false, {-0.25, 0.0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.z);
    // Single precision.
    errorWords() = ErrorWords{};
    CF zf(static_cast<float>(c.z.real()), static_cast<float>(c.z.imag()));
    const CF before = zf;
    int32_t flag = -1;
    CRecip("<ABCDTZ>        ", zf, flag);
    EXPECT_EQ(flag, c.singular ? 1 : 0);
    if (c.singular) {
      EXPECT_EQ(zf, before);
      EXPECT_EQ(errorWords().code, msgkey::kZeroReciprocal);
    } else {
      EXPECT_NEAR(zf.real(), c.want.real(), 1e-6 * std::abs(c.want));
      EXPECT_NEAR(zf.imag(), c.want.imag(), 1e-6 * std::abs(c.want));
    }
  }
  // Double precision: (1e-20, 0) has a zero imaginary part and is simply inverted there.
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.z);
    errorWords() = ErrorWords{};
    CD z = c.z;
    int32_t flag = -1;
    ZRecip("<YTOS>          ", z, flag);
    const bool singular = c.z == CD(0.0, 0.0);
    EXPECT_EQ(flag, singular ? 1 : 0);
    if (singular) {
      EXPECT_EQ(z, c.z);
      EXPECT_EQ(errorWords().code, 156);
    } else {
      EXPECT_NEAR(std::abs(z - 1.0 / c.z), 0.0, 1e-15 * std::abs(z));
    }
  }
  // A tiny value with both parts set is singular in double precision too.
  CD z{1e-20, 1e-20};
  int32_t flag = 0;
  ZRecip("t", z, flag);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(z, CD(1e-20, 1e-20));
  errorWords() = ErrorWords{};
  RecipErr("tag");
  EXPECT_EQ(errorWords().code, 156);
  errorWords() = ErrorWords{};
  currentElement().ElmType = 0;
}

TEST(Hyperbolic, SingularReciprocalNamesCallerAndElementType) {
  currentElement().ElmType = 42;
  MessageCapture capture;
  CD z{0.0, 0.0};
  int32_t flag = 0;
  ZRecip("<YTOS>          ", z, flag);
  msg_flush();
  currentElement().ElmType = 0;
  errorWords() = ErrorWords{};
  const std::string all = capture.texts();
  EXPECT_NE(all.find("<YTOS>"), std::string::npos) << all;
  EXPECT_NE(all.find("42"), std::string::npos) << all;
}

TEST(Hyperbolic, RelativeComparisons) {
  struct Case {
    double a, b;
    int32_t mode;
    int32_t single, dbl;
  };
  const Case cases[] = {
      {1.0, 1.0 + 5e-7, 0, kTrue, kFalse}, {1.0, 1.0 + 5e-14, 0, kTrue, kTrue},
      {1.0, 1.1, 0, kFalse, kFalse},       {2.0, 1.0, 1, kTrue, kTrue},
      {1.0, 2.0, 1, kFalse, kFalse},       {1.0, 1.0 + 5e-7, 1, kTrue, kFalse},
      {1.0, 2.0, 2, kTrue, kTrue},         {2.0, 1.0, 2, kFalse, kFalse},
      {1.0, 1.0, 3, kFalse, kFalse},       {0.0, 0.0, 0, kTrue, kTrue},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " " << c.b << " mode " << c.mode);
    EXPECT_EQ(RelCmp(static_cast<float>(c.a), static_cast<float>(c.b), c.mode), c.single);
    EXPECT_EQ(DRelCmp(c.a, c.b, c.mode), c.dbl);
  }
  EXPECT_EQ(RelCmpT(1.0f, 1.05f, 0, 0.1f), kTrue);
  EXPECT_EQ(DRelCmpT(1.0, 1.05, 0, 0.01), kFalse);
}

} // namespace
} // namespace common
