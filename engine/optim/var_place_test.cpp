#include "engine/optim/var_place.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/testing/switches.h"
#include "engine/optim/testing/stat_store.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
constexpr int32_t kFamilyWithoutModel = 6; // the laser diode: no parameter reader in this build
using doubles::HbSources;

// Variable v (from 1) at position 100 v, of the given nonlinear code and source.
void Variable(int32_t v, float kind, float code, float source) {
  VarTab &t = varTab();
  t.count = std::max(t.count, v);
  const auto i = static_cast<size_t>(v - 1);
  t.location[i] = static_cast<float>(100 * v);
  t.typeWord[i] = kind;
  t.kindCode[i] = code;
  t.ordinal[i] = source;
}

class VarPlace : public ::testing::Test {
protected:
  void SetUp() override {
    circuit() = CompiledCircuit{};
    varTab() = VarTab{};
    analysisFlags() = AnalysisFlags{};
    HbSources() = doubles::HbSourcesDouble{};
    HbSources().sourceR = {50.0, 50.0};
    HbSources().sourceUnit = {1, 2};
    HbSources().sourceValues = {0.0, 0.0};
  }
};

// What the report and the solution path show of the variables: each value as the circuit holds it
// with the limits beside its stored position; the path records the circuit parameters (code 0).
TEST_F(VarPlace, TheReportedVariablesAreTheCircuitsValues) {
  Variable(1, 1.0f, 0.0f, 0.0f); // bounded, direct: 10 < 223.2 < 1000
  Variable(2, 4.0f, 0.0f, 0.0f); // bounded, indirect through word 200 to word 250
  Variable(3, 1.0f, 1.0f, 1.0f); // a source amplitude
  CompiledCircuit &c = circuit();
  c.at(99) = 10.0f, c.at(100) = 223.2f, c.at(101) = 1000.0f;
  c.at(199) = 1.0f, c.at(200) = 250.0f, c.at(201) = 5.0f, c.at(250) = 2.5f;
  c.at(299) = 0.0f, c.at(300) = 0.5f, c.at(301) = 2.0f;
  std::vector<HbOptVar> vars;
  HbOptVars(vars);
  ASSERT_EQ(vars.size(), 3u);
  EXPECT_DOUBLE_EQ(vars[0].value, 223.2f);
  EXPECT_DOUBLE_EQ(vars[0].lower, 10.0);
  EXPECT_DOUBLE_EQ(vars[0].upper, 1000.0);
  EXPECT_DOUBLE_EQ(vars[1].value, 2.5);
  EXPECT_DOUBLE_EQ(vars[1].lower, 1.0) << "the limits beside the stored position";
  EXPECT_DOUBLE_EQ(vars[1].upper, 5.0);
  EXPECT_DOUBLE_EQ(vars[2].value, 0.5);
  EXPECT_EQ(PlainOptVars(), 2) << "the circuit parameters";
  hbDims().NOptVar = 1;
  EXPECT_EQ(PlainOptVars(), 1) << "the unknowns after the state, when the solve carries them";
  hbDims().NOptVar = 0;
  varTab() = VarTab{};
  HbOptVars(vars);
  EXPECT_TRUE(vars.empty());
}

TEST_F(VarPlace, PositionsDirectAndIndirect) {
  Variable(1, 1, 0, 0);
  Variable(2, 4, 0, 0);
  circuit().at(200) = 777.0f;
  EXPECT_EQ(OptVarIdx(1), 100);
  EXPECT_EQ(OptVarPar(1), 100);
  EXPECT_EQ(OptVarIdx(2), 200);
  EXPECT_EQ(OptVarPar(2), 777);
  EXPECT_EQ(OptVarPar(3), 0) << "outside the table";
  EXPECT_EQ(OptVarPar(0), 0);
  SetParVal(0.1, 300);
  EXPECT_EQ(circuit().at(300), 0.1f) << "single precision";
  SetParVal(1.0, kCompiledCircuitWords + 1); // outside: nothing written, nothing thrown
  SetParVal(1.0, 0);
}

