// Device stages that pass nothing from port 1 to port 2, through qjeng: random biased stages of
// every device family of the family table with the output port taken off the device (its node left
// to a resistor of its own), and MOSFETs and JFETs biased beyond their cut-off without charges. On
// every path that prints a noise figure it is UNDEFINED, with a warning that says why, and never a
// number: the noise analysis's table (kinds 6 and 1 with its noise switch) and its results file
// read back by `trace --results`, and every two-port noise name of the response catalogue over the
// results of the linearised analysis with its noise. The conversion gain beside the noise figure
// is 0 (minus infinity in dB), the internal floor of -250 dB nowhere.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"
#include "common/testing/trace_points.h"
#include "engine/datamgr/catalog/response_catalog.h"
#include "tools/qjeng/testing/device_stages.h"

namespace {

namespace fs = std::filesystem;
using device_stages::Draw;
using device_stages::Families;
using device_stages::Hz;
using device_stages::Num;
using device_stages::Qjeng;

constexpr double kUndefined = 4e36; // the data manager's undefined point
constexpr unsigned kSeed = 255;

fs::path Written(const std::string &name, const std::string &text) {
  return common::reftest::WriteScratchFile("noise_without_transmission", name, text);
}

// The stage with its output port on a node of its own, held by a resistor: nothing of the device
// reaches it.
std::string Detached(const std::string &stage, Draw &d) {
  const std::string coupling = "  CAP 2 5 C=1UF\n";
  const size_t at = stage.find(coupling);
  if (at == std::string::npos)
    return {};
  return stage.substr(0, at) + "  RES 5 0 R=" + Num(d.Log(10.0, 1000.0)) + "\n" +
         stage.substr(at + coupling.size());
}

// Stages biased beyond cut-off, without charges: a MOSFET of level 1 to 3 below its threshold and a
// JFET beyond its pinch-off, N and P, whose drain current and its derivatives are 0.
std::string OffMosfet(Draw &d, int level, bool n) {
  const double s = n ? 1.0 : -1.0, vt = d.U(0.5, 1.0);
  const std::string device =
      std::string("FET 1 2 0 0 NAME=M1 ") + (n ? "NMOS" : "PMOS") + " LVL=" + std::to_string(level) +
      " W=" + Num(d.Log(1e-5, 2e-4)) + " L=" + Num(d.Log(5e-7, 5e-6)) + " VT0=" + Num(vt) +
      " KP=" + Num(d.Log(2e-5, 1e-4)) + " LAMB=" + Num(d.U(0.0, 0.05)) + " TJ=298 TNOM=298";
  return device_stages::Stage(device, s * d.U(0.0, 0.9 * vt), 1e4, s * d.U(2.0, 5.0), d.Log(200.0, 2000.0));
}
std::string OffJfet(Draw &d, bool n) {
  const double s = n ? 1.0 : -1.0, vt = -d.U(1.0, 3.0);
  const std::string device = std::string("JFET 1 2 0 NAME=J1 ") + (n ? "NJF" : "PJF") +
                             " VT0=" + Num(s * vt) + " BETA=" + Num(d.Log(1e-4, 5e-3)) +
                             " LAMB=" + Num(d.U(0, 0.05)) + " IS=1E-30 TJ=298 TNOM=298";
  return device_stages::Stage(device, s * vt * d.U(1.2, 2.0), 1e4, s * d.U(3, 6), d.Log(200, 2000));
}

// Every two-port noise name of the response catalogue as `trace` writes it (a circle at 2 dB).
std::vector<std::string> NoiseNames() {
  std::vector<std::string> names;
  for (const qjeng::dm::CatalogRow &row : qjeng::dm::responseCatalog()) {
    if (row.id == -1)
      break;
    if (row.cls != qjeng::dm::kClassTwoPortNoise)
      continue;
    const std::string key(row.key);
    names.push_back(row.form == qjeng::dm::kFormCircle ? key + "(nf=2dB)" : key);
  }
  return names;
}

// The numbers after the value column of a table row whose first line holds `title`.
std::string TableRow(const std::string &out, const std::string &title) {
  const size_t at = out.find(title);
  if (at == std::string::npos)
    return {};
  const size_t line = out.find('\n', at);
  return out.substr(line + 1, out.find('\n', line + 1) - line - 1);
}

// Whether every value of every point of the traces qjeng printed is the undefined value.
bool AllUndefined(const std::string &out, int &points) {
  std::istringstream in(out);
  bool all = true;
  points = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    double x = 0.0, y = 0.0;
    if (!(w >> x >> y))
      continue;
    ++points;
    all = all && y == kUndefined;
    for (double more = 0.0; w >> more;)
      all = all && more == kUndefined;
  }
  return all && points > 0;
}

