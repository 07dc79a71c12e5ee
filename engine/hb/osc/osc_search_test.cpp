// The oscillator search on a G-L-C tank with one memoryless device solved by its describing
// function: the frequency and amplitude it hands to the direct solve against van der Pol's first
// order result and against the diode pair's describing function solved here by bisection; the
// sweep's trial frequencies and amplitudes; its ends (no oscillation, failing solves, the design
// scan's listing, the fall-back from the direct solve) and the Newton polish and phase alignment.
#include "engine/hb/osc/osc_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "common/fmt/edit_format.h"
#include "common/msg/messages.h"
#include "common/numeric/constants.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/hb/osc/osc_entry.h"
#include "engine/hb/solver/error_eval.h"
#include "engine/hb/testing/bench_services.h"
#include "engine/hb/testing/report_capture.h"
#include "engine/hb/testing/tank_point_solver.h"

namespace qjeng {
namespace {

using C = std::complex<double>;
using testing::TankCircuit;
using testing::TankPointSolver;

std::vector<std::string> gMessages;
void Collect(const MessageList *list) {
  for (int32_t i = 0; list != nullptr && i < list->count; ++i)
    gMessages.emplace_back(list->records[i]->text != nullptr ? list->records[i]->text : "");
}
bool Said(const std::string &part) {
  return std::any_of(gMessages.begin(), gMessages.end(),
                     [&](const std::string &m) { return m.find(part) != std::string::npos; });
}

constexpr double kF0 = 1e9;
constexpr double kTankB = 20.0; // the capacitor's susceptance at resonance (S): a sharp tank

class OscSearchTest : public ::testing::Test {
protected:
  void SetUp() override {
    testing::ApplyTankBench();
    services_.linesFollowFund = true;
    gMessages.clear();
    common::msg_add_client(&Collect);
  }
  void TearDown() override {
    common::msg_remove_client(&Collect);
    BindOscSearchOps({});
    ctrlClearValues();
  }

  // The search with `solve` as its point solve, from fStart over the oscillator range.
  template <class Solve> int32_t Run(Solve &solve, double fStart, double fmin, double fmax) {
    OscSearchOps ops;
    ops.solvePoint = [&solve](const HbArrays &a, int32_t &st) { solve(a, st); };
    ops.stepReport = [this](int32_t code) { reports.push_back({code, hbState().toneFreq[0]}); };
    ops.initGuess = [this](int32_t &st) {
      ++initGuesses;
      st = 0;
    };
    ops.writePoint = [this](int32_t &failed) {
      ++writes;
      failed = 0;
    };
    BindOscSearchOps(ops);
    hbSpectrum().OscRange = {fmin, fmax};
    services_.SetFund(fStart);
    int32_t status = 0;
    OscSearch(Arrays(), words, restart, status);
    common::msg_flush();
    return status;
  }
  OscArrays Arrays() { return arrays_.view(); }
  static double Fund() { return hbState().toneFreq[0]; }
  static C &V() { return portState().at(1).line(1); }

