// The level-1 MOSFET against ngspice's level-1 model (a peer simulator, run when installed): drain
// current, transconductance, output conductance and bulk transconductance over a grid of vgs,
// vds >= 0 and vbs <= 0, at the temperature that gives ngspice our thermal voltage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/numeric/constants.h"
#include "common/numeric/hb_words.h"
#include "engine/core/dev_eval_blocks.h"
#include "engine/core/dev_spectra.h"
#include "engine/core/hb_blocks.h"
#include "engine/core/seams/devices.h"
#include "engine/devices/contract/one_tone_plan.h"
#include "engine/devices/dev_models.h"
#include "engine/devices/models/mosfet.h"
#include "engine/devices/testing/record_builder.h"

namespace qjeng {
namespace {

namespace m = mos;

constexpr double kTj = 298.0;
// ngspice's Boltzmann constant and elementary charge (CODATA 2014) and its zero Celsius.
constexpr double kNgBoltzmann = 1.38064852e-23, kNgCharge = 1.6021766208e-19, kNgZeroC = 273.15;
// The two tolerances add up: the relative part governs normal currents, and the absolute part
// keeps the bound above zero where the expected value is 0, as for the drain current at vds = 0.
constexpr double kRel = 1e-6, kAbs = 1e-12;

struct Point {
  double vgs, vds, vbs;
};

std::vector<Point> Grid() {
  std::vector<Point> g;
  for (double vgs : {0.5, 0.9, 1.5, 2.0, 3.0})
    for (double vds : {0.0, 0.3, 1.0, 2.5})
      for (double vbs : {0.0, -0.5, -1.5})
        g.push_back({vgs, vds, vbs});
  return g;
}

bool HaveNgspice() { return std::system("command -v ngspice > /dev/null 2>&1") == 0; }

// Runs ngspice in batch mode on one netlist with a device per point; the printed values by name.
std::map<std::string, double> RunNgspice(const std::vector<Point> &grid) {
  const double ours = common::kBoltzmannDevice / common::kChargeDevice;
  // Solves k T / q for ngspice's T so that both simulators share one thermal voltage although
  // their constants differ, then converts to Celsius, the unit of the netlist. The same value goes
  // to tnom, so ngspice has no temperature difference to scale its parameters by.
  const double celsius = kTj * ours / (kNgBoltzmann / kNgCharge) - kNgZeroC;
  const std::filesystem::path dir = ::testing::TempDir();
  const std::filesystem::path cir = dir / "mosfet_level1.cir";
  {
    std::ofstream f(cir);
    // Seventeen significant digits carry a double through text without loss, so both sides see the
    // same bias.
    f.precision(17);
    f << "level-1 mosfet grid\n.options tnom=" << celsius << " gmin=1e-30\n.temp " << celsius << "\n"
      << ".model nm nmos level=1 vto=0.7 kp=2e-5 lambda=0.02 gamma=0.4 phi=0.6 is=1e-14\n";
    // Each point gets its own transistor with a grounded source and its own ideal gate, drain and
    // bulk sources. The devices do not influence each other, so one operating point solves the
    // whole grid. Device i belongs to grid[i - 1], and the test relies on this numbering when it
    // looks values up.
    for (size_t i = 1; i <= grid.size(); ++i) {
      const Point &p = grid[i - 1];
      f << "m" << i << " d" << i << " g" << i << " 0 b" << i << " nm l=100u w=100u\n"
        << "vg" << i << " g" << i << " 0 " << p.vgs << "\nvd" << i << " d" << i << " 0 " << p.vds << "\nvb"
        << i << " b" << i << " 0 " << p.vbs << "\n";
    }
    // The printed digits must be well beyond the 1e-6 relative tolerance, or rounding in the text
    // would count as a difference between the models.
    f << ".control\nset numdgt=15\nop\n";
    for (size_t i = 1; i <= grid.size(); ++i)
      f << "print @m" << i << "[id] @m" << i << "[gm] @m" << i << "[gds] @m" << i << "[gmbs]\n";
    f << ".endc\n.end\n";
  }
  std::map<std::string, double> values;
  const std::string command = "ngspice -b '" + cir.string() + "' 2>/dev/null";
  // The deleter closes the pipe on every return. If the pipe cannot be opened the map stays empty,
  // and the caller's size assertion reports it.
  std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe)
    return values;
  char line[512];
  while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
    char name[64];
    double v = 0.0;
    // Only lines of the form "@m1[id] = 1.2e-05" are kept, so banners and other output of the
    // batch run drop out.
    if (std::sscanf(line, " %63s = %lf", name, &v) == 2 && name[0] == '@')
      values[name] = v;
  }
  return values;
}

