/*
 * Tests the unknown vector by gathering a small known state, comparing entries and positions with
 * a hand-built layout, then scattering the vector back and comparing the state. The fixtures build
 * on one another: a base with three states and three lines, and two variants that let an
 * oscillator frequency or a switched continuation take over vector entries. Everything goes
 * through process-wide blocks, so each test changes those blocks first and gathers afterwards. A
 * gather must come before a scatter or a penalty gradient, because both use the index table that
 * the gather leaves.
 */
#include "engine/hb/solver/unknown_vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "common/numeric/constants.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/control_options.h"
#include "engine/hb/solver/eval_stage.h"
#include "engine/hb/testing/bench_services.h"
#include "engine/hb/testing/benches.h"
#include "engine/hb/testing/report_capture.h"

namespace qjeng {
namespace {

constexpr int32_t kDiode = 1; // one state
constexpr int32_t kFet = 2;   // two states
// Marks vector entries the gather did not write, so a test can tell an untouched entry from one
// that was set to zero.
constexpr double kUnset = -777.0;

using Cd = std::complex<double>;

// A diode (state 1) and a two-state device (states 2, 3) on a one-tone plan of three lines, with
// random spectra and DC values inside boxes of their own.
class UnknownVector : public ::testing::Test {
protected:
  // The bench supplies the plan, and the lines below replace its devices and state count. The
  // fixed seed gives every test the same spectra, so tests may compare runs exactly.
  UnknownVector() {
    testing::ApplyBench(*testing::FindBench("tee"));
    nlDevTab().count = 2;
    nlDevTab().family = {kDiode, kFet};
    hbDims().states = 3;
    hbDims().firstExtraState = 4;
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int32_t s = 1; s <= 3; ++s) {
      for (int32_t k = 1; k <= kMaxSpectralLines; ++k)
        portState().at(s).line(k) = {u(rng), u(rng)};
      // State 1 gets the box -2 to 3 and state 3 the box -4 to 5. The last field is 0, so no state
      // is limited and a scatter costs no penalty until a test sets it to -1.
      dcLimitTable().at(s) = {-1.0 - s, 2.0 + s, 0};
      portState().at(s).dc = u(rng);
    }
  }
  // The vector is forgotten first because the index table holds a view of a test's local vector,
  // which is gone by now. The global blocks are then reset so that the next test starts from
  // defaults.
  ~UnknownVector() override {
    ReleaseUnknownVector();
    nlDevTab() = NlDevTab{};
    portState() = PortSpectrumSet{};
    dcLimitTable() = DcLimitTable{};
    ctrlClearValues();
  }

  // The default size is the full layout: 3 states x (2 x 3 + 1) = 21. Returning the local vector
  // keeps its buffer, so the view the gather stored refers to the vector the caller receives.
  std::vector<double> Gather(size_t size = 21) {
    std::vector<double> x(size, kUnset);
    std::vector<int32_t> l(size, 0);
    GatherState(x, l);
    list_ = l;
    return x;
  }
  double Scatter(const std::vector<double> &x, int32_t setFreq = 0) {
    // Both outputs start at values a good scatter cannot return, so a scatter that forgets to
    // write either one is noticed.
    double p = -1.0;
    int32_t status = -1;
    ScatterState(x, p, setFreq, status);
    EXPECT_EQ(status, 0);
    return p;
  }
  // The expected DC entry, worked out apart from the code under test: lo gives 1 and hi gives 2.
  // It needs a box of non-zero width.
  static double Scaled(int32_t s) {
    const DcLimit &b = dcLimitTable().at(s);
    return (portState().at(s).dc - b.lo) / (b.hi - b.lo) + 1.0;
  }

