// The spectrum plan against independent truths: a brute-force enumeration of the mixing products
// of each type, the closed-form line counts of the full diamond and the box, and the invariants
// every build must leave; the limits and refusals with their keys; the later-point refresh; the
// line lookup; the tone-record check; the previous solution; the reader's entry.
#include "engine/hb/setup/tone_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/options/control_options.h"
#include "engine/core/testing/run_blocks.h"
#include "engine/hb/setup/plan_truncation.h"
#include "engine/hb/setup/prev_solution.h"
#include "engine/hb/solver/error_eval.h"
#include "engine/hb/testing/prev_solution_double.h"
#include "engine/hb/testing/record_fixture.h"
#include "engine/hb/testing/report_capture.h"
#include "engine/input/blocks/freq_block.h"
#include "engine/input/nlstore/circuit_setup.h"
#include "engine/input/reader.h"
#include "engine/input/testing/load_fixture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;

template <class... A> std::string Text(int32_t key, const A &...args) {
  return common::msg_fmt_context(common::errmsg_text(key), args...);
}

struct PlanWords {
  int32_t type = 10;
  int32_t order = 0; // NH, MAXOR or NO by type
  int32_t NB = 0;
  double f1 = 1e9, f2 = 0.0;
};

class SpectrumPlanTest : public ::testing::Test {
protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    testing::ResetRunBlocks();
    ResetCompiledCircuitWords();
  }

  // The words the set-up loads, then BuildSpectrum at the first point of a run (reportCount 0) or
  // while the file is read (-1).
  int32_t Build(const PlanWords &w, int32_t reportCount = 0) {
    HbCtl &ctl = hbCtl();
    HbState &st = hbState();
    ctl.IMD = w.type;
    ctl.tones = w.type / 10;
    st.NH = st.MAXOR = st.NO = w.order;
    st.NB = w.NB;
    st.toneFreq = {w.f1, w.f2, 0.0};
    hbSpectrum().PointCount = 1;
    hbSpectrum().ReportCount = reportCount;
    int32_t status = 0;
    BuildSpectrum(status);
    return status;
  }

  // What every successful build leaves.
  static void ExpectInvariants() {
    const HbSpectrum &sp = hbSpectrum();
    ASSERT_GE(sp.lines, 0);
    ASSERT_LE(sp.lines, kMaxSpectralLines);
    EXPECT_EQ(sp.harmonics[0], (LineIndices{0, 0, 0}));
    EXPECT_EQ(sp.LineFreq[0], 0.0);
    for (int32_t i = 0; i <= sp.lines; ++i) {
      const auto u = static_cast<size_t>(i);
      EXPECT_GE(sp.LineFreq[u], 0.0) << i;
      const int32_t m = sp.LineMap[u];
      ASSERT_GE(m, 0);
      ASSERT_LE(m, sp.lines);
      EXPECT_LT(std::fabs(sp.LineFreq[static_cast<size_t>(m)] - sp.LineFreq[u]),
                std::max(sp.FreqTol, 1e-300) + 0.0)
          << i;
      EXPECT_EQ(sp.LineOmega[u], common::kTwoPiFifteenDigits * sp.LineFreq[u]) << i;
    }
    for (int32_t i = 0; i <= sp.DistinctCount; ++i) {
      const LineIndices &k = sp.harmonics[static_cast<size_t>(i)];
      EXPECT_EQ(HrmIndex(k[0], k[1], k[2]), i) << i;
    }
  }
};

// Brute force: every product of the type's index range with a frequency above the tolerance,
// merged within it, ascending.
std::vector<double> BruteForce(const PlanWords &w, double tol) {
  std::vector<double> f;
  if (w.type == 21) {
    for (int32_t i = -w.order; i <= w.order; ++i)
      for (int32_t j = -w.order; j <= w.order; ++j)
        if (std::abs(i) + std::abs(j) <= w.order && i * w.f1 + j * w.f2 >= tol)
          f.push_back(i * w.f1 + j * w.f2);
  } else {
    for (int32_t i = -w.order; i <= w.order; ++i)
      for (int32_t j = -w.NB; j <= w.NB; ++j)
        if (i * w.f1 + j * (w.f2 - w.f1) >= tol)
          f.push_back(i * w.f1 + j * (w.f2 - w.f1));
  }
  std::sort(f.begin(), f.end());
  std::vector<double> merged;
  for (double x : f)
    if (merged.empty() || x - merged.back() >= tol)
      merged.push_back(x);
  return merged;
}