// One stage through the noise analysis (kind 6, or kind 1 with its noise switch) and the linearised
// analysis with its noise; `names` the noise names checked over the latter's results.
void Check(const std::string &name, const std::string &blocks, int kind,
           const std::vector<std::string> &names, double f) {
  SCOPED_TRACE(name + " at " + Hz(f) + "\n" + blocks);
  const fs::path hb =
      Written(name + "_hb.ckt", blocks + "FREQ\n  HARM 3 1\n  TONE 1 " + Hz(3 * f) + "\n  TONE 2 " + Hz(f) +
                                    "\nEND\nNEXC\n  V1 <H1+H0> 1E-4\nEND\nNOUT\n"
                                    "  nf 21 <H0+H1, H0+H1> db\n  cg 21 <H0+H1, H0+H1> db\nEND\n");
  const std::string hbOut = Qjeng("nonlinear '" + hb.string() + "' " + (kind == 6 ? "6" : "1 1"));
  ASSERT_NE(hbOut.find("result: 10"), std::string::npos) << hbOut;
  EXPECT_NE(TableRow(hbOut, "NOISE FIGURE").find("UNDEFINED"), std::string::npos) << hbOut;
  EXPECT_NE(TableRow(hbOut, "S.SIG. CONV. GAIN").find("-INFINITY"), std::string::npos) << hbOut;
  EXPECT_NE(hbOut.find("Warning: Output 2 (nf) of circuit st has no value at point 1"), std::string::npos)
      << hbOut;
  EXPECT_EQ(hbOut.find("-250"), std::string::npos) << hbOut;
  fs::path hbResults = hb;
  hbResults.replace_extension(".out");
  int points = 0;
  const std::string nfText = Qjeng("trace --results '" + hbResults.string() + "' iter 'NF21<H0,H1>'");
  EXPECT_TRUE(AllUndefined(nfText, points)) << nfText;
  const std::string cgText = Qjeng("trace --results '" + hbResults.string() + "' iter 'CG21<H0,H1>'");
  EXPECT_EQ(common::reftest::TraceValueAt(cgText, 0.0), 0.0) << cgText;

  std::string linOut;
  const fs::path results = device_stages::LinearisedRun(Written(name + "_lin.ckt", ""), blocks, f, linOut);
  ASSERT_FALSE(results.empty()) << linOut;
  for (const std::string &n : names) {
    const std::string text = Qjeng("trace --results '" + results.string() + "' tone1 '" + n + "'");
    EXPECT_TRUE(AllUndefined(text, points)) << n << "\n" << text;
    EXPECT_EQ(points, 2) << n << "\n" << text;
    EXPECT_NE(text.find("transmits nothing from port 1 to port 2"), std::string::npos) << n << "\n" << text;
  }
}

class NoiseWithoutTransmission : public ::testing::TestWithParam<int> {};

// Two stages of each family with the output taken off; each checks its share of the noise names
// in turn, so that every family's stages together check several and the families all of them.
TEST_P(NoiseWithoutTransmission, DetachedOutput) {
  const int family = GetParam();
  std::mt19937 g(kSeed + static_cast<unsigned>(family));
  Draw d(g);
  const std::vector<std::string> names = NoiseNames();
  for (int k = 0; k < 2; ++k) {
    const std::string blocks = Detached(Families().at(family).make(d, k), d);
    ASSERT_FALSE(blocks.empty());
    std::vector<std::string> share;
    for (size_t i = 0; i < 4; ++i)
      share.push_back(names[(static_cast<size_t>(2 * family + k) * 4 + i) % names.size()]);
    Check("f" + std::to_string(family) + "_" + std::to_string(k), blocks, k == 0 ? 6 : 1, share,
          1e6 * (50 + d.Pick(1950)));
  }
}

INSTANTIATE_TEST_SUITE_P(Family, NoiseWithoutTransmission,
                         ::testing::ValuesIn(device_stages::CoveredFamilies()),
                         [](const ::testing::TestParamInfo<int> &i) {
                           return "f" + std::to_string(i.param);
                         });

// MOSFETs of every level and JFETs, N and P, biased off: every noise name over the linearised
// results, and the noise analysis's row.
TEST(NoiseWithoutTransmission, DevicesBiasedOff) {
  std::mt19937 g(kSeed);
  Draw d(g);
  const std::vector<std::string> names = NoiseNames();
  for (int k = 0; k < 8; ++k) {
    const std::string blocks = k < 6 ? OffMosfet(d, 1 + k % 3, k < 3) : OffJfet(d, k == 6);
    Check("off_" + std::to_string(k), blocks, k % 2 == 0 ? 6 : 1, names, 1e6 * (50 + d.Pick(1950)));
  }
}

} // namespace
