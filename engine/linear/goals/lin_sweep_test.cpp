// The goal sweep on points stored by FakeWalk (a resistive tee) and on blocks the test writes per
// frequency (a delay line, an active two-port, a port-reduced block): values against closed forms,
// the goal windows, pair mode, the keys of bad goal data and the limits of the value list.
#include "common/numeric/constants.h"
#include "engine/linear/goals/lin_sweep.h"

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/current_element.h"
#include "common/files/file_block.h"
#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/seams/report.h"
#include "engine/input/elements/element_loader.h"
#include "engine/linear/solve/testing/fake_walk.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using test::FakeWalk;
using test::Rec;
using C = std::complex<double>;
using Words = std::vector<float>;

constexpr int32_t kTee = 100;     // the tee's stored block
constexpr int32_t kWritten = 300; // the block the test writes
constexpr int32_t kFreqList = 1000;
constexpr int32_t kDefs = 2000;
constexpr int32_t kGoalStart = 30000;
constexpr int32_t kKeep = 0; // the sub-code as the sweep cleared it at its start
using common::kPi;

// A walk that stamps the tee and, before each solve, writes a block of its own for the frequency.
class Walk : public FakeWalk {
public:
  std::function<void(double)> write;
  void NxtElm() override {
    if (elementWalk().recordKind == -998 && write)
      write(common::currentElement().ElmFreqD);
    FakeWalk::NxtElm();
  }
};

void WriteBlock(int32_t at, int32_t kind, const std::vector<C> &m) {
  circuit().at(at) = static_cast<float>(kind);
  for (size_t i = 0; i < m.size(); ++i) {
    circuit().at(at + 1 + 2 * static_cast<int32_t>(i)) = static_cast<float>(m[i].real());
    circuit().at(at + 2 + 2 * static_cast<int32_t>(i)) = static_cast<float>(m[i].imag());
  }
}

// A 50-ohm line of delay tau as a chain matrix: S21 = exp(-j omega tau) between 50-ohm ports.
std::function<void(double)> DelayLine(double tau) {
  return [tau](double f) {
    const double t = 2.0 * kPi * f * tau;
    WriteBlock(kWritten, 1,
               {std::cos(t), C(0.0, 50.0 * std::sin(t)), C(0.0, std::sin(t) / 50.0), std::cos(t)});
  };
}

Words Measure(float type, float element, float form = 1.0f) {
  Words w(11, 0.0f);
  w[0] = type;
  w[1] = element;
  w[2] = form;
  return w;
}
Words Term(float kind, float a, float b = 0.0f) { return {kind, a, b}; }

// Goal definitions written upward from kDefs, the chain downward from the word before kGoalStart.
struct Defs {
  int32_t next = kDefs;
  int32_t chain = kGoalStart - 1;
  int32_t Put(const Words &w) {
    const int32_t at = next;
    for (float v : w)
      circuit().at(next++) = v;
    return at;
  }
  int32_t Node(float cls, float lo, float hi, const std::vector<Words> &measures) {
    Words w = {cls, lo, hi, 0.0f, 0.0f, static_cast<float>(measures.size())};
    for (const Words &m : measures)
      w.insert(w.end(), m.begin(), m.end());
    return Put(w);
  }
  int32_t Goal(int32_t block, float lo, float hi, const std::vector<int32_t> &nodes,
               const std::vector<Words> &terms = {Term(1, 50), Term(1, 50)}) {
    Words list(nodes.begin(), nodes.end());
    list.push_back(0.0f);
    const int32_t l = Put(list);
    Words g = {static_cast<float>(block), lo, hi, static_cast<float>(l), static_cast<float>(terms.size())};
    for (const Words &t : terms)
      g.insert(g.end(), t.begin(), t.end());
    const int32_t at = Put(g);
    circuit().at(chain--) = static_cast<float>(at);
    circuit().at(chain) = 0.0f;
    return at;
  }
};

