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
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"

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
    std::istringstream w(line);
    std::string id, length, word, type;
    w >> id >> length;
    std::vector<C> items;
    while (w >> word) {
      double re = 0.0, im = 0.0;
      if (word == "I4" || word == "R8" || word == "C16")
        type = word;
      else if (type == "C16" && std::sscanf(word.c_str(), "(%lf,%lf)", &re, &im) == 2)
        items.emplace_back(re, im);
      else if (type == "R8" || type == "I4")
        items.emplace_back(std::stod(word), 0.0);
    }
    if (id == "S16" && firstS16) {
      firstS16 = false;
      for (const C &k : items)
        f.kinds.push_back(static_cast<int>(k.real()));
    } else if (id == "P1" || id == "P1'") {
      f.blocks.emplace_back();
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
    ASSERT_FALSE(alone.blocks.empty());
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

// The report of a swept run shows each point's start with the points stored before it, then the
// solution path and the large-signal S-parameter tables with one row per point, whose outputs are
// the results file's.
TEST(HbRunWhole, ReportPrintsThePathTablesWithOneRowPerPoint) {
  const fs::path ckt = Circuit("diode_bias.ckt", "diode_bias.ckt");
  Qjeng(kTight + "--opt verbose=3 nonlinear " + ckt.string() + " 1");
  const std::string audit = Read(fs::path(ckt).replace_extension("aud"));
  const std::vector<std::string> values = {"0.100000", "0.200000", "0.300000"};
  size_t at = 0;
  for (size_t p = 0; p < values.size(); ++p) {
    char before[64];
    std::snprintf(before, sizeof before, "(%3zu POINT(S) PREVIOUSLY OBTAINED)", p);
    at = audit.find(before, at);
    ASSERT_NE(at, std::string::npos) << before;
    const size_t value = audit.find(values[p], at);
    ASSERT_NE(value, std::string::npos);
    EXPECT_LT(value, audit.find('\n', audit.find('\n', at) + 1) + 200) << "the step's value";
  }
  const size_t path = audit.find("* S O L U T I O N   P A T H *", at);
  ASSERT_NE(path, std::string::npos);
  const size_t lss = audit.find("* LARGE SIGNAL S-PARAMETERS *", path);
  ASSERT_NE(lss, std::string::npos);
  const std::string pathTable = audit.substr(path, lss - path), lssTable = audit.substr(lss);
  // F 2 of each row is the output power at port 1 (mW), as the results file holds it (W).
  int status = 0;
  const std::string res = Tool(RESDUMP_BIN, fs::path(ckt).replace_extension("out").string(), status);
  std::vector<double> power;
  std::istringstream in(res);
  std::string line;
  while (std::getline(in, line)) {
    int k = 0;
    double v = 0.0;
    if (std::sscanf(line.c_str(), "  output %d %lf", &k, &v) == 2 && k == 2)
      power.push_back(v);
  }
  ASSERT_EQ(power.size(), values.size()) << res;
  for (size_t p = 0; p < values.size(); ++p) {
    char row[32];
    std::snprintf(row, sizeof row, "\n%6zu      %s", p + 1, values[p].c_str());
    const size_t r = pathTable.find(row);
    ASSERT_NE(r, std::string::npos) << row;
    EXPECT_EQ(pathTable.find(row, r + 1), std::string::npos) << "one row per point";
    std::istringstream cells(pathTable.substr(r + 1, pathTable.find('\n', r + 1) - r - 1));
    double step = 0.0, sp = 0.0, f1 = 0.0, f2 = 0.0;
    ASSERT_TRUE(cells >> step >> sp >> f1 >> f2);
    EXPECT_NEAR(f2, 1000.0 * power[p], 1e-5 * std::abs(f2)) << p;
    const size_t s = lssTable.find(row);
    ASSERT_NE(s, std::string::npos) << row;
    EXPECT_EQ(lssTable.find(row, s + 1), std::string::npos);
  }
  char next[32];
  std::snprintf(next, sizeof next, "\n%6zu ", values.size() + 1);
  EXPECT_EQ(pathTable.find(next), std::string::npos);
  EXPECT_EQ(lssTable.find(next), std::string::npos);
}

size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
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

// One response of the results file over its spectrum: the value at each line (DC first).
std::vector<C> Response(const fs::path &out, const std::string &name) {
  int status = 0;
  const std::string text =
      Tool(QJENG_BIN, "trace --results " + out.string() + " spectrum \"" + name + "\"", status);
  EXPECT_EQ(status, 0) << name << "\n" << text;
  std::vector<C> v;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    double x = 0.0, re = 0.0, im = 0.0;
    if (!(w >> x >> re))
      continue;
    if (!(w >> im))
      im = 0.0;
    v.emplace_back(re, im);
  }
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
// continuation between far levels exhausts) keeps every level.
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
