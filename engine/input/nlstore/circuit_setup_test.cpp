// The circuit store's part of the elaboration: the device families, the terminal pairs, the
// limits, the port names and the cleared spectra (the set-up that runs them is hb/setup's).
#include "engine/input/nlstore/circuit_setup.h"

#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <vector>

#include "common/msg/message_capture.h"
#include "common/msgkeys.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/input/elements/element_types.h"
#include "engine/input/elements/nl_circuit_store.h"
#include "engine/input/testing/load_fixture.h"
#include "engine/input/testing/message_fixture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using Lines = std::vector<std::string>;
using Pairs = std::vector<std::pair<int32_t, int32_t>>;

class CircuitSetup : public ::testing::Test {
protected:
  void SetUp() override { elabCount() = 0; }

  // A nonlinear load; the blocks alone end with "no FREQ block", which the elaboration does not need.
  static testing::Loaded Load(const Lines &lines) {
    auto r = testing::LoadLines(lines, true);
    circuit().ReadIncomplete = 0;
    circuit().ElabRequest = -1;
    return r;
  }
  // One block "top" of the given element lines with ports 1-0 and 2-0.
  static testing::Loaded LoadTop(Lines elements, const std::string &ports = "top: 2por 1 2") {
    Lines l{"blk"};
    l.insert(l.end(), elements.begin(), elements.end());
    l.push_back(ports);
    l.push_back("end");
    return Load(l);
  }
  // The device scan of the loaded circuit.
  static std::string Scan(int32_t &status) {
    common::MessageCapture capture;
    ScanNlDevices(status);
    return capture.texts();
  }
};

using testing::Reported;

const Lines kSections = {"blk",           "diod 2 0 cj=1pf rj=10 name=d1",
                         "res 1 2 r=10",  "res 2 3 r=10",
                         "amp: 2por 1 3", "end",
                         "blk",           "amp 1 2",
                         "amp 2 3",       "bias 1 0 v=1 name=vb",
                         "top: 2por 1 3", "end"};

// The family table's element codes are the type table's keywords.
TEST(DevFamilyTable, BuiltinRowsNameTheirElementTypes) {
  const std::vector<std::pair<int32_t, std::string_view>> rows = {
      {1, "diod"}, {2, "fet"},   {4, "bip"},   {6, "ld"},    {7, "led"},    {8, "pin"},
      {11, "bip"}, {17, "jfet"}, {18, "vprb"}, {19, "iprb"}, {24, "oscptr"}};
  ASSERT_EQ(devFamilyTable().count(), kBuiltinFamilies);
  for (const auto &[f, keyword] : rows)
    EXPECT_EQ(devFamilyTable().row(f).code, FindElmType(keyword)) << f;
  // The first family holding the variant wins; a variant of no family gives 0.
  EXPECT_EQ(DevFamilyOf(FindElmType("fet"), 7), 3);
  EXPECT_EQ(DevFamilyOf(FindElmType("fet"), 22), 23);
  EXPECT_EQ(DevFamilyOf(FindElmType("diod"), 3), 14);
  EXPECT_EQ(DevFamilyOf(FindElmType("diod"), 4), 0);
  EXPECT_EQ(DevFamilyOf(FindElmType("res"), 1), 0);
}

TEST_F(CircuitSetup, BranchPairsByFamily) {
  struct Case {
    int32_t family, unknowns, ports, branches;
    std::vector<int32_t> nodes;
    Pairs pairs;
  };
  const std::vector<Case> cases = {
      {2, 2, 2, 2, {1, 2, 3}, {{1, 3}, {2, 3}}},                // FET (g, d, s)
      {1, 1, 1, 1, {4, 5}, {{4, 5}}},                           // diode (a, c)
      {0, 2, 2, 2, {5, 6, 7, 8}, {{5, 7}, {6, 8}}},             // dev element, two ports
      {8, 1, 1, 2, {1, 2, 3, 4}, {{1, 3}, {2, 4}}},             // PIN
      {9, 3, 3, 3, {1, 2, 3, 4}, {{1, 3}, {2, 3}, {4, 3}}},     // three-branch FET
      {11, 3, 3, 3, {1, 2, 3, 4, 5}, {{1, 3}, {2, 3}, {4, 5}}}, // HBT
  };
  for (const Case &c : cases) {
    nlScan() = NlScan{};
    nlPortPairs().clear();
    int32_t status = 1;
    AddDevBranches(c.family, c.unknowns, c.ports, c.branches, c.nodes, status);
    EXPECT_EQ(status, 0) << c.family;
    EXPECT_EQ(nlPortPairs(), c.pairs) << c.family;
    EXPECT_EQ(nlScan().unknowns, c.unknowns);
    EXPECT_EQ(nlScan().devicePorts, c.ports);
  }
}

