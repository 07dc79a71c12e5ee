// Voltage and current probes in a linear run, through qjeng and lindump as a user runs them: a
// voltage probe is open and a current probe a short, so every response of a circuit holding them
// (S, Y, Z, gains, noise) equals the same circuit without them (the current probe's two nodes
// made one), and the closed form where one is at hand. The probes' nodes are no ports of the
// circuit: a divider with a probe at its middle node stays a one-port.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"
#include "common/testing/trace_points.h"

namespace {

using common::reftest::RunCommand;
namespace fs = std::filesystem;
using Cd = std::complex<double>;

fs::path Scratch() { return common::reftest::TestScratchDir("linear_probes"); }

std::string RunProgram(const std::string &program, const std::string &args) {
  int status = 0;
  return RunCommand(program + " " + args + " </dev/null 2>&1", status);
}

fs::path Write(const std::string &name, const std::string &blocks) {
  const fs::path p = Scratch() / name;
  std::ofstream(p) << blocks << "freq\n  step 1ghz 3ghz 1ghz\nend\n";
  return p;
}

// The values of a trace, one per frequency.
std::vector<Cd> Trace(const fs::path &file, const std::string &response) {
  return common::reftest::TracePoints(
      RunProgram(QJENG_HOST, "trace '" + file.string() + "' freq '" + response + "'"));
}

struct Case {
  const char *name;
  std::string probed; // the circuit with its probes
  std::string plain;  // the same without them: the current probes' nodes joined
  const char *circuit;
  std::vector<const char *> responses;
  // Closed forms, the same at every frequency (resistive circuits): response and value.
  std::vector<std::pair<const char *, Cd>> closed;
};

// The resistive ladder 50 ohms series, 50 shunt, 50 series, 50 shunt between ports 1 and 3:
// driven at port 1 with both ports in 50 ohms, Zin = 50 + 50 || (50 + 50 || 50) = 80, the middle
// node takes 6/13 and port 2 2/13 of the source: S11 = 3/13, S21 = 2/13, and from port 2,
// Zin = 50 || (50 + 50 || 100) = 31.25: S22 = -3/13.
const char *kLadder =
    "  res 1 2 r=50\n  res 2 0 r=50\n  res 2 3 r=50\n  res 3 0 r=50\n  lad: 2por 1 3\nend\n";

std::vector<Case> Cases() {
  const std::vector<const char *> onePort = {"S11", "Y11", "Z11"};
  const std::vector<const char *> twoPort = {"S11", "S12", "S21", "S22", "Y21", "Z12", "GA", "NF", "K"};
  return {
      {"voltage probe at a divider's middle node",
       "blk\n  res 1 2 r=50\n  res 2 0 r=50\n  vprb 2 0 name=vmid\n  div: 1por 1\nend\n",
       "blk\n  res 1 2 r=50\n  res 2 0 r=50\n  div: 1por 1\nend\n",
       "div",
       onePort,
       {{"S11", 1.0 / 3.0}, {"Z11", 100.0}, {"Y11", 0.01}}},
      {"current probe in a divider's shunt branch",
       "blk\n  res 1 2 r=50\n  iprb 2 3 name=imid\n  res 3 0 r=50\n  div: 1por 1\nend\n",
       "blk\n  res 1 2 r=50\n  res 2 0 r=50\n  div: 1por 1\nend\n",
       "div",
       onePort,
       {{"S11", 1.0 / 3.0}, {"Z11", 100.0}}},
      {"voltage probe inside a resistive two-port",
       std::string("blk\n  vprb 2 0 name=vmid\n") + kLadder,
       std::string("blk\n") + kLadder,
       "lad",
       twoPort,
       {{"S11", 3.0 / 13.0}, {"S21", 2.0 / 13.0}, {"S12", 2.0 / 13.0}, {"S22", -3.0 / 13.0}}},
      {"both probes in a reactive two-port",
       "blk\n  res 1 2 r=30\n  vprb 2 0 name=vmid\n  ind 2 3 l=5nh\n  iprb 3 4 name=iout\n  cap 4 0 c=1pf\n"
       "  res 2 0 r=80\n  res 4 5 r=20\n  lad: 2por 1 5\nend\n",
       "blk\n  res 1 2 r=30\n  ind 2 3 l=5nh\n  cap 3 0 c=1pf\n  res 2 0 r=80\n  res 3 5 r=20\n"
       "  lad: 2por 1 5\nend\n",
       "lad",
       twoPort,
       {}},
      // The probes' nodes touch nothing else: an open node alone, an island joined by a resistor,
      // and a current probe to a node of its own.
      {"probes at nodes nothing else touches",
       "blk\n  res 1 2 r=50\n  cap 2 0 c=2pf\n  vprb 5 6 name=vfar\n  res 7 8 r=10\n  vprb 7 0 name=visl\n"
       "  iprb 2 9 name=idang\n  div: 1por 1\nend\n",
       "blk\n  res 1 2 r=50\n  cap 2 0 c=2pf\n  res 7 8 r=10\n  div: 1por 1\nend\n",
       "div",
       onePort,
       {}},
      // A block with a voltage probe used inside another that holds a current probe: the inner
      // block reads as a two-port, the outer as 50 in series with 100 || 100 (S11 = 1/3).
      {"a probed block inside a probed block",
       "blk\n  res 1 2 r=50\n  vprb 2 0 name=vmid\n  res 2 0 r=100\n  sec: 2por 1 2\nend\n"
       "blk\n  sec 1 2\n  iprb 2 3 name=iout\n  res 3 0 r=100\n  top: 1por 1\nend\n",
       "blk\n  res 1 2 r=50\n  res 2 0 r=100\n  sec: 2por 1 2\nend\n"
       "blk\n  sec 1 2\n  res 2 0 r=100\n  top: 1por 1\nend\n",
       "top",
       onePort,
       {{"S11", 1.0 / 3.0}, {"Z11", 100.0}}},
  };
}

// The case of that name.
Case Named(std::string_view name) {
  for (const Case &c : Cases())
    if (c.name == name)
      return c;
  ADD_FAILURE() << "no case " << name;
  return {};
}

class ProbeCase : public ::testing::TestWithParam<Case> {};

// Before, the probes' nodes became ports of the circuit, terminated in 50 ohms: the divider read
// S11 = 0.2 with the voltage probe and 1/7 with the current probe, and a two-port's responses
// were read from the wrong entries of a three-port.
TEST_P(ProbeCase, ResponsesEqualTheCircuitWithoutProbesAndTheClosedForm) {
  const Case &c = GetParam();
  const fs::path probed = Write("probed.ckt", c.probed), plain = Write("plain.ckt", c.plain);
  const std::string ckt = std::string(";ckt=") + c.circuit;
  for (const char *r : c.responses) {
    const std::vector<Cd> got = Trace(probed, r + ckt), want = Trace(plain, r + ckt);
    ASSERT_EQ(got.size(), 3u) << c.name << " " << r;
    ASSERT_EQ(want.size(), 3u) << c.name << " " << r;
    for (size_t k = 0; k < got.size(); ++k) // single-precision blocks: a few units in 1e-6
      EXPECT_LE(std::abs(got[k] - want[k]), 2e-5 * std::max(1.0, std::abs(want[k])))
          << c.name << " " << r << " at point " << k + 1 << ": " << got[k] << " against " << want[k];
  }
  for (const auto &[r, value] : c.closed) {
    const std::vector<Cd> got = Trace(probed, r + ckt);
    ASSERT_EQ(got.size(), 3u) << c.name << " " << r;
    for (const Cd &v : got)
      EXPECT_LE(std::abs(v - value), 1e-5 * std::max(1.0, std::abs(value)))
          << c.name << " " << r << ": " << v;
  }
}

INSTANTIATE_TEST_SUITE_P(LinearProbes, ProbeCase, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case> &info) {
                           std::string id = info.param.name;
                           for (char &ch : id)
                             if (!std::isalnum(static_cast<unsigned char>(ch)))
                               ch = '_';
                           return id;
                         });

