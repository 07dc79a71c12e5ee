// The automatic synthesis of the gain function: the count questions and their limits, the level
// codes, the transformers' ripple against the closed Chebyshev form, and every built gain against
// its equal-ripple bounds at the band edges, its slope, and the change of variable evaluated
// directly.
#include "engine/synthesis/auto_synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "common/msgkeys.h"
#include "engine/synthesis/gbw_calc.h"
#include "engine/synthesis/syn_levels.h"
#include "engine/synthesis/syn_store.h"
#include "engine/synthesis/testing/dialogue_fixture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;

// Horner's scheme from the highest coefficient down: c[i] belongs to x^i, so degree 0 returns c[0]
// alone.
double Evaluate(const SynPolynomial &p, double x) {
  double v = 0.0;
  for (int32_t i = p.degree; i >= 0; --i)
    v = v * x + p.c[static_cast<size_t>(i)];
  return v;
}

// Reads the gain from the shared network, so the value belongs to the last AutoSynth run; x is w
// for the lumped topologies and tan²θ for the distributed ones.
double Gain(double x) { return Evaluate(synNet().GainNum, x) / Evaluate(synNet().GainDen, x); }

double TanSquared(double degrees) {
  const double t = std::tan(degrees * static_cast<double>(kSynPi) / 180.0);
  return t * t;
}

class AutoSynthTest : public testing::DialogueFixture {
protected:
  // F2/F1 = 2 and equal terminations are the common start; a test that needs a mismatch raises RL
  // itself.
  void SetUp() override {
    DialogueFixture::SetUp();
    SynSpec &s = synNet().spec;
    s.F1 = 1.0;
    s.F2 = 2.0;
    s.RS = 50.0;
    s.RL = 50.0;
  }
  // Sets only the topology and the automatic flag. Band edges, counts and ripple left by an
  // earlier run in the same test stay, which is why several tests put F2 or the counts back by
  // hand.
  void Plain(int32_t topology, bool automatic = false) {
    synNet().spec.Topology = topology;
    synNet().spec.Automatic = automatic ? 1 : 0;
  }
  // AutoSynth rewrites its argument: the entry level goes in and the exit level comes back.
  int32_t Run(int32_t code = 2) {
    AutoSynth(code);
    return code;
  }
  // Lowest gain that a ripple in dB permits: 0.1 dB gives 10^-0.01 = 0.97724.
  static double InBand(double rippleDb) { return 1.0 / std::pow(10.0, rippleDb / 10.0); }
};

TEST_F(AutoSynthTest, CountLimits) {
  Plain(3);
  // 3 and 12 are refused and 4 is taken, so the count question must appear exactly three times.
  Answer({"3", "12", "4", "0.1"});
  EXPECT_EQ(Run(0), 4);
  EXPECT_TRUE(Reported(mk::kSynOddTotal));
  EXPECT_TRUE(Reported(mk::kSynCountLimit));
  const std::vector<std::string> q = Questions();
  EXPECT_EQ(std::count(q.begin(), q.end(), " #LPE? (x):"), 3);
  EXPECT_EQ(synNet().counts.NumLPE, 4);
  EXPECT_DOUBLE_EQ(synNet().spec.F1, 0.0);

  // Without this the odd-total report of the first part would still be there and break the
  // EXPECT_FALSE below.
  messages_.clear();
  Plain(4);
  Answer({"3", "4", "0.1"});
  EXPECT_EQ(Run(0), 4);
  EXPECT_TRUE(Reported(mk::kSynCountLimit));
  EXPECT_FALSE(Reported(mk::kSynOddTotal));
  EXPECT_DOUBLE_EQ(synNet().spec.F2, 999.0);

  messages_.clear();
  // The run before left 999 in F2, so the band needs its upper edge back.
  synNet().spec.F2 = 2.0;
  Plain(14);
  // The counts 1, 2, 2 add up to 5 and are refused as odd; 1, 1, 2 add up to 4 and pass. Commas
  // and blanks both separate numbers.
  Answer({"40", "1,2,2", "1 1 2", "0.1", ""});
  EXPECT_EQ(Run(0), 4);
  EXPECT_TRUE(Reported(mk::kSynOddTotal));
  EXPECT_FLOAT_EQ(synNet().request.ParasiticAngle, 40.0f);

  messages_.clear();
  Plain(2);
  Answer({"x", "-1", "7", "2", "0.1", "-1", ""});
  EXPECT_EQ(Run(0), 4);
  EXPECT_TRUE(Reported(mk::kSynCountLimit));
  EXPECT_EQ(synNet().counts.NumHPE, 2);
}

