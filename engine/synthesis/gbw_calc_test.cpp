// The gain-bandwidth calculation: its bounds against the Bode-Fano limits, the solved ripple and
// loss against an independent quadrature of the equal-ripple response and Fano's limit, the
// automatic structure choice, the dialogue and the structures it refuses.
#include "engine/synthesis/gbw_calc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>

#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/synthesis/syn_levels.h"
#include "engine/synthesis/syn_store.h"
#include "engine/synthesis/testing/dialogue_fixture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using common::kPi;

// Adaptive Simpson quadrature of f over [a, b].
double Simpson(const std::function<double(double)> &f, double a, double b, double fa, double fm, double fb,
               double whole, double tol, int depth) {
  // The halves reuse fa, fm, fb and whole from the caller, so each level calls f only twice, at
  // the two new midpoints lm and rm.
  const double m = (a + b) / 2.0, lm = (a + m) / 2.0, rm = (m + b) / 2.0;
  const double flm = f(lm), frm = f(rm);
  const double left = (m - a) / 6.0 * (fa + 4.0 * flm + fm), right = (b - m) / 6.0 * (fm + 4.0 * frm + fb);
  // Integrate starts at depth 40, so the tolerance test cannot stop the splitting until depth 33.
  // Each interval is therefore halved at least seven times, into 128 parts, and a narrow ripple
  // peak is not missed because a few coarse samples happen to agree. At depth 0 the estimate is
  // taken as it is.
  if (depth <= 0 || (depth < 34 && std::fabs(left + right - whole) <= 15.0 * tol))
    return left + right + (left + right - whole) / 15.0;
  return Simpson(f, a, m, fa, flm, fm, left, tol / 2.0, depth - 1) +
         Simpson(f, m, b, fm, frm, fb, right, tol / 2.0, depth - 1);
}
double Integrate(const std::function<double(double)> &f, double a, double b, double tol = 1e-7) {
  // The first three samples and their Simpson sum seed the recursion, which expects them as
  // arguments.
  const double fa = f(a), fb = f(b), fm = f((a + b) / 2.0);
  return Simpson(f, a, b, fa, fm, fb, (b - a) / 6.0 * (fa + 4.0 * fm + fb), tol, 40);
}

double ChebyshevAt(int n, double x) {
  // The cosine form holds only for |x| <= 1. Outside it acosh needs an argument of at least 1, so
  // the magnitude is used and the sign put back for odd n: n = 3, x = -2 gives -26.
  if (std::fabs(x) <= 1.0)
    return std::cos(n * std::acos(x));
  const double v = std::cosh(n * std::acosh(std::fabs(x)));
  return x < 0.0 && n % 2 == 1 ? -v : v;
}

class GbwCalcTest : public testing::DialogueFixture {
protected:
  void SetUp() override {
    // The tests start from a band of 1 to 2 GHz between 50 ohm ends and overwrite only what they
    // vary, so the expected numbers below depend on these values.
    DialogueFixture::SetUp();
    SynSpec &s = synNet().spec;
    s.F1 = 1.0;
    s.F2 = 2.0;
    s.RS = 50.0;
    s.RL = 50.0;
  }

  // Tests that call the numeric steps directly do not pass through the dialogue, so the highpass
  // flag is stored here to agree with the kind. The three suggested structures have 2, 4 and 6
  // elements.
  void LumpedParasitic(int32_t kind, double value, int32_t topology = 2) {
    SynSpec &s = synNet().spec;
    s.Topology = topology;
    s.Parasitic1Kind = kind;
    s.Parasitic1Value = value;
    synNet().counts.ParasiticHighPass = IsHighPassCode(kind) ? 1 : 0;
    synNet().counts.Suggested = {{{0, 1, 1}, {0, 2, 2}, {0, 3, 3}}};
  }

  void Counts(int32_t ue, int32_t hpe, int32_t lpe) {
    StructureCounts &c = synNet().counts;
    c.NumUE = ue;
    c.NumHPE = hpe;
    c.NumLPE = lpe;
  }

  // GbwCalc changes the code it is given, and the changed value is returned as the result of the
  // run.
  int32_t Run(int32_t code = 2) {
    GbwCalc(code);
    return code;
  }

