// The network level: the impedance built from a Chebyshev gain against the prototype element
// values and the power balance 1 − |Γ|² = g·G on the jω axis, the Hurwitz factor, the prompt's
// keywords and the save with its room check.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "common/msgkeys.h"
#include "engine/synthesis/syn_dialogue.h"
#include "engine/synthesis/syn_levels.h"
#include "engine/synthesis/syn_poly.h"
#include "engine/synthesis/syn_store.h"
#include "engine/synthesis/testing/dialogue_fixture.h"
#include "engine/synthesis/testkit/ladder_check.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using cd = std::complex<double>;

cd Eval(const SynPolynomial &p, cd s) {
  cd v = 0.0;
  for (int32_t i = p.degree; i >= 0; --i)
    v = v * s + p.c[static_cast<size_t>(i)];
  return v;
}

class NetLevelTest : public testing::DialogueFixture {
protected:
  void SetUp() override {
    DialogueFixture::SetUp();
    SynSpec &s = synNet().spec;
    s.F1 = 0.0;
    s.F2 = 1.0;
    s.RS = 50.0;
    s.RL = 50.0;
    s.Topology = topology::kLowpass;
    s.LineAngle = 45.0;
  }
  // The 0.1 dB Chebyshev lowpass gain 1/(1 + ε²T_n²(√x)) of order n (2 or 4).
  void Chebyshev(int32_t n) {
    const double eps2 = std::pow(10.0, 0.01) - 1.0;
    SynNet &net = synNet();
    net.GainNum = SynPolynomial{};
    net.GainNum.c[0] = 1.0;
    net.GainDen = SynPolynomial{};
    // T2² = (2x − 1)², T4² = (8x² − 8x + 1)².
    const std::vector<double> t2 =
        n == 2 ? std::vector<double>{1, -4, 4} : std::vector<double>{1, -16, 80, -128, 64};
    net.GainDen.degree = n;
    for (size_t i = 0; i < t2.size(); ++i)
      net.GainDen.c[i] = eps2 * t2[i];
    net.GainDen.c[0] += 1.0;
    net.counts.NumLPE = n;
    original_ = net;
  }
  int32_t Run(int32_t code) {
    SynNetLevel(code);
    return code;
  }
  // The impedance with the leading zeros that cancel between D and N dropped.
  static void Trimmed(SynPolynomial &a, SynPolynomial &b) {
    a = synNet().ZNum;
    b = synNet().ZDen;
    for (SynPolynomial *p : {&a, &b})
      while (p->degree > 0 && p->c[static_cast<size_t>(p->degree)] == 0.0)
        --p->degree;
  }
  // 1 − |(Z − 1)/(Z + 1)|² against g·GainNum/GainDen of the unfactored gain at ω.
  void ExpectPowerBalance() {
    const SynNet &net = synNet();
    const double g = 1.0 / std::pow(10.0, net.MIL / 10.0);
    for (int32_t k = 0; k < 20; ++k) {
      const double w = 0.1 * k + 0.05;
      const cd s(0.0, w);
      const cd z = Eval(net.ZNum, s) / Eval(net.ZDen, s);
      EXPECT_GE(z.real(), -1e-12);
      const double refl = std::norm((z - 1.0) / (z + 1.0));
      const double x = w * w;
      const double gain = g * Eval(original_.GainNum, x).real() / Eval(original_.GainDen, x).real();
      EXPECT_NEAR(1.0 - refl, gain, 1e-6) << "w = " << w;
    }
  }
  SynNet original_;
};

