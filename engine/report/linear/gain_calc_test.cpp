// The conversational gain calculation: the answers' rules and the gains against their relations.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "common/msg/message_capture.h"
#include "common/numeric/constants.h"
#include "engine/core/seams/report.h"
#include "engine/report/linear/lin_common.h"
#include "engine/report/linear/testing/linout_kit.h"
#include "engine/report/linear/testing/seam_doubles.h"

namespace qjeng {
namespace {

using C = std::complex<float>;

class GainCalc : public ::testing::Test {
protected:
  void start(std::vector<C> s, std::vector<std::string> lines) {
    kit::reset();
    doubles::log().clear();
    // Noise is off by default, so each accepted answer gives three gains. A test that wants the
    // noise figure turns the switches on after start.
    noiseSwitches() = {0, 0};
    kit::freqs({1e9f});
    kit::point(1, 1e9f);
    kit::request(kOutG, 2, {{50, 0}, {50, 0}}, 2);
    doubles::log().result = std::move(s);
    input.reset();
    input = std::make_unique<kit::Answers>(std::move(lines));
    screen.lines.clear();
  }
  // The numbers of every line that starts with a blank and holds only numbers.
  std::vector<std::vector<double>> rows() const {
    std::vector<std::vector<double>> out;
    for (const auto &l : screen.lines) {
      std::istringstream in(l);
      // Reading stops at the first word that is no number, and eof is reached only if there was
      // none. Headings and the frequency line drop out, which leaves two rows for each accepted
      // answer: the reflections, then the gains.
      std::vector<double> v;
      double x = 0;
      while (in >> x)
        v.push_back(x);
      if (!v.empty() && in.eof())
        out.push_back(v);
    }
    return out;
  }
  kit::Screen screen;
  common::MessageCapture messages;
  std::unique_ptr<kit::Answers> input;
};

const std::vector<C> kCase6{C(0.3f, 0.1f), C(0.05f), C(2.0f, 1.0f), C(0.2f, -0.3f)};
const std::vector<C> kCase4{std::polar(0.5f, -1.0472f), std::polar(0.1f, 0.5236f), std::polar(4.0f, 1.7453f),
                            std::polar(0.6f, -0.6981f)};

TEST_F(GainCalc, EmptyAnswerShowsTheTwoPortItself) {
  start(kCase6, {"", "c"});
  int32_t flag = 0;
  PrGainCalc(flag);
  EXPECT_EQ(flag, 2);
  const auto r = rows();
  ASSERT_EQ(r.size(), 2u) << screen.all();
  // With both reflections 0, the input shows S11, the output S22, and Gt is |S21|^2. Columns 2 and
  // 4 of the first row are the input and output magnitudes.
  EXPECT_NEAR(r[0][2], std::abs(kCase6[0]), 1e-3);
  EXPECT_NEAR(r[0][4], std::abs(kCase6[3]), 1e-3);
  EXPECT_NEAR(r[1][2], 10.0 * std::log10(std::norm(kCase6[2])), 1e-2);
}

TEST_F(GainCalc, SourceConjugateOnACase6TwoPort) {
  start(kCase6, {"*", "q"});
  int32_t flag = 0;
  PrGainCalc(flag);
  EXPECT_EQ(flag, 1);
  const auto r = rows();
  ASSERT_FALSE(r.empty()) << screen.all();
  // Gamma S = conj(Gamma in) at Gamma L = 0: magnitudes equal, angles opposite.
  EXPECT_NEAR(r[0][0], r[0][2], 1e-3);
  // Each angle is printed to one decimal and may be off by 0.05, so their sum can miss 0 by 0.1.
  EXPECT_NEAR(r[0][1], -r[0][3], 0.11);
  EXPECT_NEAR(r[0][6], 0.0, 1e-6);
}

TEST_F(GainCalc, BothConjugatesNeedAStableTwoPort) {
  start(kCase4, {"* *", "cmd"});
  // A depth other than 0 is needed beforehand, or the later check couldn't show that "cmd" emptied
  // the stack.
  common::commandStack().depth = 2;
  int32_t flag = 0;
  PrGainCalc(flag);
  EXPECT_TRUE(messages.contains("Both conjugate matches")) << messages.texts();
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(common::commandStack().depth, 0);
  EXPECT_EQ(linout::lastAnswer(), linout::Answer::kCmd);
}

TEST_F(GainCalc, ZeroGainShowsNoValue) {
  // Gamma S of magnitude 1: no power is available from the source.
  start(kCase6, {"1 0 0 0", "q"});
  int32_t flag = 0;
  PrGainCalc(flag);
  const auto r = rows();
  ASSERT_EQ(r.size(), 2u) << screen.all();
  // Gav and Gt both carry the factor 1 - |Gamma S|^2, which is 0 here. G in column 1 doesn't
  // depend on the source and is not checked.
  EXPECT_EQ(r[1][0], -760.0);
  EXPECT_EQ(r[1][2], -760.0);
}

TEST_F(GainCalc, AnswersWithoutALine) {
  // "x" is neither number, marker nor command, and five fields are one too many. Both are passed
  // over and the next answer is read.
  start(kCase6, {"x", "1 2 3 4 5", "* 1", "q"});
  int32_t flag = 0;
  PrGainCalc(flag);
  EXPECT_EQ(rows().size(), 2u) << screen.all(); // only "* 1" (conjugate source, |Gamma L| 1) gives rows
  EXPECT_EQ(input->next, 4u);
}

TEST_F(GainCalc, GainsFollowTheirRelations) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  int32_t checked = 0;
  for (int trial = 0; trial < 20; ++trial) {
    const std::vector<C> s{
        std::polar(0.6f * u(rng), 6.28f * u(rng)), std::polar(0.1f * u(rng), 6.28f * u(rng)),
        std::polar(0.5f + 2.0f * u(rng), 6.28f * u(rng)), std::polar(0.6f * u(rng), 6.28f * u(rng))};
    char answer[64];
    // The program sees these rounded figures, not the random values. Magnitudes stay below 0.8, so
    // both terminations are passive.
    std::snprintf(answer, sizeof answer, "%.3f %.1f %.3f %.1f", 0.8 * u(rng), 360.0 * u(rng), 0.8 * u(rng),
                  360.0 * u(rng));
    start(s, {answer, "* *", "q"});
    int32_t flag = 0;
    PrGainCalc(flag);
    const auto r = rows();
    ASSERT_GE(r.size(), 2u);
    // Both gains are printed to 0.01 dB, so rounding alone can turn equal values into a difference
    // of 0.01.
    EXPECT_LE(r[1][2], r[1][0] + 0.011) << trial; // GT <= GA
    EXPECT_LE(r[1][2], r[1][1] + 0.011) << trial; // GT <= G
    kit::work(2, {s[0], s[1], s[2], s[3]});
    linout::polarTwoPort();
    TwoPortFigures fig;
    TwoPortGain(fig);
    // Here "* *" is accepted and adds two rows. With both sides matched, Gt has to reach the
    // maximum available gain.
    if (fig.caseCode == 6) {
      ASSERT_EQ(r.size(), 4u) << screen.all();
      EXPECT_NEAR(r[3][2], fig.mag, 0.011) << trial;
      ++checked;
    }
  }
  // Guards against a run in which hardly any random two-port was of case 6 and the check above was
  // seldom made.
  EXPECT_GT(checked, 3);
}

TEST_F(GainCalc, NoiseFigureOfTheSourceReflection) {
  start(kCase6, {"0.5 30 0 0", "q"});
  // This has to follow start, which turns both switches off.
  noiseSwitches() = {1, 1};
  doubles::log().fmin = 1.5f;
  doubles::log().rn = 20.0f;
  doubles::log().gopt = 0.01f;
  doubles::log().bopt = -0.005f;
  int32_t flag = 0;
  PrGainCalc(flag);
  const auto r = rows();
  ASSERT_EQ(r.size(), 2u) << screen.all();
  const std::complex<double> zopt = 1.0 / std::complex<double>(0.01, -0.005);
  const std::complex<double> gopt = (zopt - 50.0) / (zopt + 50.0);
  const std::complex<double> gs = std::polar(0.5, 30.0 * common::kPi / 180.0);
  // 0.4 is the noise resistance of 20 ohms over the 50 ohm reference. The formula works in
  // reflection coefficients, a different route from the admittances PrGainCalc uses.
  const double f = 1.5 + 4.0 * 0.4 * std::norm(gs - gopt) / ((1.0 - std::norm(gs)) * std::norm(1.0 + gopt));
  EXPECT_NEAR(r[1][3], 10.0 * std::log10(f), 0.011);
}

} // namespace
} // namespace qjeng