  // The " N= " lines written, as their element counts.
  std::vector<int32_t> StructureLines() const {
    std::vector<int32_t> n;
    // The prefix takes four characters and the count the next two; stoi skips a leading blank, so
    // one-digit counts are read as well.
    for (const ScreenLine &l : screen_)
      if (l.text.rfind(" N= ", 0) == 0)
        n.push_back(std::stoi(l.text.substr(4, 2)));
    return n;
  }
};

TEST_F(GbwCalcTest, BoundsAreTheBodeFanoLimits) {
  // GHz, pF, nH: 1/(RC), R/L, 4π²RC, 4π²L/R.
  struct Case {
    int32_t kind;
    double value;
    double limit;
  };
  const double R = 50.0;
  // Ohm times pF is picoseconds, hence the factors 1000 and 1e-3 for the capacitors; nH over ohm
  // is already nanoseconds and needs none.
  const Case cases[] = {
      {kCodeCP, 1.0, 1000.0 / (R * 1.0)},
      {kCodeLS, 2.0, R / 2.0},
      {kCodeCS, 1.0, 4.0 * kPi * kPi * R * 1.0 * 1e-3},
      {kCodeLP, 10.0, 4.0 * kPi * kPi * 10.0 / R},
  };
  // Worked numbers check the formulas above as well: 1000/(50·1) = 20 for the shunt capacitor, and
  // 4π²·0.05 = 1.97392 for the series one.
  const double expected[] = {20.0, 25.0, 1.97392, 7.89568};
  for (size_t i = 0; i < std::size(cases); ++i) {
    LumpedParasitic(cases[i].kind, cases[i].value);
    EXPECT_NEAR(GbwBound(), cases[i].limit, 1e-5 * cases[i].limit) << cases[i].kind;
    EXPECT_NEAR(GbwBound(), expected[i], 1e-5) << cases[i].kind;
  }
}

TEST_F(GbwCalcTest, LumpedBandpassMeetsItsBoundAndFanosLimit) {
  LumpedParasitic(kCodeCP, 10.0);
  synNet().spec.Automatic = 1;
  EXPECT_EQ(Run(), 3);
  const SynNet &net = synNet();
  // A bandpass of degree n has n highpass and n lowpass elements, so half their sum is the
  // Chebyshev degree.
  const int n = (net.counts.NumHPE + net.counts.NumLPE) / 2;
  const double eps2 = std::pow(10.0, net.Ripple / 10.0) - 1.0, g = std::pow(10.0, -net.MIL / 10.0);
  // The band centre is normalised to F2, s0 = √(F1/F2), and g0 scales the band variable to -1 and
  // +1 at the edges. At f = 2 GHz, u = 1 gives (1.4142 - 0.7071)·1.4142 = 1, and at 1 GHz, u = 0.5
  // gives -1.
  const double s0 = std::sqrt(0.5), g0 = 1.0 / (1.0 / s0 - s0);
  double largest = 0.0;
  auto integrand = [&](double f) {
    // The lower limit keeps s0 / u finite at f = 0, where the quadrature takes its first sample.
    const double u = std::max(f / 2.0, 1e-12);
    const double T = ChebyshevAt(n, (u / s0 - s0 / u) * g0);
    const double s21 = g / (1.0 + eps2 * T * T);
    largest = std::max(largest, s21);
    return -std::log1p(-s21);
  };
  double I = 0.0;
  // The range is split at the band edges, where the integrand changes quickly, and the tail is cut
  // at 200 GHz.
  for (const auto &[a, b] : {std::pair{0.0, 1.0}, {1.0, 2.0}, {2.0, 4.0}, {4.0, 200.0}})
    I += Integrate(integrand, a, b);
  EXPECT_NEAR(I, 2.0, 0.02) << n << " " << net.Ripple << " " << net.MIL;
  EXPECT_LE(largest, 1.0);
  // With 50 ohm and 10 pF the integral is at most 2, so even a perfectly flat match over the 1 GHz
  // band has |ρ|² = e^-2. That is a loss of 0.6315 dB, which a finite network cannot beat.
  EXPECT_GE(net.Ripple + net.MIL, -10.0 * std::log10(1.0 - std::exp(-2.0 / (2.0 - 1.0))) - 1e-4);
  EXPECT_NEAR(-10.0 * std::log10(1.0 - std::exp(-2.0)), 0.6315, 1e-4);
}

