// Tests of the step report: the slot sequences of every block kind, with a recording callback
// table installed where the exports install it, and fixtures that fill the run state.
#include "engine/report/step_results.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/control_options.h"
#include "engine/core/seams/report.h"
#include "engine/core/services/api_state.h"
#include "engine/core/testing/run_blocks.h"

namespace {

using namespace qjeng;

// Every slot call as one text: "slot(args)".
std::vector<std::string> gCalls;

// At most six significant digits and no trailing zeros: 1e9 becomes 1e+09 and -7.5 stays as it is.
std::string Num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}
void Rec(const std::string &s) { gCalls.push_back(s); }

// Writes the optimisation cells that the progress view reads.
void SetProgress(const OptProgress &p) {
  // Both blocks are reset first, so each call describes the whole progress state and nothing of an
  // earlier one remains.
  optSpec() = OptSpec{};
  optWork() = OptWork{};
  // The pass counter is kept as a float in the first cell of L; tests change that cell directly to
  // move to another pass.
  optSpec().L[0] = static_cast<float>(p.pass);
  optSpec().evaluations = p.evaluations;
  optSpec().iterations = p.iterations;
  optWork().trials = p.randomIterations;
  optWork().runIterations = p.minimaxIterations;
  optSpec().currentError = p.error;
  optSpec().normaliser = p.errorScale;
  // The reanalysis flag does not live with the optimiser's cells but in the circuit block.
  circuit().FullAnalysis = p.reanalysis;
}

// C linkage for the callback table; static, as C linkage would otherwise make them global.
extern "C" {
// The return values of this slot and of S10 are arbitrary and nonzero: the sequences expected
// below show that a block carries on regardless of them.
static int S8(int p) {
  Rec("8(" + std::to_string(p) + ")");
  return 77;
}
static void S9(int i, double v, int u) {
  Rec("9(" + std::to_string(i) + "," + Num(v) + "," + std::to_string(u) + ")");
}
static int S10(int p, double v, int i) {
  Rec("10(" + std::to_string(p) + "," + Num(v) + "," + std::to_string(i) + ")");
  return 5;
}
static void S11(double v, int u, int i) {
  Rec("11(" + Num(v) + "," + std::to_string(u) + "," + std::to_string(i) + ")");
}
static void S12(int m) { Rec("12(" + std::to_string(m) + ")"); }
static void S13(double a, double b, int u) {
  Rec("13(" + Num(a) + "," + Num(b) + "," + std::to_string(u) + ")");
}
static void S14(double v, int u) { Rec("14(" + Num(v) + "," + std::to_string(u) + ")"); }
static void S15(double a, double b, int u) {
  Rec("15(" + Num(a) + "," + Num(b) + "," + std::to_string(u) + ")");
}
static void S16(int s, int c) { Rec("16(" + std::to_string(s) + "," + std::to_string(c) + ")"); }
static void S17(const char *l, double v, const char *u) {
  Rec(std::string("17(") + l + "," + Num(v) + "," + u + ")");
}
static void S18() { Rec("18"); }
static void S19() { Rec("19"); }
static void S23(double v) { Rec("23(" + Num(v) + ")"); }
static void S24(int v) { Rec("24(" + std::to_string(v) + ")"); }
}

// The run flags are switched on with -1 here, not with 1.
constexpr int32_t kOn = -1;

