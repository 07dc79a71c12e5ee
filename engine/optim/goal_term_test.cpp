// One goal entry at one point against closed forms: the tee (10, 120, 10 ohms: S11 = 0, S21 = 2/3
// between 50-ohm ports, K = 97/72, Zin = 50 ohms), a quarter-wave 100-ohm line in 50 ohms (VSWR
// 4), the weight rules, phases, decibels, matrix goals and the error details.
#include "engine/optim/goal_term.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/messages.h"
#include "common/numeric/constants.h"
#include "common/numeric/phase_angle.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/linear/solve/testing/fake_walk.h"
#include "engine/optim/goal_sweep.h"
#include "engine/optim/testing/goal_fixture.h"

namespace qjeng {
namespace {

using test::Entry;
using test::GoalFixture;
using test::Words;
using C = std::complex<float>;

constexpr float kF = 1e9f;

class GoalTermTest : public ::testing::Test {
protected:
  void SetUp() override {
    common::errorWords() = common::ErrorWords{};
    optSpec() = OptSpec{};
    optimiserKind().kind = kOptimiserGradient;
    ResetGoalDbNotice();
    c_ = GoalTermContext{};
    c_.ports = 2;
    c_.point = 1;
    c_.f = kF;
    c_.terms[0] = c_.terms[1] = {50.0f, 0.0f};
  }
  // The tee's Z matrix stored, prepared in S.
  void Tee() {
    c_.resultKind = 3;
    Put(c_.stored, {130.0f, 120.0f, 120.0f, 130.0f});
    ASSERT_TRUE(PrepareGoalForm(c_, 1));
  }
  static void Put(GoalMatrix &m, const std::vector<C> &v) {
    const auto n = static_cast<int32_t>(std::lround(std::sqrt(v.size())));
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n; ++j)
        m[static_cast<size_t>(i + j * kGoalMatDim)] = v[static_cast<size_t>(i * n + j)];
  }
  // The entry written into a group of a fresh circuit; the least-squares term it adds, or the
  // deviations it stores.
  float Square(const Words &entry, int32_t optimiser = kOptimiserGradient) {
    const int32_t e = Write(entry);
    c_.lsq = true;
    c_.optimiser = optimiser;
    EXPECT_TRUE(GoalTerm(e, c_));
    return circuit().at(c_.accumulator);
  }
  std::vector<float> Deviations(const Words &entry) {
    const int32_t e = Write(entry);
    c_.lsq = false;
    GoalDevTab &t = goalDevTab();
    t.counter = 0;
    t.column = 1;
    EXPECT_TRUE(GoalTerm(e, c_));
    std::vector<float> d;
    for (int32_t r = 1; r <= t.counter; ++r)
      d.push_back(t.d(r, 1));
    return d;
  }
  int32_t Write(const Words &entry) {
    fx_ = std::make_unique<GoalFixture>(std::vector<float>{kF});
    const int32_t g = fx_->Group(1, kF, kF, {entry});
    c_.accumulator = g + 3;
    circuit().at(g + 4) = static_cast<float>(points_);
    if (records_)
      records_();
    return fx_->entries.back();
  }
  // The error detail of an entry that fails.
  int32_t Detail(const Words &entry) {
    const int32_t e = Write(entry);
    EXPECT_FALSE(GoalTerm(e, c_));
    return common::errorWords().detail;
  }

