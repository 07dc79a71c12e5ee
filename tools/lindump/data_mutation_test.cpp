// Mutations of the data-file and node readers through lindump and hbdump. A small Touchstone file
// cut at every byte: each run is refused at the file, or warns, or gives at each analysed
// frequency exactly the row the cut file holds there (read by this test's own tokenizer). And every
// numeric field of two small circuit files made fractional (where the field holds a whole number)
// or made no finite number (everywhere): each is refused, named at its line.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

fs::path Scratch() {
  const fs::path dir = common::reftest::TestScratchDir("data_mutation");
  fs::create_directories(dir);
  return dir;
}

void Write(const fs::path &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

using Outcome = common::reftest::ProgramRun;

Outcome Start(const std::string &program, const std::string &args) {
  return common::reftest::RunProgramIn(Scratch().string(), program, args);
}

std::vector<std::string> Tokens(const std::string &line) {
  std::vector<std::string> t;
  std::istringstream in(line);
  for (std::string w; in >> w;)
    t.push_back(w);
  return t;
}

// A token that is a whole decimal number as strtod reads it to its end.
bool Number(const std::string &t, double &v) {
  char *end = nullptr;
  v = std::strtod(t.c_str(), &end);
  return !t.empty() && end == t.c_str() + t.size() && std::isfinite(v);
}

// The rows of a cut two-port file in GHz, magnitude and angle: frequency -> the eight values in the
// file's order (S11 S21 S12 S22), for every line of exactly nine numbers.
std::map<double, std::vector<double>> Rows(const std::string &text) {
  std::map<double, std::vector<double>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    line = line.substr(0, line.find('!'));
    const std::vector<std::string> t = Tokens(line);
    if (t.size() != 9)
      continue;
    std::vector<double> v(9);
    bool ok = true;
    for (size_t i = 0; i < 9 && ok; ++i)
      ok = Number(t[i], v[i]);
    if (ok && rows.count(v[0]) == 0)
      rows[v[0]] = std::vector<double>(v.begin() + 1, v.end());
  }
  return rows;
}

// lindump's rows of circuit AMP: frequency in Hz -> |S11| ang |S12| ang |S21| ang |S22| ang.
std::map<double, std::vector<double>> Printed(const std::string &out) {
  std::map<double, std::vector<double>> rows;
  std::istringstream in(out);
  bool amp = false;
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> t = Tokens(line);
    if (!t.empty() && t[0] == "sparams") {
      amp = t.size() > 1 && t[1] == "AMP";
      continue;
    }
    std::vector<double> v;
    double x = 0.0;
    for (const std::string &w : t)
      if (Number(w, x))
        v.push_back(x);
    if (amp && v.size() == 9 && v.size() == t.size())
      rows[v[0]] = std::vector<double>(v.begin() + 1, v.end());
  }
  return rows;
}

double AngleGap(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return std::min(d, 360.0 - d);
}

const char *kCircuit = "blk\n  two 1 2 meas\n  amp: 2por 1 2\nend\nfreq\n  step 1ghz 3ghz 1ghz\nend\n"
                       "data\n  meas: file=amp.s2p\nend\n";

// A small two-port file: the option line, two network rows (the analysis at 3 GHz lies beyond
// them) and a noise row.
const char *kTwoPort = "# GHZ S MA R 50\n"
                       "1 .5 -30 3.2 150 .05 60 .6 -20\n"
                       "2 .45 -60 2.8 120 .07 50 .55 -40\n"
                       "1 1.2 .4 45 .25\n";

// Cuts the small two-port file at bytes [from, to).
void CutAt(size_t from, size_t to) {
  const std::string whole = kTwoPort;
  Write(Scratch() / "amp.ckt", kCircuit);
  for (size_t cut = from; cut < std::min(to, whole.size() + 1); ++cut) {
    const std::string text = whole.substr(0, cut);
    Write(Scratch() / "amp.s2p", text);
    const Outcome r = Start(LINDUMP, "amp.ckt");
    SCOPED_TRACE("cut at " + std::to_string(cut) + ":\n" + text + "\n---\n" + r.out + r.err);
    ASSERT_GE(r.exit, 0) << "no clean exit";
    if (r.exit != 0) {
      EXPECT_NE(r.err.find("amp.s2p"), std::string::npos) << "a refusal names the file";
      continue;
    }
    const std::map<double, std::vector<double>> file = Rows(text);
    const std::map<double, std::vector<double>> printed = Printed(r.out);
    ASSERT_EQ(printed.size(), 3u);
    for (const auto &[hz, s] : printed) {
      const auto row = file.find(hz / 1e9);
      if (row == file.end()) {
        // No row of the file at this frequency: it is extrapolated, and the run says so.
        EXPECT_NE(r.err.find("Warning:"), std::string::npos) << "at " << hz;
        continue;
      }
      // lindump: S11 S12 S21 S22; the file: S11 S21 S12 S22.
      const int order[4] = {0, 2, 1, 3};
      for (int k = 0; k < 4; ++k) {
        const double mag = row->second[static_cast<size_t>(2 * order[k])];
        const double ang = row->second[static_cast<size_t>(2 * order[k] + 1)];
        EXPECT_NEAR(s[static_cast<size_t>(2 * k)], mag, 1e-4 * std::max(mag, 1.0))
            << "S" << k << " at " << hz;
        if (mag > 1e-6) {
          EXPECT_LT(AngleGap(s[static_cast<size_t>(2 * k + 1)], ang), 1e-2) << "angle " << k << " at " << hz;
        }
      }
    }
  }
}

