// The excitation values: levels in volts, watts and dBm against the closed forms V = sqrt(8 R P)
// and P = V^2 / (8 R), the generators' entries against Fourier coefficients of their waveforms
// integrated numerically, the entry table's limit and the sweep's point count.
#include "engine/hb/setup/source_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/msg/message_args.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/testing/run_blocks.h"
#include "engine/hb/setup/nl_records.h"
#include "engine/hb/setup/tone_lines.h"
#include "engine/hb/testing/record_fixture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using C = std::complex<double>;

using common::kPi;

using Src = testing::NexcEntry;

class SourceValuesTest : public ::testing::Test {
protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    testing::ResetRunBlocks();
    rfEntryBook() = RfEntryBook{};
    ResetCompiledCircuitWords();
  }
  // A one-tone plan of NH harmonics at 1 GHz.
  static void OneTone(int32_t NH) {
    hbCtl().IMD = kTypeHarmonics;
    hbCtl().tones = 1;
    hbState().NH = NH;
    hbState().toneFreq = {1e9, 0.0, 0.0};
    hbSpectrum().PointCount = 1;
    hbDims().externalPorts = 2;
    int32_t status = 0;
    BuildSpectrum(status);
    ASSERT_EQ(status, 0);
  }
  void Sources(const std::vector<Src> &list) { records_.sources(list); }
  static RfSourceValue Entry(int32_t e) { return rfSourceValues().at(e); }

  testing::RecordFixture records_;
};

TEST_F(SourceValuesTest, PowerAndAmplitudeRoundTrip) {
  for (double R : {1.0, 50.0, 1e4})
    for (double dbm = -100.0; dbm <= 40.0; dbm += 7.0) {
      const double P = DbmToWatts(dbm);
      const double V = AmplitudeOfPower(P, R);
      EXPECT_NEAR(V * V / (8.0 * R), P, 1e-12 * std::max(P, 1e-12));
      EXPECT_NEAR(PowerOfAmplitude(V, R), P, 1e-12 * std::max(P, 1e-12));
    }
  // No positive resistance: no level, no division.
  EXPECT_EQ(AmplitudeOfPower(0.01, 0.0), 0.0);
  EXPECT_EQ(PowerOfAmplitude(2.0, -50.0), 0.0);
}

TEST_F(SourceValuesTest, TenDbmAtFiftyOhmsIsTwoVolts) {
  OneTone(3);
  Sources({Src{.unit = kLevelDbm, .value = 10.0, .phase = 90.0}});
  ASSERT_EQ(EnterSourceValue(0.0, kLevelOwn, 0.0, kPhaseOwn, 1), 0);
  ASSERT_EQ(rfSourceValues().count(), 1);
  EXPECT_NEAR(Entry(1).E.real(), 0.0, 1e-12);
  EXPECT_NEAR(Entry(1).E.imag(), 2.0, 1e-12);
  EXPECT_NEAR(Entry(1).PAV, 0.01, 1e-15);
  EXPECT_EQ(Entry(1).line, HrmIndex(1, 0, 0));
  EXPECT_EQ(Entry(1).port, 1);
  EXPECT_EQ(hbPorts()[0].state, 1);
  C out;
  SourceValue(1, kLevelDbm, 1, out);
  EXPECT_NEAR(out.real(), 10.0, 1e-12);
  SourceValue(2, kLevelWatts, 1, out);
  EXPECT_NEAR(out.real(), 0.01, 1e-15);
  EXPECT_EQ(out.imag(), 90.0);
  // Form 1 gives the amplitude in volts whatever the source's own unit; setting it keeps the entry.
  SourceValue(1, kLevelVolts, 1, out);
  EXPECT_NEAR(out.real(), 2.0, 1e-12);
  SetSourceValue(3.0, kLevelVolts, 0.0, kPhaseDegrees, 1);
  EXPECT_EQ(rfSourceValues().count(), 1);
  EXPECT_NEAR(std::abs(Entry(1).E), 3.0, 1e-12);
}

TEST_F(SourceValuesTest, PowerAtAPortWithoutResistanceGivesNoLevel) {
  OneTone(3);
  hbPorts()[0].value = C(-0.0, -0.01);
  Sources({Src{.unit = kLevelDbm, .value = 10.0}});
  ASSERT_EQ(EnterSourceValue(0.0, kLevelOwn, 0.0, kPhaseOwn, 1), 0);
  EXPECT_EQ(Entry(1).E, C(0.0, 0.0));
  EXPECT_EQ(Entry(1).PAV, 0.0);
  C out{7.0, 0.0};
  SourceValue(1, kLevelDbm, 1, out);
  EXPECT_EQ(out.real(), kMinusInfinityDb);
}

