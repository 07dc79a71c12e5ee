// The linear examples end to end: qjeng ends each with result 10, and every value lindump prints
// equals the closed form of the network (resistive pad, RC low-pass, quarter-wave line).
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using C = std::complex<double>;
constexpr double kZ0 = 50.0;
constexpr double kPi = 3.14159265358979323846;

std::string RunCommand(const std::string &command, int &status) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (p == nullptr) {
    status = -1;
    return out;
  }
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p) != nullptr)
    out += buf;
  status = pclose(p);
  return out;
}

// The run writes its audit file beside the circuit file, so each example runs from a copy in the
// test's scratch folder and the source tree stays clean.
std::string Example(const char *name) {
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "linear_examples";
  std::filesystem::create_directories(dir);
  const std::filesystem::path copy = dir / name;
  std::filesystem::copy_file(std::filesystem::path(ORV_EXAMPLES) / name, copy,
                             std::filesystem::copy_options::overwrite_existing);
  return copy.string();
}

// S of a two-port from its chain matrix, at kZ0.
std::array<C, 4> SOfAbcd(C a, C b, C c, C d) {
  const C den = a + b / kZ0 + c * kZ0 + d;
  return {(a + b / kZ0 - c * kZ0 - d) / den, 2.0 * (a * d - b * c) / den, 2.0 / den,
          (-a + b / kZ0 - c * kZ0 + d) / den};
}

struct Expect {
  const char *file;
  const char *head;
  std::function<std::array<C, 4>(double)> truth;
};

TEST(LinearExamples, QjengEndsWithResultTen) {
  for (const char *f : {"tpad.ckt", "rc_lowpass.ckt", "quarter_wave.ckt"}) {
    int status = 0;
    const std::string out =
        RunCommand(std::string(QJENG_BIN) + " linear " + Example(f) + " </dev/null 2>&1", status);
    EXPECT_NE(out.find("result: 10"), std::string::npos) << f << "\n" << out;
  }
}

TEST(LinearExamples, LindumpPrintsTheClosedForms) {
  const std::vector<Expect> cases = {
      {"tpad.ckt", "sparams TPAD 2",
       [](double) {
         // Tee of 10, 120, 10 ohms: matched at 50 ohms, S21 = 2/3.
         return SOfAbcd(1.0 + 10.0 / 120.0, 10.0 + 10.0 + 100.0 / 120.0, 1.0 / 120.0, 1.0 + 10.0 / 120.0);
       }},
      {"rc_lowpass.ckt", "sparams FILT 2",
       [](double f) {
         const C y(0.0, 2.0 * kPi * f * 1.5e-12);
         return SOfAbcd(1.0 + 50.0 * y, 50.0, y, 1.0);
       }},
      {"quarter_wave.ckt", "sparams QW 2",
       [](double f) {
         const double t = kPi / 2.0 * f / 1e9;
         return SOfAbcd(std::cos(t), C(0.0, 100.0 * std::sin(t)), C(0.0, std::sin(t) / 100.0), std::cos(t));
       }},
  };
  for (const Expect &e : cases) {
    int status = 0;
    const std::string out = RunCommand(std::string(LINDUMP_BIN) + " " + Example(e.file) + " 2>&1", status);
    ASSERT_EQ(status, 0) << e.file << "\n" << out;
    std::istringstream in(out);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, e.head);
    int rows = 0;
    while (std::getline(in, line)) {
      std::istringstream row(line);
      double f = 0.0;
      row >> f;
      const auto s = e.truth(f);
      for (int k = 0; k < 4; ++k) {
        double mag = 0.0, ang = 0.0;
        ASSERT_TRUE(row >> mag >> ang) << line;
        EXPECT_NEAR(mag, std::abs(s[static_cast<size_t>(k)]), 1e-5) << e.file << " " << line;
        if (std::abs(s[static_cast<size_t>(k)]) > 1e-6) {
          double d = ang - std::arg(s[static_cast<size_t>(k)]) * 180.0 / kPi;
          d = std::remainder(d, 360.0);
          EXPECT_NEAR(d, 0.0, 0.01) << e.file << " " << line;
        }
      }
      ++rows;
    }
    EXPECT_EQ(rows, 3) << e.file;
  }
}

TEST(LinearExamples, GoalSweepOfThePadGivesItsClosedForms) {
  int status = 0;
  const std::string out =
      RunCommand(std::string(LINDUMP_BIN) + " --goals " + Example("tpad_goals.ckt") + " 2>&1", status);
  ASSERT_EQ(status, 0) << out;
  std::istringstream in(out);
  std::string head;
  ASSERT_TRUE(std::getline(in, head));
  EXPECT_EQ(head, "goals 9");
  // Per frequency |S21|, its angle and |S21| in dB of the matched pad (S21 = 2/3).
  const std::array<double, 3> truth = {2.0 / 3.0, 0.0, 20.0 * std::log10(2.0 / 3.0)};
  for (size_t k = 0; k < 9; ++k) {
    double v = 0.0;
    ASSERT_TRUE(in >> v) << out;
    EXPECT_NEAR(v, truth[k % 3], 1e-5) << k;
  }
}

} // namespace