// A fresh circuit with the tee, the frequency list and the sweep's control words.
Walk Fresh(const std::vector<float> &freqs, int32_t pairs = 0, float aperture = 0.001f) {
  FakeWalk::Directory(3);
  Walk w;
  w.records = {{-2, {}, {}, 3},
               {1, {1, 2}, 1.0 / 10.0},
               {1, {2, 0}, 1.0 / 120.0},
               {1, {2, 3}, 1.0 / 10.0},
               {202, {1, 0, 3, 0}, {}, kTee}};
  CompiledCircuit &c = circuit();
  c.at(kTee - 1) = 202.0f; // the tee's trailer code: its block is a two-port noise record
  c.nFreq = static_cast<int32_t>(freqs.size());
  c.freqListPos = kFreqList;
  for (size_t i = 0; i < freqs.size(); ++i)
    c.at(kFreqList + static_cast<int32_t>(i)) = freqs[i];
  c.GroupDelayPairs = pairs;
  c.GroupDelayPert = aperture;
  linCtl().SetupCount = 1;
  linCtl().StatGoalStart = kGoalStart;
  linCtl().OptGoalStart = 0;
  goalEvalKind().kind = 0;
  outReq() = OutReq{};
  outReq().term[0] = outReq().term[1] = {50.0f, 0.0f};
  circuitTable().probeSwitch = 0;
  noiseSwitches() = NoiseSwitches{};
  common::errorWords() = common::ErrorWords{};
  common::errorWords().detail = 77; // cleared by the sweep
  return w;
}

std::vector<float> Values() {
  const GoalValueBlock &b = goalValueBlock();
  return {b.values.begin(), b.values.begin() + b.count};
}

void ExpectFailure(int32_t key, int32_t sub, const std::string &what) {
  EXPECT_EQ(common::errorWords().status, kGoalStatus) << what;
  EXPECT_EQ(common::errorWords().code, key) << what;
  EXPECT_EQ(common::errorWords().detail, sub) << what;
}

TEST(LinSweep, TeeMeasuresEqualItsClosedFormsThroughEveryClass) {
  Walk w = Fresh({1e9f});
  Defs d;
  // Z of the tee: 130, 120 / 120, 130; Y = Z^-1 (det 2500); matched at 50 ohms with S21 = 2/3.
  const float lo = 0.5e9f, hi = 1.5e9f;
  const int32_t s = d.Node(1, lo, hi, {Measure(3, 10), Measure(1003, 1, 1)});
  const int32_t y = d.Node(2, lo, hi, {Measure(5, 10), Measure(2, 10, 5)});
  const int32_t z = d.Node(3, lo, hi, {Measure(5, 10)});
  const int32_t s2 = d.Node(0, lo, hi, {Measure(3, 10, 6), Measure(8, 0), Measure(6, 0), Measure(12, 0)});
  d.Goal(kTee, lo, hi, {s, y, z, s2});
  LinSweep(w);
  ASSERT_EQ(common::errorWords().status, 0);
  EXPECT_EQ(circuit().at(kTee), 2.0f); // stored as an admittance matrix
  const std::vector<float> v = Values();
  ASSERT_EQ(v.size(), 9u);
  EXPECT_NEAR(v[0], 2.0 / 3.0, 1e-6);
  EXPECT_NEAR(v[1], 0.0, 1e-6);             // S11 of the matched tee
  EXPECT_NEAR(v[2], -120.0 / 2500.0, 1e-8); // Re Y21
  EXPECT_EQ(v[3], -760.0f);                 // dB of Im Y21 = 0
  EXPECT_NEAR(v[4], 120.0, 1e-3);           // Re Z21
  EXPECT_NEAR(v[5], 20.0 * std::log10(2.0 / 3.0), 1e-5);
  EXPECT_NEAR(v[6], 97.0 / 72.0, 1e-5); // K = (1 + |D|^2) / (2 |S12 S21|), D = -4/9
  // A passive two-port at the reference temperature: F = 1 / available gain = 9/4.
  EXPECT_NEAR(v[7], 10.0 * std::log10(9.0 / 4.0), 1e-4);
  // At its noise optimum a passive two-port has its maximum available gain (4/9 for K = 97/72).
  EXPECT_NEAR(v[8], 10.0 * std::log10(4.0 / 9.0), 1e-4);
  EXPECT_EQ(linCtl().pointsAbove0, 1);
  EXPECT_EQ(linCtl().pointsAboveRf, 1);
}