TEST_F(GbwCalcTest, DistributedBandpassMeetsItsBound) {
  SynSpec &s = synNet().spec;
  s.Topology = 12;
  s.Parasitic1Kind = kCodeOS;
  s.Parasitic1Value = 100.0;
  s.LineAngle = 60.0;
  synNet().counts.ParasiticHighPass = 1;
  Counts(1, 1, 0);
  Answer({"", "0.1", ""}); // the loss solved for a ripple of 0.1 dB
  EXPECT_EQ(Run(), 3);
  const SynNet &net = synNet();
  EXPECT_NEAR(net.Ripple, 0.1, 1e-6);
  const double eps2 = std::pow(10.0, net.Ripple / 10.0) - 1.0, g = std::pow(10.0, -net.MIL / 10.0);
  // A line of 60° at 2 GHz is 30° long at 1 GHz and reaches 90° at 3 GHz, which is the upper end
  // of the integral.
  const double th2 = 60.0 * kPi / 180.0, th1 = th2 / 2.0, f90 = 2.0 * 90.0 / 60.0;
  // S = 1/cos²30° = 4/3 makes x = -1 at the lower band edge. There y is also -1, because it equals
  // -tan 30°·cot θ, so F = 1 and the response sits at the ripple limit.
  const double S = 1.0 / std::pow(std::cos(th1), 2);
  double largest = 0.0;
  auto integrand = [&](double f) {
    const double th = th2 * f / 2.0;
    // cos(acos x + acos y) = xy - sin(acos x)·sin(acos y), and the product of the sines is
    // (1 - x²)·√(S/(S - x²)) on both sides of |x| = 1, with S - x² = S·sin²θ.
    const double x = -std::sqrt(S) * std::cos(th);
    const double y = x / std::sin(th) * std::sqrt((S - 1.0) / S);
    const double F = x * y - (1.0 - x * x) / std::sin(th);
    const double s21 = g / (1.0 + eps2 * F * F);
    largest = std::max(largest, s21);
    return -std::log1p(-s21) / std::pow(std::sin(th), 2);
  };
  // For these values the bound is 4·3·50/100 = 6. The integral starts just above zero because the
  // integrand divides by sin θ.
  const double B = 4.0 * f90 * 50.0 / 100.0;
  EXPECT_NEAR(Integrate(integrand, 1e-9, f90), B, 0.01 * B) << net.MIL;
  EXPECT_LE(largest, 1.0);
}

TEST_F(GbwCalcTest, AutomaticChoiceGrowsUntilTheLossIsAcceptable) {
  LumpedParasitic(kCodeCP, 10.0);
  synNet().spec.Automatic = 1;
  EXPECT_EQ(Run(), 3);
  EXPECT_EQ(Shown(" Gain-Bandwidth Calculation"), 1);
  const std::vector<int32_t> n = StructureLines();
  ASSERT_FALSE(n.empty());
  for (size_t i = 0; i < n.size(); ++i)
    EXPECT_EQ(n[i], 2 * static_cast<int32_t>(i) + 2);
  // Stopping at 2 elements is right only when ripple and loss together are at most 0.15 dB, and at
  // 4 elements when they are at most 0.25 dB. A stop at 6 has no limit, since no larger suggestion
  // is stored.
  const double total = synNet().Ripple + synNet().MIL;
  if (n.back() == 2) {
    EXPECT_LE(total, 0.15 + 1e-6);
  } else if (n.back() == 4) {
    EXPECT_LE(total, 0.25 + 1e-6);
  }
}

TEST_F(GbwCalcTest, TypedValuesAndTheMenu) {
  LumpedParasitic(kCodeCP, 10.0);
  Counts(0, 2, 2);
  // The loss is asked before the ripple, so 0.3 is the loss and 0.2 the ripple. The checks go
  // through float because the typed values are kept in single precision.
  Answer({"0.3", "0.2"});
  EXPECT_EQ(Run(), 2); // both typed: no integral, the code unchanged
  EXPECT_DOUBLE_EQ(synNet().Ripple, static_cast<double>(0.2f));
  EXPECT_DOUBLE_EQ(synNet().MIL, static_cast<double>(0.3f));
  EXPECT_EQ(Shown(" Ripple = "), 0);

  Answer({"", "0", "x", "e"}); // a ripple of 0, an unknown option, then other counts
  EXPECT_EQ(Run(), 20);
  EXPECT_EQ(Shown("Change number of Elements"), 1);
  std::vector<std::string> q = Questions();
  EXPECT_EQ(std::count(q.begin(), q.end(), " Option? (a/e/<c>):"), 2);

  Answer({"", "0", "c"});
  EXPECT_EQ(Run(), 3);
  // A typed ripple of 0 comes back as at least 1e-6 dB, and the loss is then solved for it.
  EXPECT_GE(synNet().Ripple, static_cast<double>(1e-6f));
  EXPECT_GT(synNet().MIL, 0.0);

  Answer({"1e30", "", "0.1", "c"}); // a loss whose power ratio overflows is asked again
  EXPECT_EQ(Run(), 3);
  q = Questions();
  // The questions add up over the whole test: one in each of the three dialogues before and two
  // here, 1 + 1 + 1 + 2 = 5.
  EXPECT_EQ(std::count(q.begin(), q.end(), " Mil? (x/< >):"), 5);
  EXPECT_NEAR(synNet().Ripple, 0.1, 1e-7);

  Answer({"cmd"});
  EXPECT_EQ(Run(), 99);
  // Leaving with "syn" keeps the place in the synthesis: the entry code 2 comes back raised by 50.
  Answer({"", "syn"});
  EXPECT_EQ(Run(), 52);
}

