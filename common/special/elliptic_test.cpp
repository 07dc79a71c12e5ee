// Elliptic integrals, the ratio K/K' and sn against 40-digit reference values.
#include "common/special/elliptic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/testing/reference_table.h"

namespace common {
namespace {

using reftest::ReadReferenceTable;

// Texts posted while fn runs.
template <class Fn> std::string postedDuring(Fn fn) {
  MessageCapture capture;
  fn();
  msg_flush();
  return capture.texts();
}

double interpolationBound(const std::array<double, kEllipTableSize> &t, double k) {
  const int i = std::clamp(static_cast<int>(100.0 * k), 1, kEllipTableSize - 3);
  const double d2 =
      std::max(std::fabs(t[i + 1] - 2.0 * t[i] + t[i - 1]), std::fabs(t[i + 2] - 2.0 * t[i + 1] + t[i]));
  return 0.2 * d2 + 1e-11;
}

TEST(Elliptic, KAndEAgainstReference) {
  const auto rows = ReadReferenceTable("elliptic_k_e.csv");
  ASSERT_GT(rows.size(), 200u);
  for (const auto &r : rows) {
    const double k = r[0], kRef = r[1], eRef = r[2];
    const double q = (1.0 - k) * (1.0 + k);
    SCOPED_TRACE(k);
    EXPECT_NEAR(EllipK(k), kRef, 3e-5);
    EXPECT_NEAR(EllipK2(k), kRef, 2e-8);
    double agm = 0.0;
    int32_t flag = -1;
    EllipKAgm(agm, k, flag);
    EXPECT_EQ(flag, 0);
    EXPECT_NEAR(agm / kRef, 1.0, 1e-8);
    double cel = 0.0;
    EllipCel(cel, k, 1.0, 1.0, flag);
    EXPECT_NEAR(cel / kRef, 1.0, 1e-8);
    EllipCel(cel, k, 1.0, q, flag);
    EXPECT_NEAR(cel / eRef, 1.0, 1e-8);
    if (k <= 0.99) {
      // Linear interpolation between nodes h = 0.01 apart errs by at most h^2/8 |f''|, that is
      // an eighth of the table's second difference around the interval.
      EXPECT_NEAR(EllipKTab(k), kRef, interpolationBound(EllipKTable, k));
      EXPECT_NEAR(EllipETab(k), eRef, interpolationBound(EllipETable, k));
    }
  }
  // The tables hit the reference exactly at their nodes.
  for (const auto &r : rows) {
    const double c = r[0] * 100.0;
    if (std::fabs(c - std::round(c)) > 1e-9 || r[0] > 0.99)
      continue;
    EXPECT_NEAR(EllipKTable[static_cast<size_t>(std::lround(c))], r[1], 1e-11 * r[1]);
    EXPECT_NEAR(EllipETable[static_cast<size_t>(std::lround(c))], r[2], 1e-11 * r[2]);
  }
  EXPECT_EQ(EllipETab(1.0), 1.0);
}

TEST(Elliptic, KFitBranchesAndAgmEdges) {
  EXPECT_NEAR(EllipK(0.0), kHalfPiEightDigits, 1e-12);
  const double m1 = 1.0 - 0.99999 * 0.99999;
  EXPECT_DOUBLE_EQ(EllipK(0.99999), 0.5 * std::log(16.0 / m1));
  EXPECT_EQ(EllipK2(1.0), 50.0);

  double r = 0.0;
  int32_t flag = -1;
  EllipKAgm(r, 1.0, flag);
  EXPECT_EQ(r, 1e37);
  EXPECT_EQ(flag, 0);
  EllipKAgm(r, 1.5, flag);
  EXPECT_EQ(r, 1e37);
  EXPECT_EQ(flag, 1);
  EllipKAgm(r, 0.0, flag);
  EXPECT_DOUBLE_EQ(r, common::kPi / 2.0);
  EXPECT_EQ(flag, 0);

  EllipCel(r, 1.5, 2.0, 1.0, flag);
  EXPECT_EQ(r, 1e37);
  EXPECT_EQ(flag, 1);
  EllipCel(r, 1.0, 2.0, -1.0, flag);
  EXPECT_EQ(r, -1e37);
  EXPECT_EQ(flag, 0);
  EllipCel(r, 1.0, 2.0, 0.0, flag);
  EXPECT_EQ(r, 2.0);
}

TEST(Elliptic, TableFunctionsNearOne) {
  // K(0.991), K(0.99999), E(0.99) in 40-digit arithmetic.
  constexpr double kK0991 = 3.40808219109480;
  constexpr double kK099999 = 6.79621498443306;
  constexpr double kE099 = 1.02847580902880;
  // Above 0.99 the fit replaces the table; its logarithmic form only strictly above 0.99999,
  // where the three-term fit (4.4e-7 off at 0.99999) is still taken, not the limit (2.9e-5 off).
  EXPECT_NEAR(EllipKTab(0.991), kK0991, 3e-5);
  EXPECT_NEAR(EllipKTab(0.99999), kK099999, 1e-6);
  EXPECT_GT(std::fabs(EllipK(0.99999) - kK099999), 2e-5);
  EXPECT_EQ(EllipKTab(0.999995), EllipK(0.999995));
  // E is interpolated towards E(1) = 1 up to 0.9999 and is 1 above.
  EXPECT_NEAR(EllipETab(0.995), (kE099 + 1.0) / 2.0, 1e-11);
  EXPECT_NEAR(EllipETab(0.9999), kE099 + (1.0 - kE099) * 0.99, 1e-9);
  EXPECT_EQ(EllipETab(0.99995), 1.0);
}

TEST(Elliptic, LogarithmicRatioApproximation) {
  // K'/K in 40-digit arithmetic at k = 0.1, 0.86, 0.999. The two forms meet the true ratio only
  // near k = 0.86 and keep errors of 0.7 % and 2 % at the ends.
  auto rel = [](double k, double ref) { return std::fabs(EllipRatioLn(k) / ref - 1.0); };
  EXPECT_LT(rel(0.86, 0.791021518413952), 1e-7);
  EXPECT_GT(rel(0.1, 2.34681554487375), 5e-3);
  EXPECT_LT(rel(0.1, 2.34681554487375), 1e-2);
  EXPECT_GT(rel(0.999, 0.349582586557266), 1.5e-2);
  EXPECT_LT(rel(0.999, 0.349582586557266), 3e-2);
}

TEST(Elliptic, RatioAgainstReference) {
  const auto rows = ReadReferenceTable("elliptic_ratio.csv");
  ASSERT_GT(rows.size(), 90u);
  for (const auto &r : rows) {
    const double k = r[0], ref = r[1];
    SCOPED_TRACE(k);
    // The arithmetic-geometric mean keeps its digits to both ends: no cut, no clamp. Near k = 1
    // only the rounding of k itself (1 - k^2 formed from it) is lost.
    const double rel = std::fabs(akkd(k) / ref - 1.0);
    EXPECT_LT(rel, k > 0.999 ? 1e-10 : 2e-15);
    EXPECT_NEAR(akk(static_cast<float>(k)),
                static_cast<float>(akkd(static_cast<double>(static_cast<float>(k)))),
                1e-6f * static_cast<float>(ref));
  }
}

TEST(Elliptic, RatioDocumentedValues) {
  EXPECT_NEAR(akkd(0.5), 0.7817009614, 1e-9);
  EXPECT_NEAR(akkd(0.9), 1.378294552, 1e-9);
  // Where a fixed clamp once held 0.1577 and 5.737: K/K' = pi/(2 ln(4/k)) for a small k, and
  // (2/pi) ln(4/k') near 1, to the order of k^2.
  EXPECT_NEAR(akkd(1e-4) / (kPi / (2.0 * std::log(4e4))), 1.0, 1e-8);
  EXPECT_NEAR(akkd(1e-12) / (kPi / (2.0 * std::log(4e12))), 1.0, 1e-15);
  const double kp = std::sqrt((1.0 - 0.99999995) * (1.0 + 0.99999995));
  EXPECT_NEAR(akkd(0.99999995) / (2.0 / kPi * std::log(4.0 / kp)), 1.0, 1e-7);
  // Both ends meet at k = k' = sqrt(2)/2.
  const double h = std::numbers::sqrt2 / 2.0;
  EXPECT_NEAR(akkd(h), 1.0, 1e-15);
  EXPECT_NEAR(akkd(std::nextafter(h, 0.0)), akkd(std::nextafter(h, 1.0)), 1e-15);
  EXPECT_EQ(errorWords().status, 0);
}

// The moduli of the conformal maps with their complements formed apart: K and K' from them keep
// their digits where 1 - k^2 has none left (tanh 40 is 1 in double precision, sech 40 is not 0).
TEST(Elliptic, ModuliWithTheirComplementsKeepEveryDigit) {
  const auto rows = ReadReferenceTable("elliptic_moduli.csv");
  ASSERT_GT(rows.size(), 30u);
  for (const auto &r : rows) {
    const int form = static_cast<int>(r[0]);
    const double a = r[1], b = r[2];
    SCOPED_TRACE(::testing::Message() << "form " << form << " a " << a << " b " << b);
    const EllipModulus m = form == 0   ? TanhModulus(a)
                           : form == 1 ? SechModulus(a)
                           : form == 2 ? TanhRatioModulus(a, b)
                           : form == 3 ? SinhRatioModulus(a, b)
                                       : TanhProductModulus(a, b);
    const auto near = [](double got, double ref, double tol) {
      if (std::isinf(ref))
        return std::isinf(got);
      return std::fabs(got / ref - 1.0) <= tol;
    };
    EXPECT_TRUE(near(m.k, r[3], 1e-13)) << m.k << " against " << r[3];
    EXPECT_TRUE(near(m.kp, r[4], 1e-13)) << m.kp << " against " << r[4];
    EXPECT_TRUE(near(EllipKOf(m), r[5], 1e-13)) << EllipKOf(m) << " against " << r[5];
    EXPECT_TRUE(near(EllipKpOf(m), r[6], 1e-13)) << EllipKpOf(m) << " against " << r[6];
    if (!std::isinf(r[5]) && !std::isinf(r[6])) {
      EXPECT_TRUE(near(EllipRatio(m), r[5] / r[6], 1e-13));
    }
  }
  // The two ends exactly: a zero modulus has ratio 0, a zero complement an infinite one.
  EXPECT_EQ(EllipRatio({0.0, 1.0}), 0.0);
  EXPECT_TRUE(std::isinf(EllipRatio({1.0, 0.0})));
  EXPECT_EQ(Agm1(0.0), 0.0);
  EXPECT_DOUBLE_EQ(Agm1(1.0), 1.0);
}

TEST(Elliptic, RatioRangeErrorGivesNaNAndStatus) {
  const double bad[] = {0.0, 1.0, -0.5, 1.5, std::nan("")};
  for (double k : bad) {
    SCOPED_TRACE(k);
    errorWords() = ErrorWords{};
    EXPECT_TRUE(std::isnan(akkd(k)));
    EXPECT_EQ(errorWords().status, 157);
    EXPECT_EQ(errorWords().detail, 1);
    EXPECT_EQ(errorWords().code, msgkey::kEllipModulusRange);
    errorWords() = ErrorWords{};
    EXPECT_TRUE(std::isnan(akk(static_cast<float>(k))));
    EXPECT_EQ(errorWords().status, 157);
    EXPECT_EQ(errorWords().code, 20008);
  }
  const std::string text = postedDuring([] { akk(2.0f); });
  EXPECT_NE(text.find("akkd: Elliptic integral modulus K is out of range [0,1]"), std::string::npos) << text;
  // A good call clears the status again.
  akkd(0.5);
  EXPECT_EQ(errorWords().status, 0);
  EXPECT_EQ(errorWords().detail, 0);
  errorWords() = ErrorWords{};
}

TEST(Elliptic, JacobiSnAgainstReference) {
  EXPECT_NEAR(JacSn(1.0, 0.5), 0.8226356, 5e-8);
  EXPECT_NEAR(JacSn(0.5, 0.9), 0.4653927, 5e-8);
  for (double u : {-2.0, 0.3, 1.0, 4.0}) {
    EXPECT_NEAR(JacSn(u, 0.0), std::sin(u), 1e-15);
    EXPECT_NEAR(JacSn(u, 1.0), std::tanh(u), 1e-15);
  }
  EXPECT_NEAR(JacSn(-400.0, 1.0), -1.0, 1e-15); // no overflow in exp

  const auto rows = ReadReferenceTable("jacobi_sn.csv");
  ASSERT_GT(rows.size(), 50u);
  std::array<double, kJacSnModuli> moduli{};
  double reduced = 0.0, savedU = 0.0, savedReduced = 0.0;
  int32_t count = 0;
  double lastK = -1.0;
  for (const auto &r : rows) {
    const double k = r[0], u = r[1], ref = r[2];
    SCOPED_TRACE(::testing::Message() << "k=" << k << " u=" << u);
    EXPECT_NEAR(JacSn(u, k), ref, 1e-7);
    // Full descent on the first u of each modulus, then reuse of its moduli.
    const int32_t reuse = k == lastK ? 1 : 0;
    EXPECT_NEAR(JacSnInc(u, k, reuse, reduced, savedU, count, moduli, savedReduced), ref, 1e-7);
    EXPECT_NEAR(JacSnInc(u, k, 0, reduced, savedU, count, moduli, savedReduced), ref, 1e-7);
    lastK = k;
  }
  EXPECT_EQ(JacSnInc(0.7, 0.001, 0, reduced, savedU, count, moduli, savedReduced), std::sin(0.7));
}

TEST(Elliptic, JacSnIncKeepsInsideASmallModuliArray) {
  std::array<double, 3> small{};
  double reduced = 0.0, savedU = 1.0, savedReduced = 0.5;
  int32_t count = 99; // a stale count must not lead outside the array
  EXPECT_TRUE(std::isfinite(JacSnInc(1.0, 0.9, 1, reduced, savedU, count, small, savedReduced)));
  EXPECT_TRUE(std::isfinite(JacSnInc(1.0, 0.9, 0, reduced, savedU, count, small, savedReduced)));
  EXPECT_LE(count, 3);
}

} // namespace
} // namespace common