TEST(LinSweep, VoltageRatiosEqualTheDirectSolution) {
  // The tee between ZS = 50 and ZL = 75, solved from its Z matrix.
  const C zs = 50.0, zl = 75.0;
  const C z11 = 130.0, z12 = 120.0, z21 = 120.0, z22 = 130.0;
  const C det = (z11 + zs) * (z22 + zl) - z12 * z21;
  const C i1 = (z22 + zl) / det, i2 = -z21 / det;
  const C v2 = -zl * i2, v1 = 1.0 - zs * i1;
  Walk w = Fresh({1e9f});
  Defs d;
  const int32_t n = d.Node(4, 1e8f, 1e10f, {Measure(5, 10), Measure(5, 1), Measure(5, 2)});
  d.Goal(kTee, 1e8f, 1e10f, {n}, {Term(1, 50), Term(1, 75)});
  LinSweep(w);
  ASSERT_EQ(common::errorWords().status, 0);
  const std::vector<float> v = Values();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_NEAR(v[0], (v2 / v1).real(), 1e-6);
  EXPECT_NEAR(v[1], v2.real(), 1e-6);
  EXPECT_NEAR(v[2], ((1.0 + zs / zl) * v2).real(), 1e-6);

  // The chain form: a matched delay line passes the source voltage's half with its phase.
  w = Fresh({1e9f});
  w.write = DelayLine(0.1e-9);
  Defs e;
  const int32_t m = e.Node(4, 1e8f, 1e10f, {Measure(4, 10), Measure(3, 1), Measure(3, 2)});
  e.Goal(kWritten, 1e8f, 1e10f, {m});
  LinSweep(w);
  ASSERT_EQ(common::errorWords().status, 0);
  const std::vector<float> u = Values();
  ASSERT_EQ(u.size(), 3u);
  EXPECT_NEAR(u[0], -36.0, 1e-3);
  EXPECT_NEAR(u[1], 0.5, 1e-6);
  EXPECT_NEAR(u[2], 1.0, 1e-6);
}

TEST(LinSweep, MasonGainOfAnActiveTwoPortEqualsItsAdmittanceForm) {
  const C y11 = 0.02, y12 = -0.001, y21 = 0.1, y22 = 0.01;
  Walk w = Fresh({1e9f});
  w.write = [&](double) { WriteBlock(kWritten, 2, {y11, y12, y21, y22}); };
  Defs d;
  const int32_t n = d.Node(1, 1e8f, 1e10f, {Measure(11, 0)});
  d.Goal(kWritten, 1e8f, 1e10f, {n});
  LinSweep(w);
  ASSERT_EQ(common::errorWords().status, 0);
  const double u = std::norm(y21 - y12) / (4.0 * (y11.real() * y22.real() - y12.real() * y21.real()));
  ASSERT_EQ(Values().size(), 1u);
  EXPECT_NEAR(Values()[0], u, 1e-4 * u);
}

