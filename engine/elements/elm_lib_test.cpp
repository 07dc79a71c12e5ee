// The dispatcher: its case table's final entries, the noise clearing, the short-circuit routine
// with the bounded pair log, the user-defined branch and the guard against non-finite matrices.
#include <cmath>
#include <limits>

#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "engine/elements/elm_lib.h"
#include "engine/elements/testing/elm_fixture.h"
#include "engine/network/matrix_kind.h"

namespace qjeng::test {
namespace {

namespace mk = common::msgkey;

// Fills Y and C with a recognisable pattern.
void mark() {
  for (int32_t j = 1; j <= kMatDim; ++j)
    for (int32_t i = 1; i <= kMatDim; ++i) {
      em().Y(i, j) = Cplx(i, j);
      em().C(i, j) = Cplx(j, i);
    }
}

int32_t evalType(int32_t type, int32_t nodes = 2) {
  load({});
  auto &e = common::currentElement();
  e.ElmType = type;
  e.ElmFirstPar = nodes;
  mark();
  ElmLib();
  return common::errorWords().ErrFlag;
}

TEST(ElmLib, FinalEntriesOfTheCaseTable) {
  common::MessageCapture capture;
  struct Case {
    int32_t type;
    int32_t key;
  } cases[] = {{0, mk::kElmNotRlc},         {-3, mk::kElmNotRlc},        {13, mk::kKezOneEngineKind},
               {30, mk::kKezOneEngineKind}, {51, mk::kKezOneEngineKind}, {88, mk::kElmNotLinear},
               {94, mk::kElmNotLinear},     {110, mk::kElmNotLinear},    {37, mk::kLinearDevice}};
  for (const Case &c : cases) {
    EXPECT_EQ(evalType(c.type), 1) << c.type;
    EXPECT_EQ(errorKey(), c.key) << c.type;
    // A refusal leaves the matrix as the walk handed it over (noise cleared above type 11).
    EXPECT_EQ(em().Y(1, 2), Cplx(1, 2)) << c.type;
  }
}

TEST(ElmLib, NothingDoneTypesOnlyClearTheNoise) {
  for (int32_t type : {107, 127, 128}) {
    EXPECT_EQ(evalType(type, 3), 0) << type;
    for (int32_t j = 1; j <= 4; ++j)
      for (int32_t i = 1; i <= 4; ++i) {
        EXPECT_EQ(em().Y(i, j), Cplx(i, j));
        EXPECT_EQ(em().C(i, j), (i <= 3 && j <= 3) ? Cplx(0.0) : Cplx(j, i)) << type << " " << i << j;
      }
  }
}

TEST(ElmLib, KeywordRegisteredAboveTheLumpedTypes) {
  common::MessageCapture capture;
  evalType(88);
  EXPECT_EQ(common::ContextRoutine(), "ocvg");
}

TEST(ElmLib, ModelsBehindVariantNumbersAreEvaluated) {
  // The multi-section taper and the planar transformer answer with their own checks: here, both
  // without a substrate record.
  common::MessageCapture capture;
  EXPECT_EQ(eval({"tap", 3, {1, 2}, 1e9, {50, 50, 0.01, 1, 0}}), 1);
  EXPECT_EQ(common::errorWords().code, mk::kMsOrSlSubstrate);
  EXPECT_EQ(eval({"trf", 3, {1, 2, 3, 4}, 1e9, {2, 800e-6, 800e-6, 20e-6, 10e-6, 0}}), 1);
  EXPECT_EQ(common::errorWords().code, mk::kPtrfSubstrate);
}

TEST(ElmLib, UserDefinedTypesGoToTheUserModels) {
  common::MessageCapture capture;
  EXPECT_EQ(evalType(129), 1);
  // No model is registered under the code: the dispatcher reports the registry's status once.
  EXPECT_TRUE(capture.contains(common::errmsg_text(common::msgkey::kUdmNotRegistered))) << capture.texts();
  EXPECT_EQ(errorKey(), common::msgkey::kUdmNotRegistered);
  EXPECT_EQ(capture.records().size(), 1u);
}

TEST(ElmLib, ShortLogsOnePairPerCallUntilTheLogIsFull) {
  eval({"sho", 1, {7, 9}, 1e9, {}});
  EXPECT_EQ(em().kind, 0);
  ASSERT_EQ(pairCount(), 1);
  EXPECT_EQ(pivLog().first[0], 7);
  EXPECT_EQ(pivLog().second[0], 9);
  // The same pair again is logged again; the 558th call stores nothing and sets the flag to 20.
  for (int32_t k = 2; k <= kPivLogPairs; ++k) {
    ElmLib();
    ASSERT_EQ(common::errorWords().ErrFlag, 0) << k;
  }
  EXPECT_EQ(pairCount(), kPivLogPairs);
  ElmLib();
  EXPECT_EQ(common::errorWords().ErrFlag, 20);
  EXPECT_EQ(pairCount(), kPivLogPairs);
}

TEST(ElmLib, NonFiniteMatrixIsRefusedUnderTheKeyword) {
  common::MessageCapture capture;
  // A gain block whose input SWR is -1 divides by zero.
  EXPECT_EQ(eval({"gain", 1, {1, 2}, 1e9, {0, 0, 1, -1, 10, 0, 0, 0, 0, 0, 50, -3}}), 1);
  EXPECT_EQ(errorKey(), mk::kElmNotFinite);
  EXPECT_TRUE(capture.contains("gain")) << capture.texts();
  for (int32_t j = 1; j <= 2; ++j)
    for (int32_t i = 1; i <= 2; ++i)
      EXPECT_TRUE(std::isfinite(std::abs(em().Y(i, j))) && std::isfinite(std::abs(em().C(i, j))));
}

// The lumped branches vouch for their own values; any infinity or NaN they produce (in the
// admittance or only in its noise) is still refused, the matrix cleared.
TEST(ElmLib, NonFiniteLumpedBranchesAreRefused) {
  common::MessageCapture capture;
  const double nan = std::nan(""), big = 3e38, inf = std::numeric_limits<double>::infinity();
  const Elm cases[] = {
      {"ind", 1, {1, 2}, 1e300, {big, 0, 0, -1}},    // w L overflows: no loss
      {"cap", 2, {1, 2}, 1e300, {big, 0, 0, -1, 0}}, // w C overflows
      {"cap", 1, {1, 2}, 1e9, {nan, 0, 0, -1}},      // a NaN value
      {"ind", 3, {1, 2}, 1e9, {1e-9, 0, 0, inf}},    // noise only: inf * 0
      {"cap", 3, {1, 2}, 1e9, {1e-12, 40, 0, inf}},  // noise only, with loss
      {"ind", 3, {1, 2}, 1e300, {big, 40, 0, -1}},   // with loss
      {"res", 1, {1, 2}, 1e9, {nan, -1}},            // a NaN resistance
      {"srl", 1, {1, 2}, 1e9, {50, 1e-9, inf}},      // a combination's noise
  };
  for (const Elm &x : cases) {
    capture.clear();
    load(x);
    em().Y(2, 2) = Cplx(5, 6);
    ElmLib();
    EXPECT_EQ(common::errorWords().ErrFlag, 1) << x.keyword << x.variant;
    EXPECT_EQ(errorKey(), mk::kElmNotFinite) << x.keyword << x.variant;
    EXPECT_TRUE(capture.contains(x.keyword)) << capture.texts();
    EXPECT_EQ(maxDiff(em().Y, Mat23{}, 2), 0.0) << x.keyword << x.variant;
    EXPECT_EQ(maxDiff(em().C, Mat23{}, 2), 0.0) << x.keyword << x.variant;
  }
}

// The guard reads the slots its form names (Y(1,1) and the 2 x 2 noise corner for the one-value
// forms, the 2 x 2 corners for the two-port forms, the terminal count's square otherwise): an
// infinity or NaN in any of them, in either part, is refused; one outside them is not its concern.
TEST(ElmLib, NonFiniteGuardReadsExactlyTheSlotsOfTheForm) {
  common::MessageCapture capture;
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  struct Form {
    int32_t kind, nTerm, yRows, cRows;
  } forms[] = {{1, 2, 1, 2}, {-2, 2, 1, 2}, {3, 2, 2, 2}, {4, 5, 2, 2}, {0, 3, 3, 3}, {7, 1, 1, 1}};
  for (const Form &f : forms)
    for (const double bad : {inf, -inf, nan})
      for (int32_t j = 1; j <= 4; ++j)
        for (int32_t i = 1; i <= 4; ++i)
          for (const bool inY : {true, false})
            for (const bool imag : {false, true}) {
              mark();
              em().Y(1, 1) = Cplx(std::numeric_limits<double>::max(), -std::numeric_limits<double>::max());
              em().kind = f.kind;
              em().nTerm = f.nTerm;
              Cplx &slot = inY ? em().Y(i, j) : em().C(i, j);
              slot = imag ? Cplx(slot.real(), bad) : Cplx(bad, slot.imag());
              const int32_t rows = inY ? f.yRows : f.cRows;
              common::errorWords().ErrFlag = 0;
              EXPECT_EQ(elementMatrixFinite(), i > rows || j > rows)
                  << "kind " << f.kind << (inY ? " Y(" : " C(") << i << ", " << j << ") = " << bad;
            }
}

} // namespace
} // namespace qjeng::test