  testing::BenchServices services_;
  std::vector<int32_t> list_;
};

TEST_F(UnknownVector, DeviceMajorLayoutFollowsDeviceOrder) {
  const std::vector<double> x = Gather();
  EXPECT_EQ(HbVarCount(), 21);
  PortSpectrumSet &ps = portState();
  std::vector<double> want;
  for (int32_t k = 1; k <= 3; ++k)
    want.insert(want.end(), {ps.at(1).line(k).real(), ps.at(1).line(k).imag()});
  for (int32_t k = 1; k <= 3; ++k)
    want.insert(want.end(), {ps.at(2).line(k).real(), ps.at(3).line(k).real(), ps.at(2).line(k).imag(),
                             ps.at(3).line(k).imag()});
  for (int32_t s = 1; s <= 3; ++s)
    want.push_back(Scaled(s));
  EXPECT_EQ(x, want);
  const UnknownIndexTable &t = unknownIndexTable();
  EXPECT_EQ(t.spectralEntries, 18);
  // State 3 at line 2: real part at 12, imaginary at 14; its DC entry last.
  EXPECT_EQ(t.position[2][2], 12);
  EXPECT_EQ(t.position[2][3], 14);
  EXPECT_EQ(t.position[2][6], 21);
  EXPECT_EQ(t.entries, (std::array<int32_t, kMaxHbStates>{7, 7, 7}));
  // The position list: state after state, entries 1..7.
  EXPECT_EQ(std::vector<int32_t>(list_.begin(), list_.begin() + 7),
            (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 19}));
  // Each state has 7 entries in the position list, so state 3's group starts at 7 + 7 + 1 = 15.
  EXPECT_EQ(t.groupStart[2], 15);
}

TEST_F(UnknownVector, LineMajorLayoutFollowsKperm) {
  analysisFlags().LineMajorOrder = -1;
  UnknownIndexTable &t = unknownIndexTable();
  t.KPERM = {2, 3, 1};
  const std::vector<double> x = Gather();
  PortSpectrumSet &ps = portState();
  std::vector<double> want;
  for (const int32_t k : {2, 3, 1})
    want.insert(want.end(), {ps.at(1).line(k).real(), ps.at(1).line(k).imag(), ps.at(2).line(k).real(),
                             ps.at(3).line(k).real(), ps.at(2).line(k).imag(), ps.at(3).line(k).imag()});
  for (int32_t s = 1; s <= 3; ++s)
    want.push_back(Scaled(s));
  EXPECT_EQ(x, want);
  EXPECT_EQ((std::vector<int32_t>(t.KPERM.begin(), t.KPERM.begin() + 3)), (std::vector<int32_t>{2, 3, 1}));
}

TEST_F(UnknownVector, ScatterUndoesGather) {
  std::mt19937 rng(9);
  // The range is far wider than the boxes, so most DC values scale to entries outside 1 to 2. They
  // must still come back, since the box only scales and does not clip.
  std::uniform_real_distribution<double> u(-40.0, 40.0);
  for (const bool lineMajor : {false, true}) {
    SCOPED_TRACE(lineMajor);
    analysisFlags().LineMajorOrder = lineMajor ? -1 : 0;
    // DC values inside and outside their boxes.
    for (int32_t s = 1; s <= 3; ++s)
      portState().at(s).dc = u(rng);
    const PortSpectrumSet before = portState();
    const std::vector<double> x = Gather();
    portState() = PortSpectrumSet{};
    EXPECT_EQ(Scatter(x), 0.0);
    for (int32_t s = 1; s <= 3; ++s) {
      // DC values pass through a scaling and its inverse, so they may differ by rounding; the
      // spectral entries are plain copies and must match exactly.
      EXPECT_NEAR(portState().at(s).dc, before.at(s).dc, 1e-12);
      for (int32_t k = 1; k <= 3; ++k)
        EXPECT_EQ(portState().at(s).line(k), before.at(s).line(k));
    }
  }
}