// The starting state is a one-tone run with two stored points and no sweep entries. Each test
// switches on just the flags it needs, then compares the recorded calls.
class StepResults : public ::testing::Test {
protected:
  void SetUp() override {
    gCalls.clear();
    EngineCallbacks &cb = apiState().callbacks;
    // Cleared before the slots are filled, so slots not listed below are null.
    cb = EngineCallbacks{};
    cb.runPhase = S8;
    cb.stateVar = S9;
    cb.queryVal = S10;
    cb.objective = S11;
    cb.resMode = S12;
    cb.pair13 = S13;
    cb.scalar = S14;
    cb.pair15 = S15;
    cb.step = S16;
    cb.source = S17;
    cb.begin = S18;
    cb.end = S19;
    cb.value23 = S23;
    cb.value24 = S24;
    // Must come before the assignments that follow, which it would otherwise undo.
    qjeng::testing::ResetRunBlocks();
    hbCtl().tones = 1;
    // Three frequencies are present although the run has one tone, so a second tone call can only
    // come from the mixer and noise rule.
    hbState().toneFreq = {1e9, 2e9, 3e9};
    hbState().storedPoints = 2;
    hbState().sweepStep = 0;
    hbResid() = HbResid{0.25, 0, 0};
    hbState().iterationCounter = 7; // the minimiser's iterations of the point
    optimiserKind() = OptimiserKind{};
    SetProgress(OptProgress{});
  }
  void TearDown() override {
    apiState().callbacks = EngineCallbacks{};
    // Removes the maxnstep value that some tests store, which would cap the step counts of later
    // ones.
    ctrlClearValues();
  }

  // One RF source of the given form at port 1 on spectral line 1 with harmonics k.
  void RfSweep(int32_t form, std::array<int32_t, 3> k, double value) {
    swpTab().count = 1;
    // In order: a source entry, an RF source (0 would mean a bias source), the form of its value,
    // and source number 1.
    swpTab().entries[0] = SwpEntry{2, 1, form, 1};
    Grid(5);
    rfSourceValues().sources = {RfSourceValue{1, 1, {}, 0.0}};
    rfSourceTable().sourceFirst = {1};
    hbSpectrum().lines = 1;
    hbSpectrum().harmonics[1] = k;
    pathStore().value[2][0] = value; // point 3
  }

  // One sweep dimension of the given number of points, held by the first entry.
  static void Grid(int32_t points) {
    swpTab().dimensions = 1;
    swpTab().entries[0].dimension = 1;
    swpTab().entries[0].points = points;
  }

  // Takes the mode by value because PutStepRes wants a variable it can refer to. The list is
  // cleared first, so the result holds the calls of this one report.
  std::vector<std::string> Run(int32_t mode = 0) {
    gCalls.clear();
    PutStepRes(mode);
    return gCalls;
  }

  using Seq = std::vector<std::string>;
};

TEST_F(StepResults, DcAnnotation) {
  analysisFlags().dcAnnotation = kOn;
  EXPECT_EQ(Run(), (Seq{"18", "8(0)", "11(0.25,4,7)", "19"}));
}

TEST_F(StepResults, OneToneSweepOfAPowerSource) {
  // Two stored points make this step 3, whose value RfSweep has put in the third row of the path
  // store. Form 3 is labelled dBm.
  RfSweep(3, {1, 0, 0}, -7.5);
  EXPECT_EQ(Run(),
            (Seq{"18", "16(3,5)", "9(1,1e+09,5)", "17(P1<H1>,-7.5,dBm)", "8(2)", "11(0.25,4,7)", "19"}));
}

TEST_F(StepResults, SourceLabels) {
  hbCtl().tones = 2;
  // The label joins one term per tone with its sign, so harmonics 2 and -1 read H2-H1.
  RfSweep(2, {2, -1, 0}, 0.1);
  Run();
  EXPECT_NE(std::find(gCalls.begin(), gCalls.end(), "17(P1<H2-H1>,0.1,W)"), gCalls.end());

  for (int32_t tones : {1, 2}) {
    hbCtl().tones = tones;
    swpTab().count = 1;
    // A bias source, number 2, which the port table below places at port 2. Its harmonics are all
    // 0, yet the label still has one H0 for each tone.
    swpTab().entries[0] = SwpEntry{2, 0, 1, 2};
    biasSourceTable().count = 2;
    biasSourceTable().port = {1, 2};
    pathStore().value[2][0] = 3.3;
    Run();
    const std::string want = tones == 1 ? "17(E2<H0>,3.3,V)" : "17(E2<H0+H0>,3.3,V)";
    EXPECT_NE(std::find(gCalls.begin(), gCalls.end(), want), gCalls.end()) << tones;
  }
}