TEST_F(CircuitSetup, BranchLimitsAreCheckedBeforeEveryAppend) {
  common::MessageCapture capture;
  nlScan() = NlScan{};
  nlPortPairs().assign(22, {1, 0});
  int32_t status = 0;
  AddDevBranches(2, 2, 2, 2, std::vector<int32_t>{1, 2, 3}, status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(nlPortPairs().size(), 23u);
  EXPECT_TRUE(Reported(capture.texts(), mk::kElabPairs)) << capture.texts();
  // Unknowns above 10, then ports above 10.
  nlScan() = NlScan{};
  nlPortPairs().clear();
  AddDevBranches(0, 11, 1, 1, std::vector<int32_t>{1, 2}, status);
  EXPECT_EQ(status, -1);
  nlScan() = NlScan{};
  AddDevBranches(0, 10, 11, 1, std::vector<int32_t>{1, 2}, status);
  EXPECT_EQ(status, -1);
  EXPECT_TRUE(Reported(capture.texts(), mk::kElabUnknowns));
  EXPECT_TRUE(Reported(capture.texts(), mk::kElabDevicePorts));
}

TEST_F(CircuitSetup, ScanAndPortNames) {
  const auto r = Load(kSections);
  ASSERT_TRUE(r.keys.empty() || r.keys == std::vector<int32_t>{mk::kRdNoFreqBlock}) << r.texts;
  int32_t status = 1;
  const auto keys = Scan(status);
  ASSERT_EQ(status, 0) << keys;
  EXPECT_EQ(nlDevTab().count, 2);
  EXPECT_EQ(nlDevTab().family[0], 1);
  EXPECT_EQ(nlDevTab().family[1], 1);
  EXPECT_EQ(nlDevTab().family[2], 0);
  EXPECT_EQ(nlScan().unknowns, 2);
  EXPECT_EQ(nlScan().circuitPorts, 2);
  EXPECT_EQ(nlScan().biasElements, 1);
  EXPECT_EQ(nlPortPairs().size(), 5u);
  // The linear solve reads the same pairs; the terminations follow the two devices' entries.
  ASSERT_EQ(devicePortList().count, 5);
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(devicePortList().pairs[2 * k], nlPortPairs()[k].first) << k;
    EXPECT_EQ(devicePortList().pairs[2 * k + 1], nlPortPairs()[k].second) << k;
  }
  EXPECT_EQ(nlPortWords().elabEntries, 2);
  // Port names after the two device ports: "amp" to column 16, "Port   1" from column 17.
  PortName name{};
  name.fill(' ');
  name[0] = 'a';
  name[1] = 'm';
  name[2] = 'p';
  NameNlPorts(name);
  const std::string port1(portNames()[2].data(), 80);
  EXPECT_EQ(port1.substr(0, 24), "amp             Port   1");
  const std::string bias(portNames()[4].data(), 80);
  EXPECT_EQ(bias.substr(0, 29), "vb              Bias Port   1");
}

// The spectra, currents, error norms and output values cleared, whatever the last run left; the
// output rows and the error normaliser that the output set-up wrote before are kept.
TEST_F(CircuitSetup, ClearedSpectraKeepTheOutputRows) {
  for (PortSpectrumSet *set : {&portState(), &portCurrent(), &portAux()}) {
    set->at(1).dc = 0.5;
    set->at(2).line(3) = {0.25, -1.0};
  }
  hbLinCurrents().C0(4) = 1e-3;
  hbLinCurrents().CK(2, 1) = {0.0, 2e-3};
  hbResid().error = 4e-11;
  hbResid().F = 1e-10;
  hbResid().evaluations = 33;
  outputQuantityTable().value(1) = 4e-11;
  outputQuantityTable().OutMag[1] = 2.0;
  hbResid().ErrNormDiv = 4.0;
  outputQuantityTable().count = 2;
  outputQuantityTable().at(2).code = kGain;
  int32_t status = 1;
  ClrHbSpectra(status);
  ASSERT_EQ(status, 0);
  for (const PortSpectrumSet *set : {&portState(), &portCurrent(), &portAux()}) {
    EXPECT_EQ(set->at(1).dc, 0.0);
    EXPECT_EQ(set->at(2).line(3), std::complex<double>{});
  }
  EXPECT_EQ(hbLinCurrents().C0(4), 0.0);
  EXPECT_EQ(hbLinCurrents().CK(2, 1), std::complex<double>{});
  EXPECT_EQ(hbResid().error, 0.0);
  EXPECT_EQ(hbResid().F, 0.0);
  EXPECT_EQ(hbResid().evaluations, 0);
  EXPECT_EQ(hbResid().ErrNormDiv, 4.0);
  EXPECT_EQ(outputQuantityTable().value(1), 0.0);
  EXPECT_EQ(outputQuantityTable().OutMag[1], 0.0);
  EXPECT_EQ(outputQuantityTable().count, 2);
  EXPECT_EQ(outputQuantityTable().at(2).code, kGain);
  ResetDevSpectra();
  hbLinCurrents() = HbLinCurrents{};
  hbResid() = HbResid{};
  outputQuantityTable() = OutputQuantityTable{};
}

