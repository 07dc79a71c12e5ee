// The linear examples end to end: qjeng ends each with result 10, and every value lindump prints
// equals the closed form of the network (resistive pad, RC low-pass, quarter-wave line, line
// sections in blocks used before their definition).
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/numeric/constants.h"
#include "common/testing/run_command.h"

namespace {

using C = std::complex<double>;
constexpr double kZ0 = 50.0;
using common::kPi;

using common::reftest::RunCommand;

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

// Nothing switches probes on: after a linear run the host sees none, and no probe file appears
// beside the circuit.
TEST(LinearExamples, LinearRunLeavesNoProbeData) {
  int status = 0;
  const std::string ckt = Example("tpad.ckt");
  const std::filesystem::path vp = std::filesystem::path(ckt).replace_extension(".vp");
  const std::string out = RunCommand(std::string(QJENG_BIN) + " probes " + ckt + " </dev/null 2>&1", status);
  EXPECT_NE(out.find("probes on: 0\nprobe circuits: 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("result: 10"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(vp)));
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

using Rows = std::map<std::string, std::vector<std::string>>;

// The rows lindump prints for each circuit, by the circuit's name; warnings are passed over.
Rows LindumpRows(const std::string &file) {
  int status = 0;
  const std::string out = RunCommand(std::string(LINDUMP_BIN) + " " + file + " 2>&1", status);
  EXPECT_EQ(status, 0) << file << "\n" << out;
  Rows rows;
  std::istringstream in(out);
  std::string line, name;
  while (std::getline(in, line)) {
    if (line.rfind("sparams ", 0) == 0)
      name = line.substr(8, line.find(' ', 8) - 8);
    else if (!name.empty() && line.rfind("Warning", 0) != 0)
      rows[name].push_back(line);
  }
  return rows;
}

// Each row of a circuit against the closed form of its network at the row's frequency.
void ExpectClosedForm(const std::vector<std::string> &rows,
                      const std::function<std::array<C, 4>(double)> &truth, const std::string &what) {
  EXPECT_EQ(rows.size(), 3u) << what;
  for (const std::string &line : rows) {
    std::istringstream row(line);
    double f = 0.0;
    row >> f;
    const auto s = truth(f);
    for (size_t k = 0; k < 4; ++k) {
      double mag = 0.0, ang = 0.0;
      ASSERT_TRUE(row >> mag >> ang) << line;
      EXPECT_NEAR(mag, std::abs(s[k]), 1e-5) << what << " " << line;
      EXPECT_NEAR(std::remainder(ang - std::arg(s[k]) * 180.0 / kPi, 360.0), 0.0, 0.01)
          << what << " " << line;
    }
  }
}

// Chain matrices of a cascade: a series inductance, then shunt admittances.
struct Abcd {
  C a = 1.0, b = 0.0, c = 0.0, d = 1.0;
  Abcd Then(const Abcd &n) const {
    return {a * n.a + b * n.c, a * n.b + b * n.d, c * n.a + d * n.c, c * n.b + d * n.d};
  }
  std::array<C, 4> S() const { return SOfAbcd(a, b, c, d); }
};
Abcd Series(C z) { return {1.0, z, 0.0, 1.0}; }
Abcd Shunt(C y) { return {1.0, 0.0, y, 1.0}; }
C Jw(double f) { return C(0.0, 2.0 * kPi * f); }
// The section of the example: 2 nH in series, 1 pF to ground.
Abcd Section(double f) { return Series(Jw(f) * 2e-9).Then(Shunt(Jw(f) * 1e-12)); }

std::string WriteScratch(const std::string &name, const std::string &text) {
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "linear_examples";
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / name;
  std::ofstream(file) << text;
  return file.string();
}

TEST(LinearExamples, BlocksUsedBeforeTheirDefinitionGiveTheClosedForms) {
  // The example's top circuit uses SEC before the block that defines SEC.
  const Rows forward = LindumpRows(Example("sections.ckt"));
  ExpectClosedForm(
      forward.at("SEC"), [](double f) { return Section(f).S(); }, "SEC");
  ExpectClosedForm(
      forward.at("TOP"), [](double f) { return Section(f).Then(Shunt(1.0 / 50.0)).S(); }, "TOP");

  // The same file with the two blocks exchanged prints the same rows.
  std::ifstream in(std::filesystem::path(ORV_EXAMPLES) / "sections.ckt");
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  const auto first = std::find(lines.begin(), lines.end(), "blk");
  const auto end1 = std::find(first, lines.end(), "end") + 1;
  const auto end2 = std::find(std::find(end1, lines.end(), "blk"), lines.end(), "end") + 1;
  ASSERT_NE(end2, lines.end() + 1);
  std::rotate(first, end1, end2);
  std::string text;
  for (const std::string &l : lines)
    text += l + "\n";
  EXPECT_EQ(LindumpRows(WriteScratch("sections_defined_first.ckt", text)), forward);

  // Three levels, each block using the one after it.
  const Rows chain = LindumpRows(WriteScratch("sections_chain.ckt", "blk\n  mid 1 2\n  res 2 0 r=50\n"
                                                                    "  top: 2por 1 2\nend\nblk\n  sec 1 2\n"
                                                                    "  cap 2 0 c=2pf\n  mid: 2por 1 2\nend\n"
                                                                    "blk\n  ind 1 2 l=2nh\n  cap 2 0 c=1pf\n"
                                                                    "  sec: 2por 1 2\nend\nfreq\n  step 1ghz "
                                                                    "3ghz 1ghz\nend\n"));
  const auto mid = [](double f) { return Section(f).Then(Shunt(Jw(f) * 2e-12)); };
  ExpectClosedForm(
      chain.at("MID"), [&](double f) { return mid(f).S(); }, "MID");
  ExpectClosedForm(
      chain.at("TOP"), [&](double f) { return mid(f).Then(Shunt(1.0 / 50.0)).S(); }, "TOP");
}

} // namespace