// A passive network at the reference temperature adds noise in the ratio of its available gain:
// F = 1 / GA (both as ratios), whatever probes it holds.
TEST(LinearProbes, NoiseFigureOfAProbedPassiveTwoPortIsItsLoss) {
  const Case c = Named("both probes in a reactive two-port");
  const fs::path probed = Write("noise.ckt", c.probed);
  const std::vector<Cd> nf = Trace(probed, "NF;ckt=lad"), ga = Trace(probed, "GA;ckt=lad");
  ASSERT_EQ(nf.size(), 3u);
  ASSERT_EQ(ga.size(), 3u);
  for (size_t k = 0; k < nf.size(); ++k)
    EXPECT_NEAR(nf[k].real() * ga[k].real(), 1.0, 1e-4)
        << "point " << k + 1 << ": F " << nf[k] << ", GA " << ga[k];
}

// What lindump and a host see of the circuit: its own ports only.
TEST(LinearProbes, TheCircuitKeepsItsOwnPorts) {
  const fs::path p = Write("ports.ckt", Named("voltage probe at a divider's middle node").probed);
  const std::string dump = RunProgram(LINDUMP, "'" + p.string() + "'");
  EXPECT_NE(dump.find("sparams DIV 1\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("1.000000e+09 0.333333 0.00"), std::string::npos) << dump;
  const std::string offered = RunProgram(QJENG_HOST, "responses '" + p.string() + "'");
  EXPECT_NE(offered.find("responses div Frequency: S11 Y11 Z11 "), std::string::npos) << offered;
}

// A linear analysis keeps no voltage or current of its probes and bias elements (nor writes a
// results file a nonlinear run's would hold them in): the lists offer none of them, and a trace of
// one is refused, exit 1 after "result: 30", saying why rather than failing on a missing file.
TEST(LinearProbes, ProbeAndBiasValuesAreNeitherOfferedNorTraced) {
  const fs::path p =
      Write("values.ckt", "blk\n  res 1 2 r=50\n  vprb 2 0 name=vmid\n  iprb 2 3 name=imid\n"
                          "  res 3 0 r=50\n  bias 2 0 r=1koh v=5 name=vb\n  div: 1por 1\nend\n");
  const std::string offered = RunProgram(QJENG_HOST, "responses '" + p.string() + "'");
  EXPECT_NE(offered.find("responses div Frequency: S11 Y11 Z11 VSWR1 RHO1 RTL1 DATA\n"), std::string::npos)
      << offered;
  for (const char *asked : {"Vp(vmid)", "Ip(imid)", "V(vb)", "I(div.vb)"}) {
    const common::reftest::ProgramRun run = common::reftest::RunProgramIn(
        Scratch().string(), QJENG_HOST, "trace '" + p.string() + "' freq '" + asked + "'");
    const std::string out = run.out + run.err;
    EXPECT_EQ(run.exit, 1) << asked << ": " << out;
    EXPECT_NE(out.find("result: 30"), std::string::npos) << asked << ": " << out;
    EXPECT_NE(out.find("after a linear analysis: it keeps none of a node, a probe or a bias element"),
              std::string::npos)
        << asked << ": " << out;
    EXPECT_EQ(out.find("results file"), std::string::npos) << asked << ": " << out;
  }
}

} // namespace
