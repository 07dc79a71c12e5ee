// Harmonic-balance runs whole, as a user runs them, seen through qjeng and the results-file readers
// (outdump, resdump, qjeng trace --results) only: every sweep point is stored with its own swept
// value and solution, equal to hbdump's and to single-point runs at that value; the step reports
// name each point once with its value; the report prints the path tables with one row per point;
// the device quantities and the power tables meet hand computation from the file's solution; a
// sweep whose points converge alone loses none; and the oscillator and print-level runs say what
// they did.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include "common/numeric/constants.h"
#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"
#include "tools/outdump/testing/outdump_records.h"

namespace {

namespace fs = std::filesystem;
using C = std::complex<double>;
using common::reftest::RunCommand;

// Every run converges far below the default tolerance, so that two solutions of one point agree
// to the last digits the comparisons look at.
const std::string kTight = "--opt hbtol=1e-12 ";
constexpr double kSame = 1e-9;    // relative agreement of one point's solutions
constexpr double kPrinted = 1e-6; // watts: the report's power columns print milliwatts to 3 decimals

fs::path Scratch() {
  const fs::path dir = common::reftest::TestScratchDir("hb_run_whole");
  fs::create_directories(dir);
  return dir;
}

std::string Read(const fs::path &file) {
  std::ifstream in(file);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// examples/hb/NAME copied into the scratch folder as COPY, each (from, to) replaced once.
fs::path Circuit(const std::string &name, const std::string &copy,
                 const std::vector<std::pair<std::string, std::string>> &edits = {}) {
  std::string text = Read(fs::path(ORV_EXAMPLES) / "hb" / name);
  for (const auto &[from, to] : edits) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
      text.replace(at, from.size(), to);
  }
  const fs::path file = Scratch() / copy;
  std::ofstream(file) << text;
  return file;
}

std::string Tool(const char *bin, const std::string &args, int &status) {
  return RunCommand(std::string(bin) + " " + args + " </dev/null 2>&1", status);
}

// A run of qjeng; the result line must say 10.
std::string Qjeng(const std::string &args) {
  int status = 0;
  const std::string out = Tool(QJENG_BIN, args, status);
  EXPECT_NE(out.find("result: 10"), std::string::npos) << args << "\n" << out;
  return out;
}

// One per-point block of the results file as outdump shows it: the swept values of P1' and the
// value groups of the records (dc, then lines 1..H).
struct Block {
  int iterations = 0;
  std::vector<double> swept;
  std::map<std::string, std::vector<std::vector<C>>> groups;
};
struct ResultsFile {
  std::vector<int> kinds; // per sweep entry: 1 a tone, 2 a source
  std::vector<Block> blocks;
};

ResultsFile Outdump(const fs::path &out) {
  int status = 0;
  const std::string text = Tool(OUTDUMP_BIN, out.string(), status);
  EXPECT_EQ(status, 0) << text;
  ResultsFile f;
  std::istringstream in(text);
  std::string line;
  bool firstS16 = true;
  while (std::getline(in, line)) {
    const auto [id, items] = outdump_test::RecordOfLine(line);
    if (id == "S16" && firstS16) {
      firstS16 = false;
      for (const C &k : items)
        f.kinds.push_back(static_cast<int>(k.real()));
    } else if (id == "P1" || id == "P1'") {
      f.blocks.emplace_back();
      f.blocks.back().iterations = items.empty() ? -1 : static_cast<int>(items[0].real());
      for (size_t i = 2; i < items.size(); ++i) // the iteration count and the error come first
        f.blocks.back().swept.push_back(items[i].real());
    } else if (!f.blocks.empty() && id.size() > 1 && id[0] == 'P') {
      f.blocks.back().groups[id].push_back(items);
    }
  }
  return f;
}

// |a - b| within kSame of the largest magnitude of a.
void ExpectSameSpectrum(const std::vector<C> &a, const std::vector<C> &b, const std::string &what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  double scale = 0.0;
  for (const C &x : a)
    scale = std::max(scale, std::abs(x));
  for (size_t h = 0; h < a.size(); ++h)
    EXPECT_LE(std::abs(a[h] - b[h]), kSame * scale) << what << " line " << h;
}

// What hbdump prints of its run: the path rows' values and the state's magnitudes at each line.
struct Dump {
  std::vector<std::vector<double>> path;
  std::vector<double> state; // state 1, lines 0..H (the DC value signed)
  std::vector<C> current;    // the current into device port 1, lines 0..H
};

Dump Hbdump(const fs::path &ckt, int kind, const std::string &opts = kTight) {
  int status = 0;
  const std::string out = Tool(HBDUMP_BIN, opts + ckt.string() + " " + std::to_string(kind), status);
  Dump d;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    std::string word;
    w >> word;
    int a = 0, h = 0;
    double m = 0.0, p = 0.0;
    if (word == "path") {
      w >> a;
      std::vector<double> row;
      while (w >> m)
        row.push_back(m);
      row.pop_back(); // the state norm
      d.path.push_back(row);
    } else if (word == "state" && (w >> a >> h >> m) && a == 1) {
      d.state.push_back(m);
    } else if (word == "current" && (w >> a >> h >> m >> p) && a == 1) {
      d.current.push_back(std::polar(m, p * std::acos(-1.0) / 180.0));
    }
  }
  return d;
}

// The circuit with every sweep entry fixed at the point's values: a tone in GHz, a source level.
struct SweepCase {
  const char *example;
  size_t points;
  std::string toneStep, sourceStep; // the STEP texts the single-point copies replace
};
fs::path SinglePoint(const SweepCase &c, const std::vector<int> &kinds, const Block &b, size_t p) {
  std::vector<std::pair<std::string, std::string>> edits;
  for (size_t j = 0; j < kinds.size() && j < b.swept.size(); ++j) {
    char value[64];
    if (kinds[j] == 1)
      std::snprintf(value, sizeof value, "%.9gGHZ", b.swept[j] / 1e9);
    else
      std::snprintf(value, sizeof value, "%.9g", b.swept[j]);
    edits.emplace_back(kinds[j] == 1 ? c.toneStep : c.sourceStep, value);
  }
  return Circuit(c.example, "point" + std::to_string(p) + ".ckt", edits);
}

void PrintTo(const SweepCase &c, std::ostream *os) { *os << c.example; }

const std::vector<SweepCase> kSweeps = {
    {"diode_sweep.ckt", 5, "", "STEP 0.2 1.0 0.2"},
    {"diode_sweep2d.ckt", 9, "STEP 1GHZ 2GHZ 0.5GHZ", "STEP 0.2 0.6 0.2"},
};

