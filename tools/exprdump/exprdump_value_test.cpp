// exprdump --value from outside: polar literals at multiples of 90 degrees are the exact points on
// the axes, and functions of them take the principal values of those exact numbers; the rounding
// functions round as the expression page says.
#include <sys/wait.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/numeric/constants.h"
#include "common/testing/run_command.h"

namespace {

struct Value {
  int exit = -1;
  bool read = false;
  double re = 0.0, im = 0.0;
  std::string out;
};

// The value exprdump prints for the text: "value RE [IM]".
Value Evaluate(const std::string &text) {
  Value v;
  int status = 0;
  v.out = common::reftest::RunCommand(std::string(EXPRDUMP_BIN) + " --value '" + text + "' 2>&1", status);
  v.exit = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream in(v.out.substr(std::min(v.out.find("value "), v.out.size())));
  std::string word;
  v.read = static_cast<bool>(in >> word >> v.re);
  if (!(in >> v.im))
    v.im = 0.0;
  return v;
}

// A polar literal of magnitude m at k quarter turns is the exact number |m| e^(j theta) with theta
// in (-180, 180] degrees; SQRT, LOG and ANG of it are sqrt|m| e^(j theta/2), ln|m| + j theta and
// theta. The draws include -180, 180 and 540, where the number lies on the negative real axis and
// the principal values take theta = +180.
TEST(ExprdumpValue, PolarLiteralsAtQuarterTurnsGiveThePrincipalValuesOfTheExactNumber) {
  std::mt19937 draw(90180);
  std::uniform_int_distribution<int> turns(-8, 8);
  std::uniform_real_distribution<double> size(0.1, 100.0);
  const double kQuadrantDegrees[4] = {0.0, 90.0, 180.0, -90.0};
  for (int n = 0; n < 24; ++n) {
    const int k = turns(draw);
    char written[64];
    std::snprintf(written, sizeof written, "%.6g", n % 5 == 4 ? -size(draw) : size(draw));
    const double m = std::stod(written);
    const double r = std::abs(m);
    const double theta = kQuadrantDegrees[(((k + (m < 0 ? 2 : 0)) % 4) + 4) % 4];
    const double rad = theta * common::kRadPerDeg;
    const std::string literal = "(" + std::string(written) + " < " + std::to_string(90 * k) + ")";
    SCOPED_TRACE(literal);

    struct Case {
      std::string text;
      double re, im;
    };
    const Case cases[] = {
        {literal, r * std::cos(rad), r * std::sin(rad)},
        {"SQRT(" + literal + ")", std::sqrt(r) * std::cos(rad / 2), std::sqrt(r) * std::sin(rad / 2)},
        {"LOG(" + literal + ")", std::log(r), rad},
        {"ANG(" + literal + ")", theta, 0.0},
    };
    for (const Case &c : cases) {
      const Value v = Evaluate(c.text);
      ASSERT_EQ(v.exit, 0) << c.text << "\n" << v.out;
      ASSERT_TRUE(v.read) << c.text << "\n" << v.out;
      const double scale = std::max({1.0, std::abs(c.re), std::abs(c.im)});
      EXPECT_NEAR(v.re, c.re, 1e-8 * scale) << c.text << "\n" << v.out;
      EXPECT_NEAR(v.im, c.im, 1e-8 * scale) << c.text << "\n" << v.out;
      EXPECT_FALSE(v.out.find(" -0 ") != std::string::npos || v.out.find(" -0\n") != std::string::npos)
          << c.text << ": a zero printed with a sign\n"
          << v.out;
    }
  }
}

// Halves round toward zero; the sign of 0 is 1.
TEST(ExprdumpValue, RoundingFunctions) {
  const std::pair<const char *, double> cases[] = {
      {"NINT(2.5)", 2},  {"NINT(-2.5)", -2}, {"NINT(3.5)", 3}, {"NINT(2.51)", 3},   {"NINT(-0.5)", 0},
      {"INT(-2.7)", -2}, {"SGN(0)", 1},      {"SGN(-0)", 1},   {"SGN(-1e-300)", -1}};
  for (const auto &[text, want] : cases) {
    const Value v = Evaluate(text);
    EXPECT_EQ(v.exit, 0) << text;
    EXPECT_EQ(v.out, "value " + std::to_string(static_cast<int>(want)) + "\n") << text;
  }
}

} // namespace