TEST_F(CircuitSetup, DeviceAndProbeLimits) {
  int32_t n = 0;
  const auto d = [&] { return "diod 1 0 cj=1pf rj=10 name=d" + std::to_string(++n); };
  const auto p = [&] { return "vprb 2 0 name=p" + std::to_string(++n); };
  struct Case {
    Lines elements;
    int32_t key; // 0: elaborates
  };
  const std::vector<Case> cases = {
      {{d(), d(), d(), d(), d()}, mk::kElabDevices},
      {{d(), d(), d(), d(), p(), p(), p(), p()}, 0},
      {{"res 1 2 r=1", p()}, 0},
      {{"res 1 0 r=1"}, mk::kElabNoDevicePort},
      // Three FETs of two unknowns each.
      {{"fet 1 2 0 name=f1", "fet 1 2 0 name=f2", "fet 1 2 0 name=f3"}, mk::kElabUnknownsAt},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto r = LoadTop(cases[i].elements);
    int32_t status = 0;
    const auto keys = Scan(status);
    if (cases[i].key == 0) {
      EXPECT_EQ(status, 0) << i << r.texts;
      EXPECT_EQ(keys, "") << i;
    } else {
      EXPECT_EQ(status, -1) << i;
      EXPECT_TRUE(Reported(keys, cases[i].key)) << i << keys << r.texts;
    }
  }
}

TEST_F(CircuitSetup, DevElementBranchesFromItsParameters) {
  const auto r = LoadTop({"dev 5 6 7 8 nprt=2 umod=1 name=x1", "res 5 6 r=1", "res 7 8 r=1", "res 8 0 r=1",
                          "res 1 5 r=1", "res 2 6 r=1"});
  int32_t status = 1;
  const auto texts = Scan(status);
  ASSERT_EQ(status, 0) << texts << r.texts;
  EXPECT_EQ(nlScan().unknowns, 2);
  EXPECT_EQ(nlScan().devElemPorts, 2);
  // The store numbers the nodes as they first occur: 5, 6, 7, 8 become 1 to 4, so (5, 7) and (6, 8).
  ASSERT_GE(nlPortPairs().size(), 2u);
  EXPECT_EQ(nlPortPairs()[0], std::make_pair(1, 3));
  EXPECT_EQ(nlPortPairs()[1], std::make_pair(2, 4));
  // nsv must be nprt + naux.
  LoadTop({"dev 5 6 7 8 nprt=2 nsv=3 umod=1 name=x1", "res 5 6 r=1", "res 7 8 r=1", "res 1 5 r=1",
           "res 2 6 r=1"});
  EXPECT_TRUE(Reported(Scan(status), mk::kElabDevElement));
  EXPECT_EQ(status, -1);
}

TEST(ChkNonNegTab, SignOfTheControlWord) {
  CompiledCircuit &c = circuit();
  c.at(100) = 0.0f;
  c.at(103) = 1.0f;
  c.at(104) = -1.0f;
  int32_t status = 0;
  ChkNonNegTab(103, 2, status);
  EXPECT_EQ(status, -1);
  c.at(100) = 2.0f;
  ChkNonNegTab(103, 2, status);
  EXPECT_EQ(status, 0);
  c.at(100) = -1.0f;
  c.at(104) = 0.0f;
  ChkNonNegTab(103, 2, status);
  EXPECT_EQ(status, 0);
  ChkNonNegTab(2, 1, status);
  EXPECT_EQ(status, -1);
}

} // namespace
} // namespace qjeng