TEST_F(StepResults, StepNumberingAndCount) {
  EXPECT_EQ(Run()[1], "16(1,1)") << "no sweep entries";
  RfSweep(3, {1, 0, 0}, 0);
  EXPECT_EQ(Run()[1], "16(3,5)");
  EXPECT_EQ(Run(kStepOptimiser)[1], "16(2,5)") << "an optimiser iteration does not advance";
  // The option caps a grid of 200 points at 50.
  ctrlStoreValue(kOptMaxNStep, 50);
  Grid(200);
  EXPECT_EQ(Run()[1], "16(3,50)");
  ctrlClearValues();
  // With the option gone, the built-in limit of 1001 caps the grid of 2000.
  Grid(2000);
  EXPECT_EQ(Run()[1], "16(3,1001)");
  ctrlStoreValue(kOptMaxNStep, 5000); // a broken table counts as the limit
  EXPECT_EQ(Run()[1], "16(3,1001)");
  ctrlClearValues();
  // The estimate now replaces the grid, which still has 2000 points.
  swpTab().estimatedSteps = kOn;
  swpTab().estimate = 40;
  EXPECT_EQ(Run()[1], "16(3,40)");
  swpTab().estimate = 1;
  EXPECT_EQ(Run()[1], "16(3,3)") << "at least the step";
}

TEST_F(StepResults, OptimisationProgress) {
  analysisFlags().OPTIMFLAG = kOn;
  optimiserKind().kind = kOptimiserLevMar;
  // Pass 4, three evaluations and six iterations, with error 0.5 in the cell of this optimiser
  // kind and scale 2. The progress call therefore reports 0.5 * 2 = 1 and iteration 6 - 1 = 5.
  SetProgress(OptProgress{4, 3, 6, 0, 0, {0, 0, 0, 0.5f}, 2.0f, 0});
  EXPECT_EQ(Run(), (Seq{"18", "16(1,1)", "9(1,1e+09,5)", "8(1)", "10(4,1,5)", "11(0.25,4,7)", "19"}));
  optSpec().L[0] = 1.0f;
  EXPECT_EQ(Run()[4], "10(1,0,5)") << "pass at most 1: value 0.0";
  // Below two evaluations there is no progress to report; slot 10 drops out while phase and error
  // stay.
  optSpec().evaluations = 1;
  EXPECT_EQ(Run(), (Seq{"18", "16(1,1)", "9(1,1e+09,5)", "8(1)", "11(0.25,4,7)", "19"}));
  // The error now goes out with unit 6, the objective, instead of 4.
  analysisFlags().OptByEntry = kOn;
  EXPECT_EQ(Run(), (Seq{"18", "16(1,1)", "9(1,1e+09,5)", "8(1)", "11(0.25,6,7)", "19"}));
}

TEST_F(StepResults, StabilityAndMixerTones) {
  analysisFlags().Stability = kOn;
  stabilityMeasure() = StabilityMeasure{1.5, 4};
  EXPECT_EQ(Run(), (Seq{"18", "16(1,1)", "9(1,1e+09,5)", "8(2)", "11(0.25,4,7)", "23(1.5)", "24(4)", "12(2)",
                        "19"}));
  // Drops Stability, so the mixer flag alone accounts for the second tone below.
  analysisFlags() = AnalysisFlags{};
  analysisFlags().SSMIXER = kOn;
  EXPECT_EQ(Run(), (Seq{"18", "16(1,1)", "9(1,1e+09,5)", "9(2,2e+09,5)", "8(2)", "11(0.25,4,7)", "19"}));
  // A linearised analysis suppresses the extra frequency; the phase call moves up to index 3,
  // where the second tone stood before.
  analysisFlags().LinSSAna = kOn;
  EXPECT_EQ(Run()[3], "8(2)");
}