TEST_F(SpectrumPlanTest, TwoToneSetsMatchTheEnumerationAndTheirClosedForms) {
  struct Case {
    PlanWords w;
    int32_t lines; // closed form: M (M + 1) or (2 NB + 1) NO + NB
  };
  const Case cases[] = {
      {{21, 1, 0, 1e9, 1.1e9}, 2},     {{21, 3, 0, 1e9, 1.1e9}, 12},   {{21, 5, 0, 1e9, 1.1e9}, 30},
      {{21, 4, 0, 1e9, 1.0137e9}, 20}, {{22, 5, 1, 1e9, 1.001e9}, 16}, {{22, 3, 2, 1e9, 1.001e9}, 17},
      {{22, 1, 3, 2e9, 2.01e9}, 10},   {{22, 2, 2, 1e9, 1.01e9}, 12},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.w.type * 100 + c.w.order * 10 + c.w.NB);
    ASSERT_EQ(Build(c.w), 0);
    ExpectInvariants();
    const HbSpectrum &sp = hbSpectrum();
    EXPECT_EQ(sp.lines, c.lines);
    EXPECT_EQ(sp.DistinctCount, c.lines);
    const std::vector<double> truth = BruteForce(c.w, sp.FreqTol);
    ASSERT_EQ(static_cast<int32_t>(truth.size()), sp.DistinctCount);
    for (int32_t i = 1; i <= sp.DistinctCount; ++i) {
      EXPECT_NEAR(sp.LineFreq[static_cast<size_t>(i)], truth[static_cast<size_t>(i - 1)], 1e-3) << i;
      const LineIndices &k = sp.harmonics[static_cast<size_t>(i)];
      EXPECT_NEAR(k[0] * c.w.f1 + k[1] * c.w.f2, sp.LineFreq[static_cast<size_t>(i)], 1e-3) << i;
    }
  }
}