TEST_F(VarPlace, SourceAmplitudesInTheirUnits) {
  // 1 V into 50 ohm: 0.0025 W, 3.9794 dBm; then a phase and a source-value entry.
  Variable(1, 1, 11, 1);
  Variable(2, 1, 21, 1);
  Variable(3, 1, 1, 2);
  Variable(4, 1, 2, 2);
  Variable(5, 1, 3, 2);
  HbSources().variables = {1.0, 1.0, 2.0, 45.0, 0.5};
  int32_t status = 9;
  PutOptVar(1, status);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(circuit().at(100), 0.0025, 1e-9);
  EXPECT_NEAR(circuit().at(200), 3.9794, 1e-4);
  EXPECT_EQ(circuit().at(300), 2.0f);
  EXPECT_EQ(circuit().at(400), 45.0f);
  EXPECT_EQ(circuit().at(500), 0.5f);
  EXPECT_EQ(HbSources().sourceValues[1], 0.5);
  EXPECT_EQ(
      HbSources().calls,
      (std::vector<std::string>{"source 1: 1 form 1 phase 0 unit 0", "source 1: 1 form 1 phase 0 unit 0",
                                "source 2: 2 form 4 phase 0 unit 0", "source 2: 0 form 0 phase 45 unit 1"}));
  // Any other mode places nothing.
  circuit().at(100) = 0.0f;
  PutOptVar(2, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(circuit().at(100), 0.0f);
}

TEST_F(VarPlace, PowerOfASourceWithoutResistanceIsRefused) {
  Variable(1, 1, 11, 1);
  HbSources().sourceR = {0.0, 50.0};
  HbSources().variables = {1.0};
  common::MessageCapture capture;
  int32_t status = 0;
  PutOptVar(1, status);
  EXPECT_NE(status, 0);
  EXPECT_EQ(circuit().at(100), 0.0f);
  EXPECT_TRUE(HbSources().calls.empty());
  EXPECT_TRUE(capture.contains(testing::KeyText(mk::kSourcePowerR, 1, 0.0))) << capture.texts();
}

TEST_F(VarPlace, TooFewSolutionValuesOrAnUnknownSourceFail) {
  Variable(1, 1, 2, 1);
  Variable(2, 1, 3, 7);
  HbSources().variables = {10.0, 1.0};
  common::MessageCapture capture;
  int32_t status = 0;
  PutOptVar(1, status);
  EXPECT_EQ(status, 1) << "source 7 has no entry";
  HbSources().variables = {10.0};
  PutOptVar(1, status);
  EXPECT_EQ(status, 1) << "no value for the second variable";
}

TEST_F(VarPlace, CircuitParametersThenTheDeviceChecks) {
  Variable(1, 1, 0, 0);
  Variable(2, 1, 11, 1);
  HbSources().variables = {3.5, 1.0};
  HbSources().paramCount = 1;
  analysisFlags().NOISEFLAG = -1;
  common::MessageCapture capture;
  int32_t status = 0;
  PutOptVar(1, status);
  // Without devices the checks pass: the parameter, then the source level (1 V at 50 ohms).
  EXPECT_EQ(circuit().at(100), 3.5f);
  EXPECT_EQ(status, 0);
  EXPECT_FLOAT_EQ(circuit().at(200), 0.0025f);
  // A device whose model this build lacks fails its check, which ends the placement before the
  // sources.
  circuit().at(200) = 0.0f;
  nlDevTab().count = 1;
  nlDevTab().family = {kFamilyWithoutModel, 0};
  PutOptVar(1, status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(circuit().at(200), 0.0f);
  EXPECT_TRUE(capture.contains("not available")) << capture.texts();
  // A device that depends on a variable is processed first, with the noise flag off meanwhile.
  HbSources().varDevices = {1};
  PutOptVar(1, status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(analysisFlags().NOISEFLAG, -1) << "restored";
  nlDevTab() = NlDevTab{};
}

TEST_F(VarPlace, ElementSourcesFollowTheRecordEntries) {
  HbSources().numSrc = 2;
  HbSources().elemValues = {1.25, 2.5};
  RefreshElemSrc();
  EXPECT_EQ(HbSources().sourceValues, (std::vector<double>{1.25, 2.5}));
}

} // namespace
} // namespace qjeng