TEST_F(NetLevelTest, LowpassFirstSeriesInductorGivesPrototype) {
  Chebyshev(2);
  Answer({"", "", "ls", "q"});
  EXPECT_EQ(Run(kLevelBuilt), kLevelLeave);
  const SynNet &net = synNet();
  // D(s) is Hurwitz: every root in the left half plane (degree 2: all coefficients positive).
  ASSERT_EQ(net.DenFactor.degree, 2);
  EXPECT_GT(net.DenFactor.c[0], 0.0);
  EXPECT_GT(net.DenFactor.c[1], 0.0);
  ExpectPowerBalance();
  // Z = g1·s + 1/(g2·s + 1/r): the top ratio is g1 = 0.8430, Z(0) the load 1.3554. The floor of
  // 1e-6 dB on the loss splits the double reflection zero of T2² by about 1.6e-3, which moves g1
  // by about 1e-3 from the lossless table value.
  SynPolynomial a, b;
  Trimmed(a, b);
  ASSERT_EQ(a.degree, b.degree + 1);
  const double g1 = a.c[2] / b.c[1];
  EXPECT_NEAR(g1, 0.8430, 1.5e-3);
  EXPECT_NEAR(net.ZNum.c[0] / net.ZDen.c[0], 1.3554, 1e-4);
  EXPECT_NEAR(net.MIL, 1e-6, 1e-12);
}

TEST_F(NetLevelTest, LowpassFirstShuntCapacitorGivesDual) {
  Chebyshev(2);
  Answer({"", "", "cp", "q"});
  Run(kLevelBuilt);
  const SynNet &net = synNet();
  ExpectPowerBalance();
  // Y = g1·s + ...: the admittance ZDen/ZNum has the top ratio 0.8430, Z(0) = 1/1.3554.
  SynPolynomial a, b;
  Trimmed(a, b);
  ASSERT_EQ(b.degree, a.degree + 1);
  EXPECT_NEAR(b.c[2] / a.c[1], 0.8430, 1.5e-3);
  EXPECT_NEAR(net.ZNum.c[0] / net.ZDen.c[0], 1.0 / 1.3554, 1e-4);
}

TEST_F(NetLevelTest, FourthOrderWithRightHalfPlaneZerosKeepsBalance) {
  Chebyshev(4);
  synNet().MIL = 0.05;
  Answer({"0.2", "n", "n", "", "ls", "q"});
  Run(kLevelBuilt);
  EXPECT_NEAR(synNet().MIL, 0.2, 1e-6);
  EXPECT_EQ(Questions().size(), 6u);
  ExpectPowerBalance();
}

TEST_F(NetLevelTest, FourthOrderPrototype) {
  Chebyshev(4);
  Answer({"", "", "ls", "q"});
  Run(kLevelBuilt);
  ExpectPowerBalance();
  // Continued fraction at infinity: 1.1088, 1.3062, 1.7704, 0.8181.
  std::array<double, 4> g{};
  SynPolynomial a, b;
  Trimmed(a, b);
  for (size_t k = 0; k < 4; ++k) {
    ASSERT_EQ(a.degree, b.degree + 1);
    g[k] = a.c[static_cast<size_t>(a.degree)] / b.c[static_cast<size_t>(b.degree)];
    for (int32_t i = 0; i <= b.degree; ++i) // a − g·s·b
      a.c[static_cast<size_t>(i + 1)] -= g[k] * b.c[static_cast<size_t>(i)];
    // What is left has the degree of b less one (but for the small term of the split zeros), or is
    // the termination at the last step.
    if (b.degree == 0)
      break;
    EXPECT_NEAR(a.c[static_cast<size_t>(b.degree)], 0.0, 1e-2 * std::fabs(b.c[static_cast<size_t>(b.degree)]))
        << k;
    a.degree = b.degree - 1;
    std::swap(a, b);
  }
  EXPECT_NEAR(g[0], 1.1088, 3e-3);
  EXPECT_NEAR(g[1], 1.3062, 3e-3);
  EXPECT_NEAR(g[2], 1.7704, 3e-3);
  EXPECT_NEAR(g[3], 0.8181, 3e-3);
}

TEST_F(NetLevelTest, CommonFactorRemovedAndMilRaised) {
  Chebyshev(2);
  SynNet &net = synNet();
  // Multiply both by x: the factoring must drop it again.
  for (SynPolynomial *p : {&net.GainNum, &net.GainDen}) {
    for (int32_t i = p->degree; i >= 0; --i)
      p->c[static_cast<size_t>(i + 1)] = p->c[static_cast<size_t>(i)];
    p->c[0] = 0.0;
    ++p->degree;
  }
  Answer({"-3", "", "ls", "q"});
  Run(kLevelBuilt);
  EXPECT_EQ(net.DenFactor.degree, 2);
  EXPECT_EQ(net.MIL, 1e-6);
}