  testing::BenchServices services_;
  testing::TankArrays arrays_;
  OscCallerWords words;
  int32_t restart = 0, initGuesses = 0, writes = 0;
  struct Step {
    int32_t code;
    double f;
  };
  std::vector<Step> reports;
};

TankCircuit Cubic() {
  TankCircuit t = TankCircuit::Resonant(kF0, kTankB);
  t.G = 0.2;
  t.g1 = 0.8;
  t.g3 = 0.8;
  return t;
}
TankCircuit Diodes() {
  TankCircuit t = TankCircuit::Resonant(kF0, kTankB);
  t.device = TankCircuit::Device::kDiodePair;
  t.G = 0.2;
  t.Gneg = 0.5;
  t.Is = 1e-4;
  t.Vt = 0.0257;
  return t;
}
// A tank whose conductance outweighs the device's: no oscillation anywhere.
TankCircuit Damped() {
  TankCircuit t = TankCircuit::Resonant(kF0, 0.2);
  t.G = 5.0;
  return t;
}

// The amplitude at which 4 Is I1(A / Vt) / A = Gneg - G, by bisection.
double DiodeAmplitude(const TankCircuit &t) {
  auto h = [&](double A) { return 4.0 * t.Is * std::cyl_bessel_i(1.0, A / t.Vt) / A - (t.Gneg - t.G); };
  double lo = 1e-6, hi = 10.0;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    (h(mid) < 0.0 ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

struct TruthCase {
  const char *name;
  TankCircuit tank;
  double amplitude; // the oscillation amplitude
  double dYdA;      // the device admittance's slope there
};

// The search's first pass solves the small-signal mode, scaled to a swing, with the frequency
// unknown: every probe solve at the small-signal amplitude, the first solve with the frequency
// unknown from the first swing of the ladder at the resonance, and the oscillation against van der
// Pol's first-order result and the diode pair's describing function. With a probe amplitude given
// (oscvext) the probe's search refines frequency and amplitude and hands them to the direct solve,
// within the bounds its own tests leave.
TEST_F(OscSearchTest, HandsTheOscillationToTheDirectSolve) {
  const TankCircuit cubic = Cubic(), diodes = Diodes();
  const double a0 = std::sqrt(4.0 * (cubic.g1 - cubic.G) / (3.0 * cubic.g3));
  const double ad = DiodeAmplitude(diodes);
  const double h = 1e-7 * ad;
  const TruthCase cases[] = {
      {"cubic", cubic, a0, 1.5 * cubic.g3 * a0},
      {"diode pair", diodes, ad, (diodes.Yd(ad + h) - diodes.Yd(ad - h)) / (2.0 * h)},
  };
  for (const TruthCase &c : cases) {
    for (const bool probeGiven : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (probeGiven ? ", oscvext 0.01" : ""));
      SetUp();
      if (probeGiven)
        ctrlStoreValue(kOptOscVExt, 0.01);
      TankPointSolver solver(c.tank);
      ASSERT_EQ(Run(solver, 0.9 * kF0, 0.8 * kF0, 1.25 * kF0), 0);
      ASSERT_FALSE(solver.directStarts.empty());
      EXPECT_NEAR(Fund(), c.tank.f0(), 1e-9 * kF0);
      EXPECT_NEAR(std::abs(V()), c.amplitude, 1e-9);
      EXPECT_FALSE(IsOn(analysisFlags().OscProbeMode));
      const auto [f, A] = solver.directStarts.front();
      if (!probeGiven) {
        for (const double amp : solver.probeAmps)
          EXPECT_DOUBLE_EQ(amp, 1e-4);
        // The resonance within the sweep's step of 2 %, the first swing of the ladder.
        EXPECT_NEAR(f, kF0, 0.01 * kF0);
        EXPECT_NEAR(A, 0.5, 1e-12);
        ctrlClearValues();
        continue;
      }
      // The search's own tests: |Im Ip| < 1e-4 and |Re Ip| + |Im Ip| < 1e-3 with Gp = 1 S, Ip the
      // tank's and device's current at the node; bounds on f and A follow from the slopes.
      const double slopeB = 2.0 * kTankB / kF0; // dB/df at resonance
      EXPECT_NEAR(f, kF0, 2.0 * 1e-4 / (c.amplitude * slopeB));
      EXPECT_NEAR(A, c.amplitude, 2.0 * 1e-3 / (c.amplitude * c.dYdA) + 2e-3);
      // The sweep's accepted steps rise by at most q0 = 1.02 until the bracket.
      const std::vector<double> &t = solver.probeTrials;
      for (size_t i = 1; i < t.size() && t[i] > t[i - 1]; ++i)
        EXPECT_LE(t[i] / t[i - 1], 1.02 * (1.0 + 1e-12));
      ctrlClearValues();
    }
  }
}

// The reference state is the one the set-up chose (the probe's state, a port named with "&", the
// first device port); without a choice, or with one beyond the states, the caller's stands.
TEST_F(OscSearchTest, TakesTheReferenceStateTheSetUpChose) {
  struct Case {
    int32_t chosen, used;
  };
  for (const Case c : {Case{2, 2}, Case{0, 1}, Case{3, 1}}) {
    SetUp();
    hbDims().states = 2;
    hbCtl().oscReference = c.chosen;
    int32_t seen = -1;
    auto solve = [&seen](const HbArrays &, int32_t &st) {
      seen = oscSearchState().OscRefState;
      st = -1;
    };
    Run(solve, kF0, 0.9 * kF0, 1.1 * kF0);
    EXPECT_EQ(seen, c.used) << c.chosen;
  }
}

TEST_F(OscSearchTest, GivenProbeAmplitudeIsTheOnlyOneTried) {
  ctrlStoreValue(kOptOscVExt, 0.05);
  TankPointSolver solver(Damped());
  Run(solver, kF0, 0.9 * kF0, 1.1 * kF0);
  ASSERT_FALSE(solver.probeAmps.empty());
  for (const double a : solver.probeAmps)
    EXPECT_DOUBLE_EQ(a, 0.05);
}

TEST_F(OscSearchTest, GivenStepCountSweepsTheRangeInEqualRatios) {
  ctrlStoreValue(kOptFSwpNum, 11);
  TankPointSolver solver(Damped());
  EXPECT_EQ(Run(solver, 1.5e9, 2e9, 1e9), -1); // the range read in ascending order
  ASSERT_GE(solver.probeTrials.size(), 11u);
  for (int i = 0; i <= 10; ++i)
    EXPECT_NEAR(solver.probeTrials[static_cast<size_t>(i)], 1e9 * std::pow(2.0, i / 10.0), 1e-3) << i;
}

TEST_F(OscSearchTest, NoOscillationAfterTheFineRetry) {
  struct Case {
    int32_t sweepCount;
    const char *text;
  };
  for (const Case c : {Case{0, "No oscillation was found between"}, Case{2, "The frequency sweep between"}}) {
    SetUp();
    words.sweepCount = c.sweepCount;
    TankPointSolver solver(Damped());
    EXPECT_EQ(Run(solver, kF0, 0.95 * kF0, 1.05 * kF0), -1);
    EXPECT_TRUE(IsOn(oscSearchState().searchFailed));
    EXPECT_TRUE(Said(c.text));
    // The coarse sweep with q = 1.02 and then the fine one with 1.002.
    const std::vector<double> &t = solver.probeTrials;
    bool coarse = false, fine = false;
    for (size_t i = 1; i < t.size(); ++i) {
      coarse = coarse || std::abs(t[i] / t[i - 1] - 1.02) < 1e-9;
      fine = fine || std::abs(t[i] / t[i - 1] - 1.002) < 1e-9;
    }
    EXPECT_TRUE(coarse);
    EXPECT_TRUE(fine);
  }
  // At a later point the sweep ends quietly with -101.
  SetUp();
  hbState().pointCounter = 2;
  SetFlag(analysisFlags().OscProbeMode, true);
  TankPointSolver solver(Damped());
  OscSearchOps ops;
  ops.solvePoint = [&solver](const HbArrays &a, int32_t &st) { solver(a, st); };
  ops.stepReport = [](int32_t) {};
  BindOscSearchOps(ops);
  hbSpectrum().OscRange = {0.95 * kF0, 1.05 * kF0};
  services_.SetFund(kF0);
  OscSweepArgs s;
  s.fStart = kF0;
  int32_t status = 0;
  OscFreqSweep(Arrays(), words, s, status);
  common::msg_flush();
  EXPECT_EQ(status, -101);
  EXPECT_TRUE(IsOn(oscSearchState().searchFailed));
  EXPECT_TRUE(gMessages.empty());
}

// A range that does not hold the bracket: after the range at 1.02 and at 1.002 the sweep goes on
// beyond its ends (here down from its first point), follows the bracket it finds there to the
// oscillation, keeps it and says that it lies outside the range.
TEST_F(OscSearchTest, LooksBeyondTheRangeForTheBracket) {
  ctrlStoreValue(kOptOscVExt, 0.01); // the probe's search, as a given amplitude asks
  TankPointSolver solver(Cubic());
  ASSERT_EQ(Run(solver, 1.124e9, 1.1e9, 1.15e9), 0);
  EXPECT_NEAR(Fund(), Cubic().f0(), 1e-9 * kF0);
  EXPECT_TRUE(Said("the oscillation was found outside it, at 1e+09 Hz"));
  const std::vector<double> &t = solver.probeTrials;
  const double fLow = 1.124e9 / std::pow(1.02, 4);
  const auto below = std::find_if(t.begin(), t.end(), [&](double f) { return f < fLow * (1.0 - 1e-9); });
  ASSERT_NE(below, t.end());
  bool fineFirst = false;
  for (auto it = t.begin() + 1; it < below; ++it)
    fineFirst = fineFirst || std::abs(*it / *(it - 1) - 1.002) < 1e-9;
  EXPECT_TRUE(fineFirst) << "the range at the fine ratio comes before the search looks beyond it";
  EXPECT_GT(*std::min_element(t.begin(), t.end()), fLow / 1.25 * (1.0 - 1e-9));
}

// Where the sweep's solves fail (the first, or five in a row) the search starts again from the
// guess at another probe amplitude, quietly while starts remain; where every solve fails each of
// its six starts ends at its first solve and the last says so.
TEST_F(OscSearchTest, FailingSolvesStartTheSearchAgain) {
  const std::set<int32_t> scripts[] = {{1}, {2, 3, 4, 5, 6}};
  for (const std::set<int32_t> &fail : scripts) {
    SetUp();
    ctrlStoreValue(kOptOscVExt, 0.01); // the probe's search, as a given amplitude asks
    initGuesses = 0;
    TankPointSolver solver(Cubic());
    solver.failAt = fail;
    EXPECT_EQ(Run(solver, 0.9 * kF0, 0.8 * kF0, 1.25 * kF0), 0);
    EXPECT_NEAR(Fund(), kF0, 1e-9 * kF0);
    EXPECT_FALSE(Said("could not solve the circuit at"));
    EXPECT_EQ(initGuesses, 1);
    EXPECT_NE(std::find(solver.probeAmps.begin(), solver.probeAmps.end(), 0.002), solver.probeAmps.end());
  }
  SetUp();
  ctrlStoreValue(kOptOscVExt, 0.01);
  initGuesses = 0;
  TankPointSolver solver(Cubic());
  for (int32_t call = 1; call <= 100; ++call)
    solver.failAt.insert(call);
  EXPECT_EQ(Run(solver, 0.9 * kF0, 0.8 * kF0, 1.25 * kF0), -101);
  EXPECT_EQ(solver.calls, 6);
  EXPECT_EQ(initGuesses, 5);
  EXPECT_TRUE(Said("could not solve the circuit at"));
  EXPECT_FALSE(Said("lost the oscillation"));
}

// A search whose solve with the frequency unknown loses the oscillation after every bracket starts
// again at each of five more probe amplitudes about its first, and then says so, with them all.
TEST_F(OscSearchTest, EveryStartLostAfterItsBracketIsSaid) {
  ctrlStoreValue(kOptOscVExt, 0.01); // the probe's search, as a given amplitude asks
  TankPointSolver solver(Cubic());
  solver.directBasin = 0.0;
  EXPECT_EQ(Run(solver, 0.9 * kF0, 0.8 * kF0, 1.25 * kF0), -101);
  EXPECT_EQ(solver.directStarts.size(), 6u);
  EXPECT_EQ(initGuesses, 5);
  EXPECT_TRUE(Said("lost the oscillation between its bracket and the full swing at each of its 6 starts "
                   "(probe amplitudes about the first; those that met a bracket: 0.01, 0.002, 0.02, 0.001, "
                   "0.03 and 0.0003 V; the last lost at"));
  // A search of order 9 or below tries no lower order, and its note names none.
  EXPECT_TRUE(Said(" Hz): whether the solve")) << ::testing::PrintToString(gMessages);
  EXPECT_FALSE(Said("at HARM 9"));
}

TEST_F(OscSearchTest, RefusesAReferenceAmplitudeOutOfRange) {
  SetFlag(hbCtl().PrevSolOn, true); // a previous solution: the direct solve at once
  TankPointSolver solver(Cubic());
  V() = 1e-16;
  EXPECT_EQ(Run(solver, kF0, 0.8 * kF0, 1.25 * kF0), -1);
  EXPECT_TRUE(Said("zero or too large"));
  EXPECT_TRUE(Said("previous solution gives"));
  EXPECT_EQ(solver.calls, 0);
}

TEST_F(OscSearchTest, FailedDirectSolveFallsBackOnTheProbeSearch) {
  SetFlag(hbCtl().PrevSolOn, true);
  TankPointSolver solver(Cubic());
  V() = 0.5;
  EXPECT_EQ(Run(solver, 0.9 * kF0, 0.8 * kF0, 1.25 * kF0), 0);
  EXPECT_EQ(restart, 3);
  EXPECT_EQ(initGuesses, 1);
  ASSERT_GE(solver.directStarts.size(), 2u);
  EXPECT_DOUBLE_EQ(solver.directStarts.front().first, 0.9 * kF0);
  EXPECT_NEAR(Fund(), kF0, 1e-9 * kF0);

  // Without the automatic search the point stays not converged.
  SetUp();
  SetFlag(hbCtl().PrevSolOn, true);
  oscSearchWords().autoSearch = 0;
  TankPointSolver again(Cubic());
  V() = 0.5;
  restart = 0;
  EXPECT_EQ(Run(again, 0.9 * kF0, 0.8 * kF0, 1.25 * kF0), -101);
  EXPECT_EQ(restart, 0);
}

TEST_F(OscSearchTest, FoldedParametersAreRestoredAndSolvedEightTimes) {
  SetFlag(hbCtl().PrevSolOn, true);
  SetFlag(hbCtl().foldedParams, true); // no bipolar device: the restore leaves the word on
  TankPointSolver solver(Cubic());
  V() = 1.0;
  EXPECT_EQ(Run(solver, kF0, 0.8 * kF0, 1.25 * kF0), 0);
  EXPECT_EQ(solver.calls, 9);
  // The folds' report, then the solved point's at the frequency found.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].code, 0);
  EXPECT_EQ(reports[1].code, 11);
  EXPECT_DOUBLE_EQ(reports[1].f, Fund());
}

TEST_F(OscSearchTest, DesignScanListsItsBrackets) {
  // Re Ip < 0 throughout, Im Ip changing sign once or three times over the range.
  struct Case {
    int32_t crossings;
    const char *heading;
  };
  for (const Case c :
       {Case{1, " THE OSCILLATING FREQUENCY BETWEEN "}, Case{3, " THE OSCILLATING FREQUENCIES BETWEEN "}}) {
    SetUp();
    SetFlag(analysisFlags().OSCDESIGN, true);
    ctrlStoreValue(kOptFSwpNum, 101);
    const double lo = 1e9, hi = 2e9;
    auto solve = [&](const HbArrays &, int32_t &st) {
      st = 0;
      const double x = std::log(Fund() / lo) / std::log(hi / lo); // 0 .. 1
      hbEvalState().probeI = C(-0.1, std::sin(common::kPi * (c.crossings * x + 0.5)));
    };
    testing::ReportCapture capture;
    EXPECT_EQ(Run(solve, 1.5e9, lo, hi), -101);
    const std::string text = capture.text();
    const std::vector<double> &b = oscSearchWords().brackets;
    ASSERT_EQ(static_cast<int32_t>(b.size()), c.crossings);
    EXPECT_NE(text.find(std::string(c.heading) + "0.10E+10HZ AND 0.20E+10HZ:\n"), std::string::npos) << text;
    for (int32_t k = 0; k < c.crossings; ++k) {
      // The sign changes at x = (k + 1/2) / crossings; the bracket is the first frequency past it.
      const double at = lo * std::pow(hi / lo, (k + 0.5) / c.crossings);
      EXPECT_GE(b[static_cast<size_t>(k)], at);
      EXPECT_LE(b[static_cast<size_t>(k)], at * std::pow(2.0, 0.01) * (1 + 1e-12));
      char line[32];
      std::snprintf(line, sizeof line, "%10s%s", "", common::fmtE(b[static_cast<size_t>(k)], 9, 3).c_str());
      EXPECT_NE(text.find(std::string(line) + "HZ\n"), std::string::npos) << text;
    }
    EXPECT_GE(writes, 101); // every accepted step of the scan is written
  }
}

// The gain test reads the port's own admittance Y = Ip / V, whatever the probe's conductance: a
// tank with a negative conductance far above the probe's 1 S (Y = -15 S at resonance, where Ip
// alone reads Gp Y / (Gp + Y) = +1.07 S) brackets its resonance as a mild one does.
TEST_F(OscSearchTest, DesignScanBracketsAStiffPort) {
  struct Case {
    const char *name;
    double G, g1; // the tank's conductance and the device's negative one (S)
  };
  for (const Case c : {Case{"mild", 0.2, 0.8}, Case{"stiff", 5.0, 20.0}}) {
    SCOPED_TRACE(c.name);
    SetUp();
    SetFlag(analysisFlags().OSCDESIGN, true);
    ctrlStoreValue(kOptFSwpNum, 101);
    TankCircuit tank = TankCircuit::Resonant(kF0, kTankB);
    tank.G = c.G;
    tank.g1 = c.g1;
    tank.g3 = 0.0; // linear: every amplitude sees the same Y
    TankPointSolver solver(tank);
    EXPECT_EQ(Run(solver, kF0, 0.8 * kF0, 1.25 * kF0), -101);
    const std::vector<double> &b = oscSearchWords().brackets;
    ASSERT_EQ(b.size(), 1u);
    // Im Y changes sign at the resonance; the bracket is the first step past it.
    EXPECT_GE(b[0], tank.f0());
    EXPECT_LE(b[0], tank.f0() * std::pow(1.25 / 0.8, 0.01) * (1 + 1e-12));
  }
}

TEST_F(OscSearchTest, DesignScanRefusesMoreThan1001Steps) {
  SetFlag(analysisFlags().OSCDESIGN, true);
  ctrlStoreValue(kOptFSwpNum, 1002);
  TankPointSolver solver(Cubic());
  EXPECT_EQ(Run(solver, 1.5e9, 1e9, 2e9), -1);
  EXPECT_TRUE(Said("more than 1001"));
  EXPECT_EQ(solver.calls, 0);
}

TEST_F(OscSearchTest, SingularJacobianLeavesTheNewtonAtItsStart) {
  // Ip does not move with A or f: det = 0.
  auto solve = [](const HbArrays &, int32_t &st) {
    st = 0;
    hbEvalState().probeI = C(0.5, 0.5);
    portState().at(1).line(1) = C(0.3, 0.1);
  };
  OscSearchOps ops;
  ops.solvePoint = solve;
  BindOscSearchOps(ops);
  services_.SetFund(kF0);
  hbEvalState().probeV = 0.4;
  hbEvalState().probeI = C(0.5, 0.5);
  V() = C(0.2, -0.1);
  int32_t status = 7;
  OscNewton(Arrays(), 1.0002, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Fund(), kF0);
  EXPECT_EQ(hbEvalState().probeV, C(0.4, 0.0));
  EXPECT_EQ(V(), C(0.2, -0.1));
  std::array<double, 4> M{};
  OscJacobian(Arrays(), M, C(0.5, 0.5), 0.4, kF0, status);
  EXPECT_EQ(status, -101);
}

TEST_F(OscSearchTest, PhaseAlignTurnsTheReferenceReal) {
  hbDims().states = 2;
  hbSpectrum().lines = 3;
  for (int32_t k = 1; k <= 3; ++k) {
    hbSpectrum().harmonics[static_cast<size_t>(k)] = {k, 0, 0};
    hbSpectrum().LineFreq[static_cast<size_t>(k)] = k * kF0;
  }
  oscSearchState().OscRefLine = 1;
  const C cases[] = {std::polar(0.7, 2.5), std::polar(0.7, -1.0), C(-0.7, 0.0)};
  for (const C v0 : cases) {
    portState() = PortSpectrumSet{};
    PortSpectrum &p1 = portState().at(1), &p2 = portState().at(2);
    p1.line(1) = v0;
    p1.line(2) = C(0.1, 0.2);
    p1.line(3) = 0.0;
    p2.line(1) = C(-0.3, 0.4);
    p2.line(2) = 0.0;
    p2.line(3) = C(0.05, -0.02);
    const PortSpectrumSet before = portState();
    OscPhaseAlign();
    EXPECT_GE(p1.line(1).real(), 0.0);
    EXPECT_NEAR(p1.line(1).imag(), 0.0, 1e-15);
    for (int32_t s = 1; s <= 2; ++s)
      for (int32_t l = 1; l <= 3; ++l) {
        const C now = portState().at(s).line(l), was = before.at(s).line(l);
        EXPECT_TRUE(std::isfinite(now.real()) && std::isfinite(now.imag()));
        EXPECT_NEAR(std::abs(now), std::abs(was), 1e-15);
        if (was == 0.0) {
          EXPECT_EQ(now, 0.0);
        }
      }
    // The other state's fundamental turns with the reference.
    EXPECT_NEAR(std::arg(p2.line(1) / before.at(2).line(1)), -std::arg(v0), 1e-12);
  }
  // A zero reference leaves everything as it was.
  portState().at(1).line(1) = 0.0;
  const PortSpectrumSet before = portState();
  OscPhaseAlign();
  EXPECT_EQ(portState().at(2).line(1), before.at(2).line(1));
  EXPECT_EQ(portState().at(1).line(2), before.at(1).line(2));
}

} // namespace
} // namespace qjeng