TEST_F(StepResults, OscillatorReports) {
  analysisFlags().OSCFLAG = kOn;
  EXPECT_TRUE(Run(0).empty()) << "nothing at all, not even the frame";
  analysisFlags().pathPrint = kOn;
  EXPECT_FALSE(Run(0).empty());
  analysisFlags().pathPrint = 0;

  analysisFlags().OSCDESIGN = kOn;
  OscSearchState &osc = oscSearchState();
  // In order: trial frequency, probe voltage, real and imaginary probe current, and search step 1.
  osc = OscSearchState{1.1e9, 0.5, 0.01, -0.02, 1};
  swpTab().estimate = 9;
  EXPECT_EQ(Run(10), (Seq{"18", "8(2)", "13(1.1e+09,0,5)", "16(1,9)", "15(0.01,-0.02,4)", "19"}));
  osc.trialFreq = 1.2e9;
  // Mode 12 makes the trial frequency the new reference, so both halves of the pair are equal.
  osc.step = 2;
  EXPECT_EQ(Run(12)[2], "13(1.2e+09,1.2e+09,5)");
  osc.trialFreq = 1.3e9;
  // Mode 11 moves the trial frequency on but leaves the reference at 1.2e9, which shows that it
  // outlives the call.
  osc.step = 3;
  EXPECT_EQ(Run(11)[2], "13(1.3e+09,1.2e+09,5)") << "the reference is kept";

  analysisFlags().OSCDESIGN = 0;
  analysisFlags().freqSearch = kOn;
  swpTab().count = 1; // an entry of no kind holds a five-point grid
  Grid(5);
  // The analysis block numbers by stored points, hence step 3 of 5; the search step, also 3 by
  // now, is not used.
  EXPECT_EQ(Run(10), (Seq{"18", "8(3)", "9(1,1e+09,5)", "12(1)", "11(0,6,0)", "16(3,5)", "14(0.5,1)",
                          "15(0.01,-0.02,4)", "19"}));
  analysisFlags().freqSearch = 0;
  analysisFlags().Stability = kOn;
  // Stability adds only the count in slot 24 here; the measure in slot 23 belongs to the other
  // block kind.
  EXPECT_EQ(Run(10), (Seq{"18", "8(3)", "9(1,1e+09,5)", "12(2)", "11(0.25,4,7)", "16(3,5)", "14(0.5,1)",
                          "15(0.01,-0.02,4)", "24(0)", "19"}));
}

TEST_F(StepResults, BadIndicesLeaveTheirEntryOut) {
  RfSweep(5, {1, 0, 0}, 1); // a form outside 1..4
  EXPECT_EQ(Run(), (Seq{"18", "16(3,5)", "9(1,1e+09,5)", "8(2)", "11(0.25,4,7)", "19"}));
  RfSweep(3, {1, 0, 0}, 1);
  // With nothing stored, an optimiser iteration has step 0, which is no row of the path store. The
  // source call is dropped and the rest of the block remains.
  hbState().storedPoints = 0;
  const Seq none = Run(kStepOptimiser); // step 0: no stored point to read
  EXPECT_EQ(none, (Seq{"18", "16(0,5)", "9(1,1e+09,5)", "8(2)", "11(0.25,4,7)", "19"}));
  hbState().storedPoints = 1001; // step 1002 lies past the path store
  // Six calls are a whole block without its source call: frame, step, tone, phase and error.
  EXPECT_EQ(Run().size(), 6u);
  hbState().storedPoints = 2;
  struct Damage {
    const char *what;
    std::function<void()> apply;
  };
  // Each case breaks one link in the chain from sweep entry to source, excitation entry and
  // spectral line, or the bias index.
  const Damage damages[] = {
      {"source number", [] { swpTab().entries[0].index = 2; }},
      {"first entry", [] { rfSourceTable().sourceFirst = {5}; }},
      {"spectral line", [] { rfSourceValues().at(1).line = 40; }},
      {"line past the count", [] { rfSourceValues().at(1).line = 2; }},
      {"bias index",
       [] {
         swpTab().entries[0] = SwpEntry{2, 0, 1, 9};
       }},
  };
  for (const Damage &d : damages) {
    // Builds the valid chain again for every case, so exactly one index is wrong at a time.
    RfSweep(3, {1, 0, 0}, 1);
    d.apply();
    EXPECT_EQ(Run().size(), 6u) << d.what;
  }
  swpTab().count = 40; // more entries than the table holds: its six are read
  hbCtl().tones = 9;   // more tones than there are: three are sent
  const Seq many = Run();
  // The search is anchored at the first character, so "19" is not counted as a tone call.
  EXPECT_EQ(
      std::count_if(many.begin(), many.end(), [](const std::string &s) { return s.rfind("9(", 0) == 0; }), 3);
}