TEST_F(NetLevelTest, PromptKeywords) {
  struct Case {
    const char *answer;
    int32_t code;
  };
  for (const Case &c : {Case{"", 8}, Case{"ext", 8}, Case{"Q", kLevelLeave}, Case{"qu", kLevelLeave},
                        Case{"QUIT", kLevelLeave}, Case{"cmd", kLevelLeave}, Case{"tfm", 40}, Case{"rip", 2},
                        Case{"end", kLevelLeave}}) {
    answers_.clear();
    Answer({c.answer});
    EXPECT_EQ(Run(8), c.code) << c.answer;
  }
  answers_.clear();
  screen_.clear();
  Answer({"QUITS", "help", "mil", ""});
  EXPECT_EQ(Run(1), 1);
  EXPECT_EQ(Questions().size(), 4u);
  EXPECT_EQ(Shown("EXT => Extract Elements <Default>"), 1);
  EXPECT_TRUE(Reported(mk::kSynNoGain));
}

TEST_F(NetLevelTest, SaveListAndRoomCheck) {
  SynNet &net = synNet();
  const std::array<int32_t, 4> codes = {kCodeLS, kCodeDUE, kCodeCP, kCodeRL};
  const std::array<double, 4> values = {6.7, 70.0, 1.98, 67.768};
  for (size_t i = 0; i < codes.size(); ++i) {
    net.WorkCode[i] = codes[i];
    net.WorkValue[i] = values[i];
  }
  net.Ripple = 0.1;
  Answer({"pri", "sav", "pri", "q"});
  Run(8);
  EXPECT_TRUE(Reported(mk::kSynNothingSaved));
  EXPECT_EQ(net.saved.at(1).Code, kCodeRS);
  EXPECT_EQ(net.saved.at(3).Code, kCodeUE);
  EXPECT_EQ(net.saved.at(4).Code, kCodeUE);
  EXPECT_FLOAT_EQ(net.saved.at(4).LengthMils, static_cast<float>(45.0 * 1000.0 / 30.5011));
  EXPECT_EQ(net.saved.at(6).Code, kCodeRL);
  EXPECT_EQ(Shown("SAVED NETWORK"), 1);
  EXPECT_EQ(Shown("r2=   67.76800 Ohms"), 1);
  // Each append starts at the saved load and adds five entries (the load at 10, 14, 18, 22): the
  // fifth would pass entry 25 and is refused whole.
  screen_.clear();
  net.spec.RS = 67.768;
  for (int32_t i = 0; i < 5; ++i)
    Answer({"sav", "a"});
  Answer({"q"});
  Run(8);
  EXPECT_EQ(Shown("Network saved."), 4);
  EXPECT_TRUE(Reported(mk::kSynNetworkFull));
  EXPECT_EQ(net.saved.at(22).Code, kCodeRL);
  EXPECT_EQ(net.saved.at(23).Code, kCodeNone);
}

TEST_F(NetLevelTest, SaveWithoutLoadAndMismatch) {
  SynNet &net = synNet();
  Answer({"sav", "q"});
  Run(8);
  EXPECT_TRUE(Reported(mk::kSynNoLoad));
  net.WorkCode[0] = kCodeLS;
  net.WorkValue[0] = 1.0;
  net.WorkCode[1] = kCodeRL;
  net.WorkValue[1] = 100.0;
  Answer({"sav", "sav", "", "n", "q"});
  Run(8);
  EXPECT_EQ(Shown("Continue? (Y/<N>)"), 1);
  EXPECT_EQ(Shown("Network saved."), 1);
}