TEST_F(UnknownVector, DcBoxAndPenalty) {
  DcLimit &box = dcLimitTable().at(1);
  box = {-0.5, 1.5, -1};
  portState().at(1).dc = box.lo;
  EXPECT_EQ(Gather()[18], 1.0);
  portState().at(1).dc = box.hi;
  std::vector<double> x = Gather();
  EXPECT_EQ(x[18], 2.0);
  // A limited state scattered from 0.999 pays (0.001 x 1000)^4 = 1; an unlimited one nothing.
  x[18] = 0.999;
  EXPECT_NEAR(Scatter(x), 1.0, 1e-12);
  EXPECT_NEAR(portState().at(1).dc, box.lo - 0.001 * 2.0, 1e-15);
  // State 2 is not limited, so its entry outside the box adds nothing and the penalty stays the 1
  // that state 1 pays.
  x[19] = 2.5;
  EXPECT_NEAR(Scatter(x), 1.0, 1e-12);
  // A box of no width: gathered as 1, scattered back to lo without a division.
  box = {0.25, 0.25, -1};
  x = Gather();
  EXPECT_EQ(x[18], 1.0);
  x[18] = 1.7;
  EXPECT_EQ(Scatter(x), 0.0);
  EXPECT_EQ(portState().at(1).dc, 0.25);
  // A reversed box round-trips.
  box = {3.0, -1.0, 0};
  portState().at(1).dc = 0.5;
  x = Gather();
  // With lo above hi the same formula holds: (0.5 - 3) / (-1 - 3) + 1 = 1.625.
  EXPECT_DOUBLE_EQ(x[18], 1.625);
  Scatter(x);
  EXPECT_DOUBLE_EQ(portState().at(1).dc, 0.5);
}

// Compares the gradient with a central difference of the penalty that the scatter returns. At
// 0.9996 the penalty is 0.4^4 = 0.0256 and its slope -4 x 1000 x 0.4^3 = -256. State 2 lies
// outside its box but is not limited, so its gradient stays 0.
TEST_F(UnknownVector, PenaltyGradientIsTheDerivative) {
  for (int32_t s = 1; s <= 3; ++s)
    dcLimitTable().at(s).limited = -1;
  dcLimitTable().at(2).limited = 0;
  std::vector<double> x = Gather();
  x[18] = 0.9996;
  x[19] = 2.7;
  x[20] = 2.0004;
  // The gradient is added into g, so g has to start at zero for the comparison to hold.
  std::vector<double> g(x.size(), 0.0);
  DcPenaltyGradient(x, g);
  EXPECT_EQ(g[19], 0.0);
  for (const size_t i : {size_t{18}, size_t{20}}) {
    const double h = 1e-9;
    std::vector<double> up = x, down = x;
    up[i] += h;
    down[i] -= h;
    const double fd = (Scatter(up) - Scatter(down)) / (2.0 * h);
    EXPECT_NEAR(g[i], fd, 1e-6 * std::abs(fd)) << i;
  }
  EXPECT_EQ(DcPenaltySlope(1.5), 0.0);
}

TEST(UnknownVectorScalars, ClosedForms) {
  EXPECT_DOUBLE_EQ(SmoothRamp(0.0), std::sqrt(0.004) / 2.0);
  // The inverse follows from v^2 - x v - 0.001 = 0, which the ramp's value v satisfies. At x = 0,
  // v^2 is 0.001, so v - 0.001 / v is 0 again.
  for (const double x : {-3.0, 0.0, 2.0})
    EXPECT_NEAR(InvSmoothRamp(SmoothRamp(x)), x, 1e-12) << x;
  EXPECT_EQ(Atan2Zero(0.0, 0.0), 0.0);
  EXPECT_DOUBLE_EQ(Atan2Zero(1.0, 0.0), common::kPi / 2.0);
  EXPECT_DOUBLE_EQ(SmoothStep(0.1), 0.01 / 0.011);
  EXPECT_EQ(SmoothStep(0.0), 0.0);
}

struct KpermCase {
  const char *what;
  int32_t type, specReduce;
  std::vector<std::array<int32_t, 3>> lines;
  // The 1-based line expected at each layout position. In the first case the leading 3 means that
  // the third line, {1, 0, 0}, is laid out first.
  std::vector<int32_t> kperm;
};

