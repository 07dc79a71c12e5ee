// The set-up of a harmonic-balance run through its real steps: full, then repeated; what a full
// set-up clears and a repeated one keeps; a failing step, a stop and a read that failed.
#include "engine/hb/setup/run_setup.h"

#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <vector>

#include "common/msg/message_capture.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/control_options.h"
#include "engine/hb/testing/prev_solution_double.h"
#include "engine/input/elements/nl_circuit_store.h"
#include "engine/input/nlstore/circuit_setup.h"
#include "engine/input/testing/load_fixture.h"
#include "engine/input/testing/message_fixture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using Lines = std::vector<std::string>;

// Two diode sections of one block between the top's ports, with a bias element, and one tone.
const Lines kSections = {"blk",           "diod 2 0 cj=1pf rj=10 name=d1",
                         "res 1 2 r=10",  "res 2 3 r=10",
                         "amp: 2por 1 3", "end",
                         "blk",           "amp 1 2",
                         "amp 2 3",       "bias 1 0 v=1 name=vb",
                         "top: 2por 1 3", "end",
                         "freq",          "harm 4",
                         "1ghz",          "end"};

class RunSetup : public ::testing::Test {
protected:
  void SetUp() override { elabCount() = 0; }
  void TearDown() override {
    ctrlClearValues();
    testing::SetPrevSolution({});
    ResetDevSpectra();
    hbLinCurrents() = HbLinCurrents{};
    hbResid() = HbResid{};
    outputQuantityTable() = OutputQuantityTable{};
  }
  static void Load(const Lines &lines) {
    const auto r = testing::LoadLines(lines, true);
    ASSERT_TRUE(r.ok) << r.texts;
  }
  static std::string Setup(int32_t &status) {
    common::MessageCapture capture;
    CktSetup(status);
    return capture.texts();
  }
};

TEST_F(RunSetup, FullThenRepeated) {
  Load(kSections);
  int32_t status = 1;
  auto texts = Setup(status);
  ASSERT_EQ(status, 0) << texts;
  // The store's elaboration ran (its own tests check it in detail): two diodes, five terminal pairs.
  EXPECT_EQ(nlDevTab().count, 2);
  EXPECT_EQ(devicePortList().count, 5);
  EXPECT_EQ(elabCount(), 1);
  EXPECT_EQ(circuit().ElabRequest, 0);
  // Port names after the two device ports: the circuit's name to column 16, "Port   1" from 17.
  const std::string port1(portNames()[2].data(), 80);
  EXPECT_EQ(port1.substr(0, 24), "top             Port   1");
  const std::string bias(portNames()[4].data(), 80);
  EXPECT_EQ(bias.substr(0, 29), "vb              Bias Port   1");
  // The steps of the harmonic-balance room ran: the plan's lines, the sources and the outputs.
  EXPECT_EQ(hbSpectrum().lines, 4);
  EXPECT_GT(outputQuantityTable().count, 0);

  // A repeated set-up scans nothing again: a device table the scan would rewrite stays.
  nlDevTab().family[2] = 7;
  texts = Setup(status);
  EXPECT_EQ(status, 0) << texts;
  EXPECT_EQ(elabCount(), 2);
  EXPECT_EQ(nlDevTab().family[2], 7);
  nlDevTab().family[2] = 0;
  // An elaboration request makes the next one full again.
  circuit().ElabRequest = -1;
  Setup(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(nlDevTab().family[2], 0);
  EXPECT_EQ(elabCount(), 3);
}

// A run's full set-up clears what the last run left (the store's ClrHbSpectra, whose own test
// checks every table); a repeated set-up (an optimiser's evaluation) keeps the solution.
TEST_F(RunSetup, FullClearsWhatTheLastRunLeftRepeatedKeepsIt) {
  Load(kSections);
  const auto leave = [] {
    portCurrent().at(2).line(3) = {0.25, -1.0};
    hbLinCurrents().C0(4) = 1e-3;
    hbResid().evaluations = 33;
  };
  leave();
  int32_t status = 1;
  const auto texts = Setup(status);
  ASSERT_EQ(status, 0) << texts;
  EXPECT_EQ(portCurrent().at(2).line(3), std::complex<double>{});
  EXPECT_EQ(hbLinCurrents().C0(4), 0.0);
  EXPECT_EQ(hbResid().evaluations, 0);
  EXPECT_GT(outputQuantityTable().count, 0) << "the output set-up's rows stay";

  leave();
  portState().at(1).dc = 0.5;
  Setup(status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(portState().at(1).dc, 0.5) << "a repeated set-up keeps the solution";
  EXPECT_EQ(portCurrent().at(2).line(3), std::complex<double>(0.25, -1.0));
  EXPECT_EQ(hbLinCurrents().C0(4), 1e-3);
  EXPECT_EQ(hbResid().evaluations, 33);
}

TEST_F(RunSetup, FailureKeepsCountAndRequest) {
  // Five devices: the scan refuses them, and nothing counts as set up.
  Lines five = {"blk"};
  for (int i = 1; i <= 5; ++i)
    five.push_back("diod 2 0 cj=1pf rj=10 name=d" + std::to_string(i));
  five.insert(five.end(), {"res 1 2 r=10", "top: 2por 1 2", "end", "freq", "harm 4", "1ghz", "end"});
  Load(five);
  int32_t status = 0;
  EXPECT_TRUE(testing::Reported(Setup(status), mk::kElabDevices));
  EXPECT_EQ(status, -1);
  EXPECT_EQ(elabCount(), 0);
  EXPECT_EQ(circuit().ElabRequest, -1);

  // A stop by the host in a step keeps its status (the start state's read of a previous
  // solution); the next call is full again and succeeds.
  Load(kSections);
  ASSERT_EQ(ctrlSetOption("prevsol", nullptr, 1.0), 0);
  testing::SetPrevSolution({}, kStatusStopped);
  Setup(status);
  EXPECT_EQ(status, kStatusStopped);
  EXPECT_EQ(elabCount(), 0);
  ASSERT_EQ(ctrlSetOption("prevsol", nullptr, 0.0), 0);
  Setup(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(elabCount(), 1);

  // A read that failed sets nothing up.
  circuit().ReadIncomplete = -1;
  nlDevTab().count = 9;
  Setup(status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(nlDevTab().count, 9);
  EXPECT_EQ(elabCount(), 1);
}

} // namespace
} // namespace qjeng