// Every point of the one-tone drive sweep and of the drive-by-frequency sweep is in the results file
// with its own swept values and solution: the values are hbdump's path rows, the reader counts
// every point with them, and each point's solution (the device terminal spectrum) is the one a
// single-point run at those values finds.
class HbRunSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(HbRunSweep, EveryPointIsStoredWithItsValueAndSolution) {
  const SweepCase &c = GetParam();
  const fs::path ckt = Circuit(c.example, c.example);
  Qjeng(kTight + "nonlinear " + ckt.string() + " 1");
  const fs::path out = fs::path(ckt).replace_extension("out");
  const ResultsFile file = Outdump(out);
  ASSERT_EQ(file.blocks.size(), c.points);
  const Dump dump = Hbdump(ckt, 1);
  ASSERT_EQ(dump.path.size(), c.points);
  std::set<std::vector<double>> distinct;
  for (size_t p = 0; p < c.points; ++p) {
    const Block &b = file.blocks[p];
    ASSERT_EQ(b.swept.size(), file.kinds.size()) << p;
    ASSERT_EQ(dump.path[p].size(), b.swept.size()) << p;
    for (size_t j = 0; j < b.swept.size(); ++j)
      EXPECT_NEAR(b.swept[j], dump.path[p][j], kSame * std::abs(b.swept[j])) << p << " " << j;
    distinct.insert(b.swept);
    const fs::path single = SinglePoint(c, file.kinds, b, p + 1);
    Qjeng(kTight + "nonlinear " + single.string() + " 1");
    const ResultsFile alone = Outdump(fs::path(single).replace_extension("out"));
    // Without a sweep the file's first block holds the start values (no iteration), the second
    // the solution.
    ASSERT_EQ(alone.blocks.size(), 2u);
    EXPECT_EQ(alone.blocks.front().iterations, 0);
    EXPECT_GT(alone.blocks.back().iterations, 0);
    ExpectSameSpectrum(b.groups.at("P5").at(0), alone.blocks.back().groups.at("P5").at(0),
                       "point " + std::to_string(p + 1));
  }
  EXPECT_EQ(distinct.size(), c.points) << "each point its own values";
  // hbdump's state is the last point's.
  const std::vector<C> &last = file.blocks.back().groups.at("P5").at(0);
  ASSERT_EQ(dump.state.size(), last.size());
  for (size_t h = 0; h < last.size(); ++h)
    EXPECT_NEAR(std::abs(dump.state[h]), std::abs(last[h]), kSame * std::abs(last[1])) << h;
  // The reader's points: one per block, with the block's values.
  int status = 0;
  const std::string res = Tool(RESDUMP_BIN, out.string(), status);
  EXPECT_EQ(status, 0) << res;
  EXPECT_NE(res.find("points " + std::to_string(c.points) + "\n"), std::string::npos) << res;
  std::istringstream in(res);
  std::string line;
  size_t p = 0;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    std::string word;
    int number = 0;
    double error = 0.0, v = 0.0;
    if (!(w >> word >> number >> word >> error) || word != "value")
      continue;
    ASSERT_LT(p, c.points);
    for (size_t j = 0; j < file.kinds.size() && (w >> v); ++j)
      EXPECT_NEAR(v, file.blocks[p].swept[j], 1e-6 * std::abs(v)) << p; // the reader keeps floats
    ++p;
  }
  EXPECT_EQ(p, c.points);
}

// The step reports of a run name each point once, with its own swept values, in order.
TEST_P(HbRunSweep, StepReportsNameEachPointOnceWithItsValues) {
  const SweepCase &c = GetParam();
  const fs::path ckt = Circuit(c.example, c.example);
  const std::string steps = Qjeng(kTight + "--steps nonlinear " + ckt.string() + " 1");
  const ResultsFile file = Outdump(fs::path(ckt).replace_extension("out"));
  ASSERT_EQ(file.blocks.size(), c.points);
  // Per point the values its reports carried: the tone and the source of every report block.
  std::map<int, std::set<std::vector<double>>> seen;
  std::vector<int> order;
  std::istringstream in(steps);
  std::string line;
  int point = 0;
  std::vector<double> values;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    std::string step, what, label;
    w >> step >> what;
    int count = 0;
    double v = 0.0;
    if (what == "point" && (w >> point >> count)) {
      EXPECT_EQ(count, static_cast<int>(c.points)) << line;
      values.clear();
    } else if (what == "tone" && (w >> count >> v) && count == 1) {
      values.push_back(v);
    } else if (what == "source" && (w >> label >> v)) {
      values.push_back(v);
    } else if (what == "phase" && point > 0) {
      EXPECT_EQ(values.size(), 2u) << "the tone and the source come before the phase: " << line;
    } else if (what == "error" && point > 0) {
      w >> v >> count;
      EXPECT_EQ(count, 4) << "an error in amperes: " << line;
    } else if (what == "end" && point > 0) {
      seen[point].insert(values);
      if (order.empty() || order.back() != point)
        order.push_back(point);
      point = 0;
    }
  }
  ASSERT_EQ(seen.size(), c.points) << steps;
  for (size_t p = 1; p <= c.points; ++p) {
    ASSERT_EQ(seen[static_cast<int>(p)].size(), 1u) << "point " << p << " with more than one value";
    const std::vector<double> &v = *seen[static_cast<int>(p)].begin();
    // The tone report comes first; a one-dimensional sweep reports the tone it does not sweep.
    const std::vector<double> &swept = file.blocks[p - 1].swept;
    ASSERT_GE(v.size(), 2u);
    EXPECT_NEAR(v.back(), swept.back(), 1e-6 * std::abs(swept.back())) << p;
    if (swept.size() == 2) {
      EXPECT_NEAR(v.front(), swept.front(), 1e-6 * swept.front()) << p;
    }
  }
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  EXPECT_EQ(order.size(), c.points);
}

INSTANTIATE_TEST_SUITE_P(Examples, HbRunSweep, ::testing::ValuesIn(kSweeps),
                         [](const ::testing::TestParamInfo<SweepCase> &info) {
                           return info.param.points == 5 ? std::string("DriveSweep")
                                                         : std::string("TwoDimensions");
                         });

size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

// The numbers of a report line, from the first that reads as one.
std::vector<double> Numbers(const std::string &line) {
  std::vector<double> v;
  std::istringstream in(line);
  std::string word;
  while (in >> word) {
    char *end = nullptr;
    const double x = std::strtod(word.c_str(), &end);
    if (end != word.c_str() && *end == '\0')
      v.push_back(x);
  }
  return v;
}