TEST(MosfetNgspice, LevelOneAgreesOverTheGrid) {
  if (!HaveNgspice())
    GTEST_SKIP() << "ngspice is not installed; the comparison with its level-1 model is skipped";
  const std::vector<Point> grid = Grid();
  const std::map<std::string, double> ng = RunNgspice(grid);
  // Four quantities per point make 240 values for 60 points; stopping here also keeps the at()
  // lookups below from throwing on a missing name.
  ASSERT_EQ(ng.size(), 4 * grid.size()) << "ngspice printed too few values";

  devtest::RecordBuilder builder;
  const int32_t d =
      builder.Add("fet", 14, {{"tj", static_cast<float>(kTj)}, {"tnom", static_cast<float>(kTj)}});
  nlDevTab().ports[0] = DevPorts{{1, 2, 3}, {1, 2, 3}};
  std::vector<double> scratch(25, 0.0);
  int32_t status = 99;
  ChkNLModel(d, scratch, status);
  ASSERT_EQ(status, 0) << devtest::RecordBuilder::AllText();
  DevParamRec &rec = *DeviceRecord(d);
  // The values as ngspice reads them, exactly.
  rec.slot(m::kVt0) = 0.7;
  rec.slot(m::kKp) = 2e-5;
  rec.slot(m::kLamb) = 0.02;
  rec.slot(m::kGama) = 0.4;
  rec.slot(m::kPhi) = 0.6;
  rec.slot(m::kIs) = 1e-14;
  // The slots were overwritten after the check, so the derived quantities, among them the vfb that
  // the channel's threshold is built from, have to be computed again from the new values.
  MosDerive(rec);

  ASSERT_TRUE(PlanOneTone(0.0, 0, 1));
  SetFlag(analysisFlags().DcPreMode, true);
  SetFlag(analysisFlags().DeviceDerivMode, true);
  std::vector<double> W1(12), W2(19);
  for (size_t i = 1; i <= grid.size(); ++i) {
    const Point &p = grid[i - 1];
    portState().at(1).dc = p.vgs;
    portState().at(2).dc = p.vds;
    portState().at(3).dc = p.vbs;
    EvMosFet(rec, EvalWork{W1, W2}, 1, 2, 3, 1, 2, 3);
    const std::string at = "@m" + std::to_string(i);
    const struct {
      const char *what;
      double ours;
    } pairs[] = {{"[id]", devEval().second[1]},
                 {"[gm]", devWave().at(44, 0).real()},
                 {"[gds]", devWave().at(39, 0).real()},
                 {"[gmbs]", devWave().at(1, 0).real()}};
    for (const auto &q : pairs) {
      const double want = ng.at(at + q.what);
      EXPECT_NEAR(q.ours, want, kRel * std::abs(want) + kAbs)
          << q.what << " at vgs " << p.vgs << " vds " << p.vds << " vbs " << p.vbs;
    }
  }
  // The spectra, flags and plan are shared beyond this test, so they are put back to their
  // defaults for whatever runs next in the process.
  ResetDevSpectra();
  analysisFlags() = AnalysisFlags{};
  common::spectrumPlan() = common::SpectrumPlan{};
}

} // namespace
} // namespace qjeng