  GoalTermContext c_;
  std::unique_ptr<GoalFixture> fx_;
  int32_t points_ = 1;
  std::function<void()> records_; // further records of the fresh circuit
};

TEST_F(GoalTermTest, DecibelGoalsAndTheFloorOfAVanishingValue) {
  Tee();
  // "ms21 -6 db": 20 log10(2/3) + 6, the error not squared for the least-squares optimiser.
  EXPECT_NEAR(Square(Entry(1003, 10, 5, -6.0f), kOptimiserLevMar), 20.0 * std::log10(2.0 / 3.0) + 6.0, 1e-5);
  c_.at(2, 1) = {0.0f, 0.0f};
  common::MessageCapture capture;
  EXPECT_NEAR(Square(Entry(1003, 10, 5, 0.0f), kOptimiserLevMar), -760.0, 1e-3);
  Square(Entry(1003, 10, 5, 0.0f), kOptimiserLevMar);
  common::msg_flush();
  EXPECT_EQ(capture.records().size(), 1u); // the notice once per run
}

TEST_F(GoalTermTest, WeightRulesOfLeastSquares) {
  struct Case {
    float target;
    int32_t optimiser;
    double expected;
  };
  Tee();
  const float v = 2.0f / 3.0f;
  for (const Case &k : {Case{v - 0.1f, kOptimiserGradient, 200.0}, Case{v - 0.1f, kOptimiserLevMar, 20.0},
                        Case{v, kOptimiserGradient, 1e15}})
    EXPECT_NEAR(Square(Entry(1003, 10, 1, k.target, 0.0f, {-2.0f}), k.optimiser), k.expected,
                1e-3 * k.expected);
  EXPECT_EQ(Square(Entry(1003, 10, 1, 0.0f, 0.0f, {0.0f})), 0.0f);
}

TEST_F(GoalTermTest, PhaseTargetsFoldAndAverageGoalsTakeThePreviousValue) {
  c_.form = 1;
  c_.at(1, 1) = {0.0f, -0.5f}; // -90 degrees, i.e. 270
  EXPECT_NEAR(Square(Entry(1004, 1, 1, 270.0f)), 0.0, 1e-9);
  EXPECT_NEAR(Square(Entry(1004, 1, 1, -90.0f)), 0.0, 1e-9);
  c_.at(1, 1) = {0.3f, 0.0f};
  EXPECT_EQ(Deviations(Entry(1003, 1, 9, 0.7f))[0], 0.0f); // the group's first point
  EXPECT_FLOAT_EQ(circuit().at(fx_->entries.back() + 3), 0.3f);
  points_ = 2;
  EXPECT_NEAR(Deviations(Entry(1003, 1, 9, 0.7f))[0], 0.4f, 1e-6);
}

TEST_F(GoalTermTest, TwoPortFiguresOfTheTee) {
  Tee();
  struct Case {
    Words entry;
    double expected;
  };
  for (const Case &k :
       {Case{Entry(8, 0, 1), 97.0 / 72.0}, Case{Entry(34, -93, 1), 4.0 / 9.0}, Case{Entry(28, 103, 1), 50.0},
        Case{Entry(26, 103, 1), 0.02}, Case{Entry(16, -93, 5), 0.0}}) // a reciprocal network: 0 dB
    EXPECT_NEAR(Square(k.entry, kOptimiserLevMar), k.expected, 1e-4 * std::max(1.0, k.expected))
        << k.entry[0];
}

TEST_F(GoalTermTest, StandingWaveRatioOfAQuarterWaveLine) {
  // 100 ohms over a quarter wave in 50 ohms: Zin = 200, |S11| = 0.6.
  c_.form = 1;
  c_.at(1, 1) = {-0.6f, 0.0f};
  EXPECT_NEAR(Square(Entry(15, -1, 1), kOptimiserLevMar), 4.0, 1e-5);
}

TEST_F(GoalTermTest, UnusableFiguresAndRecordsGiveTheirDetails) {
  c_.form = 1;
  c_.at(1, 1) = {1.0f, 0.0f};
  c_.at(2, 1) = {0.5f, 0.0f};
  EXPECT_EQ(Detail(Entry(15, -1, 1)), 40);
  EXPECT_EQ(Detail(Entry(16, -93, 1)), 41);
  EXPECT_EQ(Detail(Entry(35, 0, 1)), 2);
  EXPECT_EQ(Detail(Entry(1003, 10, 10)), 3);
  c_.ports = 3;
  EXPECT_EQ(Detail(Entry(8, 0, 1)), -17);
  EXPECT_EQ(common::errorWords().status, kGoalErrorWord);
}

TEST_F(GoalTermTest, StoredZAndYGiveTheSameScatteringMatrix) {
  Tee();
  const GoalMatrix fromZ = c_.m;
  c_.resultKind = 2;
  Put(c_.stored, {0.052f, -0.048f, -0.048f, 0.052f});
  ASSERT_TRUE(PrepareGoalForm(c_, 1));
  for (const size_t k : std::vector<size_t>{0, 1, kGoalMatDim, kGoalMatDim + 1})
    EXPECT_NEAR(std::abs(c_.m[k] - fromZ[k]), 0.0, 1e-5);
  EXPECT_NEAR(std::abs(c_.at(2, 1)), 2.0 / 3.0, 1e-5);
}

TEST_F(GoalTermTest, MatrixGoalsSkipZeroWeightsAndTakeOffDiagonalWeightsCrosswise) {
  Tee();
  // A goal table of 4 values per point: the tee with S21 off by 0.1.
  const int32_t target = 20000;
  const C s[] = {c_.at(1, 1), c_.at(1, 2), c_.at(2, 1) + C(0.1f, 0.0f), c_.at(2, 2)};
  records_ = [&s] {
    circuit().at(target) = 14.0f;
    for (int32_t k = 0; k < 4; ++k)
      circuit().at(target + 1 + k) = s[k].real(); // the tee's S is real
  };
  const double t2 = std::norm(std::complex<double>(s[2]));
  // S21 is element 3 in order; crosswise it takes the second weight.
  EXPECT_NEAR(Square(Entry(1001, 0, 28, target, 0.0f, {1.0f, 5.0f, 0.0f, 1.0f})), 5.0 * 0.01 / t2, 1e-5);
  EXPECT_NEAR(Square(Entry(1001, 0, 28, target, 0.0f, {1.0f, 0.0f, 5.0f, 1.0f})), 0.0, 1e-9);
}

// A goal table holds one block per analysis frequency: its code word (10 + the values of a point)
// and the values. A goal of one response takes the point's value (type 32) or complex pair (type
// 33: -12 a magnitude and an angle, 12 a real and an imaginary part) as its target; a matrix goal
// one value per element, in order. The tee: S11 = 0, S21 = 2/3, Zin = 50 ohms.
TEST_F(GoalTermTest, GoalTablesGiveEachPointItsTarget) {
  Tee();
  const int32_t target = 20000;
  std::vector<float> record;
  records_ = [&record] {
    for (size_t k = 0; k < record.size(); ++k)
      circuit().at(target + static_cast<int32_t>(k)) = record[k];
  };
  using Cd = std::complex<double>;
  const double deg = common::kPi / 180.0, third = 1.0 / 3.0;
  const auto complexTerm = [](Cd v, Cd t) { return std::norm(v - t) / std::max(std::norm(t), 1e-4); };
  const double s21db = 20.0 * std::log10(2.0 / 3.0);
  struct Case {
    const char *what;
    Words entry;
    std::vector<float> record;
    int32_t point;
    double want;
  };
  const Case cases[] = {
      {"s21, magnitude and angle",
       Entry(1001, 10, 33, target),
       {-12, 1, 0, -12, 2.0f / 3, 30},
       1,
       complexTerm(2.0 / 3, 1.0)},
      {"s21 at the second point",
       Entry(1001, 10, 33, target),
       {-12, 1, 0, -12, 2.0f / 3, 30},
       2,
       complexTerm(2.0 / 3, std::polar(2.0 / 3, 30 * deg))},
      {"s21 exact", Entry(1001, 10, 33, target), {-12, 2.0f / 3, 0}, 1, 0.0},
      {"s21, real and imaginary part",
       Entry(1001, 10, 33, target),
       {12, 2.0f / 3, 0.1f},
       1,
       complexTerm(2.0 / 3, Cd(2.0 / 3, 0.1))},
      {"zin, real and imaginary part",
       Entry(3028, 0, 33, target),
       {12, 50, 10, 12, 50, 0},
       1,
       complexTerm(50.0, Cd(50, 10))},
      {"zin exact at the second point", Entry(3028, 0, 33, target), {12, 50, 10, 12, 50, 0}, 2, 0.0},
      {"zin, magnitude and angle",
       Entry(3028, 0, 33, target),
       {-12, 50, 90},
       1,
       complexTerm(50.0, Cd(0, 50))},
      {"is21", Entry(1002, 10, 32, target), {11, 0.5f, 11, -0.25f}, 2, 0.0625},
      {"ms21 in decibels", Entry(1003, 10, -32, target), {11, -3}, 1, std::pow(s21db + 3.0, 2.0)},
      {"ms, S21 off by 0.1",
       Entry(1003, 0, 39, target),
       {14, 0, 2.0f / 3, 2.0f / 3 + 0.1f, 0},
       1,
       0.01 / std::pow(2.0 / 3 + 0.1, 2.0)},
      {"ms at the second point",
       Entry(1003, 0, 39, target),
       {14, 9, 9, 9, 9, 14, 0, 2.0f / 3, 2.0f / 3, 0},
       2,
       0.0},
      {"s, S11 0.3 for 0", Entry(1001, 0, 39, target), {14, 0.3f, 2.0f / 3, 2.0f / 3, 0}, 1, 0.09 / 0.09},
      // The reflections vanish: their angles are no goal.
      {"ps, S21 at 10 degrees", Entry(1004, 0, 39, target, 0, {0, 1, 1, 0}), {14, 0, 0, 10, 0}, 1, 1.0},
      {"rs of a table of fewer values",
       Entry(1005, 0, 39, target),
       {12, third, 2.0f / 3},
       1,
       std::pow(third, 2.0) / std::pow(third, 2.0)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    record = c.record;
    c_.point = c.point;
    const double got = Square(c.entry);
    EXPECT_NEAR(got, c.want, 1e-5 * std::max(1.0, c.want));
  }
  // A table that does not hold the goal's values at the point ends the evaluation.
  c_.point = 1;
  for (const std::vector<float> &r : {std::vector<float>{11, 0.5f}, std::vector<float>{-7, 1, 2}}) {
    record = r;
    common::MessageCapture capture;
    EXPECT_EQ(Detail(Entry(1001, 10, 33, target)), kDetailPosition);
    common::errorWords() = common::ErrorWords{};
  }
}

TEST_F(GoalTermTest, MatrixGoalsAgainstNPortDataRecords) {
  Tee();
  linCtl().freqIndex = 1;
  // A data set of one point: 50-ohm reference, no statistics, then the record (format code, values
  // in the order 11, 21, 12, 22).
  const int32_t target = 20000;
  std::vector<float> record;
  records_ = [&record] {
    circuit().at(target) = 0.0f;
    circuit().at(target + 1) = 50.0f;
    for (size_t k = 0; k < record.size(); ++k)
      circuit().at(target + 4 + static_cast<int32_t>(k)) = record[k];
  };
  // The tee's own Z matrix as data: converted to S it is the response.
  record = {-3, 130, 0, 120, 0, 120, 0, 130, 0};
  EXPECT_NEAR(Square(Entry(1001, 0, 28, target)), 0.0, 1e-9);
  // S data with S21 off by 0.1: per-element weights taken as for a stored target.
  const C s21 = c_.at(2, 1) + C(0.1f, 0.0f);
  record = {-1,
            c_.at(1, 1).real(),
            c_.at(1, 1).imag(),
            s21.real(),
            s21.imag(),
            c_.at(1, 2).real(),
            c_.at(1, 2).imag(),
            c_.at(2, 2).real(),
            c_.at(2, 2).imag()};
  EXPECT_NEAR(Square(Entry(1001, 0, 28, target, 0.0f, {1.0f, 5.0f, 0.0f, 1.0f})), 5.0 * 0.01 / std::norm(s21),
              1e-5);
  // Data of a form the group cannot take (voltage gains) end the evaluation.
  record[0] = 4;
  common::MessageCapture capture;
  EXPECT_EQ(Detail(Entry(1001, 0, 28, target)), 0);
  EXPECT_EQ(common::errorWords().status, kGoalErrorWord);
  common::errorWords().ErrFlag = 0;
}

// A matched line of delay T has S21 = g exp(-j 2 pi f T) for any loss g: its group delay is T. The
// goal takes it from two neighbouring points, in the sweep's delay unit (ns for a GHz sweep), the
// target given in seconds.
TEST_F(GoalTermTest, GroupDelayOfAMatchedLine) {
  constexpr double kT = 1e-9, kStep = 1e6;
  c_.form = 1;
  c_.delayUnit = 1e9f;
  for (const auto &[loss, target] : {std::pair{1.0, 0.0f}, std::pair{0.5, 0.0f}, std::pair{0.5, 1e-9f}}) {
    const int32_t e = Write(Entry(1007, 10, 1, target));
    c_.lsq = false;
    GoalDevTab &t = goalDevTab();
    t.counter = 0;
    t.column = 1;
    const auto at = [&](int32_t point, double f) {
      c_.point = point;
      c_.fPrev = c_.f;
      c_.f = static_cast<float>(f);
      c_.at(2, 1) = C(std::polar(loss, -2.0 * common::kPi * f * kT));
      return GoalTerm(e, c_);
    };
    ASSERT_TRUE(at(1, kF));
    EXPECT_EQ(t.counter, 0); // the first point only keeps S21
    ASSERT_TRUE(at(2, kF + kStep));
    ASSERT_EQ(t.counter, 1);
    EXPECT_NEAR(t.d(1, 1), kT * 1e9 - target * 1e9, 1e-4) << loss;
  }
}

TEST_F(GoalTermTest, PhaseAngleOfOrthogonalAndOppositeValues) {
  EXPECT_FLOAT_EQ(common::PhaseAngle(1, 0, 0, 1), 90.0f);
  EXPECT_FLOAT_EQ(common::PhaseAngle(1, 0, 1e-16f, 1), 90.0f);
  EXPECT_FLOAT_EQ(common::PhaseAngle(1, 0, -1, 0), 180.0f);
}

TEST_F(GoalTermTest, PhaseShifterKindIsThePortCountOfItsBlock) {
  for (const auto &[ports, type, expected] :
       {std::tuple{2, 36, 2}, std::tuple{1, 36, 1}, std::tuple{2, 1, 0}}) {
    GoalFixture fx({kF});
    std::vector<Words> terms(static_cast<size_t>(ports), test::Termination(1, 50));
    fx.Block(test::kFixtureRecord, kF, kF, {fx.Group(1, kF, kF, {Entry(1001, 0, static_cast<float>(type))})},
             terms);
    EXPECT_EQ(PhsShftKind(), expected);
  }
}

// Matching-network terms against the identities of their bandwidth integrals: for bandwidth edges
// a and b (degrees), sin(b - a) / (cos(b - a) - cos(a + b)) = (cot a - cot b) / 2 and
// sin(b - a) / (cos(b - a) + cos(a + b)) = (tan b - tan a) / 2; the low-pass forms cap b at 90.
double Identity(int32_t code, double q, double a, double b) {
  constexpr double kRad = common::kPi / 180.0;
  const double half = code == 2 || code == 3
                          ? (std::tan(b * kRad) - std::tan(a * kRad)) / 2.0
                          : (1.0 / std::tan(a * kRad) - 1.0 / std::tan(std::min(b, 90.0) * kRad)) / 2.0;
  return half * q * 2.0 / common::kPi - 0.5;
}

TEST(MatchingTerm, BandwidthFormsFollowTheirTrigonometricIdentities) {
  struct Case {
    int32_t code;
    float p1, p2, f2;
    double q, b; // load ratio the form uses; upper edge in degrees
  };
  // p3 / p4 = 30 degrees per GHz, the sweep from 1 GHz.
  for (const Case &k : {Case{1, 50, 100, 2e9f, 2.0, 60.0}, Case{2, 50, 100, 2e9f, 2.0, 60.0},
                        Case{3, 50, 100, 2e9f, 0.5, 60.0}, Case{4, 25, 100, 4e9f, 0.25, 120.0}})
    EXPECT_NEAR(MatchingTerm(k.code, k.p1, k.p2, 30.0f, 1e9f, 1e9f, k.f2), Identity(k.code, k.q, 30.0, k.b),
                1e-5)
        << k.code;
  // Lumped forms: the band 1..2 GHz against the product or the ratio of the two values.
  EXPECT_NEAR(MatchingTerm(12, 4.0f, 1e-9f, 0, 0, 1e9f, 2e9f), 0.0, 1e-6);  // 2 x 1 GHz x 1e-9 / 4 = 0.5
  EXPECT_NEAR(MatchingTerm(13, 0.25f, 1e-9f, 0, 0, 1e9f, 2e9f), 0.0, 1e-6); // 2 x 1 GHz x 1e-9 x 0.25
}

// A walk over matching networks given by their five parameter words, between other elements.
class NetworkWalk : public test::FakeWalk {
public:
  std::vector<std::pair<int32_t, std::array<float, 5>>> elements;
  void NxtElm() override {
    common::CurrentElement &e = common::currentElement();
    if (elementWalk().recordKind == -998) {
      at_ = 0;
      elementWalk().recordKind = 0;
    }
    if (at_ >= elements.size()) {
      e.ElmType = -999;
      return;
    }
    const auto &[type, par] = elements[at_++];
    e.ElmType = type;
    e.ElmFirstPar = 2;
    for (size_t k = 0; k < par.size(); ++k)
      e.ElmPar[2 + k] = par[k];
  }

private:
  size_t at_ = 0;
};

TEST(MatchingTerm, WalkTakesEveryInputAndOutputNetworkOverTheSweep) {
  test::FakeWalk::Directory(2);
  CompiledCircuit &c = circuit();
  c.nFreq = 3;
  c.freqListPos = 200;
  c.at(200) = 1e9f;
  c.at(201) = 1.5e9f;
  c.at(202) = 2e9f;
  NetworkWalk walk;
  walk.elements = {{49, {1, 50, 100, 30, 1e9f}},  // input network, term Identity(1, 2, 30, 60) > 0
                   {1, {7, 7, 7, 7, 7}},          // not a matching network
                   {50, {12, 4, 0.5e-9f, 0, 0}}}; // output network, 2 x 1 GHz x 1.25e-10 - 0.5 < 0
  const double in = Identity(1, 2.0, 30.0, 60.0), out = 0.25 - 0.5;
  float objective = 1.0f;
  MnSqTerm(objective, 2.0f, walk); // only the positive term counts
  EXPECT_NEAR(objective, 1.0 + 2.0 * in * in, 1e-5);

  optimiserKind().kind = kOptimiserGradient;
  GoalDevTab &t = goalDevTab();
  t.counter = 0;
  t.column = 1;
  t.twoSided = t.twoEntry = 0;
  MnDevTerm(4.0f, walk); // both terms, scaled by the square root of the weight
  ASSERT_EQ(t.counter, 2);
  EXPECT_NEAR(t.d(1, 1), 2.0 * in, 1e-5);
  EXPECT_NEAR(t.d(2, 1), 2.0 * out, 1e-5);

  c.freqListPos = kCompiledCircuitWords; // a sweep past the circuit's end: no term
  t.counter = 0;
  MnDevTerm(4.0f, walk);
  EXPECT_EQ(t.counter, 0);
}

} // namespace
} // namespace qjeng