TEST_F(StepResults, OnlyTheFilledSlotsAreCalledAndEveryBlockIsFramed) {
  RfSweep(3, {1, 0, 0}, -4);
  EngineCallbacks &cb = apiState().callbacks;
  // Keeps the full table so it can be put back for the framing loop below.
  const EngineCallbacks full = cb;
  cb = EngineCallbacks{};
  cb.source = S17;
  EXPECT_EQ(Run(), (Seq{"17(P1<H1>,-4,dBm)"}));
  cb.begin = S18;
  EXPECT_EQ(Run(), (Seq{"18", "17(P1<H1>,-4,dBm)"})) << "18 without 19 is the host's choice";
  cb = full;

  // Over many states: every 18 is followed by exactly one 19 before the next 18.
  for (int32_t flags = 0; flags < 64; ++flags) {
    AnalysisFlags &f = analysisFlags();
    f = AnalysisFlags{};
    f.OSCFLAG = (flags & 1) ? kOn : 0;
    f.OSCDESIGN = (flags & 2) ? kOn : 0;
    f.OPTIMFLAG = (flags & 4) ? kOn : 0;
    f.Stability = (flags & 8) ? kOn : 0;
    f.dcAnnotation = (flags & 16) ? kOn : 0;
    f.freqSearch = (flags & 32) ? kOn : 0;
    for (int32_t mode : {kStepOptimiser, -1, 0, 10, 12, 21}) {
      const Seq s = Run(mode);
      int open = 0;
      for (const std::string &c : s) {
        if (c == "18") {
          // The old value must be 0, so a frame cannot open inside another one.
          EXPECT_EQ(open++, 0) << flags << " " << mode;
        } else if (c == "19") {
          // The new value must be 0, so an end without a begin shows up as -1.
          EXPECT_EQ(--open, 0) << flags << " " << mode;
        }
      }
      // A run that sends nothing passes as well, as silent oscillator reports do.
      EXPECT_EQ(open, 0);
    }
  }
}

TEST_F(StepResults, ProgressByOptimiserKind) {
  // The numbers are all different, so a wrong counter or error cell would show: iterations 10
  // report 9, random iterations 20 report 19, and the minimax count of 30 must not appear.
  SetProgress(OptProgress{3, 5, 10, 20, 30, {0.5f, 1.5f, 2.5f, 3.5f}, 1.0f, 0});
  struct Case {
    int32_t kind;
    double value;
    int32_t iteration;
  };
  // Kind 1 alone uses the random counter. Kind 7 is unknown and must leave the preset -1 in both
  // outputs, which holds because the pass counter is above 1.
  const Case cases[] = {{0, 0.5, 9}, {1, 1.5, 19}, {2, 2.5, 9}, {3, 3.5, 9}, {7, -1.0, -1}};
  for (const Case &c : cases) {
    optimiserKind().kind = c.kind;
    int32_t pass = 0;
    int32_t iteration = -1;
    double value = -1.0;
    EXPECT_EQ(GetOptProgress(pass, iteration, value), 0);
    EXPECT_EQ(pass, 3);
    EXPECT_EQ(value, c.value) << c.kind;
    EXPECT_EQ(iteration, c.iteration) << c.kind;
  }
  // In the first pass the stored error of 1.5 is hidden and the preset 9 is overwritten with 0.
  optSpec().L[0] = 1.0f;
  optimiserKind().kind = 1;
  int32_t pass = 0;
  int32_t iteration = 0;
  double value = 9.0;
  GetOptProgress(pass, iteration, value);
  EXPECT_EQ(value, 0.0);
}

} // namespace
