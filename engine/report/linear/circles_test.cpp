// Gain circles (S5) and noise circles (S6): the levels of the table rows, the dialogue's answers,
// and every circle against the gain or noise figure it stands for.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <random>

#include "common/current_element.h"
#include "common/numeric/constants.h"
#include "engine/core/seams/report.h"
#include "engine/report/linear/lin_common.h"
#include "engine/report/linear/testing/linout_kit.h"
#include "engine/report/linear/testing/seam_doubles.h"

namespace qjeng {
namespace {

using C = std::complex<float>;

class Circles : public ::testing::Test {
protected:
  void start(std::vector<C> s, std::vector<std::string> answers = {}) {
    // State and recorded calls are wiped before anything is set, so a test may call start several
    // times and each run begins afresh. Settings that differ from these have to be made after the
    // call.
    kit::reset();
    doubles::log().clear();
    kit::freqs({1e9f});
    kit::point(1, 1e9f);
    kit::request(kOutS5, 2, {{50, 0}, {50, 0}}, 2);
    // The double hands this back as the converted two-port, in the order S11, S12, S21, S22.
    doubles::log().result = std::move(s);
    input.reset(); // its end restores the standard input: before the new answers start
    input = std::make_unique<kit::Answers>(std::move(answers));
    // Cleared last, so that a test sees only the lines of its latest run.
    screen.lines.clear();
  }
  // Lines that begin with blanks and then a level (the rows after the first).
  std::vector<std::string> levelRows() const {
    // The rows after the first are written with 20X,F6.1, so the level is the six characters from
    // column 20. The returned strings keep their leading blanks.
    std::vector<std::string> out;
    for (const auto &l : screen.lines)
      if (l.size() > 26 && l.substr(0, 20) == std::string(20, ' '))
        out.push_back(l.substr(20, 6));
    return out;
  }
  kit::Screen screen;
  std::unique_ptr<kit::Answers> input;
};

// A case-4 two-port with MSG = g dB: S11 = S22 = 0.9, |S12 S21| = 0.1.
std::vector<C> withMsg(float g) {
  // r is the MSG as a ratio, |S21| / |S12|, while the product stays 0.1. For g = 10 dB, r is 10,
  // S12 is 0.1 and S21 is 1.
  const float r = std::pow(10.0f, g / 10.0f);
  return {C(0.9f), C(std::sqrt(0.1f / r)), C(std::sqrt(0.1f * r)), C(0.9f)};
}

TEST_F(Circles, LevelsStepDownFromTheFirst) {
  struct Case {
    float g1;
    std::vector<std::string> rows;
  };
  // A fraction, a whole number and a negative fraction: the three ways in which the first whole
  // level below g1 is found.
  const Case cases[] = {{12.3f, {"  12.0", "  11.0", "  10.0", "   9.0"}},
                        {12.0f, {"  11.0", "  10.0", "   9.0", "   8.0"}},
                        {-2.5f, {"  -3.5", "  -4.5", "  -5.5", "  -6.5"}}};
  for (const Case &c : cases) {
    start(withMsg(c.g1));
    PrGainCir();
    ASSERT_EQ(kit::status(), 0);
    EXPECT_EQ(levelRows(), c.rows) << c.g1;
    char first[16];
    // The first row prints its gain as F7.2, which this format reproduces with the same width.
    std::snprintf(first, sizeof first, "%7.2f", c.g1);
    EXPECT_NE(screen.all().find(first), std::string::npos) << screen.all();
  }
}

TEST_F(Circles, DialogueAnswersThatGiveNoLine) {
  const std::vector<C> pad{C(0.2f), C(0.5f), C(0.5f), C(0.2f)}; // case 6
  // This first run has no answers and serves to leave the pad's S-parameters in place, from which
  // TwoPortGain then finds the exact fig.mag.
  start(pad, {});
  TwoPortFigures fig;
  PrGainCir();
  TwoPortGain(fig);
  ASSERT_EQ(fig.caseCode, 6);
  char mag[32];
  // Nine significant digits bring a float back unchanged, so the typed level equals fig.mag and
  // tests the refusal at equality.
  std::snprintf(mag, sizeof mag, "g1 %.9g", static_cast<double>(fig.mag));
  // In turn: a level equal to the maximum, an unknown plane, a level that is no number, a missing
  // level and one far above the maximum. Only "g2 -8" draws, as the pad's maximum is about -5.5
  // dB, and "c" ends the dialogue.
  start(pad, {mag, "g3 5", "g1 x", "g2", "g1 1e6", "g2 -8", "c"});
  PrGainCir();
  size_t circleLines = 0;
  // Lines for the input plane are counted too, so a refused g1 answer that drew after all would
  // push the count above 1.
  for (const auto &l : screen.lines)
    circleLines += l.find("out  -8.00") != std::string::npos || l.find(" in ") != std::string::npos;
  EXPECT_EQ(circleLines, 1u) << screen.all();
  EXPECT_EQ(input->next, 7u);
  EXPECT_EQ(linout::lastAnswer(), linout::Answer::kCont);
}

TEST_F(Circles, NoTransmissionAsksButDrawsNothing) {
  // With S21 = 0 GainCircle refuses before it divides by |S21|^2. That sets no status, so the
  // dialogue goes on and reads "quit" as its second answer.
  start({C(0.5f), C(0.1f), C(0), C(0.5f)}, {"g1 -3", "quit"});
  PrGainCir();
  EXPECT_EQ(kit::status(), 0);
  EXPECT_EQ(input->next, 2u);
  EXPECT_EQ(linout::lastAnswer(), linout::Answer::kQuit);
  EXPECT_EQ(screen.all().find("in "), std::string::npos) << screen.all();
}

// Available gain at the source reflection, and power gain at the load reflection.
double availableGain(C s11, C s12, C s21, C s22, C gs) {
  // The reflection seen at the output with gs at the input. Swapping s11 and s22 lets ReflThru
  // look from the other side.
  const C gout = ReflThru(s22, s12, s21, s11, gs);
  return std::norm(s21) * (1.0 - std::norm(gs)) / (std::norm(C(1) - s11 * gs) * (1.0 - std::norm(gout)));
}
double powerGain(C s11, C s12, C s21, C s22, C gl) {
  // The mirror image of availableGain: the input reflection depends on the load, and the source
  // plays no part. The "out" circles are loci of this gain.
  const C gin = ReflThru(s11, s12, s21, s22, gl);
  return std::norm(s21) * (1.0 - std::norm(gl)) / ((1.0 - std::norm(gin)) * std::norm(C(1) - s22 * gl));
}

TEST_F(Circles, EveryPointOfAGainCircleHasItsGain) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> mag(0.05f, 0.8f), ang(-3.1f, 3.1f);
  int32_t checked = 0;
  for (int trial = 0; trial < 30; ++trial) {
    // The factor 0.2 on S12 and 3 on S21 makes the random two-ports mostly amplifiers, with
    // reverse transmission of at most 0.16.
    const C s11 = std::polar(mag(rng), ang(rng)), s12 = std::polar(mag(rng) * 0.2f, ang(rng));
    const C s21 = std::polar(mag(rng) * 3.0f, ang(rng)), s22 = std::polar(mag(rng), ang(rng));
    kit::work(2, {s11, s12, s21, s22});
    linout::polarTwoPort();
    TwoPortFigures fig;
    TwoPortGain(fig);
    // Two dB below the largest stated gain, where the circles have a real extent instead of
    // shrinking to a point.
    const float level = (fig.caseCode == 6 ? fig.mag : fig.msg) - 2.0f;
    for (std::string_view plane : {"in ", "out"}) {
      float m = 0, a = 0, r = 0;
      int32_t none = 0;
      GainCircle(plane, fig.k, fig.d2, fig.c1, fig.c2, level, m, a, r, none);
      // Some random two-ports have no circle at this level. They are skipped here, and the count
      // at the end makes sure that enough were left to test.
      if (none != 0)
        continue;
      ++checked;
      // GainCircle gives its angle in degrees while std::polar takes radians.
      const C centre = std::polar(m, a * common::kRadPerDegSingle);
      for (float t = 0.0f; t < 6.28f; t += 1.1f) {
        const C g = centre + std::polar(r, t);
        // Points at or beyond the unit circle are left out, since the factor 1 - |g|^2 vanishes or
        // turns negative there.
        if (std::abs(g) >= 0.999f)
          continue;
        const double gain =
            plane == "in " ? availableGain(s11, s12, s21, s22, g) : powerGain(s11, s12, s21, s22, g);
        EXPECT_NEAR(gain / std::pow(10.0, level / 10.0), 1.0, 1e-3) << trial << " " << plane;
      }
    }
  }
  // At most 60 circles can be checked, 30 trials in two planes. Without this bound the test would
  // pass even if GainCircle refused them all.
  EXPECT_GT(checked, 20);
}

TEST_F(Circles, GainCircleRefusesAnUnknownPlane) {
  // S21 is 2, so the refusal can't come from missing transmission and has to come from the plane's
  // name.
  kit::work(2, {C(0.2f), C(0.1f), C(2.0f), C(0.2f)});
  linout::polarTwoPort();
  float m = 0, a = 0, r = 0;
  int32_t none = 0;
  GainCircle("mid", 1.5f, 0.1f, C(0.1f), C(0.1f), 3.0f, m, a, r, none);
  EXPECT_EQ(kit::status(), 708);
  EXPECT_EQ(kit::detail(), 1);
}

TEST(NoiseCircle, EveryPointHasItsNoiseFigure) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (int trial = 0; trial < 20; ++trial) {
    const C gopt = std::polar(0.8f * u(rng), 6.28f * u(rng));
    const float fmin = 1.0f + u(rng), rn = 0.1f + u(rng);
    // The level lies 0.5 to 3.5 dB above the minimum and rn is at least 0.1, so a circle must
    // exist in every trial.
    const float nf = 10.0f * std::log10(fmin) + 0.5f + 3.0f * u(rng);
    float m = 0, r = 0;
    int32_t none = 0;
    NoiseCircle(nf, fmin, gopt, rn, std::abs(gopt), m, r, none);
    ASSERT_EQ(none, 0);
    const C centre = std::polar(m, std::arg(gopt));
    for (float t = 0.0f; t < 6.28f; t += 0.9f) {
      const C gs = centre + std::polar(r, t);
      // The noise figure written directly in reflection coefficients, independent of the centre
      // and radius formulas under test.
      const double f =
          fmin + 4.0 * rn * std::norm(gs - gopt) / ((1.0 - std::norm(gs)) * std::norm(C(1) + gopt));
      EXPECT_NEAR(f / std::pow(10.0, nf / 10.0), 1.0, 1e-4) << trial;
    }
  }
  float m = 0, r = 0;
  int32_t none = 0;
  // 2 dB is a ratio of 1.58, above the minimum of 1.2, so the zero resistance is the sole ground
  // for refusal.
  NoiseCircle(2.0f, 1.2f, C(0.3f), 0.0f, 0.3f, m, r, none);
  EXPECT_EQ(none, 1) << "no circle without a positive noise resistance";
  // 0.5 dB is a ratio of 1.12, below 1.2, now with a positive resistance.
  NoiseCircle(0.5f, 1.2f, C(0.3f), 0.3f, 0.3f, m, r, none);
  EXPECT_EQ(none, 1) << "no circle at or below the minimum";
}