TEST_F(UnknownVector, HarmIndexOrdersTheLines) {
  const KpermCase cases[] = {
      {"two-tone mixer",
       22,
       2,
       {{1, -1, 0}, {0, 1, 0}, {1, 0, 0}, {2, -1, 0}, {2, 0, 0}, {3, -1, 0}},
       {3, 5, 6, 4, 1, 2}},
      {"reduced below K", 22, 1, {{1, -1, 0}, {0, 1, 0}, {1, 0, 0}}, {1, 2, 3}},
      {"one tone", 10, 100, {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {1, 2, 3}},
      {"three-tone full", 32, 100, {{2, 0, 0}, {1, 0, 0}, {1, 1, -1}, {0, 0, 1}}, {2, 1, 4, 3}},
      {"three-tone reduced", 32, 7, {{2, 0, 0}, {1, 0, 0}, {1, 1, -1}, {0, 0, 1}}, {1, 2, 3, 4}},
  };
  for (const KpermCase &c : cases) {
    SCOPED_TRACE(c.what);
    hbCtl().IMD = c.type;
    hbState().NO = 2;
    hbState().NB = 1;
    hbState().SpecReduce = c.specReduce;
    hbSpectrum().lines = static_cast<int32_t>(c.lines.size());
    // Line numbers start at 1, so the first listed line goes into slot 1 and slot 0 is left alone.
    for (size_t j = 0; j < c.lines.size(); ++j)
      hbSpectrum().harmonics[j + 1] = c.lines[j];
    HarmIndex();
    const auto &k = unknownIndexTable().KPERM;
    EXPECT_EQ(std::vector<int32_t>(k.begin(), k.begin() + static_cast<std::ptrdiff_t>(c.lines.size())),
              c.kperm);
  }
}

// An oscillator: the reference state's fundamental carries the frequency in its imaginary entry.
class Oscillator : public UnknownVector {
protected:
  // Runs after the base constructor and changes its set-up. The tone at 2e9 over a reference of
  // 1e9 makes the frequency entry 2.0.
  Oscillator() {
    analysisFlags().OSCFLAG = -1;
    analysisFlags().LineMajorOrder = -1;
    OscSearchState &osc = oscSearchState();
    osc.OscRefState = 2;
    osc.FreqRef = 1e9;
    hbState().toneFreq[0] = 2e9;
    // A scatter zeroes this imaginary part because its vector position holds the frequency.
    // Starting from zero lets a round trip give back the same state.
    portState().at(2).line(1).imag(0.0);
  }
};

TEST_F(Oscillator, FrequencyTakesTheReferenceImaginaryEntry) {
  std::vector<double> x = Gather();
  const OscSearchState &osc = oscSearchState();
  EXPECT_EQ(osc.OscRefLine, 1);
  EXPECT_EQ(osc.OscFreqPos, unknownIndexTable().position[1][1]);
  EXPECT_EQ(x[static_cast<size_t>(osc.OscFreqPos - 1)], 2.0);
  // Without SetFreq the imaginary part is zeroed and nothing else happens.
  evalStageCode().linear = -1;
  portState().at(2).line(1).imag(5.0);
  Scatter(x);
  EXPECT_EQ(portState().at(2).line(1).imag(), 0.0);
  EXPECT_TRUE(services_.fundamentals.empty());
  EXPECT_EQ(evalStageCode().linear, -1);
  // Only a scatter with SetFreq 1 passes the frequency on: 2.5 x 1e9 = 2.5e9. It also replaces the
  // stage code, which the plain scatter above left at -1.
  x[static_cast<size_t>(osc.OscFreqPos - 1)] = 2.5;
  Scatter(x, 1);
  EXPECT_EQ(services_.fundamentals, std::vector<double>{2.5e9});
  EXPECT_EQ(evalStageCode().linear, kStageFrequencyMoved);
}

TEST_F(Oscillator, DeviceMajorLayoutFindsItsLinesInOrder) {
  // KPERM left from an earlier line-major point does not reorder the device-major layout.
  analysisFlags().LineMajorOrder = 0;
  unknownIndexTable().KPERM = {3, 1, 2};
  const std::vector<double> x = Gather();
  EXPECT_EQ((std::vector<int32_t>(unknownIndexTable().KPERM.begin(), unknownIndexTable().KPERM.begin() + 3)),
            (std::vector<int32_t>{1, 2, 3}));
  // State 2's line 1 is the device's first pair: its imaginary entry is position 9.
  EXPECT_EQ(oscSearchState().OscFreqPos, 9);
  EXPECT_EQ(x[8], 2.0);
}

TEST_F(Oscillator, ReferenceLineNotInThePlanTakesNothingOver) {
  // Removes {1, 0, 0} from the plan, so the reference fundamental has no line. The gather must
  // then give the same vector as with the oscillator switched off, and a scatter with SetFreq 1
  // must set no frequency.
  hbSpectrum().harmonics[1] = {0, 1, 0};
  const std::vector<double> x = Gather();
  EXPECT_EQ(oscSearchState().OscRefLine, -1);
  EXPECT_EQ(oscSearchState().OscFreqPos, 0);
  analysisFlags().OSCFLAG = 0;
  EXPECT_EQ(Gather(), x);
  analysisFlags().OSCFLAG = -1;
  Scatter(x, 1);
  EXPECT_TRUE(services_.fundamentals.empty());
}

TEST_F(Oscillator, ScatterUndoesGatherWithTheFrequency) {
  const PortSpectrumSet before = portState();
  const std::vector<double> x = Gather();
  portState() = PortSpectrumSet{};
  Scatter(x);
  for (int32_t s = 1; s <= 3; ++s)
    for (int32_t k = 1; k <= 3; ++k)
      EXPECT_EQ(portState().at(s).line(k), before.at(s).line(k));
}

// Switched continuation on line 2 of state 1, holding its magnitude at v0.
class Continuation : public UnknownVector {
protected:
  Continuation() {
    analysisFlags().SWTCON = -1;
    SwitchedContinuation &sw = switchedContinuation();
    sw.kind = 4;
    sw.KSWTCH = 2;
    sw.SwitchState = 1;
    sw.sweptKind = 2;
    sw.index = 1;
    // The path value equals the entry's present magnitude, so a scatter that rebuilds the entry
    // from this magnitude and the phase in the vector returns the original number.
    sw.pathValue = std::abs(portState().at(1).line(2));
  }
};

TEST_F(Continuation, BiasSourceTakesTheRealEntry) {
  // The port number counts from 1, so this source drives hbPorts()[0], where the scattered value
  // is checked below.
  biasSourceTable().port[0] = 1;
  BiasSourceValue(0) = 4.5;
  const PortSpectrumSet before = portState();
  std::vector<double> x = Gather();
  const SwitchedContinuation &sw = switchedContinuation();
  EXPECT_EQ(sw.IRSWTCH, 3);
  EXPECT_EQ(sw.IMSWTCH, 4);
  EXPECT_EQ(x[2], 4.5);
  EXPECT_DOUBLE_EQ(x[3], std::arg(before.at(1).line(2)));
  // Back: the controlling entry at v0 with its phase, the bias source at the vector's value.
  portState() = PortSpectrumSet{};
  x[2] = 3.0;
  Scatter(x);
  EXPECT_NEAR(std::abs(portState().at(1).line(2) - before.at(1).line(2)), 0.0, 1e-15);
  EXPECT_EQ(hbPorts()[0].dc, 3.0);
  // The base fixture does not reset the source and port blocks, so the test does it here for those
  // that follow.
  biasSourceTable() = BiasSourceTable{};
  hbPorts().fill(HbPortTerm{});
}

TEST_F(Continuation, RfSourceLevelThroughTheSmoothRamp) {
  SwitchedContinuation &sw = switchedContinuation();
  sw.rfSource = 1;
  rfSourceTable() = RfSourceTable{};
  rfSourceTable().sourceFirst = {1};
  rfSourceValues().sources = {RfSourceValue{1, 1, {}, 0.0}};
  hbPorts()[0].flag = kVoltageSourcePort;
  services_.sources[0] = {0.5, 30.0};
  std::vector<double> x = Gather();
  // The vector holds 0.5 - 0.001 / 0.5 = 0.498, and the scatter's ramp turns this back into 0.5.
  // The ramp is positive for any entry, so a minimiser step cannot make the level negative.
  EXPECT_DOUBLE_EQ(x[2], InvSmoothRamp(0.5));
  Scatter(x);
  ASSERT_EQ(services_.settings.size(), 1u);
  const testing::BenchServices::Setting &s = services_.settings[0];
  EXPECT_NEAR(s.value, 0.5, 1e-15);
  EXPECT_EQ(s.form, 1);
  EXPECT_DOUBLE_EQ(s.phase, 30.0 * common::kPi / 180.0);
  EXPECT_EQ(s.phaseUnit, 2);
  EXPECT_EQ(s.source, 1);
  // A level of 0 is raised to 1e-18 before its transform.
  services_.sources[0].level = 0.0;
  x = Gather();
  EXPECT_DOUBLE_EQ(x[2], InvSmoothRamp(1e-18));
  rfSourceTable() = RfSourceTable{};
  rfSourceValues() = RfSourceValues{};
  hbPorts().fill(HbPortTerm{});
}

TEST_F(Continuation, DcControllingEntryChangesNothing) {
  SwitchedContinuation &sw = switchedContinuation();
  sw.KSWTCH = 0;
  sw.IMSWTCH = -1;
  const std::vector<double> x = Gather();
  EXPECT_EQ(sw.IRSWTCH, 19);
  EXPECT_EQ(sw.IMSWTCH, -1);
  analysisFlags().SWTCON = 0;
  EXPECT_EQ(Gather(), x);
}

TEST_F(UnknownVector, ProbeOnlyCircuitGathersTheProbesFundamentals) {
  circuit().ProbeMode = -1;
  nlDevTab().family = {kFamilyVprb, kFamilyIprb};
  // With only probes the layout is one real and imaginary pair per probe, without DC entries. The
  // four spare places show that the gather writes nothing after them.
  const std::vector<double> x = Gather(8);
  const PortSpectrumSet &ps = portState();
  EXPECT_EQ(x, (std::vector<double>{ps.at(1).line(1).real(), ps.at(1).line(1).imag(), ps.at(2).line(1).real(),
                                    ps.at(2).line(1).imag(), kUnset, kUnset, kUnset, kUnset}));
  EXPECT_EQ(unknownIndexTable().spectralEntries, 4);
  std::vector<double> y = x;
  y[3] = 9.0;
  Scatter(y);
  EXPECT_EQ(portState().at(2).line(1), Cd(x[2], 9.0));
}

TEST_F(UnknownVector, OptimisationVariablesAreAViewOfTheVector) {
  // The state part takes 21 entries, so the two optimisation variables are entries 22 and 23, and
  // the view starts at offset 21.
  hbDims().NStateUnknowns = 21;
  hbDims().NOptVar = 2;
  std::vector<double> x = Gather(23);
  HbSolVarView v = HbSolVar();
  ASSERT_EQ(v.count, 2);
  EXPECT_EQ(v.values.data(), x.data() + 21);
  // Writing through the view changes the solver's vector itself, which shows that no copy is made.
  v.values[1] = 6.5;
  EXPECT_EQ(x[22], 6.5);
  ReleaseUnknownVector();
  EXPECT_EQ(HbSolVar().count, 0);
  EXPECT_TRUE(HbSolVar().values.empty());
}

TEST_F(UnknownVector, ShortVectorIsLeftUnwritten) {
  // One entry short of the 21 needed. The gather writes nothing at all instead of a partial
  // vector, and the emptied table makes the following scatter leave the state alone.
  const std::vector<double> x = Gather(20);
  EXPECT_EQ(x, std::vector<double>(20, kUnset));
  EXPECT_EQ(unknownIndexTable().spectralEntries, 0);
  portState().at(1).dc = 99.0;
  Scatter(x);
  EXPECT_EQ(portState().at(1).dc, 99.0);
}

TEST_F(UnknownVector, TraceAtVerbosity7) {
  // The fixture's destructor clears the stored option, so the trace does not stay on for later
  // tests.
  ctrlStoreValue(kOptVerbose, 7.0);
  testing::ReportCapture report;
  Gather();
  const std::string text = report.text();
  EXPECT_NE(text.find("IN PUTXTO, XTOT(I):"), std::string::npos) << text;
  EXPECT_NE(text.find("XTOT(  21) ="), std::string::npos) << text;
}

} // namespace
} // namespace qjeng