// The rows of a report table: a row starts on a line whose first word is the step number (within
// columns 3 to 6; a "1" in column 1 starts a page) and goes on over the lines below it up to an empty one;
// its cells follow the step number.
std::vector<std::vector<double>> TableRows(const std::string &table) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(table);
  std::string line;
  bool open = false;
  while (std::getline(in, line)) {
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos || first == 0) {
      open = false;
      continue;
    }
    const size_t end = line.find(' ', first);
    const std::string word = line.substr(first, end - first);
    if (first >= 2 && first < 6 && end != std::string::npos && end <= 6 &&
        word.find_first_not_of("0123456789") == std::string::npos) {
      rows.push_back(Numbers(line.substr(end)));
      open = true;
    } else if (open) {
      for (double x : Numbers(line))
        rows.back().push_back(x);
    }
  }
  return rows;
}

// |a - b| within the six significant digits of the G13.6 cells.
void ExpectPrinted(double printed, double value, const std::string &what) {
  EXPECT_NEAR(printed, value, 6e-6 * std::abs(value) + 1e-12) << what;
}

// A sweep reported at the full level. Its outputs: the power leaving port 1 at line 1, the return
// loss there and, for the biased diode, the gain to port 2 and port 2's DC power. The hand
// computation from each point's port voltages and currents in the results file: the power is the
// available |E|^2 / 8R less 1/2 Re(V I*) entering, the reflection coefficient (Z - R) / (Z + R)
// with Z = V / I, the transmission 2 V2 / E, port 2's DC power -V I.
struct ReportCase {
  const char *example;
  size_t points;
  std::string nexc; // the NEXC text the NOUT block goes after ("" when the example has one)
  bool twoPorts;
  const char *name;
};
void PrintTo(const ReportCase &c, std::ostream *os) { *os << c.example; }
const std::string kOnePortOutputs = "NOUT\n  R1 50\n  PO1<H1> RL1<H1>\nEND\n";

class HbRunReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(HbRunReport, EveryPointIsReportedAndTabulatedOnce) {
  const ReportCase &c = GetParam();
  std::vector<std::pair<std::string, std::string>> edits;
  if (!c.nexc.empty())
    edits.emplace_back(c.nexc, c.nexc + kOnePortOutputs);
  const fs::path ckt = Circuit(c.example, std::string("report_") + c.name + ".ckt", edits);
  Qjeng(kTight + "--opt verbose=4 nonlinear " + ckt.string() + " 1");
  const std::string audit = Read(fs::path(ckt).replace_extension("aud"));
  const ResultsFile file = Outdump(fs::path(ckt).replace_extension("out"));
  ASSERT_EQ(file.blocks.size(), c.points);
  const size_t nsw = file.kinds.size();
  const auto scaled = [&](const Block &b, size_t j) {
    return b.swept[j] * (file.kinds[j] == 1 ? 1e-9 : 1.0);
  };

  // Each calculation's start: the points stored before it, then the swept values it is about to
  // use. A calculation that fails is followed by another with the same count; the last one with
  // each count is the stored point's.
  std::vector<std::vector<double>> started(c.points);
  const std::string kStored = " POINT(S) PREVIOUSLY OBTAINED)";
  int last = -1;
  size_t at = 0;
  for (at = audit.find(kStored); at != std::string::npos; at = audit.find(kStored, at + 1)) {
    const int count = std::stoi(audit.substr(at - 3, 3));
    EXPECT_TRUE(count == last || count == last + 1) << count << " after " << last;
    last = count;
    ASSERT_LT(static_cast<size_t>(count), c.points);
    std::vector<double> &values = started[static_cast<size_t>(count)];
    values.clear();
    size_t line = at;
    for (size_t j = 0; j < nsw; ++j) {
      line = audit.find("     SWEEP PARAMETER #", line + 1);
      ASSERT_NE(line, std::string::npos);
      const std::vector<double> v = Numbers(audit.substr(line, audit.find('\n', line) - line));
      ASSERT_FALSE(v.empty());
      values.push_back(v.back());
    }
  }
  EXPECT_EQ(last + 1, static_cast<int>(c.points));
  for (size_t p = 0; p < c.points; ++p) {
    ASSERT_EQ(started[p].size(), nsw) << "point " << p + 1;
    for (size_t j = 0; j < nsw; ++j)
      ExpectPrinted(started[p][j], scaled(file.blocks[p], j), "start of point " + std::to_string(p + 1));
  }
  at = audit.rfind(kStored);

  // Per point the hand-computed outputs and coefficients.
  const double R = 50.0;
  std::vector<std::vector<double>> outputs(c.points); // F 2 .. F n as the table prints them
  std::vector<std::vector<std::complex<double>>> coefficients(c.points);
  for (size_t p = 0; p < c.points; ++p) {
    const Block &b = file.blocks[p];
    const double E = b.swept.back();
    const C V1 = b.groups.at("P6").at(0).at(1), I1 = b.groups.at("P8").at(0).at(1);
    const C gamma = (V1 / I1 - R) / (V1 / I1 + R);
    const double po1 = E * E / (8.0 * R) - 0.5 * std::real(V1 * std::conj(I1));
    outputs[p] = {1000.0 * po1, std::norm(gamma)};
    coefficients[p] = {gamma};
    if (c.twoPorts) {
      const C T = 2.0 * b.groups.at("P6").at(1).at(1) / E;
      const double dc = -b.groups.at("P6").at(1).at(0).real() * b.groups.at("P8").at(1).at(0).real();
      outputs[p].push_back(100.0 * std::norm(T));
      outputs[p].push_back(1000.0 * dc);
      coefficients[p].push_back(T);
    }
  }

  // The path table: per point the swept values, the error (mA) and the outputs.
  const size_t path = audit.find("* S O L U T I O N   P A T H *", at);
  ASSERT_NE(path, std::string::npos);
  const size_t lss = audit.find("* LARGE SIGNAL S-PARAMETERS *", path);
  ASSERT_NE(lss, std::string::npos);
  const std::vector<std::vector<double>> rows = TableRows(audit.substr(path, lss - path));
  ASSERT_EQ(rows.size(), c.points) << "one row per point";
  for (size_t p = 0; p < c.points; ++p) {
    const std::string what = "path row " + std::to_string(p + 1);
    ASSERT_EQ(rows[p].size(), nsw + 1 + outputs[p].size()) << what;
    for (size_t j = 0; j < nsw; ++j)
      ExpectPrinted(rows[p][j], scaled(file.blocks[p], j), what);
    ExpectPrinted(rows[p][nsw], 1000.0 * file.blocks[p].groups.at("P3").at(0).at(0).real(), what);
    for (size_t k = 0; k < outputs[p].size(); ++k)
      EXPECT_NEAR(rows[p][nsw + 1 + k], outputs[p][k], 1e-5 * std::abs(outputs[p][k]) + 1e-9)
          << what << " F " << k + 2;
  }