TEST(LinSweep, GroupDelayOfADelayLineComesFromEachPair) {
  const double tau = 0.1e-9;
  // Positive aperture: the auxiliary point comes first and its window is tested at the goal
  // frequency; negative: the goal frequency first, the auxiliary point after it. Outside a host
  // the delay is in the unit of the sweep's frequency scale (nanoseconds for gigahertz).
  struct Case {
    int32_t pairs;
    float aperture;
    std::vector<float> freqs;
    int32_t libMode;
    double unit;
  };
  const Case cases[] = {{1, 0.01f, {0.99e9f, 1e9f, 1.98e9f, 2e9f}, 1, 1.0},
                        {-1, -0.01f, {1e9f, 1.01e9f, 2e9f, 2.02e9f}, 1, 1.0},
                        {1, 0.01f, {0.99e9f, 1e9f, 1.98e9f, 2e9f}, 0, 1e-9}};
  for (const Case &c : cases) {
    Walk w = Fresh(c.freqs, c.pairs, c.aperture);
    common::SetLibMode(c.libMode);
    w.write = DelayLine(tau);
    Defs d;
    const int32_t n1 = d.Node(1, 1e9f, 1e9f, {Measure(4, 10), Measure(7, 10)});
    const int32_t n2 = d.Node(1, 2e9f, 2e9f, {Measure(4, 10), Measure(7, 10)});
    d.Goal(kWritten, 1e9f, 2e9f, {n1, n2});
    LinSweep(w);
    common::SetLibMode(1);
    ASSERT_EQ(common::errorWords().status, 0) << c.pairs;
    const std::vector<float> v = Values();
    ASSERT_EQ(v.size(), 4u) << c.pairs;
    // The angle is taken at the goal frequency, the delay once per pair.
    EXPECT_NEAR(v[0], -36.0, 1e-3) << c.pairs;
    EXPECT_NEAR(v[1], tau / c.unit, 1e-4 * tau / c.unit) << c.pairs;
    EXPECT_NEAR(v[2], -72.0, 1e-3) << c.pairs;
    EXPECT_NEAR(v[3], tau / c.unit, 1e-4 * tau / c.unit) << c.pairs;
    EXPECT_EQ(linCtl().pointsAbove0, 4);
  }

  // The first point alone keeps the reference and appends nothing.
  Walk w = Fresh({0.99e9f}, 1, 0.01f);
  w.write = DelayLine(tau);
  Defs d;
  const int32_t n = d.Node(1, 0.5e9f, 1.5e9f, {Measure(3, 10), Measure(7, 10)});
  d.Goal(kWritten, 0.5e9f, 1.5e9f, {n});
  LinSweep(w);
  ASSERT_EQ(common::errorWords().status, 0);
  EXPECT_TRUE(Values().empty());
  const int32_t gd = n + 6 + 11;
  const double t = 2.0 * kPi * 0.99e9 * tau;
  EXPECT_NEAR(circuit().at(gd + 5), 1.0, 1e-6);
  EXPECT_NEAR(circuit().at(gd + 6), std::cos(t), 1e-6);
  EXPECT_NEAR(circuit().at(gd + 7), -std::sin(t), 1e-6);
}

TEST(LinSweep, GoalWindowsHoldTheirEdgesWithinOneMillionth) {
  struct Case {
    int32_t kind;
    size_t values;
  };
  for (const Case c : {Case{0, 1}, Case{kEvalAllWindows, 2}}) {
    Walk w = Fresh({2.000001e9f, 2.00001e9f});
    goalEvalKind().kind = c.kind;
    Defs d;
    const int32_t n = d.Node(1, 1e9f, 2e9f, {Measure(3, 10)});
    d.Goal(kTee, 1e9f, 2e9f, {n});
    LinSweep(w);
    ASSERT_EQ(common::errorWords().status, 0);
    EXPECT_EQ(Values().size(), c.values) << c.kind;
    // The network is solved only where a goal is active.
    EXPECT_EQ(linCtl().pointsAbove0, static_cast<int32_t>(c.values)) << c.kind;
  }
}

TEST(LinSweep, AtMostTwentyGoalsAreActiveAtOnePoint) {
  for (int32_t goals : {20, 21}) {
    Walk w = Fresh({1e9f});
    Defs d;
    const int32_t n = d.Node(1, 1e8f, 1e10f, {Measure(3, 10)});
    for (int32_t i = 0; i < goals; ++i)
      d.Goal(kTee, 1e8f, 1e10f, {n});
    LinSweep(w);
    if (goals == 20) {
      EXPECT_EQ(common::errorWords().status, 0);
      EXPECT_EQ(Values().size(), 20u);
    } else {
      ExpectFailure(mk::kSweepTooManyGoals, kKeep, "21 goals");
      EXPECT_EQ(linCtl().pointsAbove0, 0);
    }
  }
}

TEST(LinSweep, GoalPointCountMustLieInOneToFiveHundred) {
  struct Case {
    int32_t count, key;
  };
  for (const Case c : {Case{0, mk::kSweepNoGoalPoints}, Case{-1, mk::kSweepGoalPoints},
                       Case{501, mk::kSweepGoalPoints}, Case{500, 0}}) {
    Walk w = Fresh({1e9f});
    linCtl().SetupCount = c.count;
    LinSweep(w);
    if (c.key == 0)
      EXPECT_EQ(common::errorWords().status, 0);
    else
      ExpectFailure(c.key, 5, std::to_string(c.count));
  }
}