TEST_F(NetLevelTest, SavedLadderTransmitsTheGainFunction) {
  // Both orders, extracted to the end with the offered elements and saved: the ladder's own
  // transmission from RS to the extracted load follows g·GainNum/GainDen at w = (f/F2)².
  for (int32_t n : {2, 4}) {
    SetUp();
    Chebyshev(n);
    Answer({"", "", "ls", "ext"});
    int32_t code = Run(kLevelBuilt);
    ASSERT_EQ(code, 8);
    Answer({""}); // no distributed equivalent
    for (int32_t pass = 0; pass < n; ++pass)
      Answer({"", pass % 2 == 0 ? "ls" : "cp"});
    Answer({"sav"});
    SynExtractLevel(code);
    ASSERT_EQ(code, 9) << n;
    Answer({"q"});
    Run(code);
    const std::optional<Ladder> ladder = LadderFromSaved(synNet().saved);
    ASSERT_TRUE(ladder) << n << Screen();
    EXPECT_EQ(ladder->elements.size(), static_cast<size_t>(n));
    const double g = 1.0 / std::pow(10.0, synNet().MIL / 10.0);
    for (int32_t k = 0; k < 20; ++k) {
      const double f = 0.07 * k + 0.03;
      const double gain = g * Eval(original_.GainNum, f * f).real() / Eval(original_.GainDen, f * f).real();
      EXPECT_NEAR(std::norm(LadderAt(*ladder, f).s21), gain, 1e-6) << n << " f = " << f;
    }
  }
}

TEST_F(NetLevelTest, LoadQuestionChoosesTheSignAndAsksAgainForWords) {
  // Without a low-pass count the first element is not asked for: the loads of ±rho are offered.
  // rho0 = ε/√(1 + ε²) gives 67.768 ohms for +rho; "syn" is no number and asks again.
  for (const char *typed : {"67", ""}) {
    SetUp();
    screen_.clear();
    Chebyshev(2);
    synNet().counts.NumLPE = 0;
    Answer({"", "", "syn", typed, "q"});
    Run(kLevelBuilt);
    EXPECT_EQ(Shown(" RL for +RHO =   67.768 ohms; RL for -RHO =   36.890 ohms"), 1);
    EXPECT_EQ(Shown(" RL? (  67/  36/<  36>):"), 2);
    const double z0 = synNet().ZNum.c[0] / synNet().ZDen.c[0];
    EXPECT_NEAR(z0, *typed ? 1.3554 : 1.0 / 1.3554, 1e-4) << typed;
  }
}

TEST_F(NetLevelTest, ReflectionAboveOneAtDcIsClamped) {
  // A gain of −0.5 at DC makes |N(0)| = √1.5·D(0): the reflection is clamped to 1, so the
  // minus sign leaves the impedance a zero at DC.
  SynNet &net = synNet();
  net.GainNum = SynPolynomial{};
  net.GainNum.c[0] = -0.5;
  net.GainDen = SynPolynomial{};
  net.GainDen.degree = 2;
  net.GainDen.c[0] = 1.0;
  net.GainDen.c[2] = 1.0;
  Answer({"", "", "", "q"});
  Run(kLevelBuilt);
  EXPECT_EQ(Shown(" RHO(ZERO) =  1.00000"), 1);
  EXPECT_NEAR(net.ZNum.c[0], 0.0, 1e-12);
  EXPECT_NEAR(net.ZDen.c[0], 2.0 * net.DenFactor.c[0], 1e-12);
}

TEST_F(NetLevelTest, SavedListingWithoutUpperEdgeUsesTheLowerOne) {
  SynNet &net = synNet();
  net.spec.F1 = 1.5;
  net.spec.F2 = 999.0;
  net.spec.Topology = topology::kHighpass; // lines are kept at F1
  net.WorkCode[0] = kCodeUE;
  net.WorkValue[0] = 70.0;
  net.WorkCode[1] = kCodeRL;
  net.WorkValue[1] = 50.0;
  Answer({"sav", "pri", "q"});
  Run(8);
  EXPECT_EQ(Shown("F2 = INF"), 1);
  EXPECT_EQ(Shown("F = f1"), 1);
  // The length is kept for F1: 45 degrees at 1.5 GHz.
  EXPECT_FLOAT_EQ(net.saved.at(2).LengthMils, static_cast<float>(45.0 * 1000.0 / (30.5011 * 1.5)));
}

} // namespace
} // namespace qjeng