class NoiseCircles : public Circles {
protected:
  void noise(float fminDb, float gopt, float bopt, std::vector<std::string> answers) {
    // No S-parameters are given because the noise table doesn't use them. The noise values follow
    // this call because start clears the log that holds them.
    start({}, std::move(answers));
    outReq().code = kOutS6;
    noiseSwitches() = {1, 1};
    doubles::log().fmin = std::pow(10.0f, fminDb / 10.0f);
    doubles::log().rn = 20.0f;
    doubles::log().gopt = gopt;
    doubles::log().bopt = bopt;
  }
  std::vector<std::string> levels() const {
    // Table rows write the level as I2 after 13 blanks, typed ones as F5.2. A digit at index 14
    // followed by a blank therefore picks the table rows; " 2.50" has its point at index 15 and is
    // passed over.
    std::vector<std::string> out;
    for (const auto &l : screen.lines)
      if (l.size() > 15 && l.substr(0, 13) == std::string(13, ' ') &&
          std::isdigit(static_cast<unsigned char>(l[14])) && l[15] == ' ')
        out.push_back(l.substr(13, 2));
    return out;
  }
};

TEST_F(NoiseCircles, LevelsAboveTheMinimum) {
  noise(1.8f, 0.01f, -0.005f, {});
  int32_t flag = 0;
  PrNoiseCir(flag);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(levels(), (std::vector<std::string>{" 2", " 3", " 4", " 5"})) << screen.all();
  // A minimum below 1 dB truncates to 0, so the levels start at 1.
  noise(0.4f, 0.01f, -0.005f, {});
  PrNoiseCir(flag);
  EXPECT_EQ(levels(), (std::vector<std::string>{" 1", " 2", " 3", " 4"})) << screen.all();
}