// In four parts, each a few seconds.
TEST(DataMutation, TouchstoneCutInItsOptionLine) { CutAt(0, 24); }
TEST(DataMutation, TouchstoneCutInItsFirstRow) { CutAt(24, 48); }
TEST(DataMutation, TouchstoneCutInItsSecondRow) { CutAt(48, 81); }
TEST(DataMutation, TouchstoneCutInItsNoiseRow) { CutAt(81, 1000); }

// A numeric field of a circuit file, by its place: line (1-based), the field's text, and whether
// it holds a whole number (a node, an order, a count).
struct NumericField {
  int line;
  std::string text;
  bool whole;
};

// The file with the field (a whole word, or the value after "=") on its line replaced.
std::string Mutated(const std::string &text, const NumericField &f, const std::string &by) {
  std::istringstream in(text);
  std::string out;
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    if (++n == f.line) {
      const std::string padded = line + " ";
      size_t at = std::string::npos;
      for (const char before : {' ', '='})
        if (at == std::string::npos)
          at = padded.find(std::string(1, before) + f.text + " ");
      EXPECT_NE(at, std::string::npos) << f.text << " not on line " << f.line;
      if (at != std::string::npos)
        line.replace(at + 1, f.text.size(), by);
    }
    out += line + "\n";
  }
  return out;
}

void MutateEveryField(const std::string &name, const std::string &text,
                      const std::vector<NumericField> &fields, const std::string &program,
                      const std::string &args) {
  Write(Scratch() / name, text);
  const Outcome clean = Start(program, args);
  ASSERT_EQ(clean.exit, 0) << clean.err << clean.out;
  for (const NumericField &f : fields) {
    // A number beyond single precision, and a word for no number (the unit test of the number
    // classes covers their other spellings).
    std::vector<std::string> mutations = {"1e39", "nan"};
    if (f.whole)
      mutations.push_back("1.5");
    for (const std::string &by : mutations) {
      const std::string mutated = Mutated(text, f, by);
      Write(Scratch() / name, mutated);
      const Outcome r = Start(program, args);
      SCOPED_TRACE(name + " line " + std::to_string(f.line) + ": " + f.text + " -> " + by + "\n" + r.out +
                   r.err);
      ASSERT_GE(r.exit, 0);
      EXPECT_NE(r.exit, 0) << "accepted";
      EXPECT_NE(r.err.find(name + ":" + std::to_string(f.line) + ": Error: "), std::string::npos)
          << "the refusal names the line";
      if (by == "1.5") {
        EXPECT_NE(r.err.find("1.5 is not a whole number"), std::string::npos);
      }
    }
  }
}

// One field of each numeric kind a linear file holds.
TEST(DataMutation, EveryNumericFieldKindOfALinearFile) {
  const std::string text = "blk\n"
                           "  res 1 2 r=50\n"
                           "  cap 2 0 c=1.5pf\n"
                           "  two 2 3 meas\n"
                           "  sub 3 4\n"
                           "  lp: 2por 1 4\n"
                           "end\n"
                           "blk\n"
                           "  ind 1 2 l=1nh\n"
                           "  sub: 2por 1 2\n"
                           "end\n"
                           "freq\n"
                           "  step 1ghz 3ghz 1ghz\n"
                           "  estp 4ghz 8ghz 3\n"
                           "end\n"
                           "data\n"
                           "  meas s\n"
                           "  1ghz 0.5 0 0.9 -90 0.9 -90 0.5 0\n"
                           "  8ghz 0.4 -10 0.8 -100 0.8 -100 0.4 -10\n"
                           "end\n";
  MutateEveryField("lin.ckt", text,
                   {
                       {2, "1", true},      // an element's node
                       {3, "0", true},      // ground
                       {2, "50", false},    // an element's parameter
                       {9, "1nh", false},   // a parameter with its unit
                       {4, "3", true},      // a data two-port's node
                       {5, "4", true},      // a subcircuit instance's node
                       {6, "4", true},      // a port's node
                       {10, "1", true},     // a subcircuit's port node
                       {13, "1ghz", false}, // a sweep's start
                       {13, "3ghz", false}, // a sweep's stop
                       {14, "3", true},     // the points of an exponential sweep
                       {18, "1ghz", false}, // a table's frequency
                       {18, "-90", false},  // a table's value
                   },
                   LINDUMP, "lin.ckt");
}

// One field of each numeric kind a harmonic-balance file adds.
TEST(DataMutation, EveryNumericFieldKindOfAHarmonicBalanceFile) {
  const std::string text = "blk\n"
                           "  diod 1 0 name=d1 is=1e-14 n=1.0\n"
                           "  res 1 2 r=50\n"
                           "  mix: 1por 2\n"
                           "end\n"
                           "freq\n"
                           "  harm 3 1\n"
                           "  tone 1 1ghz\n"
                           "  tone 2 1.1ghz\n"
                           "end\n"
                           "nexc\n"
                           "  v1 <h1+h0> 0.5\n"
                           "end\n";
  MutateEveryField("hb.ckt", text,
                   {
                       {2, "1", true},       // a device's node
                       {2, "1e-14", false},  // a device's parameter
                       {4, "2", true},       // a port's node
                       {7, "3", true},       // a harmonic order
                       {7, "1", true},       // the second tone's order
                       {8, "1", true},       // a tone's number
                       {9, "1.1ghz", false}, // a tone's frequency
                       {12, "0.5", false},   // a source's value
                   },
                   HBDUMP, "hb.ckt 1");
}

} // namespace