// The truncation check's measures: the line count of the plan raised by one order is the count the
// raised plan builds to (where it fits; beyond 31 lines the closed form (M + 1)(M + 2) of the
// diamond); the edge share is the largest line of the two highest orders of a port over its
// largest line, the edge being the two highest orders of a one-tone or diamond plan and the two
// outer harmonics or sidebands of a box; a port at round-off beside the others' values is passed
// over.
TEST_F(SpectrumPlanTest, TruncationMeasuresTheEdgeAndTheRaisedPlan) {
  struct Case {
    PlanWords w, raised;
    std::string limit;
  };
  const Case cases[] = {
      {{10, 5}, {10, 6}, "HARM 5"},
      {{21, 3, 0, 1e9, 1.1e9}, {21, 4, 0, 1e9, 1.1e9}, "INTM 3"},
      {{21, 4, 0, 1e9, 1.1e9}, {21, 5, 0, 1e9, 1.1e9}, "INTM 4"},
      {{22, 3, 2, 1e9, 1.001e9}, {22, 4, 3, 1e9, 1.001e9}, "HARM 3 2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.limit);
    ASSERT_EQ(Build(c.raised), 0);
    const int32_t raised = hbSpectrum().lines;
    ASSERT_EQ(Build(c.w), 0);
    EXPECT_EQ(PlanLimit(), c.limit);
    EXPECT_EQ(NextOrderLines(), raised);
  }
  ASSERT_EQ(Build({21, 5, 0, 1e9, 1.1e9}), 0);
  EXPECT_EQ(NextOrderLines(), 6 * 7);

  // Port 1 carries a line at each index with 1e-4 on the edge and 2e-3 just inside it; port 2
  // 0.5 on the edge of lines of 1 V; port 3 only round-off beside a DC value of 5 V.
  for (const PlanWords &w :
       {PlanWords{10, 5}, PlanWords{21, 3, 0, 1e9, 1.1e9}, PlanWords{22, 3, 2, 1e9, 1.001e9}}) {
    SCOPED_TRACE(w.type);
    ASSERT_EQ(Build(w), 0);
    const HbSpectrum &sp = hbSpectrum();
    auto edge = [&](int32_t l) {
      const LineIndices &k = sp.harmonics[static_cast<size_t>(l)];
      if (w.type == 22)
        return std::abs(k[0] + k[1]) >= w.order - 1 || std::abs(k[1]) >= w.NB - 1;
      return std::abs(k[0]) + std::abs(k[1]) >= w.order - 1;
    };
    hbDims().states = 3;
    portState() = PortSpectrumSet{};
    portState().at(3).dc = 5.0;
    // The port's largest line on the first line inside the edge.
    int32_t inside = 0;
    for (int32_t l = sp.DistinctCount; l >= 1; --l)
      inside = edge(l) ? inside : l;
    for (int32_t l = 1; l <= sp.DistinctCount; ++l) {
      portState().at(1).line(l) = edge(l) ? 1e-4 : l == inside ? 1.0 : 2e-3;
      portState().at(2).line(l) = edge(l) ? HbCplx(0.0, 0.5) : HbCplx(1.0, 0.0);
      portState().at(3).line(l) = edge(l) ? 1e-13 : 1e-16;
    }
    PlanEdge e = PlanEdgeShare();
    EXPECT_EQ(e.port, 2);
    EXPECT_DOUBLE_EQ(e.share, 0.5);
    for (int32_t l = 1; l <= sp.DistinctCount; ++l)
      portState().at(2).line(l) = 0.0;
    e = PlanEdgeShare();
    EXPECT_EQ(e.port, 1);
    EXPECT_DOUBLE_EQ(e.share, 1e-4);
  }
}

// The order a one-tone plan is advised to reach, where the larger line of its two highest orders
// falls below 1e-3: for lines falling as 1/k^2 at the odd harmonics only (a symmetric switching
// waveform) at k = sqrt(1000) = 31.6; for lines halving per order at k = 11, which the power it
// reads from them asks for and a little more. Plans of more tones get no advice.
TEST_F(SpectrumPlanTest, AdvisedOrderFromTheFallOfTheLines) {
  struct Spectrum {
    const char *what;
    double (*line)(int32_t k);
    int32_t lo, hi;
    double power;
  };
  const Spectrum cases[] = {
      {"odd 1/k^2", [](int32_t k) { return k % 2 == 1 ? 1.0 / (k * k) : 0.0; }, 32, 32, 2.0},
      {"halving", [](int32_t k) { return std::ldexp(1.0, -k); }, 11, 16, NAN},
  };
  for (const Spectrum &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Build({10, 9}), 0);
    hbDims().states = 1;
    portState() = PortSpectrumSet{};
    const HbSpectrum &sp = hbSpectrum();
    for (int32_t l = 1; l <= sp.DistinctCount; ++l)
      portState().at(1).line(l) = c.line(std::abs(sp.harmonics[static_cast<size_t>(l)][0]));
    const OrderAdvice a = AdviseOrder(1);
    EXPECT_GE(a.order, c.lo);
    EXPECT_LE(a.order, c.hi);
    if (!std::isnan(c.power)) {
      EXPECT_NEAR(a.power, c.power, 1e-12);
    }
  }
  ASSERT_EQ(Build({21, 3, 0, 1e9, 1.1e9}), 0);
  hbDims().states = 1;
  for (int32_t l = 1; l <= hbSpectrum().DistinctCount; ++l)
    portState().at(1).line(l) = 0.1;
  EXPECT_EQ(AdviseOrder(1).order, 0);
}

TEST_F(SpectrumPlanTest, LineLimitsAreReportedWithTheirCounts) {
  common::MessageCapture capture;
  ASSERT_EQ(Build({10, 31}), 0);
  EXPECT_EQ(hbSpectrum().lines, 31);
  ExpectInvariants();
  EXPECT_EQ(Build({10, 32}), -1);
  EXPECT_TRUE(capture.contains(Text(mk::kHbTooManyLines, 32, 31)));
  EXPECT_EQ(Build({21, 6, 0, 1e9, 1.1e9}), -1);
  EXPECT_TRUE(capture.contains(Text(mk::kHbTooManyLines, 42, 31)));

  // While the file is read the multi-tone set is cut at 31 lines without a word.
  capture.clear();
  EXPECT_EQ(Build({21, 6, 0, 1e9, 1.1e9}, -1), 0);
  EXPECT_EQ(hbSpectrum().lines, 31);
  EXPECT_TRUE(capture.records().empty());
  for (int32_t i = 2; i <= 31; ++i)
    EXPECT_GE(hbSpectrum().LineFreq[static_cast<size_t>(i)],
              hbSpectrum().LineFreq[static_cast<size_t>(i - 1)]);
}