TEST(LinSweep, TerminationsOfEveryKind) {
  struct Case {
    const char *what;
    Words term;
    std::complex<float> z; // port 1's termination when accepted
    int32_t key, sub;
  };
  // A one-port admittance at 600, a one-port impedance at 610, a tiny admittance at 620, a value
  // tabulated per point at 700 (point 1: words 701, 702).
  const Case cases[] = {
      {"reference 0", Term(12, 0), {0.0f, 0.0f}, 0, 0},
      {"literal", Term(2, 25, -5), {25.0f, -5.0f}, 0, 0},
      {"one-port admittance", Term(14, 600), {40.0f, -20.0f}, 0, 0},
      {"one-port impedance", Term(14, 610), {35.0f, 7.0f}, 0, 0},
      {"tabulated", Term(12, 700), {60.0f, 3.0f}, 0, 0},
      {"kind 7", Term(7, 50), {}, mk::kSweepTermKind, 1},
      {"tiny admittance", Term(14, 620), {}, mk::kSweepTermTiny, -19},
      {"reference outside", Term(12, 49999), {}, mk::kSweepTermRef, 18},
      {"one-port outside", Term(14, 49999), {}, mk::kSweepTermRef, 18},
  };
  for (const Case &c : cases) {
    Walk w = Fresh({1e9f});
    WriteBlock(600, 2, {C(0.02, 0.01)});
    WriteBlock(610, 3, {C(35.0, 7.0)});
    WriteBlock(620, 2, {C(1e-20, 0.0)});
    circuit().at(701) = 60.0f;
    circuit().at(702) = 3.0f;
    Defs d;
    const int32_t n = d.Node(2, 1e8f, 1e10f, {Measure(5, 10)});
    d.Goal(kTee, 1e8f, 1e10f, {n}, {c.term, Term(1, 50)});
    common::MessageCapture cap;
    LinSweep(w);
    if (c.key != 0) {
      ExpectFailure(c.key, c.sub, c.what);
      continue;
    }
    EXPECT_EQ(common::errorWords().status, 0) << c.what;
    EXPECT_NEAR(std::abs(outReq().term[0] - c.z), 0.0, 1e-4) << c.what;
    EXPECT_NEAR(std::abs(linSweepState().terms[0] - c.z), 0.0, 1e-4) << c.what;
  }
}

TEST(LinSweep, AdmittanceClassOfAPortReducedBlockIsTenThousand) {
  Walk w = Fresh({1e9f});
  w.write = [](double) { WriteBlock(kWritten, 51, {0.3, 0.4, 0.5, 0.6}); };
  Defs d;
  const int32_t n = d.Node(2, 1e8f, 1e10f, {Measure(5, 1), Measure(5, 2), Measure(5, 10), Measure(5, 11)});
  d.Goal(kWritten, 1e8f, 1e10f, {n});
  LinSweep(w);
  ASSERT_EQ(common::errorWords().status, 0);
  EXPECT_EQ(Values(), std::vector<float>(4, 10000.0f));
}

TEST(LinSweep, BadMeasuresReportTheirKeys) {
  struct Case {
    const char *what;
    float cls;
    Words measure;
    float aperture;
    int32_t key, sub;
  };
  const Case cases[] = {
      {"type 9", 1, Measure(9, 10), 0.001f, mk::kSweepType9, kKeep},
      {"type 10", 1, Measure(10, 10), 0.001f, mk::kSweepType10, kKeep},
      {"type 1", 1, Measure(1, 10), 0.001f, mk::kSweepNoValue, 16},
      {"type 13", 1, Measure(13, 10), 0.001f, mk::kSweepMeasureType, 2},
      {"form 9", 1, Measure(3, 10, 9), 0.001f, mk::kSweepGoalForm, kKeep},
      {"class 5", 5, Measure(3, 10), 0.001f, mk::kSweepGoalClass, kKeep},
      {"delay without aperture", 1, Measure(7, 10), 0.0f, mk::kSweepGdAperture, 8},
      {"K of the Y class", 2, Measure(8, 0), 0.001f, mk::kSweepStabilityK, -17},
  };
  for (const Case &c : cases) {
    Walk w = Fresh({1e9f}, 0, c.aperture);
    Defs d;
    const int32_t n = d.Node(c.cls, 1e8f, 1e10f, {c.measure});
    d.Goal(kTee, 1e8f, 1e10f, {n});
    common::MessageCapture cap;
    LinSweep(w);
    ExpectFailure(c.key, c.sub, c.what);
    EXPECT_FALSE(cap.records().empty()) << c.what;
  }
}

