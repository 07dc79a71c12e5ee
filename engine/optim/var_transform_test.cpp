#include "engine/optim/var_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/files/file_block.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/blocks/optim_blocks.h"

namespace qjeng {
namespace {

// Variable 1 at position 101 between its limits (100 and 102); for the indirect kinds its value
// word is 200.
class VarTransform : public ::testing::Test {
protected:
  void SetUp() override {
    circuit() = CompiledCircuit{};
    varTab() = VarTab{};
    optSpec() = OptSpec{};
    optimiserKind() = OptimiserKind{};
    linCtl().OptGoalStart = 0;
  }
  void TearDown() override { linCtl().OptGoalStart = 0; }
  static void Variable(float kind, float lower, float value, float upper) {
    VarTab &t = varTab();
    t.count = 1;
    t.location[0] = 101.0f;
    t.typeWord[0] = kind;
    circuit().at(100) = lower;
    circuit().at(101) = kind == 3.0f || kind == 4.0f ? 200.0f : value;
    circuit().at(102) = upper;
    circuit().at(200) = value;
  }
  static float ValueWord() { return circuit().at(varTab().typeWord[0] >= 3.0f ? 200 : 101); }
};

TEST_F(VarTransform, LogarithmicCoordinate) {
  Variable(1, 2.5f, 2.5f, 10.0f);
  EXPECT_NEAR(VarToLog(2.5, 1), kLogFloor, 1e-9) << "at the lower limit";
  EXPECT_EQ(LogToVar(kLogFloor, 1), 2.5);
  EXPECT_NEAR(VarToLog(2.5 + std::exp(1.0), 1), 1.0, 1e-12);
  EXPECT_NEAR(LogToVar(VarToLog(7.0, 1), 1), 7.0, 1e-12);
  // A lower limit below the floor's value still inverts: only y decides.
  Variable(1, -180.0f, -170.0f, 0.0f);
  EXPECT_DOUBLE_EQ(LogToVar(0.0, 1), -179.0);
  EXPECT_NEAR(LogToVar(VarToLog(-170.0, 1), 1), -170.0, 1e-9);
  EXPECT_EQ(LogToVar(-100.0, 1), -180.0);
}

TEST_F(VarTransform, AtLimitUsesRelativeBands) {
  struct Case {
    float kind, lower, upper;
    double value;
    int32_t want;
  };
  const Case cases[] = {
      {1, 0.0f, 100.0f, 0.0, -1},    {1, 0.0f, 100.0f, 1e-9, 0},    {1, -10.0f, 100.0f, -10.0002, -1},
      {1, -10.0f, 100.0f, -10.0, 0}, {1, 0.0f, 100.0f, 99.9995, 1}, {4, 0.0f, 100.0f, 100.0, 1},
      {0, 0.0f, 100.0f, 0.0, 0},     {3, 0.0f, 100.0f, 100.0, 0},   {16, 5.0f, 9.0f, 5.0, -1},
  };
  for (const Case &c : cases) {
    Variable(c.kind, c.lower, 50.0f, c.upper);
    EXPECT_EQ(VarAtLimit(1, c.value), c.want) << c.kind << " " << c.value;
  }
}

TEST_F(VarTransform, SafeReciprocal) {
  EXPECT_EQ(SafeRecip(4.0, 1e-6, 1e6), 0.25);
  EXPECT_EQ(SafeRecip(1e-9, 1e-6, 1e6), 1e6);
  EXPECT_EQ(SafeRecip(-1e-9, 1e-6, 1e6), -1e6);
  EXPECT_EQ(SafeRecip(0.0, 0.0, 7.0), 7.0);
}

TEST_F(VarTransform, PutOptVarsByOptimiserKind) {
  struct Case {
    int32_t optimiser;
    float kind, x;
    float value, mark, xAfter;
  };
  const float y5 = static_cast<float>(std::log(3.0)); // the value 5 above the lower limit 2
  const Case cases[] = {
      {kOptimiserRandom, 1, 7.0f, 7.0f, 0.0f, 7.0f},
      {kOptimiserMinimax, 1, y5, 5.0f, 0.0f, y5},
      {kOptimiserGradient, 1, y5, 5.0f, 0.0f, y5},
      {kOptimiserGradient, 1, 5.0f, 10.0f, 1.0f, static_cast<float>(std::log(8.0))}, // held at 10
      {kOptimiserGradient, 0, 5.0f, static_cast<float>(2.0 + std::exp(5.0)), 0.0f, 5.0f},
      {kOptimiserGradient, 4, y5, 5.0f, 0.0f, y5}, // indirect: the value word elsewhere
      {kOptimiserLevMar, 1, 1.5f, 6.0f, 0.0f, 1.5f},
  };
  for (const Case &c : cases) {
    Variable(c.kind, 2.0f, 3.0f, 10.0f);
    optimiserKind().kind = c.optimiser;
    OptSpec &o = optSpec();
    o.X[1] = c.x;
    o.B[1] = 9.0f;
    o.L[1] = 2.0f;
    o.R[1] = 8.0f;
    PutOptVars();
    EXPECT_NEAR(ValueWord(), c.value, 1e-4) << c.optimiser << " " << c.kind;
    EXPECT_EQ(varTab().stateWord[0], c.mark);
    EXPECT_NEAR(o.X[1], c.xAfter, 1e-5);
    if (c.optimiser == kOptimiserGradient || c.optimiser == kOptimiserLevMar) {
      EXPECT_EQ(o.B[1], 0.0f);
    }
  }
}

// Goal block entry at 900: sections listed below it; groups of each section listed from its
// fourth word. Words 3 and 4 of every group are cleared, the rest untouched.
TEST_F(VarTransform, ClrElemMarksClearsEveryGoalGroup) {
  CompiledCircuit &c = circuit();
  linCtl().OptGoalStart = 900;
  c.at(899) = 1000.0f; // section 1
  c.at(898) = 1100.0f; // section 2
  c.at(897) = 0.0f;
  c.at(1003) = 1050.0f; // its group list: 1200, 1300, end
  c.at(1050) = 1200.0f;
  c.at(1051) = 1300.0f;
  c.at(1103) = 1150.0f;
  c.at(1150) = 1400.0f;
  for (int32_t g : {1200, 1300, 1400})
    for (int32_t w = 0; w <= 5; ++w)
      c.at(g + w) = 7.0f;
  ClrElemMarks();
  for (int32_t g : {1200, 1300, 1400}) {
    EXPECT_EQ(c.at(g + 3), 0.0f) << g;
    EXPECT_EQ(c.at(g + 4), 0.0f) << g;
    EXPECT_EQ(c.at(g + 2), 7.0f) << g;
    EXPECT_EQ(c.at(g + 5), 7.0f) << g;
  }
  // A group list pointing outside the array ends the walk without a write.
  c.at(1003) = 60000.0f;
  ClrElemMarks();
}

TEST_F(VarTransform, VariableLines) {
  Variable(1, 0.0f, 0.0f, 100.0f);
  VarTab &t = varTab();
  t.unitWord[0] = {'n', 'h', ' ', ' '};
  t.unitCode[0] = 1e-9f;
  EXPECT_EQ(VarLine(1, 2.5e-9, -0.125), "  (     1):     2.50000nh            (     1):-0.12500E+00");
  t.stateWord[0] = 1.0f;
  EXPECT_EQ(VarLine(1, 2.5e-9, -0.125), "  (     1):     2.50000nh            (     1): At limit");
  t.stateWord[0] = 0.0f;
  t.unitWord[0] = {'/', 'm', 'm', ' '};
  t.unitCode[0] = 0.0f; // a factor of 0: the value unconverted
  EXPECT_EQ(VarLine(1, 123456.0, 1.0), "  (     1): 0.12346E+06/mm           (     1): 0.10000E+01");
}

TEST_F(VarTransform, ShowBest) {
  common::SetLibMode(1);
  circuit().AnalysisKind = kAnalysisNonlinear;
  optimiserKind().kind = kOptimiserGradient;
  EXPECT_FALSE(ShowBest());
  optimiserKind().kind = kOptimiserRandom;
  EXPECT_TRUE(ShowBest());
  optimiserKind().kind = kOptimiserGradient;
  circuit().AnalysisKind = kAnalysisLinear;
  EXPECT_TRUE(ShowBest());
  circuit().AnalysisKind = kAnalysisNonlinear;
  common::SetLibMode(0);
  EXPECT_TRUE(ShowBest());
  common::SetLibMode(1);
}

} // namespace
} // namespace qjeng