// c_n of x(t) = sum Re(c_n e^{j n w t}) over one period: composite Simpson on each piece between
// the waveform's breaks.
C Coefficient(const std::function<double(double)> &x, int32_t n, std::vector<double> breaks) {
  constexpr int32_t kSteps = 4000; // even
  for (double &b : breaks)
    b -= std::floor(b);
  breaks.push_back(0.0);
  breaks.push_back(1.0);
  std::sort(breaks.begin(), breaks.end());
  const auto f = [&](double t) { return x(t) * std::exp(C(0.0, -2.0 * kPi * n * t)); };
  C sum{};
  for (size_t p = 0; p + 1 < breaks.size(); ++p) {
    const double a = breaks[p], b = breaks[p + 1];
    if (b - a < 1e-15)
      continue;
    const double h = (b - a) / kSteps;
    // Inside the piece: the ends are approached from within so a jump takes the piece's side.
    const double in = 1e-13;
    C piece = f(a + in) + f(b - in);
    for (int32_t s = 1; s < kSteps; ++s)
      piece += (s % 2 == 1 ? 4.0 : 2.0) * f(a + s * h);
    sum += piece * h / 3.0;
  }
  return 2.0 * sum;
}

double Wrap(double t) { return t - std::floor(t); }

TEST_F(SourceValuesTest, GeneratorEntriesAreTheFourierCoefficientsOfTheirWaveforms) {
  // The record holds single-precision words: the waveforms take the values it keeps.
  constexpr double V = 1.5, d = static_cast<double>(0.3f), delay = static_cast<double>(0.1f);
  constexpr int32_t m = 5;
  // Square: a pulse of height V and width d centred at the delay.
  const auto square = [&](double t) { return std::abs(Wrap(t - delay + 0.5) - 0.5) < d / 2 ? V : 0.0; };
  // Sawtooth: a ramp from -V/2 to V/2 that jumps at the delay.
  const auto sawtooth = [&](double t) { return V * (Wrap(t - delay) - 0.5); };
  // Triangle of peak V/2, led by the delay (the opposite sign of the others).
  const auto triangle = [&](double t) {
    const double u = Wrap(t + delay);
    return u < 0.25 ? 2.0 * V * u : u < 0.75 ? V - 2.0 * V * u : 2.0 * V * (u - 1.0);
  };
  struct Case {
    int32_t kind;
    std::function<double(double)> x;
    std::vector<int32_t> harmonics;
    std::vector<double> breaks;
  };
  const Case cases[] = {{kSourceSquare, square, {1, 2, 3, 4, 5}, {delay - d / 2, delay + d / 2}},
                        {kSourceSawtooth, sawtooth, {1, 2, 3, 4, 5}, {delay}},
                        {kSourceTriangle, triangle, {1, 3, 5}, {0.25 - delay, 0.75 - delay, 1.0 - delay}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    Reset();
    OneTone(m);
    Sources({Src{.kind = c.kind, .value = V, .phase = delay, .duty = d}});
    ASSERT_EQ(EnterSourceValue(0.0, kLevelOwn, 0.0, kPhaseOwn, 1), 0);
    ASSERT_EQ(rfSourceValues().count(), static_cast<int32_t>(c.harmonics.size()));
    for (size_t e = 0; e < c.harmonics.size(); ++e) {
      const int32_t n = c.harmonics[e];
      const C expected = Coefficient(c.x, n, c.breaks);
      const RfSourceValue got = Entry(static_cast<int32_t>(e + 1));
      EXPECT_NEAR(got.E.real(), expected.real(), 1e-9) << n;
      EXPECT_NEAR(got.E.imag(), expected.imag(), 1e-9) << n;
      EXPECT_EQ(got.line, HrmIndex(n, 0, 0));
      EXPECT_NEAR(got.PAV, std::norm(got.E) / 400.0, 1e-15);
    }
    // The level comes back from the fundamental.
    C out;
    SourceValue(1, kLevelVolts, 1, out);
    EXPECT_NEAR(out.real(), V, 1e-12);
  }
}

TEST_F(SourceValuesTest, SquareOfHalfDutyHasNoEvenHarmonics) {
  OneTone(4);
  Sources({Src{.kind = kSourceSquare, .value = 1.0, .phase = 0.0, .duty = 0.5}});
  ASSERT_EQ(EnterSourceValue(0.0, kLevelOwn, 0.0, kPhaseOwn, 1), 0);
  EXPECT_NEAR(std::abs(Entry(1).E), 2.0 / kPi, 1e-15);
  EXPECT_NEAR(std::abs(Entry(2).E), 0.0, 1e-14);
  EXPECT_NEAR(std::abs(Entry(4).E), 0.0, 1e-14);
}

TEST_F(SourceValuesTest, EntriesPastTheTableAreRefusedAndNothingIsTaken) {
  OneTone(31);
  // Three square generators of 31 harmonics: 93 entries; a sinusoid after them does not fit.
  Sources({Src{.kind = kSourceSquare}, Src{.kind = kSourceSquare, .port = 2}, Src{.kind = kSourceSquare},
           Src{.k = {2, 0, 0}}});
  for (int32_t i = 1; i <= 3; ++i)
    ASSERT_EQ(EnterSourceValue(0.0, kLevelOwn, 0.0, kPhaseOwn, i), 0);
  EXPECT_EQ(rfSourceValues().count(), kMaxRfEntries);
  common::MessageCapture capture;
  EXPECT_EQ(EnterSourceValue(0.0, kLevelOwn, 0.0, kPhaseOwn, 4), -1);
  EXPECT_TRUE(
      capture.contains(common::msg_fmt_context(common::errmsg_text(mk::kRfEntriesFull), kMaxRfEntries)))
      << capture.texts();
  EXPECT_EQ(rfSourceValues().count(), kMaxRfEntries);
  EXPECT_EQ(rfSourceTable().sourceFirst.size() >= 4 ? rfSourceTable().sourceFirst[3] : 0, 0);
  EXPECT_EQ(hbPorts()[0].state, 62);
  EXPECT_EQ(hbPorts()[1].state, 31);
}

TEST_F(SourceValuesTest, FindSourcePassesOverDcAndLevellessEntries) {
  OneTone(3);
  Sources({Src{.k = {0, 0, 0}}, Src{.kind = kSourceNoLevel}, Src{.port = 2, .k = {2, 0, 0}}});
  int32_t kind = -1, port = -1;
  LineIndices k{};
  GetSrcTab(1, kind, port, k);
  EXPECT_EQ(kind, kSourceSinusoid);
  EXPECT_EQ(port, 2);
  EXPECT_EQ(k, (LineIndices{2, 0, 0}));
  GetSrcTab(2, kind, port, k);
  EXPECT_EQ(kind, 0);
  // An absent source sets nothing and reads nothing.
  EXPECT_EQ(EnterSourceValue(1.0, kLevelVolts, 0.0, kPhaseDegrees, 2), 0);
  EXPECT_EQ(rfSourceValues().count(), 0);
  C out{5.0, 5.0};
  SourceValue(1, kLevelVolts, 2, out);
  EXPECT_EQ(out, C(5.0, 5.0));
  // During a mixer's pre-solve only the entries at (0, 0, 0) are passed over.
  rfEntryBook().loPreSolve = -1;
  GetSrcTab(1, kind, port, k);
  EXPECT_EQ(port, 2);
}

TEST_F(SourceValuesTest, SweepPointsMultiplyTheDimensions) {
  SwpTab &sw = swpTab();
  EXPECT_EQ(SweepPoints(), 1);
  sw.count = 3;
  sw.dimensions = 2;
  sw.entries[0].dimension = 1;
  sw.entries[0].points = 3;
  sw.entries[1].dimension = 2;
  sw.entries[1].points = 4;
  sw.entries[2].dimension = 2;
  sw.entries[2].points = 2;
  EXPECT_EQ(SweepPoints(), 12);
  sw.entries[1].dimension = sw.entries[2].dimension = 1;
  EXPECT_EQ(SweepPoints(), 0); // dimension 2 is empty
}

// A sweep of tone 1, the DC value of DC-line source 1 (at port 2) and RF source 1 in dBm.
class SweepValuesTest : public SourceValuesTest {
protected:
  void SetUp() override {
    SourceValuesTest::SetUp();
    OneTone(3);
    Sources({Src{.unit = kLevelDbm, .value = 0.0, .phase = 45.0}});
    ASSERT_EQ(EnterSourceValue(0.0, kLevelOwn, 0.0, kPhaseOwn, 1), 0);
    biasSourceTable().count = 1;
    biasSourceTable().port[0] = 2;
    pathStore() = PathStore{};
    SwpTab &sw = swpTab();
    sw.count = 4;
    sw.entries[0] = SwpEntry{kToneEntry, 0, 0, 1, 5};
    sw.entries[0].start = 2e9;
    sw.entries[1] = SwpEntry{kSourceEntry, 0, kLevelVolts, 1, 5};
    sw.entries[1].start = 0.7;
    sw.entries[2] = SwpEntry{kSourceEntry, 1, kLevelDbm, 1, 5};
    sw.entries[2].start = 10.0;
    sw.entries[3] = SwpEntry{kProbeEntry, 0, 0, 1, 5};
  }
  void TearDown() override {
    pathStore() = PathStore{};
    biasSourceTable() = BiasSourceTable{};
    SourceValuesTest::TearDown();
  }
};

TEST_F(SweepValuesTest, StartValuesAreSetAndRecorded) {
  hbState().pointCounter = 1;
  int32_t status = -5;
  SwpStart(status);
  ASSERT_EQ(status, 0);
  for (int32_t j = 0; j < 4; ++j)
    EXPECT_EQ(swpTab().entries[static_cast<size_t>(j)].step, 1) << j;
  EXPECT_EQ(hbState().toneFreq[0], 2e9);
  EXPECT_EQ(hbSpectrum().LineFreq[1], 1e9) << "the first calculation keeps the plan";
  EXPECT_EQ(hbPorts()[1].dc, 0.7);
  EXPECT_NEAR(std::abs(Entry(1).E), 2.0, 1e-12) << "10 dBm at 50 ohms";
  EXPECT_NEAR(std::arg(Entry(1).E), kPi / 4.0, 1e-12) << "the source's own phase";

  pathStore().row(2)[3] = 0.125; // the probe amplitude the controller left
  hbState().sweepStep = 3;
  RecordSwpValues();
  const PathStore::Row &row = pathStore().row(3);
  EXPECT_EQ(row[0], 2e9);
  EXPECT_EQ(row[1], 0.7);
  EXPECT_NEAR(row[2], 10.0, 1e-12);
  EXPECT_EQ(row[3], 0.125);
  hbState().sweepStep = 0;
  RecordSwpValues();
  EXPECT_EQ(pathStore().start[0], 2e9) << "row 0 holds the start values";

  // After the first calculation a moved tone rebuilds the plan.
  hbState().pointCounter = 2;
  swpTab().entries[0].start = 3e9;
  SwpStart(status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(hbSpectrum().LineFreq[1], 3e9);
}

TEST_F(SweepValuesTest, RelativeToneStaysAnOffset) {
  hbSpectrum().DevTone[1] = -1;
  hbState().toneFreq = {1e9, 1.1e9, 0.0};
  swpTab().count = 1;
  swpTab().entries[0] = SwpEntry{kToneEntry, 0, 0, 2};
  swpTab().entries[0].start = 5e7;
  int32_t status = 0;
  SwpStart(status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(hbState().toneFreq[1], 1.05e9);
  hbState().sweepStep = 1;
  RecordSwpValues();
  EXPECT_EQ(pathStore().row(1)[0], 5e7) << "recorded as its offset";
  swpTab().entries[0].start = -2e9;
  common::MessageCapture capture;
  SwpStart(status);
  EXPECT_EQ(status, -1);
  EXPECT_TRUE(capture.contains(common::msg_fmt_context(common::errmsg_text(mk::kToneNegative), 2)))
      << capture.texts();
}

TEST_F(SweepValuesTest, ProbeAmplitudeKeepsThePhase) {
  SetProbeAmp(0, 2, 1.5);
  EXPECT_EQ(hbPorts()[1].dc, 1.5);
  const double phase = std::arg(Entry(1).E);
  SetProbeAmp(Entry(1).line, 1, 0.25);
  EXPECT_NEAR(std::abs(Entry(1).E), 0.25, 1e-15);
  EXPECT_NEAR(std::arg(Entry(1).E), phase, 1e-12);
  EXPECT_NEAR(Entry(1).PAV, 0.25 * 0.25 / 400.0, 1e-18);
  rfSourceValues().at(1).E = C(0.0, 0.0);
  SetProbeAmp(Entry(1).line, 1, 0.5);
  EXPECT_EQ(Entry(1).E, C(0.5, 0.0));
}

TEST_F(SweepValuesTest, OptimisedLevelsLoadFromTheirRow) {
  rfSourceTable().optimised = {-1};
  hbPorts()[0].flag = kVoltageSourcePort;
  pathStore().optVars[0][0] = C(3.0, 9.0);
  pathStore().optVars[4][0] = C(5.0, 0.0);
  hbState().sweepStep = 4;
  const double before = std::abs(Entry(1).E);
  struct Case {
    int32_t sel;
    bool failed;
    double want;
  };
  for (const Case &c : {Case{1, false, before}, Case{7, true, before}, Case{0, false, 3.0},
                        Case{-1, false, 5.0}, Case{1, true, 5.0}}) {
    rfSourceValues().at(1).E = C(before, 0.0);
    hbState().pointFailed = c.failed ? -1 : 0;
    LoadOptVars(c.sel);
    EXPECT_NEAR(std::abs(Entry(1).E), c.want, 1e-12) << c.sel << " " << c.failed;
  }
  // A source at a port of neither kind is passed over.
  hbPorts()[0].flag = 0;
  LoadOptVars(0);
  EXPECT_NEAR(std::abs(Entry(1).E), 5.0, 1e-12);
}

} // namespace
} // namespace qjeng