TEST_F(NoiseCircles, TypedLevelsAndTheirEnd) {
  // 1.0 dB lies below the minimum of 1.8 dB and gives no line, yet it doesn't end the dialogue:
  // 2.5 is still read and drawn.
  noise(1.8f, 0.01f, -0.005f, {"1.0", "2.5", "quit"});
  int32_t flag = 0;
  PrNoiseCir(flag);
  EXPECT_EQ(input->next, 3u);
  EXPECT_EQ(linout::lastAnswer(), linout::Answer::kQuit);
  EXPECT_NE(screen.all().find(" 2.50 "), std::string::npos) << screen.all();
  EXPECT_EQ(screen.all().find(" 1.00 "), std::string::npos) << screen.all();
}

TEST_F(NoiseCircles, NoNoiseDataAndNonPositiveMinimum) {
  noise(1.8f, 0.0f, 0.0f, {});
  int32_t flag = 0;
  PrNoiseCir(flag);
  EXPECT_EQ(flag, 1) << "Yopt = 0";
  noise(1.8f, 0.01f, 0.0f, {});
  noiseSwitches() = {1, 0};
  PrNoiseCir(flag);
  EXPECT_EQ(flag, 1) << "a noise switch off";
  // The zero minimum is set in the double afterwards, since noise can only make positive ratios
  // from dB.
  noise(0.0f, 0.01f, 0.0f, {"3"});
  doubles::log().fmin = 0.0f;
  PrNoiseCir(flag);
  EXPECT_EQ(flag, 0);
  // -760 dB does not fit the optimum row's F5.2 field.
  EXPECT_NE(screen.all().find("   *****    0.333"), std::string::npos) << screen.all();
  // The typed 3 does draw a circle, but in the F5.2 format that levels() passes over. Empty here
  // means that the table itself printed no level.
  EXPECT_TRUE(levels().empty());
  EXPECT_EQ(input->next, 1u) << "the dialogue still runs";
}

TEST_F(NoiseCircles, VanishingOptimumAdmittanceIsOnePlusJZero) {
  // The admittance is tiny but not exactly 0, so the no-data check lets it through. Its reflection
  // rounds to magnitude 1 at angle 0.
  noise(1.8f, 1e-20f, 0.0f, {});
  int32_t flag = 0;
  PrNoiseCir(flag);
  ASSERT_EQ(flag, 0);
  EXPECT_NE(screen.all().find("1.000    0.0"), std::string::npos) << screen.all();
}

} // namespace
} // namespace qjeng
