// Linear requests after a real linear analysis of the examples: the values against closed forms
// of the circuits (a matched 10-120-10 ohm pad, a quarter-wave 100 ohm line between 50 ohm ports),
// the frequency selection and the checks that come before any data are touched.
#include "engine/datamgr/requests/linear_request.h"

#include <cctype>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "common/msg/message_capture.h"
#include "common/testing/scratch_dir.h"
#include "engine/core/services/api_state.h"
#include "engine/datamgr/probes/testing/vp_fixture.h"
#include "engine/datamgr/probes/vp_file.h"
#include "engine/linear/responses/response_lists.h"
#include "qjeng.h"

namespace qjeng::dm {
namespace {

// Copies an example into the test's folder (the run writes its files beside the circuit) and
// analyses it.
void Analyse(const char *example) {
  const char *root = std::getenv("ORV_SOURCE_DIR");
  const std::filesystem::path source =
      std::filesystem::path(root != nullptr ? root : ".") / "examples" / example;
  const auto target = common::reftest::TestScratchDir("datamgr") / example;
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy(source.parent_path() / "data", target.parent_path() / "data",
                        std::filesystem::copy_options::overwrite_existing |
                            std::filesystem::copy_options::recursive);
  EngineCallbacks callbacks{};
  common::MessageCapture capture;
  ASSERT_EQ(LinearAnalysis(target.c_str(), 0, &callbacks), 10) << capture.texts();
  ASSERT_EQ(apiState().linearMode, 1);
}

DmRequest Request(int32_t id, const char *path, int32_t p1, int32_t p2, std::vector<double> freqs = {}) {
  DmRequest r;
  r.responseId = id;
  r.port1 = p1;
  r.port2 = p2;
  if (path != nullptr)
    r.SetCircuitPath(path);
  r.AddToneValue(1, freqs);
  return r;
}

std::complex<double> At(const DmRequest &r, size_t k) {
  const DmVector &v = (*r.result)[kListData].At(0);
  return {(*v.re)[k], v.im ? (*v.im)[k] : 0.0};
}

TEST(LinearRequest, PadTransmissionIsTwoThirdsAtEveryFrequency) {
  Analyse("tpad.ckt");
  DmRequest r = Request(1010, "tpad", 2, 1);
  ASSERT_EQ(r.Execute(), kStatusOk);
  // Port 2 sees 10 + 50 = 60 ohms; 120 || 60 = 40; V2/V1 = (40/50)(50/60) = 2/3 at 0 degrees.
  int32_t n = NFreq();
  std::vector<float> f(static_cast<size_t>(n));
  GetFrqList(n, f);
  const DmVector &axis = (*r.result)[kListAxis].At(0);
  ASSERT_EQ(axis.count, 3);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(std::abs(At(r, k) - std::complex<double>(2.0 / 3.0, 0.0)), 0.0, 1e-6) << k;
    EXPECT_EQ((*axis.re)[k], f[k]);
  }
  EXPECT_EQ(*axis.name->Text(), 'F');
  // The frequency axis itself, and the circuit found without a path.
  DmRequest axisOnly = Request(kRespRunVarValues, nullptr, 0, 0);
  ASSERT_EQ(axisOnly.Execute(), kStatusOk);
  EXPECT_EQ(*(*axisOnly.result)[kListData].At(0).re, *axis.re);
  // Without a path the current circuit with ports is the file's last one.
  std::string name = axisOnly.circuitPath.value_or("");
  for (char &c : name)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(name, "AMP");
}

TEST(LinearRequest, QuarterWaveLineAtItsDesignFrequency) {
  Analyse("quarter_wave.ckt");
  // Z0 = 100 between 50 ohm ports, 90 degrees at 1 GHz: S11 = (4 - 1)/(4 + 1) = 0.6,
  // S21 = -j 2 (Z0/50) / (1 + (Z0/50)^2) = 0.8 at -90 degrees.
  DmRequest s11 = Request(1010, "qw", 1, 1, {1.000001e9});
  ASSERT_EQ(s11.Execute(), kStatusOk);
  EXPECT_NEAR(std::abs(At(s11, 0)), 0.6, 1e-5);
  DmRequest s21 = Request(1010, "qw", 2, 1, {1e9});
  ASSERT_EQ(s21.Execute(), kStatusOk);
  EXPECT_NEAR(std::abs(At(s21, 0) - std::complex<double>(0.0, -0.8)), 0.0, 1e-5);
  // Response groups: VSWR real with the amplitude rule, GA real with the power rule, a noise circle.
  struct Case {
    int32_t id;
    bool complex, circle;
    int32_t dbRule;
  };
  for (const Case &c : {Case{1160, false, false, kDbAmplitude}, Case{1016, false, false, kDbPower},
                        Case{1420, false, true, kDbAmplitude}}) {
    DmRequest r = Request(c.id, "qw", 0, 0);
    ASSERT_EQ(r.Execute(), kStatusOk) << c.id;
    const DmVector &v = (*r.result)[kListData].At(0);
    EXPECT_EQ(v.IsComplex(), c.complex) << c.id;
    EXPECT_EQ(v.IsCircle(), c.circle) << c.id;
    EXPECT_EQ(v.dbRule, c.dbRule) << c.id;
    EXPECT_EQ(v.count, 3) << c.id;
  }
  DmRequest vswr = Request(1160, "qw", 0, 0, {1e9});
  ASSERT_EQ(vswr.Execute(), kStatusOk);
  EXPECT_NEAR(At(vswr, 0).real(), (1 + 0.6) / (1 - 0.6), 1e-4);
}

TEST(LinearRequest, ChecksComeBeforeData) {
  Analyse("quarter_wave.ckt");
  common::MessageCapture capture;
  DmRequest off = Request(1010, "qw", 1, 1, {1.0001e9});
  EXPECT_EQ(off.Execute(), kStatusFailed);
  EXPECT_TRUE(capture.contains("was not analysed"));
  DmRequest two = Request(1010, "qw", 1, 1);
  two.AddToneValue(1, {});
  EXPECT_EQ(two.Execute(), kStatusFailed);
  EXPECT_TRUE(capture.contains("exactly one running variable"));
  DmRequest iter;
  iter.responseId = 1010;
  iter.SetCircuitPath("qw");
  iter.AddIterVar(1, {});
  EXPECT_EQ(iter.Execute(), kStatusFailed);
  EXPECT_TRUE(capture.contains("must be a frequency or a time sweep"));
  DmRequest unknown = Request(1010, "X1 . NOSUCH", 1, 1);
  EXPECT_EQ(unknown.Execute(), kStatusFailed);
  EXPECT_TRUE(capture.contains("NOSUCH is not a circuit with ports"));
  DmRequest port = Request(1010, "qw", 3, 1);
  EXPECT_EQ(port.Execute(), kStatusFailed);
  DmRequest nonlinearOnly = Request(2010, "qw", 1, 1);
  EXPECT_EQ(nonlinearOnly.Execute(), kStatusFailed);
  EXPECT_TRUE(capture.contains("not available after a linear analysis"));
}

// A divider probed at its middle node: MAIN has its port at node 1, 50 ohms from 1 to 2 and 50
// ohms from 2 to ground. Driven by 1 V behind 50 ohms the middle node is at 50 / 150 = 1/3 V.
class ProbeRequest : public qjeng::testing::VpFixture {};

TEST_F(ProbeRequest, MiddleNodeOfADivider) {
  Analyse("tpad.ckt"); // the analysed frequencies: 1, 2 and 3 GHz
  common::FileBlk &fb = common::fileBlk();
  fb.directory = dir_.string() + "/";
  fb.workName = "circ.ckt";
  vpInit();
  qjeng::testing::VpImageData d;
  d.frequencies = {1e9, 2e9, 3e9};
  qjeng::testing::VpBlockData main;
  main.ports = 1;
  main.nodes = {1, 2};
  main.t = {{{1.0}, {1.0}, {1.0}}, {{0.5}, {0.5}, {0.5}}}; // node voltages per volt at the port
  main.kinds = {0, 0, 0};
  main.matrices = {{0.01}, {0.01}, {0.01}}; // 100 ohms into the port
  d.blocks = {main};
  d.records = {qjeng::testing::VpRecordData{-1, 1, 0, "MAIN", "MAIN", 1, 0, {1, 0}, -1}};
  Write(d);
  DmRequest r = Request(kRespProbeVoltage, "MAIN", 2, 0, {2e9, 3e9});
  common::MessageCapture why;
  ASSERT_EQ(r.Execute(), kStatusOk) << why.texts();
  EXPECT_EQ(r.responseId, kRespVoltage);
  const DmVector &v = (*r.result)[kListData].At(0);
  ASSERT_EQ(v.count, 2);
  for (size_t k = 0; k < 2; ++k)
    EXPECT_NEAR(std::abs(At(r, k) - std::complex<double>(1.0 / 3.0, 0.0)), 0.0, 1e-6);
  EXPECT_EQ((*(*r.result)[kListAxis].At(0).re)[1], 3e9);
  common::MessageCapture capture;
  DmRequest node = Request(kRespProbeVoltage, "MAIN", 5, 0);
  EXPECT_EQ(node.Execute(), kStatusFailed);
  EXPECT_TRUE(capture.contains("Node 5"));
}

} // namespace
} // namespace qjeng::dm