TEST_F(AutoSynthTest, LevelCodes) {
  struct Case {
    int32_t entry;
    int32_t end;
  };
  for (const Case c : {Case{2, 4}, Case{3, 5}, Case{0, 4}}) {
    Plain(1, true);
    EXPECT_EQ(Run(c.entry), c.end) << c.entry;
  }
  Plain(3);
  Answer({"cmd"});
  EXPECT_EQ(Run(0), 99);
  Answer({"syn"});
  EXPECT_EQ(Run(2), 52);
}

TEST_F(AutoSynthTest, LcTransformerOfEqualTerminationsIsFlat) {
  // With RS = RL the ratio q is 1 and the mismatch (q - 1)/(2√q) is zero, so the gain is exactly 1
  // at any w and the smallest count is enough.
  Plain(1, true);
  EXPECT_EQ(Run(), 4);
  EXPECT_DOUBLE_EQ(synNet().Ripple, 0.0);
  EXPECT_EQ(synNet().counts.NumLPE, 2);
  EXPECT_DOUBLE_EQ(Gain(0.3), 1.0);
}

TEST_F(AutoSynthTest, ChebyshevTransformerAgainstItsClosedForm) {
  SynSpec &s = synNet().spec;
  s.RL = 200.0; // q = 4
  Plain(1);
  // The two ripples shown are those of degree 1 and degree 2. For K = 1, ε = 0.75/(5/3) = 0.45 and
  // 10·log10(1.2025) = 0.80085 dB.
  Answer({"", "", "n", "", "y"});
  EXPECT_EQ(Run(), 4);
  EXPECT_EQ(Shown(" Ripple =  0.80085 dB  VSWR =  2.39193"), 1) << Screen();
  EXPECT_EQ(Shown(" Ripple =  0.11615 dB  VSWR =  1.38791"), 1) << Screen();
  // Independent closed form: ε = ((q - 1)/(2√q))/T_K(x0).
  const double x0 = (1.0 + 0.25) / (1.0 - 0.25);
  // T_2(x) = 2x² - 1 with x0 = 5/3 gives 41/9, so ε = 0.75/4.5556 = 0.16463, which is the 0.11615
  // dB above.
  const double eps = 0.75 / (2.0 * x0 * x0 - 1.0);
  EXPECT_NEAR(synNet().Ripple, 10.0 * std::log10(1.0 + eps * eps), 1e-12);
  EXPECT_NEAR(LcTransformerEpsilon(4.0, 0.5, 2), eps, 1e-15);

  Plain(1, true);
  EXPECT_EQ(Run(), 4);
  EXPECT_EQ(synNet().counts.NumLPE, 4); // K = 2
  // At w = 0 the bare mismatch remains: 4q/(1 + q)² = 16/25 = 0.64.
  EXPECT_NEAR(Gain(0.0), 0.64, 1e-12);
  const double low = 1.0 / (1.0 + eps * eps);
  double lo = 1.0, hi = 0.0;
  // The band edges are sampled exactly and hold the minimum, while the peaks may fall between two
  // samples, hence the looser 1e-6 below.
  for (int i = 0; i <= 400; ++i) {
    const double f = 1.0 + i / 400.0;
    const double g = Gain((f / 2.0) * (f / 2.0));
    lo = std::min(lo, g);
    hi = std::max(hi, g);
  }
  EXPECT_GE(lo, low - 1e-9);
  EXPECT_LE(hi, 1.0 + 1e-9);
  EXPECT_NEAR(lo, low, 1e-6);
  EXPECT_NEAR(hi, 1.0, 1e-6);
}