TEST_F(GbwCalcTest, HighpassTransformerDialogue) {
  SynSpec &s = synNet().spec;
  s.Topology = 15;
  s.RL = 200.0;
  // The "n" refuses the result for one line, so the question returns with 2 as its default and a
  // second result is shown, which "y" accepts.
  Answer({"", "", "n", "", "y"});
  EXPECT_EQ(Run(0), 3);
  const std::vector<std::string> q = Questions();
  EXPECT_NE(std::find(q.begin(), q.end(), " #UE? (x/< 1>):"), q.end());
  EXPECT_NE(std::find(q.begin(), q.end(), " #UE? (x/< 2>):"), q.end());
  EXPECT_EQ(Shown("Ripple= "), 2);
  EXPECT_EQ(synNet().counts.NumUE, 2);
  // The lines are a quarter wave at the band centre of 1.5 GHz, and so 90·2/1.5 = 120° at F2.
  EXPECT_NEAR(s.LineAngle, 120.0, 1e-12);

  s.Automatic = 1;
  s.RL = 5000.0;
  EXPECT_EQ(Run(0), 3);
  EXPECT_LE(synNet().counts.NumUE, 4);
}

TEST_F(GbwCalcTest, RefusedStructuresGoBackToTheOptions) {
  LumpedParasitic(kCodeCP, 10.0);
  Counts(0, 9, 9); // degree 9: more than the coefficient table holds
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(Reported(mk::kSynGbwStructure));

  // The messages are cleared before each case, so a report from the case before cannot satisfy the
  // next check.
  messages_.clear();
  LumpedParasitic(kCodeCP, 10.0, 4); // a low-pass parasitic on the highpass: no decay
  Counts(0, 2, 0);
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(Reported(mk::kSynGbwStructure));

  messages_.clear();
  SynSpec &s = synNet().spec; // lines longer than a quarter wave below the band
  s.Topology = 14;
  s.Parasitic1Kind = kCodeOS;
  s.Parasitic1Value = 50.0;
  // 200° at F2 = 2 GHz is 100° at F1 = 1 GHz, already past the quarter wave.
  s.LineAngle = 200.0;
  Counts(1, 2, 1);
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(Reported(mk::kSynGbwStructure));

  messages_.clear();
  LumpedParasitic(kCodeCP, 10.0);
  Counts(0, 0, 0);
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(Reported(mk::kSynGbwStructure));
}

TEST_F(GbwCalcTest, DegreeOneBandpassStaysFinite) {
  LumpedParasitic(kCodeCP, 10.0);
  Counts(0, 1, 1);
  // The steps run in the order of the calculation: the coefficients come first, then the edges
  // over which the grid is laid.
  ASSERT_TRUE(GbwBuild());
  GbwBound();
  ASSERT_TRUE(GbwRange());
  GbwGrid(2);
  const GbwWork &w = synNet().gbw;
  for (int32_t i = 0; i < w.segments * w.pointsPerSegment; ++i) {
    EXPECT_TRUE(std::isfinite(w.values[static_cast<size_t>(i)])) << i;
    EXPECT_GE(w.values[static_cast<size_t>(i)], 0.0f);
  }
  EXPECT_FLOAT_EQ(w.values[0], 1e34f); // Ω clamped at -1e37, P limited to 1e17
}

} // namespace
} // namespace qjeng
