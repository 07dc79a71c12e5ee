// Substrate analysis of the asymmetric microstrip pair: refusals, reciprocity and losslessness,
// the equal-strip limit against the even/odd model of cpl variant 3, and the electrical length.
#include "engine/elements/cpl_substrate.h"

#include "engine/elements/elm_fixture.h"
#include "engine/elements/testsupport/substrate_writer.h"

namespace qjeng::test {
namespace {

// Loads the element and runs the analysis of its variant directly.
int32_t analyse(const Elm &x) {
  load(x);
  CplSubstrateAnalysis();
  return common::errorWords().ErrFlag;
}

TEST(CplSubstrate, Refusals) {
  writeMicrostrip(4000, 0.000635F, 9.8F);
  writeStripline(4100, 0.002F, 2.2F);
  writeMicrostrip(4200, 0.000635F, 20.0F);
  struct Case {
    std::vector<double> pars;
    int32_t key;
  };
  for (const Case &c :
       {Case{{0.0003, 0.0006, 0.0002, 0.01, 4100}, 20275}, Case{{0.0003, 0.0006, 0.0002, 0.01, 4200}, 20139},
        Case{{0.00005, 0.0006, 0.0002, 0.01, 4000}, 20354}}) {
    load({"cpl", 5, {1, 2, 3, 4}, 1e9, c.pars});
    em().Y(1, 1) = 3.0;
    CplSubstrateAnalysis();
    EXPECT_EQ(errorKey(), c.key);
    EXPECT_EQ(em().Y(1, 1), Cplx(3.0));
  }
  // The element itself keeps refusing the variant.
  expectRefused({"cpl", 5, {1, 2, 3, 4}, 1e9, {0.0003, 0.0006, 0.0002, 0.01, 4000}}, 20659);
}

TEST(CplSubstrate, ReciprocalAndLossless) {
  writeMicrostrip(4000, 0.000635F, 9.8F);
  ASSERT_EQ(analyse({"cpl", 5, {1, 2, 3, 4}, 1e9, {0.0003, 0.0006, 0.0002, 0.01, 4000}}), 0);
  EXPECT_EQ(em().nTerm, 4);
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j) {
      EXPECT_LT(std::abs(em().Y(i, j) - em().Y(j, i)), 1e-9 * std::abs(em().Y(1, 1)));
      EXPECT_LT(std::abs(em().Y(i, j) + std::conj(em().Y(j, i))), 1e-9 * std::abs(em().Y(1, 1)));
    }
}

TEST(CplSubstrate, EqualStripsAgreeWithTheEvenOddModel) {
  writeMicrostrip(4000, 0.000635F, 9.8F);
  ASSERT_EQ(analyse({"cpl", 5, {1, 2, 3, 4}, 2e9, {0.0006, 0.0006, 0.0003, 0.01, 4000}}), 0);
  const Mat23 pair = em().Y;
  ASSERT_EQ(eval({"cpl", 3, {1, 2, 3, 4}, 2e9, {0.0006, 0.0003, 0.01, 4000}}), 0);
  EXPECT_LT(oracle::relDiff(pair, em().Y, 4), 0.03);
}

TEST(CplSubstrate, ElectricalLengthAgreesWithTheEvenOddModel) {
  writeMicrostrip(4000, 0.000635F, 9.8F);
  // 90 degrees at 2 GHz for equal strips, against cpl variant 4 on the same substrate.
  ASSERT_EQ(analyse({"cpl", 6, {1, 2, 3, 4}, 2e9, {0.0006, 0.0006, 0.0003, 90, 2e9, 4000}}), 0);
  const Mat23 pair = em().Y;
  ASSERT_EQ(eval({"cpl", 4, {1, 2, 3, 4}, 2e9, {0.0006, 0.0003, 90, 2e9, 4000}}), 0);
  EXPECT_LT(oracle::relDiff(pair, em().Y, 4), 0.03);
}

} // namespace
} // namespace qjeng::test