TEST_F(AutoSynthTest, LowpassTransformerStopsAtFourSections) {
  SynSpec &s = synNet().spec;
  s.RL = 5000.0;
  s.F2 = 10.0;
  s.LineAngle = 85.0;
  Plain(11, true);
  Answer({""});
  EXPECT_EQ(Run(), 4);
  EXPECT_EQ(synNet().counts.NumUE, 7);
  // The ripple is still above 0.2 dB at 7 unit elements, so the search ended at its size limit
  // with q = 100.
  EXPECT_GT(synNet().Ripple, 0.2);
  // At DC the lines vanish and the gain is the plain mismatch of the terminations.
  const double q = 100.0;
  EXPECT_NEAR(Gain(0.0), 4.0 * q / ((1.0 + q) * (1.0 + q)), 1e-9);
  EXPECT_LE(Gain(TanSquared(60.0)), 1.0 + 1e-9);
}

TEST_F(AutoSynthTest, BandpassOfDegreeTwo) {
  Plain(2);
  synNet().counts.NumHPE = 2;
  // The empty first answer keeps the count of 2 set above.
  Answer({"", "0.1", ""});
  EXPECT_EQ(Run(), 4);
  const SynNet &net = synNet();
  const double a = 0.5, eps2 = std::pow(10.0, net.Ripple / 10.0) - 1.0;
  for (double w : {0.1, 0.37, 0.8, 1.3}) {
    // Maps the band a² to 1 in w onto the response: at w = 0.25, X = -0.5 and 2X² - w = 0.25 = w;
    // at w = 1, X = 1 and the term is 1 = w. Both edges therefore give 1/(1 + ε²).
    const double X = (w - a) / (1.0 - a);
    EXPECT_NEAR(Evaluate(net.GainNum, w), w * w, 1e-12);
    EXPECT_NEAR(Evaluate(net.GainDen, w), w * w + eps2 * std::pow(2.0 * X * X - w, 2), 1e-12);
  }
  EXPECT_NEAR(Gain(a * a), InBand(0.1), 1e-9);
  EXPECT_NEAR(Gain(1.0), InBand(0.1), 1e-9);
}

TEST_F(AutoSynthTest, EdgesOfTheLumpedStructures) {
  Plain(3);
  Answer({"4", "0.1"});
  EXPECT_EQ(Run(0), 4);
  // The literal checks the InBand helper itself, not only the gain.
  EXPECT_NEAR(Gain(1.0), 0.97724, 1e-5);
  EXPECT_NEAR(Gain(1.0), InBand(0.1), 1e-9);

  synNet().spec.F2 = 2.0;
  Plain(4);
  Answer({"4", "0.1"});
  EXPECT_EQ(Run(0), 4);
  EXPECT_NEAR(Gain(1.0), InBand(0.1), 1e-9); // w = (F1/F1)²
  EXPECT_NEAR(Gain(1e6), InBand(0.1), 1e-4); // T_4(0)² = 1 at infinite frequency
}

TEST_F(AutoSynthTest, SlopedBandpassRisesBySlope) {
  synNet().spec.F1 = 1.0;
  Plain(2);
  Answer({"3", "0.1", "2"});
  EXPECT_EQ(Run(0), 4);
  // w = 1 is F2 and w = 0.25 is F1; their ratio cancels the absolute level and leaves the 2 dB
  // slope.
  const double ratio = Gain(1.0) / Gain(0.25);
  EXPECT_NEAR(10.0 * std::log10(ratio), 2.0, 1e-6);
}