  // The large-signal S-parameters: the first two swept values, then magnitude and phase (degrees)
  // of each coefficient to the printed decimals.
  const std::vector<std::vector<double>> lssRows = TableRows(audit.substr(lss));
  ASSERT_EQ(lssRows.size(), c.points) << "one row per point";
  const size_t ns = std::min<size_t>(nsw, 2);
  for (size_t p = 0; p < c.points; ++p) {
    const std::string what = "S-parameter row " + std::to_string(p + 1);
    ASSERT_EQ(lssRows[p].size(), ns + 2 * coefficients[p].size()) << what;
    for (size_t j = 0; j < ns; ++j)
      ExpectPrinted(lssRows[p][j], scaled(file.blocks[p], j), what);
    for (size_t k = 0; k < coefficients[p].size(); ++k) {
      const C x = coefficients[p][k];
      EXPECT_NEAR(lssRows[p][ns + 2 * k], std::abs(x), 5.1e-4) << what;
      EXPECT_NEAR(lssRows[p][ns + 2 * k + 1], std::arg(x) * 180.0 / common::kPi, 0.051) << what;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sweeps, HbRunReport,
    ::testing::Values(
        ReportCase{"diode_sweep.ckt", 5, "  V1 <H1> STEP 0.2 1.0 0.2\nEND\n", false, "DriveSweep"},
        ReportCase{"diode_sweep2d.ckt", 9, "  V1 <H1> STEP 0.2 0.6 0.2\nEND\n", false, "TwoDimensions"},
        ReportCase{"diode_bias.ckt", 3, "", true, "BiasedDiode"}),
    [](const ::testing::TestParamInfo<ReportCase> &info) { return std::string(info.param.name); });

// The 2-D sweep's reflection at the lowest drive, where the diode barely conducts, is the 1 pF
// capacitor's: magnitude 1 and phase -2 atan(w C R); and a trace over the results file follows
// either swept variable with one curve per value of the other, each point the file's.
TEST(HbRunWhole, TwoDimensionalSweepMeetsTheCapacitorAndTracesOverBothVariables) {
  const fs::path ckt =
      Circuit("diode_sweep2d.ckt", "trace2d.ckt",
              {{"  V1 <H1> STEP 0.2 0.6 0.2\nEND\n", "  V1 <H1> STEP 0.2 0.6 0.2\nEND\n" + kOnePortOutputs}});
  Qjeng(kTight + "--opt verbose=4 nonlinear " + ckt.string() + " 1");
  const fs::path out = fs::path(ckt).replace_extension("out");
  const ResultsFile file = Outdump(out);
  ASSERT_EQ(file.blocks.size(), 9u);
  const double R = 50.0, Cap = 1e-12;
  const std::string audit = Read(fs::path(ckt).replace_extension("aud"));
  const std::vector<std::vector<double>> lss =
      TableRows(audit.substr(audit.find("* LARGE SIGNAL S-PARAMETERS *")));
  ASSERT_EQ(lss.size(), 9u);
  // The port voltage of the point at (f, E): the file's, and at the lowest drive the divider's.
  std::map<std::pair<double, double>, C> V;
  for (size_t p = 0; p < file.blocks.size(); ++p) {
    const Block &b = file.blocks[p];
    ASSERT_EQ(b.swept.size(), 2u);
    V[{b.swept[0], b.swept[1]}] = b.groups.at("P6").at(0).at(1);
    if (std::abs(b.swept[1] - 0.2) > 1e-6)
      continue;
    const double wcr = 2.0 * common::kPi * b.swept[0] * Cap * R;
    EXPECT_NEAR(lss[p][2], 1.0, 5.1e-4) << p;
    EXPECT_NEAR(lss[p][3], -2.0 * std::atan(wcr) * 180.0 / common::kPi, 0.051) << p;
    const C divider = b.swept[1] / C(1.0, wcr);
    EXPECT_LE(std::abs(b.groups.at("P6").at(0).at(1) - divider), 1e-6 * std::abs(divider)) << p;
  }
  // Traces: along the drive, one curve per frequency, and along the frequency, one per drive.
  for (const bool alongDrive : {true, false}) {
    SCOPED_TRACE(alongDrive ? "along the drive" : "along the frequency");
    int status = 0;
    const std::string text = Tool(QJENG_BIN,
                                  "trace --results " + out.string() +
                                      (alongDrive ? " \"E1<H1>\" FREQ" : " FREQ \"E1<H1>\"") + " \"V1<H1>\"",
                                  status);
    EXPECT_EQ(status, 0) << text;
    std::istringstream in(text);
    std::string line;
    double other = 0.0;
    size_t traces = 0, points = 0;
    while (std::getline(in, line)) {
      if (line.rfind("trace ", 0) == 0) {
        const size_t eq = line.find('=', line.find("legend"));
        ASSERT_NE(eq, std::string::npos) << line;
        other = std::stod(line.substr(eq + 1));
        ++traces;
        continue;
      }
      const std::vector<double> v = Numbers(line);
      if (v.size() != 3 || traces == 0)
        continue;
      const std::pair<double, double> at = alongDrive ? std::pair{other, v[0]} : std::pair{v[0], other};
      const auto it = std::find_if(V.begin(), V.end(), [&](const auto &e) {
        return std::abs(e.first.first - at.first) <= 1e-6 * at.first &&
               std::abs(e.first.second - at.second) <= 1e-6 * at.second;
      });
      ASSERT_NE(it, V.end()) << line;
      EXPECT_LE(std::abs(C(v[1], v[2]) - it->second), 1e-8 * std::abs(it->second)) << line;
      ++points;
    }
    EXPECT_EQ(traces, 3u) << text;
    EXPECT_EQ(points, 9u) << text;
  }
}

// The text report follows the verbose level and the solver's stop: at level 4 every point of a
// sweep ends with the Newton line and the final values (no optimisation sentence: none ran); a
// point stopped by the iteration limit says so; at level 0 a sweep's points print none of it.
TEST(HbRunWhole, ReportFollowsTheLevelAndTheStop) {
  const fs::path sweep = Circuit("diode_sweep.ckt", "level4.ckt");
  Qjeng("--opt verbose=4 nonlinear " + sweep.string() + " 1");
  const std::string full = Read(fs::path(sweep).replace_extension("aud"));
  for (const char *each : {"NEWTON ALGORITHM STOPS HERE", "* FINAL VALUES *", "E L E C T R I C A L"})
    EXPECT_EQ(Count(full, each), 5u) << each;
  EXPECT_EQ(full.find("THE OPTIMIZATION STOPS"), std::string::npos) << "no optimisation ran";
  EXPECT_LT(full.find("NEWTON ALGORITHM STOPS HERE"), full.find("* FINAL VALUES *"));

  const fs::path limited = Circuit("diode_sweep.ckt", "limited.ckt", {{"STEP 0.2 1.0 0.2", "1.0"}});
  Qjeng("--opt verbose=4 --opt maxiter=3 nonlinear " + limited.string() + " 1");
  const std::string cut = Read(fs::path(limited).replace_extension("aud"));
  const size_t limit = cut.find("\n THE MAXIMUM ALLOWED NUMBER OF ITERATIONS HAS BEEN REACHED\n");
  ASSERT_NE(limit, std::string::npos) << cut;
  EXPECT_NE(cut.find("NEWTON ALGORITHM STOPS HERE", limit), std::string::npos);

  const fs::path quiet = Circuit("diode_sweep.ckt", "level0.ckt");
  Qjeng("--opt verbose=0 nonlinear " + quiet.string() + " 1");
  const std::string none = Read(fs::path(quiet).replace_extension("aud"));
  for (const char *marker :
       {"MATRIX OF THE LINEAR", "S T A T E", "$$$$$", "THE OPTIMIZATION STOPS", "FINAL VALUES"})
    EXPECT_EQ(none.find(marker), std::string::npos) << marker;
}

// One response of the results file traced over a running variable: x and the value per point.
std::vector<std::pair<double, C>> Traced(const fs::path &out, const std::string &axis,
                                         const std::string &name) {
  int status = 0;
  const std::string text =
      Tool(QJENG_BIN, "trace --results " + out.string() + " \"" + axis + "\" \"" + name + "\"", status);
  EXPECT_EQ(status, 0) << name << "\n" << text;
  std::vector<std::pair<double, C>> v;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    double x = 0.0, re = 0.0, im = 0.0;
    if (!(w >> x >> re))
      continue;
    if (!(w >> im))
      im = 0.0;
    v.emplace_back(x, C(re, im));
  }
  return v;
}

// One response of the results file over its spectrum: the value at each line (DC first).
std::vector<C> Response(const fs::path &out, const std::string &name) {
  std::vector<C> v;
  for (const auto &[x, value] : Traced(out, "spectrum", name))
    v.push_back(value);
  return v;
}

// The number in columns [first, first + width) (1-based) of the report line.
double Column(const std::string &line, size_t first, size_t width) {
  return line.size() >= first - 1 + width ? std::stod(line.substr(first - 1, width)) : std::nan("");
}

// `rows` lines of the report from the first that starts as `firstRow` after the line holding
// `title`.
std::vector<std::string> Section(const std::string &audit, const std::string &title, size_t rows,
                                 const std::string &firstRow) {
  std::vector<std::string> lines;
  const size_t at = audit.find(title);
  EXPECT_NE(at, std::string::npos) << title;
  if (at == std::string::npos)
    return lines;
  const size_t row = audit.find(firstRow, at);
  EXPECT_NE(row, std::string::npos) << title;
  std::istringstream in(audit.substr(row));
  std::string line;
  while (lines.size() < rows && std::getline(in, line))
    lines.push_back(line);
  return lines;
}

// The biased diode at one drive level. From the results file: the diode's current is the sum of
// the currents the two ports drive into its node (Kirchhoff), and what the solver's own device
// current is; its power is V I at DC and Re(V I*) / 2 at each line. The report's bias table
// holds the supply's V times I, the port power table the power leaving each port (V I at DC,
// the available power less what enters at a driven line, |I|^2 R / 2 at a loaded one), the
// device table the diode's power, and the NOUT output of port 2's DC power the same number.
TEST(HbRunWhole, DeviceQuantitiesAndPowerTablesMeetHandComputation) {
  const fs::path ckt = Circuit("diode_bias.ckt", "bias_point.ckt", {{"STEP 0.1 0.3 0.1", "0.3"}});
  Qjeng(kTight + "--opt verbose=2 nonlinear " + ckt.string() + " 1");
  const fs::path out = fs::path(ckt).replace_extension("out");
  const std::vector<C> V = Response(out, "Vac(D1)"), I = Response(out, "Ia(D1)"),
                       P = Response(out, "POac(D1)");
  const std::vector<C> V1 = Response(out, "V1"), I1 = Response(out, "I1"), V2 = Response(out, "V2"),
                       I2 = Response(out, "I2");
  constexpr size_t kLines = 9; // DC and eight harmonics
  for (const std::vector<C> *r : {&V, &I, &P, &V1, &I1, &V2, &I2})
    ASSERT_EQ(r->size(), kLines);
  EXPECT_GT(I[0].real(), 1e-3) << "the biased diode conducts";
  for (size_t h = 0; h < kLines; ++h) {
    EXPECT_LE(std::abs(I[h] - (I1[h] + I2[h])), 1e-9) << "Kirchhoff at the diode, line " << h;
    const double hand = h == 0 ? V[0].real() * I[0].real() : 0.5 * std::real(V[h] * std::conj(I[h]));
    EXPECT_NEAR(P[h].real(), hand, 1e-6 * std::abs(P[0].real())) << "POac line " << h;
  }
  const Dump dump = Hbdump(ckt, 1);
  ASSERT_EQ(dump.current.size(), kLines);
  for (size_t h = 0; h < kLines; ++h)
    EXPECT_LE(std::abs(I[h] - dump.current[h]), 1e-6 * std::abs(I[0])) << "the solver's current, line " << h;

  const std::string audit = Read(fs::path(ckt).replace_extension("aud"));
  const double supplyI = I2[0].real(), supplyV = 5.0;
  // Bias table: port 2 at 5 V, its current and the power it delivers (mW), then the total.
  const std::vector<std::string> bias = Section(audit, "B I A S   S O U R C E S", 3, "      2   bias");
  ASSERT_EQ(bias.size(), 3u);
  EXPECT_NEAR(Column(bias[0], 35, 9), supplyV, 1e-9);
  EXPECT_NEAR(Column(bias[0], 44, 19), supplyI, 5e-6 * supplyI); // six digits
  EXPECT_NEAR(Column(bias[0], 63, 15) / 1000.0, supplyV * supplyI, kPrinted);
  EXPECT_NEAR(Column(bias[2], 63, 15) / 1000.0, supplyV * supplyI, kPrinted) << bias[2];
  // External ports: DC rows V I out of the circuit (the file's currents flow into it); line 1 at
  // the driven port 1 the available power |E|^2 / 8R less the power entering, at port 2 the power
  // its 50 Ohm takes.
  const std::vector<std::string> ext =
      Section(audit, "ACTIVE POWERS FLOWING OUT OF THE PHYSICAL", 2, "     0       0.000000");
  ASSERT_EQ(ext.size(), 2u);
  EXPECT_NEAR(Column(ext[0], 27, 10) / 1000.0, -V1[0].real() * I1[0].real(), kPrinted) << ext[0];
  EXPECT_NEAR(Column(ext[0], 52, 10) / 1000.0, -V2[0].real() * I2[0].real(), kPrinted) << ext[0];
  const double available = 0.3 * 0.3 / (8.0 * 50.0);
  EXPECT_NEAR(Column(ext[1], 27, 10) / 1000.0, available - 0.5 * std::real(V1[1] * std::conj(I1[1])),
              kPrinted);
  EXPECT_NEAR(Column(ext[1], 52, 10) / 1000.0, 0.5 * 50.0 * std::norm(I2[1]), kPrinted);
  // The reader's port powers are the same numbers.
  const std::vector<C> PO1 = Response(out, "PO1"), PO2 = Response(out, "PO2");
  ASSERT_EQ(PO2.size(), kLines);
  EXPECT_NEAR(PO2[0].real(), -V2[0].real() * I2[0].real(), 1e-9);
  EXPECT_NEAR(PO1[1].real(), available - 0.5 * std::real(V1[1] * std::conj(I1[1])), 1e-9);
  // Device port: the diode's own power at DC and line 1.
  const std::vector<std::string> dev =
      Section(audit, "ACTIVE POWERS FLOWING INTO THE INTRINSIC", 2, "     0       0.000000");
  ASSERT_EQ(dev.size(), 2u);
  EXPECT_NEAR(Column(dev[0], 27, 10) / 1000.0, P[0].real(), kPrinted);
  EXPECT_NEAR(Column(dev[1], 27, 10) / 1000.0, P[1].real(), kPrinted);
  // NOUT PO2<H0>: the DC power leaving port 2.
  const size_t po2 = audit.find("PORT  2 (HARM #  0)");
  ASSERT_NE(po2, std::string::npos);
  EXPECT_NEAR(std::stod(audit.substr(po2 + 19, 14)) / 1000.0, -V2[0].real() * I2[0].real(), kPrinted);
}

// A drive sweep whose levels each converge alone (with a small iteration limit that the
// continuation between far levels exhausts) keeps every level: without a second try from the start
// state the halved step would converge and the sweep's list would move on past the level.
TEST(HbRunWhole, ASweepWhosePointsConvergeAloneLosesNone) {
  const std::string opts = "--opt maxiter=20 ";
  const std::vector<std::string> levels = {"0.5", "1", "1.5"};
  for (const std::string &level : levels) {
    const fs::path single =
        Circuit("diode_sweep.ckt", "level" + level + ".ckt", {{"STEP 0.2 1.0 0.2", level}});
    ASSERT_EQ(Hbdump(single, 1, opts).path.size(), 1u) << level << " converges alone";
  }
  const fs::path ckt = Circuit("diode_sweep.ckt", "levels.ckt", {{"STEP 0.2 1.0 0.2", "STEP 0.5 1.5 0.5"}});
  const Dump dump = Hbdump(ckt, 1, opts);
  ASSERT_EQ(dump.path.size(), levels.size());
  for (size_t p = 0; p < levels.size(); ++p)
    EXPECT_NEAR(dump.path[p][0], std::stod(levels[p]), 1e-6) << p;
  // The same through qjeng: no warning of an incomplete sweep, a block per level.
  const std::string run = Qjeng(opts + "nonlinear " + ckt.string() + " 1");
  EXPECT_EQ(run.find("incomplete"), std::string::npos) << run;
  const ResultsFile file = Outdump(fs::path(ckt).replace_extension("out"));
  ASSERT_EQ(file.blocks.size(), levels.size());
  for (size_t p = 0; p < levels.size(); ++p)
    EXPECT_NEAR(file.blocks[p].swept.at(0), std::stod(levels[p]), 1e-6) << p;
}

// The values a warning lists after its colon ("0.5; 0.55; ..."), up to an ellipsis.
std::vector<double> ListedValues(const std::string &text, const std::string &lead) {
  std::vector<double> values;
  const size_t at = text.find(lead);
  if (at == std::string::npos)
    return values;
  const size_t colon =
      text.find(": ", text.find("cut short", at) == std::string::npos ? text.find("did not converge", at)
                                                                      : text.find("cut short", at));
  std::istringstream in(text.substr(colon + 2, text.find('\n', colon) - colon - 2));
  for (std::string item; std::getline(in, item, ';');)
    if (item.find("...") == std::string::npos)
      values.push_back(std::stod(item));
  return values;
}

// A drive sweep cut short by a small iteration limit, through qjeng: where it stopped early it
// names the point and its value (the last target its step reports name), the iterations and the
// error norm, and counts the points the results file holds; the stored points off the requested
// 0.1 V grid, and the requested values before the last stored one that no point holds, are listed
// as the results file has them. A sweep that reaches its end the same way lists them too.
TEST(HbRunWhole, ASweepCutShortSaysWhereAndWhyAndWhatItStored) {
  const auto onGrid = [](double v, double step) { return std::abs(v / step - std::round(v / step)) < 1e-4; };
  struct Case {
    std::string step;
    double grid;
    bool stops;
  };
  for (const Case &c : {Case{"STEP 0.1 1.2 0.1", 0.1, true}, Case{"STEP 0.01 1.0 0.01", 0.01, false}}) {
    SCOPED_TRACE(c.step);
    const fs::path ckt = Circuit("diode_sweep.ckt", "cut_short.ckt", {{"STEP 0.2 1.0 0.2", c.step}});
    int status = 0;
    const std::string run =
        Tool(QJENG_BIN, "--opt maxiter=2 --steps nonlinear " + ckt.string() + " 5", status);
    EXPECT_EQ(WEXITSTATUS(status), 4) << run;
    const ResultsFile file = Outdump(fs::path(ckt).replace_extension("out"));
    std::vector<double> stored, off;
    for (const Block &b : file.blocks) {
      stored.push_back(b.swept.at(0));
      if (!onGrid(b.swept.at(0), c.grid))
        off.push_back(b.swept.at(0));
    }
    ASSERT_FALSE(stored.empty());
    if (c.stops) {
      const std::string count =
          "The sweep stopped after " + std::to_string(stored.size()) + " accepted points";
      EXPECT_NE(run.find(count), std::string::npos) << run;
      double last = 0.0;
      for (size_t at = run.find("step source E1<H1> "); at != std::string::npos;
           at = run.find("step source E1<H1> ", at + 1))
        last = std::stod(run.substr(at + 19));
      char where[96];
      std::snprintf(where, sizeof where,
                    "The sweep stopped at its point %zu (%.6g): its last calculation ended "
                    "after 2 iterations",
                    stored.size() + 1, last);
      EXPECT_NE(run.find(where), std::string::npos) << run;
      EXPECT_NE(run.find("raise maxiter (now 2)"), std::string::npos) << run;
    } else {
      EXPECT_EQ(run.find("The sweep stopped"), std::string::npos) << run;
    }
    ASSERT_FALSE(off.empty()) << "a cut step stores a point between the requested values";
    char offLead[96];
    std::snprintf(offLead, sizeof offLead, "The sweep stored %zu of its %zu points off its requested values",
                  off.size(), stored.size());
    const std::vector<double> listedOff = ListedValues(run, offLead);
    ASSERT_FALSE(listedOff.empty()) << run;
    for (size_t k = 0; k < listedOff.size(); ++k)
      EXPECT_NEAR(listedOff[k], off.at(k), 1e-6) << k;
    std::vector<double> missing;
    double lastOnGrid = 0.0;
    for (const double v : stored)
      if (onGrid(v, c.grid))
        lastOnGrid = std::max(lastOnGrid, v);
    for (double v = c.grid; v < lastOnGrid - c.grid / 2; v += c.grid)
      if (std::ranges::none_of(stored, [&](double s) { return std::abs(s - v) < 1e-4 * c.grid; }))
        missing.push_back(v);
    if (missing.empty()) {
      EXPECT_EQ(run.find("The sweep left out"), std::string::npos) << run;
      continue;
    }
    const std::vector<double> listedMissing = ListedValues(
        run, "The sweep left out " + std::to_string(missing.size()) + " of its requested points");
    ASSERT_FALSE(listedMissing.empty()) << run;
    for (size_t k = 0; k < listedMissing.size(); ++k)
      EXPECT_NEAR(listedMissing[k], missing.at(k), 1e-6) << k;
  }
}

// What qjeng prints of a swept run's NOUT outputs: at level 0 (no table per point) where they
// are; at level 2 each point's table, whose port-2 DC power is -V I from the results file.
TEST(HbRunWhole, QjengShowsOrPlacesASweepsOutputs) {
  const fs::path ckt = Circuit("diode_bias.ckt", "outputs.ckt");
  const std::string quiet = Qjeng(kTight + "--opt verbose=0 nonlinear " + ckt.string() + " 1");
  EXPECT_NE(quiet.find("NOUT outputs of every point are in the solution path table"), std::string::npos)
      << quiet;
  EXPECT_EQ(quiet.find("no output requested"), std::string::npos) << quiet;
  const std::string shown = Qjeng(kTight + "--opt verbose=2 nonlinear " + ckt.string() + " 1");
  const ResultsFile file = Outdump(fs::path(ckt).replace_extension("out"));
  ASSERT_EQ(file.blocks.size(), 3u);
  const std::string row = "OUTPUT POWER      PORT  2 (HARM #  0)";
  size_t at = 0;
  for (const Block &b : file.blocks) {
    const double dc = -b.groups.at("P6").at(1).at(0).real() * b.groups.at("P8").at(1).at(0).real();
    at = shown.find(row, at + 1);
    ASSERT_NE(at, std::string::npos) << shown;
    EXPECT_NEAR(std::stod(shown.substr(at + row.size())), 1000.0 * dc, 1e-4) << shown;
  }
  EXPECT_EQ(shown.find(row, at + 1), std::string::npos) << "one table per point";
}

// The DC-tracking stability sweep of the biased diode (its probe, the diode's DC voltage, far from
// zero) stores every drive level with the solution the plain sweep finds there.
TEST(HbRunWhole, DcTrackingStabilitySweepStoresThePlainSweepsPoints) {
  const fs::path plain = Circuit("diode_bias.ckt", "plain.ckt");
  const fs::path tracking = Circuit("diode_bias.ckt", "tracking.ckt");
  Qjeng(kTight + "nonlinear " + plain.string() + " 1");
  Qjeng(kTight + "nonlinear " + tracking.string() + " 7 0 0 0 0 1");
  const ResultsFile a = Outdump(fs::path(plain).replace_extension("out"));
  const ResultsFile b = Outdump(fs::path(tracking).replace_extension("out"));
  ASSERT_EQ(a.blocks.size(), 3u);
  ASSERT_EQ(b.blocks.size(), a.blocks.size());
  for (size_t p = 0; p < a.blocks.size(); ++p) {
    EXPECT_EQ(b.blocks[p].swept, a.blocks[p].swept) << p;
    ExpectSameSpectrum(a.blocks[p].groups.at("P5").at(0), b.blocks[p].groups.at("P5").at(0),
                       "point " + std::to_string(p + 1));
  }
}

// A stability sweep's results file reads back as a plain sweep's does, with DC tracking and
// without: the running variable lists every drive level, and a trace over it gives each point's
// NOUT outputs as that point's table prints them (milliwatts to six digits).
TEST(HbRunWhole, StabilitySweepResultsTraceAsItsPointTables) {
  const std::vector<double> levels = {0.1, 0.2, 0.3};
  for (const char *switches : {" 7", " 7 0 0 0 0 1"}) {
    const fs::path ckt = Circuit("diode_bias.ckt", "stability.ckt");
    const std::string shown = Qjeng(kTight + "--opt verbose=2 nonlinear " + ckt.string() + switches);
    const fs::path out = fs::path(ckt).replace_extension("out");
    int status = 0;
    const std::string listed = Tool(QJENG_BIN, "responses --results " + out.string(), status);
    const size_t at = listed.find("values E1<H1>:");
    ASSERT_NE(at, std::string::npos) << listed;
    std::istringstream values(listed.substr(at + 14, listed.find('\n', at) - at - 14));
    std::vector<double> listedLevels{std::istream_iterator<double>(values), std::istream_iterator<double>()};
    ASSERT_EQ(listedLevels.size(), levels.size()) << listed;
    for (const auto &[row, name] : std::vector<std::pair<std::string, std::string>>{
             {"OUTPUT POWER      PORT  1 (HARM #  1)", "PO1<H1>"},
             {"OUTPUT POWER      PORT  2 (HARM #  0)", "PO2<H0>"}}) {
      const auto traced = Traced(out, "E1<H1>", name);
      ASSERT_EQ(traced.size(), levels.size()) << switches << " " << name;
      size_t from = 0;
      for (size_t p = 0; p < levels.size(); ++p) {
        EXPECT_NEAR(listedLevels[p], levels[p], 1e-6) << p;
        EXPECT_NEAR(traced[p].first, levels[p], 1e-6) << name << " " << p;
        from = shown.find(row, from + 1);
        ASSERT_NE(from, std::string::npos) << shown;
        const double table = std::stod(shown.substr(from + row.size()));
        EXPECT_NEAR(1000.0 * traced[p].second.real(), table, 1e-5 * std::abs(table))
            << switches << " " << name << " " << p;
      }
    }
  }
}

// The DC-tracking stability sweep of the unbiased rectifier (diode_sweep.ckt): its probe, the
// diode's DC voltage, starts near 1e-10 V and grows by decades per drive step with no jump; the
// sweep runs through all five levels (reason 101, never switching to the probe), and each level's
// DC is the one an ngspice transient of the same circuit at 25 C averages (1e-14 A diode behind
// 50 ohm, 100 ns, the last 10 ns averaged; at 0.2 V, where that average is noise, the closed form
// V = -50 Is (I0(A/Vt) exp(V/Vt) - 1)).
TEST(HbRunWhole, DcTrackingSweepOfAnUnbiasedRectifierRunsToItsEnd) {
  const fs::path ckt = Circuit("diode_sweep.ckt", "rectifier.ckt");
  int status = 0;
  const std::string out = Tool(HBDUMP_BIN, kTight + ckt.string() + " 7 0 0 0 0 1", status);
  const std::vector<std::pair<double, double>> levels = {
      {0.2, -1.7427e-10}, {0.4, -2.9672e-7}, {0.6, -4.9200e-4}, {0.8, -1.7702e-2}, {1.0, -5.4825e-2}};
  EXPECT_NE(out.find("reason 101 steps 5 "), std::string::npos) << out;
  std::istringstream in(out);
  std::string line;
  size_t row = 0;
  while (std::getline(in, line)) {
    int r = 0, kind = 0;
    double v = 0.0, norm = 0.0;
    if (std::sscanf(line.c_str(), "path %d %lf %lf", &r, &v, &norm) == 3) {
      ASSERT_LT(row, levels.size()) << out;
      EXPECT_NEAR(v, levels[row].first, 1e-6) << line;
      EXPECT_NEAR(norm, std::abs(levels[row].second), 0.02 * std::abs(levels[row].second)) << line;
      ++row;
    } else if (std::sscanf(line.c_str(), "switch %d %d", &r, &kind) == 2) {
      EXPECT_NE(kind, 4) << "the probe never takes over: " << line;
    }
  }
  EXPECT_EQ(row, levels.size()) << out;
  // The same sweep through qjeng: its results file traced over the drive gives each level's DC.
  Qjeng(kTight + "nonlinear " + ckt.string() + " 7 0 0 0 0 1");
  const auto traced = Traced(fs::path(ckt).replace_extension("out"), "E1<H1>", "V1<H0>");
  ASSERT_EQ(traced.size(), levels.size());
  for (size_t p = 0; p < levels.size(); ++p) {
    EXPECT_NEAR(traced[p].first, levels[p].first, 1e-6) << p;
    EXPECT_NEAR(traced[p].second.real(), levels[p].second, 0.02 * std::abs(levels[p].second)) << p;
  }
}

// An oscillator design records each scanned frequency as a point (the results file, the path)
// and leaves the circuit at one of them, not at 0 Hz; an oscillator analysis that finds nothing
// says so once, as the reason the run failed.
TEST(HbRunWhole, OscillatorRunsSayWhatTheyFound) {
  const fs::path ckt = Circuit("osc_negres.ckt", "osc_design.ckt");
  int status = 0;
  const std::string dump = Tool(HBDUMP_BIN, kTight + ckt.string() + " 3", status);
  double f1 = 0.0;
  std::set<double> scanned;
  std::istringstream in(dump);
  std::string line;
  while (std::getline(in, line)) {
    double f = 0.0;
    int r = 0;
    if (std::sscanf(line.c_str(), "line 1 1 0 %lf", &f) == 1)
      f1 = f;
    else if (std::sscanf(line.c_str(), "path %d %lf", &r, &f) == 2)
      scanned.insert(f);
  }
  EXPECT_GE(f1, 50e6) << dump;
  EXPECT_TRUE(scanned.count(f1)) << "the circuit is left at a scanned frequency";
  Qjeng(kTight + "nonlinear " + ckt.string() + " 3");
  const ResultsFile file = Outdump(fs::path(ckt).replace_extension("out"));
  ASSERT_GE(file.blocks.size(), 10u);
  for (size_t p = 1; p < file.blocks.size(); ++p) {
    ASSERT_EQ(file.blocks[p].swept.size(), 1u);
    EXPECT_GT(file.blocks[p].swept[0], file.blocks[p - 1].swept[0]) << p;
  }

  const fs::path none = Circuit("osc_negres.ckt", "no_osc.ckt", {{"?50MHZ?", "?150MHZ?"}});
  const std::string run = Tool(QJENG_BIN, "nonlinear " + none.string() + " 2", status);
  EXPECT_NE(run.find("Error: No oscillation was found between"), std::string::npos) << run;
  EXPECT_EQ(run.find("without reporting why"), std::string::npos) << run;
  EXPECT_NE(run.find("result: 30"), std::string::npos) << run;
}

// A print level asks for the report of a point's start, whatever the analysis kind: the starting
// point values and the Newton stage's start; without it neither appears.
TEST(HbRunWhole, PrintLevelReportsThePointsStartInEveryKind) {
  const std::string nexc = "  V1 <H1> STEP 0.2 1.0 0.2\nEND\n";
  for (int kind : {1, 5, 7}) {
    for (int level : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << "kind " << kind << ", iprint " << level);
      const std::string ctrl = "CTRL\n  verbose 4\n  iprint " + std::to_string(level) + "\nEND\n";
      const fs::path ckt =
          Circuit("diode_sweep.ckt", "print" + std::to_string(kind) + std::to_string(level) + ".ckt",
                  {{nexc, nexc + ctrl}});
      Qjeng("--no-options nonlinear " + ckt.string() + " " + std::to_string(kind));
      const std::string audit = Read(fs::path(ckt).replace_extension("aud"));
      EXPECT_EQ(audit.find("* STARTING-POINT VALUES *") != std::string::npos, level == 1);
      EXPECT_EQ(audit.find("NEWTON ALGORITHM STARTS HERE") != std::string::npos, level == 1);
    }
  }
}

} // namespace
