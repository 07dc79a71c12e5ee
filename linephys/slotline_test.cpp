// Slotline: the transverse-resonance result against its closed-form first guess, the branches
// of the guess, and the edge cases of the residual.
#include <cmath>

#include <gtest/gtest.h>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "linephys/slotline.h"

namespace {

using namespace linephys;

class Slotline : public ::testing::Test {
protected:
  void SetUp() override { common::errorWords() = {}; }
};

TEST_F(Slotline, FirstGuessBranches) {
  const float er = 9.8f, r = 0.03f;
  // The middle formula holds at 0.2 and at 1; just above 1 the wide-slot formula takes over.
  const float at02 = SlotFirstGuess(0.2f, er, r);
  const float middleAt02 = 0.987f - 0.483f * std::log10(er) + 0.2f * (0.111f - 0.0022f * er) -
                           (0.121f + 0.094f * 0.2f - 0.0032f * er) * std::log10(100.0f * r);
  EXPECT_FLOAT_EQ(at02, middleAt02);
  const float at1 = SlotFirstGuess(1.0f, er, r);
  const float above1 = SlotFirstGuess(1.0001f, er, r);
  EXPECT_NE(at1, above1);
  // The branches join within a few percent.
  EXPECT_NEAR(above1 / at1, 1.0f, 0.05f);
  EXPECT_NEAR(SlotFirstGuess(0.1999f, er, r) / at02, 1.0f, 0.05f);
}

TEST_F(Slotline, ResonanceStaysNearTheFirstGuess) {
  // Substrate 25 mil, er 9.8, in a large box with a lot of air on both sides.
  struct Case {
    float fG, W;
  };
  for (const Case c : {Case{6.0f, 0.005f}, Case{8.0f, 0.0125f}, Case{10.0f, 0.02f}}) {
    common::errorWords() = {};
    const float h = 0.025f, er = 9.8f;
    float Z0 = 0.0f, ee = 0.0f;
    int32_t status = 1;
    StlAnl(c.fG, c.W, 1.0f, h, 1.0f, 1.0f, 0.0f, er, Z0, ee, status);
    ASSERT_EQ(status, 0) << "fG " << c.fG << " code " << common::errorWords().code;
    const float r = h / (11.802855f / c.fG);
    const float guess = SlotFirstGuess(c.W / h, er, r);
    EXPECT_NEAR(std::sqrt(ee) * guess, 1.0f, 0.05f) << "fG " << c.fG;
    EXPECT_GT(Z0, 30.0f);
    EXPECT_LT(Z0, 150.0f);
  }
}

TEST_F(Slotline, RangeChecks) {
  float Z0 = 0.0f, ee = 0.0f;
  int32_t status = 0;
  StlAnl(0.1f, 0.01f, 1.0f, 0.025f, 1.0f, 1.0f, 0.0f, 9.8f, Z0, ee, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(common::errorWords().code, common::msgkey::kSlotThinSubstrate);
  StlAnl(40.0f, 0.01f, 1.0f, 0.025f, 1.0f, 1.0f, 0.0f, 9.8f, Z0, ee, status);
  EXPECT_EQ(common::errorWords().code, common::msgkey::kSlotThickSubstrate);
}

TEST_F(Slotline, ResidualEdgeCases) {
  float residual = 123.0f;
  int32_t status = 0;
  SltCal(9.8f, 0.9f, 1.0f, 1.0f, 0.025f, 0.01f, 1.0f, 6.0f, 0, residual, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(residual, 123.0f);
  // p = 1: the limiting end terms keep the residual finite, with and without air behind.
  SltCal(9.8f, 1.0f, 1.0f, 1.0f, 0.025f, 0.01f, 1.0f, 6.0f, 0, residual, status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(std::isfinite(residual));
  SltCal(9.8f, 1.0f, 1.0f, 0.0f, 0.025f, 0.01f, 1.0f, 6.0f, 0, residual, status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(std::isfinite(residual));
}

} // namespace