TEST_F(SpectrumPlanTest, SmallSignalMixerLimitsAndSidebandSet) {
  common::MessageCapture capture;
  SetFlag(analysisFlags().SSMIXER, true);
  SetFlag(hbSpectrum().SidebandOff, true);
  EXPECT_EQ(Build({10, 11}), -1);
  EXPECT_TRUE(capture.contains(Text(mk::kHbTooManyLines, 11, 10)));
  ASSERT_EQ(Build({10, 10}), 0);
  EXPECT_EQ(hbSpectrum().lines, 10);

  // The noise analysis clears the switch and sets the carrier.
  HbSpectrum &sp = hbSpectrum();
  SetFlag(sp.SidebandOff, false);
  const double fc = 150e6, f1 = 1e9;
  sp.SideFreq[0] = fc;
  int32_t status = 0;
  BuildSpectrum(status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(sp.lines, 21);
  EXPECT_DOUBLE_EQ(sp.LineFreq[1], fc);
  for (int32_t k = 1; k <= 10; ++k) {
    EXPECT_DOUBLE_EQ(sp.LineFreq[static_cast<size_t>(2 * k)], std::fabs(fc - k * f1)) << k;
    EXPECT_DOUBLE_EQ(sp.LineFreq[static_cast<size_t>(2 * k + 1)], fc + k * f1) << k;
  }
  // More sidebands than the sideband arrays hold are refused, not written past them.
  hbState().NH = 11;
  BuildSpectrum(status);
  EXPECT_EQ(status, -1);
}

TEST_F(SpectrumPlanTest, ReducedDiamondKeepsOnlyTheThirdOrderProductsNextToTheTones) {
  ctrlStoreValue(kOptSpectrum, 2.0);
  ASSERT_EQ(Build({21, 3, 0, 1e9, 1.1e9}), 0);
  ExpectInvariants();
  std::set<std::pair<int32_t, int32_t>> third;
  const HbSpectrum &sp = hbSpectrum();
  for (int32_t i = 1; i <= sp.lines; ++i) {
    const LineIndices &k = sp.harmonics[static_cast<size_t>(i)];
    if (std::abs(k[0]) + std::abs(k[1]) == 3)
      third.insert({k[0], k[1]});
  }
  EXPECT_EQ(third, (std::set<std::pair<int32_t, int32_t>>{{2, -1}, {-1, 2}}));
  EXPECT_EQ(sp.lines, 6 + 2); // the full order-2 set and the two kept products
}

TEST_F(SpectrumPlanTest, CoincidentLinesMergeBehindTheLowerOrderLine) {
  ASSERT_EQ(Build({21, 3, 0, 1e9, 2e9}), 0);
  ExpectInvariants();
  const HbSpectrum &sp = hbSpectrum();
  EXPECT_LT(sp.DistinctCount, sp.lines);
  for (int32_t i = sp.DistinctCount + 1; i <= sp.lines; ++i) {
    const int32_t d = sp.LineMap[static_cast<size_t>(i)];
    EXPECT_LE(d, sp.DistinctCount);
    EXPECT_LE(std::abs(sp.harmonics[static_cast<size_t>(d)][0]) +
                  std::abs(sp.harmonics[static_cast<size_t>(d)][1]),
              std::abs(sp.harmonics[static_cast<size_t>(i)][0]) +
                  std::abs(sp.harmonics[static_cast<size_t>(i)][1]));
  }
  // f2 = 2 f1: (0, 1) is the distinct line, (2, 0) maps onto it; 2 f1 - f2 onto DC.
  const int32_t tone2 = HrmIndex(0, 1, 0);
  ASSERT_GT(tone2, 0);
  EXPECT_LE(tone2, sp.DistinctCount);
  const int32_t second = HrmIndex(2, 0, 0);
  EXPECT_GT(second, sp.DistinctCount);
  EXPECT_EQ(sp.LineMap[static_cast<size_t>(second)], tone2);
  EXPECT_EQ(sp.LineMap[static_cast<size_t>(HrmIndex(2, -1, 0))], 0);

  // With a swept tone the coincidence is refused.
  testing::RecordFixture records;
  records.tone(1, 1000, false, {1e9});
  records.tone(2, 1100, false, {2e9, 2.1e9, 2.2e9});
  common::MessageCapture capture;
  EXPECT_EQ(Build({21, 3, 0, 1e9, 2e9}), -1);
  EXPECT_TRUE(capture.contains(Text(mk::kHbCoincidentSwept)));
}

TEST_F(SpectrumPlanTest, LaterPointFlipsANegativeProductOnceAndKeepsTheLines) {
  ASSERT_EQ(Build({21, 2, 0, 1.1e9, 1e9}), 0);
  const int32_t line = HrmIndex(1, -1, 0);
  ASSERT_GT(line, 0);
  const int32_t lines = hbSpectrum().lines;
  testing::ReportCapture report;
  hbSpectrum().PointCount = 2;
  hbState().toneFreq[1] = 1.2e9;
  int32_t status = 0;
  BuildSpectrum(status);
  ASSERT_EQ(status, 0);
  const HbSpectrum &sp = hbSpectrum();
  EXPECT_EQ(sp.lines, lines);
  EXPECT_EQ(sp.harmonics[static_cast<size_t>(line)], (LineIndices{-1, 1, 0}));
  EXPECT_NEAR(sp.LineFreq[static_cast<size_t>(line)], 0.1e9, 1.0);
  for (int32_t i = 0; i <= sp.lines; ++i)
    EXPECT_GE(sp.LineFreq[static_cast<size_t>(i)], 0.0);
  // SortOrder lists the lines by their new frequencies.
  for (int32_t i = 1; i <= sp.lines; ++i)
    EXPECT_LE(sp.LineFreq[static_cast<size_t>(sp.SortOrder[static_cast<size_t>(i - 1)])],
              sp.LineFreq[static_cast<size_t>(sp.SortOrder[static_cast<size_t>(i)])]);
  const std::string text = report.text();
  const std::string head = "THE FOLLOWING FREQUENCIES BECOME NEGATIVE";
  ASSERT_NE(text.find(head), std::string::npos);
  EXPECT_EQ(text.find(head, text.find(head) + 1), std::string::npos);
}

TEST_F(SpectrumPlanTest, HrmIndexSearchesFlippedSignsOnlyForOscillatorDifferenceProducts) {
  // f2 above 2 f1: f1 - f2 and 2 f1 - f2 are stored as (-1, 1) and (-2, 1).
  ASSERT_EQ(Build({21, 3, 0, 1e9, 2.5e9}), 0);
  ASSERT_LT(HrmIndex(1, -1, 0), 0);
  const int32_t stored = HrmIndex(-1, 1, 0);
  ASSERT_GT(stored, 0);
  ASSERT_GT(HrmIndex(-2, 1, 0), 0);
  SetFlag(analysisFlags().OSCFLAG, true);
  EXPECT_EQ(HrmIndex(1, -1, 0), stored);
  EXPECT_EQ(HrmIndex(2, -1, 0), -1); // k1 + k2 is not 0: no search with flipped signs
  EXPECT_EQ(HrmIndex(5, 5, 0), -1);
  SetFlag(analysisFlags().OSCFLAG, false);
  EXPECT_EQ(HrmIndex(1, -1, 0), -1);
}

TEST_F(SpectrumPlanTest, LinearisedRunKeepsOnlyTheDcLine) {
  SetFlag(analysisFlags().LinSSAna, true);
  ASSERT_EQ(Build({10, 5}, 1), 0);
  EXPECT_EQ(hbSpectrum().lines, 0);
  EXPECT_EQ(hbSpectrum().DistinctCount, 0);
}

TEST_F(SpectrumPlanTest, ToneRecordCheck) {
  struct Case {
    const char *name;
    std::vector<double> tone1;
    bool deviation2;
    std::vector<double> tone2;
    int32_t status;
    std::string message;
  };
  std::vector<double> many(1002, 1e9);
  const Case cases[] = {
      {"absolute negative", {1e9, 2e9}, false, {10e9, -1e9}, -1, Text(mk::kToneNegative, 2)},
      {"relative", {1e9, 2e9}, true, {10e9, -1e9}, 0, ""},
      {"too many", {1e9}, false, many, -1, Text(mk::kToneListLong, 2, 1001)},
      {"counts differ", {1e9, 2e9}, false, {1e9, 2e9, 3e9}, -1, Text(mk::kToneCounts)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    testing::RecordFixture records;
    records.record(2010, 1000);
    records.put(1000, {0.0, 2.0, static_cast<double>(c.tone1.size())});
    for (size_t i = 0; i < c.tone1.size(); ++i)
      circuit().at(1003 + static_cast<int32_t>(i)) = static_cast<float>(c.tone1[i]);
    records.record(2020, 2000);
    records.put(2000, {c.deviation2 ? 1.0 : 0.0, 2.0, static_cast<double>(c.tone2.size())});
    for (size_t i = 0; i < c.tone2.size(); ++i)
      circuit().at(2003 + static_cast<int32_t>(i)) = static_cast<float>(c.tone2[i]);
    common::MessageCapture capture;
    int32_t status = 0;
    ChkTones(2, status);
    EXPECT_EQ(status, c.status);
    if (!c.message.empty()) {
      EXPECT_TRUE(capture.contains(c.message)) << capture.texts();
    }
  }
  // An oscillator keeps tone 1's first two values as its search range.
  testing::RecordFixture records;
  records.tone(1, 1000, false, {1e9, 4e9});
  SetFlag(analysisFlags().OSCFLAG, true);
  int32_t status = 0;
  ChkTones(1, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(hbSpectrum().OscRange, (std::array<double, 2>{1e9, 4e9}));
}

TEST_F(SpectrumPlanTest, PreviousSolutionLoadsByHarmonicIndicesAndRefusesForeignStates) {
  ASSERT_EQ(Build({10, 5}), 0);
  hbDims().states = 2;
  portState() = PortSpectrumSet{};
  ctrlStoreValue(kOptPrevSol, 1.0);
  PrevSolStore store;
  store.groups.push_back({{1, {0, 0, 0}, 0.7, 0.0}, {2, {3, 0, 0}, 2.0, 90.0}});
  testing::SetPrevSolution(store);
  common::MessageCapture capture;
  int32_t status = 0;
  ApplyPrevSol(status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(IsOn(hbCtl().PrevSolOn));
  EXPECT_DOUBLE_EQ(portState().at(1).dc, 0.7);
  EXPECT_NEAR(portState().at(2).line(3).real(), 0.0, 1e-12);
  EXPECT_NEAR(portState().at(2).line(3).imag(), 2.0, 1e-12);
  EXPECT_TRUE(capture.records().empty());

  // State 0, a state past the count and a harmonic the plan lacks are ignored with one warning.
  store.groups = {{{0, {1, 0, 0}, 9.0, 0.0}, {3, {1, 0, 0}, 9.0, 0.0}, {1, {9, 0, 0}, 9.0, 0.0}}};
  testing::SetPrevSolution(store);
  ApplyPrevSol(status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(capture.contains(Text(mk::kPrevSolMismatch), common::kSevWarning));
  EXPECT_EQ(portState().at(1).line(1), std::complex<double>{});

  // A stop of the reader passes through; another failure is -1.
  testing::SetPrevSolution({}, kStatusStopped);
  ApplyPrevSol(status);
  EXPECT_EQ(status, kStatusStopped);
  testing::SetPrevSolution({}, 7);
  ApplyPrevSol(status);
  EXPECT_EQ(status, -1);
  testing::SetPrevSolution({});
}

TEST_F(SpectrumPlanTest, SetFundKeepsDeviationOffsetsAndAbsoluteTones) {
  ASSERT_EQ(Build({22, 3, 1, 1e9, 1.01e9}), 0);
  hbSpectrum().PointCount = 2;
  SetFlag(hbSpectrum().DevTone[1], true);
  int32_t status = 0;
  SetFund(2e9, 0.0, 0.0, status);
  EXPECT_EQ(status, 0);
  EXPECT_DOUBLE_EQ(hbState().toneFreq[1], 2.01e9);
  SetFlag(hbSpectrum().DevTone[1], false);
  SetFund(3e9, 0.0, 0.0, status);
  EXPECT_DOUBLE_EQ(hbState().toneFreq[1], 2.01e9);
  SetFund(3e9, 3.5e9, 0.0, status);
  EXPECT_DOUBLE_EQ(hbState().toneFreq[1], 3.5e9);
  // A deviation tone that would turn negative is refused with its tone number.
  SetFlag(hbSpectrum().DevTone[1], true);
  hbState().toneFreq[1] = 0.5e9; // offset -2.5 GHz from 3 GHz
  common::MessageCapture capture;
  SetFund(1e9, 0.0, 0.0, status);
  EXPECT_EQ(status, -1);
  EXPECT_TRUE(capture.contains(Text(mk::kToneNegative, 2)));
}

TEST_F(SpectrumPlanTest, ReaderEntryGivesTheLineFrequencies) {
  struct Case {
    const char *name;
    int32_t type, tones, harm, nb;
    std::vector<double> lists;
    std::array<int32_t, 3> counts;
    int32_t error;
    int32_t count;
  };
  const Case cases[] = {
      {"harmonics 15", 10, 1, 15, 0, {1e9}, {1, 0, 0}, 0, 16},
      {"harmonics 32", 10, 1, 32, 0, {1e9}, {1, 0, 0}, -1, 0},
      {"diamond 6 cut", 21, 2, 6, 0, {1e9, 1.1e9}, {1, 1, 0}, 0, 32},
      {"three tones", 31, 3, 2, 0, {1e9, 1.1e9, 1.3e9}, {1, 1, 1}, -1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    SpectrumRequest r;
    r.toneLists = c.lists;
    r.typeCode = c.type;
    r.tones = c.tones;
    r.harmonics1 = c.harm;
    r.harmonics2 = c.nb;
    r.counts = c.counts;
    std::vector<double> lines(1001, -1.0);
    int32_t count = 0, error = 0;
    common::MessageCapture capture;
    SetSpectrum(r, count, lines, error);
    EXPECT_EQ(error != 0, c.error != 0);
    if (c.error != 0) {
      EXPECT_FALSE(capture.records().empty());
      continue;
    }
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(lines[0], 0.0);
    for (int32_t i = 1; i < count; ++i)
      EXPECT_GT(lines[static_cast<size_t>(i)], lines[static_cast<size_t>(i - 1)]) << i;
    EXPECT_EQ(hbSpectrum().ReportCount, count - 1);
  }
  // Harmonics of a descending list take its last value.
  Reset();
  SpectrumRequest r;
  const std::vector<double> list{3e9, 2e9, 1e9};
  r.toneLists = list;
  r.typeCode = 10;
  r.tones = 1;
  r.harmonics1 = 2;
  r.counts = {3, 0, 0};
  r.direction = {2, 0, 0};
  std::vector<double> lines(1001);
  int32_t count = 0, error = 0;
  SetSpectrum(r, count, lines, error);
  EXPECT_EQ(error, 0);
  EXPECT_DOUBLE_EQ(lines[1], 1e9);
}

// The plan as a nonlinear run passes it to the reader: a FREQ block's frequency record holds the
// harmonics 0 .. 15 of 1 GHz.
TEST_F(SpectrumPlanTest, LinesOfAReadFreqBlock) {
  const auto r = testing::LoadLines({"FREQ", "HARM 15", "1GHZ", "END"}, true, SetSpectrum);
  ASSERT_NE(FindBlk(2001), 0) << r.texts;
  EXPECT_EQ(circuit().nFreq, 16);
  for (int32_t i = 0; i < 16; ++i)
    EXPECT_NEAR(circuit().at(circuit().freqListPos + i), i * 1e9, 1e3) << i;
}

TEST(DigitVal, DigitsAndOthers) {
  EXPECT_EQ(DigitVal('1'), 1);
  EXPECT_EQ(DigitVal('9'), 9);
  EXPECT_EQ(DigitVal('0'), 0);
  EXPECT_EQ(DigitVal('a'), 0);
  EXPECT_EQ(DigitVal(' '), 0);
}

TEST(ClrHbCount, ARunCountsFromWhereAFreshEngineStarts) {
  // What the last run left: points and runs counted, the Newton tolerance relaxed, a coupling
  // width chosen and built.
  hbState().pointCounter = 7;
  hbState().runCounter = 3;
  hbDims().NewtonRetries = 4;
  HbEvalState &ev = hbEvalState();
  ev.relaxCount = 5;
  ev.couplingWidth = ev.builtWidth = 4;
  ev.newPass = true;
  int32_t status = 1;
  ClrHbCount(status);
  EXPECT_EQ(status, 0);
  const HbState freshState{};
  const HbEvalState freshEval{};
  EXPECT_EQ(hbState().pointCounter, freshState.pointCounter);
  EXPECT_EQ(hbState().runCounter, freshState.runCounter);
  EXPECT_EQ(hbDims().NewtonRetries, 0);
  EXPECT_EQ(ev.relaxCount, freshEval.relaxCount);
  EXPECT_EQ(ev.couplingWidth, freshEval.couplingWidth);
  EXPECT_EQ(ev.builtWidth, freshEval.builtWidth);
  EXPECT_EQ(ev.newPass, freshEval.newPass);
  hbState() = HbState{};
  hbDims() = HbDims{};
}

} // namespace
} // namespace qjeng