TEST(LinSweep, TheValueListHoldsFiveHundredValues) {
  for (size_t count : {500u, 501u}) {
    Walk w = Fresh({1e9f});
    Defs d;
    const int32_t n = d.Node(1, 1e8f, 1e10f, std::vector<Words>(count, Measure(3, 10)));
    d.Goal(kTee, 1e8f, 1e10f, {n});
    common::MessageCapture cap;
    LinSweep(w);
    EXPECT_EQ(Values().size(), 500u);
    if (count == 500u)
      EXPECT_EQ(common::errorWords().status, 0);
    else
      ExpectFailure(mk::kGoalValuesFull, kKeep, "501st value");
  }
}

TEST(LinSweep, DefinitionsOutsideTheirRangeEndTheSweep) {
  constexpr int32_t kDef = mk::kGoalDefinition, kPos = mk::kPositionOutside;
  struct Case {
    const char *what;
    int32_t key;
    std::function<void(Defs &)> build;
  };
  const Case cases[] = {
      {"no ports", kDef,
       [](Defs &d) { d.Goal(kTee, 1e8f, 1e10f, {d.Node(1, 1e8f, 1e10f, {Measure(3, 10)})}, {}); }},
      {"ten ports", kDef,
       [](Defs &d) {
         d.Goal(kTee, 1e8f, 1e10f, {d.Node(1, 1e8f, 1e10f, {Measure(3, 10)})},
                std::vector<Words>(10, Term(1, 50)));
       }},
      {"element row above the ports", kDef,
       [](Defs &d) { d.Goal(kTee, 1e8f, 1e10f, {d.Node(1, 1e8f, 1e10f, {Measure(3, 19)})}); }},
      {"element column above the ports", kDef,
       [](Defs &d) { d.Goal(kTee, 1e8f, 1e10f, {d.Node(1, 1e8f, 1e10f, {Measure(3, 3)})}); }},
      {"element code 0", kDef,
       [](Defs &d) { d.Goal(kTee, 1e8f, 1e10f, {d.Node(1, 1e8f, 1e10f, {Measure(5, 0)})}); }},
      {"negative record tail", kDef,
       [](Defs &d) {
         Words m = Measure(3, 10);
         m[10] = -20.0f;
         d.Goal(kTee, 1e8f, 1e10f, {d.Node(1, 1e8f, 1e10f, {m, m})});
       }},
      {"measure node at the end", kPos, [](Defs &d) { d.Goal(kTee, 1e8f, 1e10f, {49998}); }},
      {"record tail past the end", kPos,
       [](Defs &d) {
         Words m = Measure(3, 10);
         m[10] = 60000.0f;
         d.Goal(kTee, 1e8f, 1e10f, {d.Node(1, 1e8f, 1e10f, {m})});
       }},
      {"goal circuit block outside", kPos,
       [](Defs &d) { d.Goal(49999, 1e8f, 1e10f, {d.Node(1, 1e8f, 1e10f, {})}); }},
      {"goal record past the end", kPos,
       [](Defs &d) {
         circuit().at(d.chain--) = 49998.0f;
         circuit().at(d.chain) = 0.0f;
       }},
  };
  for (const Case &c : cases) {
    Walk w = Fresh({1e9f});
    circuitTable().probeSwitch = 1;
    Defs d;
    c.build(d);
    common::MessageCapture cap;
    LinSweep(w);
    ExpectFailure(c.key, kKeep, c.what);
    EXPECT_LE(goalValueBlock().count, 1) << c.what;
    EXPECT_EQ(circuitTable().probeSwitch, 1) << c.what; // switched on again
  }
  // A chain whose start leaves no word below it.
  Walk w = Fresh({1e9f});
  linCtl().StatGoalStart = 1;
  LinSweep(w);
  ExpectFailure(kPos, kKeep, "chain at the bottom");
}

} // namespace
} // namespace qjeng