TEST_F(AutoSynthTest, EdgesOfTheDistributedStructures) {
  // Bandpass without a parasitic: quarter wave at the band centre, 120 degrees at F2.
  Plain(12);
  Answer({"1 2", "0.1"});
  EXPECT_EQ(Run(0), 4);
  // The centre 1.5 lies at 90 degrees, so F2 lies at 90·2/1.5 = 120, and tan² is the same at 120
  // and 60 degrees.
  EXPECT_NEAR(synNet().spec.LineAngle, 120.0, 1e-12);
  EXPECT_NEAR(Gain(TanSquared(60.0)), InBand(0.1), 1e-7);
  EXPECT_LE(Gain(TanSquared(89.0)), 1.0 + 1e-9);

  // Highpass transformer: the counts and the ripple come from the calculation.
  Plain(15);
  synNet().spec.LineAngle = 120.0;
  // Clears the counts of the bandpass run; entry 3 takes counts and ripple from the network, and
  // no answers are queued.
  synNet().counts = StructureCounts{};
  synNet().counts.NumUE = 2;
  synNet().counts.NumHPE = 1;
  synNet().Ripple = 0.2;
  EXPECT_EQ(Run(3), 5);
  EXPECT_NEAR(Gain(TanSquared(60.0)), InBand(0.2), 1e-7);

  Plain(13);
  Answer({"50", "1 2", "0.1"});
  EXPECT_EQ(Run(0), 4);
  EXPECT_NEAR(Gain(TanSquared(50.0)), InBand(0.1), 1e-7);
  EXPECT_NEAR(Gain(0.0), 1.0, 1e-9);

  Plain(14);
  Answer({"70", "1 2 1", "0.1", ""});
  EXPECT_EQ(Run(0), 4);
  EXPECT_NEAR(Gain(TanSquared(35.0)), InBand(0.1), 1e-7);
  EXPECT_NEAR(Gain(TanSquared(70.0)), InBand(0.1), 1e-7);
}

TEST_F(AutoSynthTest, GeneralizedSlope) {
  Plain(14);
  Answer({"70", "1 2 1", "0.1", "3"});
  EXPECT_EQ(Run(0), 4);
  // 70 degrees at F2 = 2 means 35 degrees at F1 = 1, so this ratio spans the whole band.
  EXPECT_NEAR(10.0 * std::log10(Gain(TanSquared(70.0)) / Gain(TanSquared(35.0))), 3.0, 1e-6);
}

TEST_F(AutoSynthTest, SubstitutionEqualsDirectEvaluation) {
  SynPolynomial p;
  p.degree = 3;
  p.c = {1.5, -2.0, 0.25, 3.0};
  for (const bool ascending : {true, false}) {
    // The substitution works in place, so each direction needs a fresh copy.
    SynPolynomial c = p;
    const int32_t m = 5;
    const double alpha = 1.7;
    ASSERT_TRUE(PolySubstitute(c, m, alpha, ascending));
    EXPECT_EQ(c.degree, m);
    for (double x : {0.3, 1.0, 2.5}) {
      // For x = 1, u = 0.85 and p(u) = 1.823, so the result must be 32·1.823 = 58.336. The
      // tolerance is relative for large values and absolute near zero.
      const double direct = std::pow(1.0 + x, m) * Evaluate(p, alpha / (1.0 + x));
      const double got = ascending ? Evaluate(c, x) : std::pow(x, m) * Evaluate(c, 1.0 / x);
      EXPECT_NEAR(got, direct, 1e-10 * std::max(1.0, std::fabs(direct))) << x;
    }
  }
  SynPolynomial c = p;
  EXPECT_FALSE(PolySubstitute(c, 2, 1.0, true));
  EXPECT_EQ(c.degree, 3);
}

TEST_F(AutoSynthTest, CountsTakenOverAreChecked) {
  Plain(2);
  synNet().spec.Parasitic1Kind = kCodeCP;
  // Entry 3 asks for no counts, yet 9 and 9 must still pass the limits: the run ends with 1
  // instead of 5.
  synNet().counts.NumHPE = 9;
  synNet().counts.NumLPE = 9;
  Answer({"0.1"});
  EXPECT_EQ(Run(3), 1);
  EXPECT_TRUE(Reported(mk::kSynCountLimit));
}

} // namespace
} // namespace qjeng
