// The frequencies a run adds for its requests (the pairs of a group delay, asked in OUT or in an
// OPT goal, with a positive or a negative step) change nothing at the frequencies asked: random
// two-ports built around every element of the element table that reads a data set (Touchstone,
// CITI and inline tables, with noise rows and without), the behavioural amplifier and a line on a
// substrate of the DATA block give every S entry and every two-port noise name of the response
// catalogue as the same circuit without the request does. Through the real loader, the linear sweep
// and the response route in one process, as lindump runs them.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/scratch_dir.h"
#include "engine/core/services/circuit_bridges.h"
#include "engine/datamgr/catalog/response_catalog.h"
#include "engine/input/elements/element_type_rows.h"
#include "engine/linear/responses/response_code.h"
#include "tools/lindump/testing/linear_run.h"

namespace {

using lintest::Asked;
using lintest::Cd;
using namespace qjeng;

using Files = std::vector<std::pair<std::string, std::string>>;

std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7g", v);
  return buf;
}

// A circuit block (the two-port "t" between nodes 1 and 2), the DATA lines it names and the files
// beside it.
struct Case {
  std::string name, block, data;
  Files files;
};

// Random S of n ports, passive (every entry below 0.9 / n in magnitude), in magnitude and degrees.
std::vector<std::pair<double, double>> RandomS(std::mt19937 &rng, int n) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<std::pair<double, double>> s;
  for (int k = 0; k < n * n; ++k)
    s.emplace_back(0.9 / n * u(rng), 360.0 * u(rng) - 180.0);
  return s;
}

// Noise rows: Fmin in dB, the optimum reflection (magnitude, degrees) and Rn / 50.
std::string NoiseRows(std::mt19937 &rng, const std::vector<double> &freqs) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::string rows;
  for (const double f : freqs)
    rows += Num(f) + " " + Num(0.3 + 3.0 * u(rng)) + " " + Num(0.7 * u(rng)) + " " +
            Num(360.0 * u(rng) - 180.0) + " " + Num(0.1 + u(rng)) + "\n";
  return rows;
}

// The points of an n-port in the exchange form (MA, GHz): a two-port's row in the order 11 21 12 22,
// larger ones row by row, four pairs a line at most.
std::string ExchangeRows(std::mt19937 &rng, int n, const std::vector<double> &freqs) {
  std::string rows;
  for (const double f : freqs) {
    const std::vector<std::pair<double, double>> s = RandomS(rng, n);
    rows += Num(f);
    std::vector<int> order;
    for (int k = 0; k < n * n; ++k)
      order.push_back(k);
    if (n == 2)
      order = {0, 2, 1, 3};
    for (size_t k = 0; k < order.size(); ++k) {
      const auto &[m, a] = s[static_cast<size_t>(order[k])];
      if (n > 2 && k > 0 && k % static_cast<size_t>(n) == 0)
        rows += "\n";
      rows += " " + Num(m) + " " + Num(a);
    }
    rows += "\n";
  }
  return rows;
}

std::string Citi(std::mt19937 &rng, int n, const std::vector<double> &freqsGhz) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::string text = "CITIFILE A.01.00\nNAME DEV\nVAR FREQ MAG " + std::to_string(freqsGhz.size()) + "\n";
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      text += "DATA S[" + std::to_string(i) + "," + std::to_string(j) + "] RI\n";
  text += "VAR_LIST_BEGIN\n";
  for (const double f : freqsGhz)
    text += Num(f * 1e9) + "\n";
  text += "VAR_LIST_END\n";
  for (int k = 0; k < n * n; ++k) {
    text += "BEGIN\n";
    for (size_t p = 0; p < freqsGhz.size(); ++p)
      text += Num(0.9 / n * (u(rng) - 0.5)) + "," + Num(0.9 / n * (u(rng) - 0.5)) + "\n";
    text += "END\n";
  }
  return text;
}

// The ports of a data set beyond the two-port's, each terminated by a resistor to ground.
std::string Terminated(std::mt19937 &rng, int from, int to) {
  std::string lines;
  for (int p = from; p <= to; ++p)
    lines += "  res " + std::to_string(p) +
             " 0 r=" + Num(20.0 + 100.0 * std::uniform_real_distribution<>()(rng)) + "\n";
  return lines;
}

// The generators of the elements that read a data set, by keyword: each gives random cases of its
// data forms. The table's data-set reference kinds are one, two, thr, fou (7 to 10) and npor's 500.
using Generator = std::function<std::vector<Case>(std::mt19937 &, const std::vector<double> &)>;

std::map<std::string, Generator> DataElementGenerators() {
  std::map<std::string, Generator> g;
  g["one"] = [](std::mt19937 &rng, const std::vector<double> &f) {
    const std::string block = "  one 1 d\n  res 1 2 r=30\n  one 2 e\n";
    return std::vector<Case>{{"one, .s1p",
                              block,
                              "  d: file=d.s1p\n  e: file=e.s1p\n",
                              {{"d.s1p", "# GHZ S MA R 50\n" + ExchangeRows(rng, 1, f)},
                               {"e.s1p", "# GHZ S MA R 50\n" + ExchangeRows(rng, 1, f)}}},
                             {"one, CITI",
                              block,
                              "  d: file=d.cti\n  e: file=e.cti\n",
                              {{"d.cti", Citi(rng, 1, f)}, {"e.cti", Citi(rng, 1, f)}}}};
  };
  g["two"] = [](std::mt19937 &rng, const std::vector<double> &f) {
    std::vector<double> hz;
    for (const double v : f)
      hz.push_back(v * 1e9);
    std::string inlineRows;
    for (const double v : hz) {
      inlineRows += "  " + Num(v);
      for (const auto &[m, a] : RandomS(rng, 2))
        inlineRows += " " + Num(m) + " " + Num(a);
      inlineRows += "\n";
    }
    const std::string block = "  two 1 2 d\n";
    return std::vector<Case>{
        {"two, .s2p with noise",
         block,
         "  d: file=d.s2p\n",
         {{"d.s2p", "# GHZ S MA R 50\n" + ExchangeRows(rng, 2, f) + NoiseRows(rng, f)}}},
        {"two, .s2p without noise",
         block,
         "  d: file=d.s2p\n",
         {{"d.s2p", "# GHZ S MA R 50\n" + ExchangeRows(rng, 2, f)}}},
        {"two, CITI", block, "  d: file=d.cti\n", {{"d.cti", Citi(rng, 2, f)}}},
        {"two, inline with noise", block, "  d s\n" + inlineRows + "  noi rn 50\n" + NoiseRows(rng, hz), {}},
        {"two, inline without noise", block, "  d s\n" + inlineRows, {}},
        {"two x2g, .s2p with noise",
         "  two 1 2 3 d x2g\n  res 3 0 r=5\n",
         "  d: file=d.s2p\n",
         {{"d.s2p", "# GHZ S MA R 50\n" + ExchangeRows(rng, 2, f) + NoiseRows(rng, f)}}}};
  };
  g["thr"] = [](std::mt19937 &rng, const std::vector<double> &f) {
    return std::vector<Case>{{"thr, .s3p",
                              "  thr 1 2 3 d\n" + Terminated(rng, 3, 3),
                              "  d: file=d.s3p\n",
                              {{"d.s3p", "# GHZ S MA R 50\n" + ExchangeRows(rng, 3, f)}}}};
  };
  g["fou"] = [](std::mt19937 &rng, const std::vector<double> &f) {
    return std::vector<Case>{{"fou, .s4p",
                              "  fou 1 2 3 4 d\n" + Terminated(rng, 3, 4),
                              "  d: file=d.s4p\n",
                              {{"d.s4p", "# GHZ S MA R 50\n" + ExchangeRows(rng, 4, f)}}}};
  };
  g["npor"] = [](std::mt19937 &rng, const std::vector<double> &f) {
    // Two floating ports, between 1 and 3 and between 2 and 4, their returns to ground through
    // small resistors.
    return std::vector<Case>{
        {"npor, .s2p with noise",
         "  npor 1 2 3 4 np=2 d\n  res 3 0 r=2\n  res 4 0 r=3\n",
         "  d: file=d.s2p\n",
         {{"d.s2p", "# GHZ S MA R 50\n" + ExchangeRows(rng, 2, f) + NoiseRows(rng, f)}}}};
  };
  return g;
}

// Elements of the table with a data-set reference that read none by the analysis point.
const std::map<std::string, std::string> kLeftOut = {
    {"indt", "its reference kind counts windings: it reads no data set"}};

// Cases that compute from the frequency alone, beside the data sets: the behavioural amplifier
// with its noise, and a lossy microstrip on a substrate of the DATA block.
std::vector<Case> FrequencyCases(std::mt19937 &rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  return {{"gain",
           "  gain 1 2 gain=" + Num(5.0 + 15.0 * u(rng)) + " hfc=2.5ghz hrof=6 iswr=1.5 fmin=" +
               Num(0.5 + 2.0 * u(rng)) + " mgo=0.3 pgo=" + Num(180.0 * u(rng)) + " rn=0.3\n",
           "",
           {}},
          {"kez on a substrate",
           "  kez 1 2 w=0.6mm p=" + Num(3.0 + 10.0 * u(rng)) + "mm alu\n",
           "  alu ms h 0.635mm er 9.8 tand 0.01\n",
           {}}};
}

// The requests that add frequencies to the analysis: each is a block appended to the file.
const std::vector<std::pair<std::string, std::string>> kRequests = {
    {"OUT gd21", "out\n  pri t s gd21\nend\n"},
    {"OUT gd21, negative step", "out\n  pri t s gd21 pert -0.01\nend\n"},
    {"OPT group-delay goal", "opt\n  t\n  gd21 1ns lt\nend\n"},
};

// S and every two-port noise name of the response catalogue (a circle as its centre and radius).
std::vector<Asked> Names() {
  std::vector<Asked> asked;
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j)
      asked.push_back({kCodeS, i, j});
  for (const dm::CatalogRow &row : dm::responseCatalog()) {
    if (row.id == -1)
      break;
    if (row.cls != dm::kClassTwoPortNoise)
      continue;
    if (row.form == dm::kFormCircle) {
      asked.push_back({row.id + 1, 2, 1, 2.5f});
      asked.push_back({row.id + 2, 2, 1, 2.5f});
    } else {
      asked.push_back({row.id});
    }
  }
  return asked;
}

std::string Circuit(const Case &c, const std::vector<double> &analysedGhz, const std::string &request) {
  std::string text = "blk\n" + c.block + "  t: 2por 1 2\nend\nfreq\n ";
  for (const double f : analysedGhz)
    text += " " + Num(f) + "ghz";
  text += "\nend\n";
  if (!c.data.empty())
    text += "data\n" + c.data + "end\n";
  return text + request;
}

std::vector<std::vector<Cd>> Responses(const Case &c, const std::vector<double> &analysed,
                                       const std::string &request, const std::vector<Asked> &names) {
  const std::filesystem::path dir = common::reftest::TestScratchDir("added_frequencies");
  const std::string text = Circuit(c, analysed, request);
  lintest::EngineRun run = lintest::Run(dir, text, c.files);
  EXPECT_TRUE(run.ok) << text;
  EXPECT_EQ(run.freq.size(), analysed.size()) << text;
  if (!run.ok)
    return {};
  return lintest::Responses(cGetCktIndex("t"), names, run.freq);
}

TEST(AddedFrequencies, DataAtTheFrequenciesAskedWhateverARunAdds) {
  const std::map<std::string, Generator> generators = DataElementGenerators();
  for (const BuiltinType &row : kBuiltinTypeRows) {
    const bool dataSet = (row.refKind >= 7 && row.refKind <= 10) || row.refKind == 500;
    if (!dataSet || !row.available)
      continue;
    const std::string keyword(row.keyword);
    EXPECT_TRUE(generators.count(keyword) == 1 || kLeftOut.count(keyword) == 1)
        << keyword << " reads a data set: give it a generator here, or name it as left out with why";
  }
  const unsigned seed = std::random_device{}();
  std::printf("seed %u\n", seed);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const std::vector<Asked> names = Names();
  const std::vector<double> tableGhz = {1.0, 2.0, 3.0, 4.0};
  int compared = 0;
  for (int round = 0; round < 3; ++round) {
    std::vector<Case> cases = FrequencyCases(rng);
    for (const auto &[keyword, generate] : generators) {
      std::vector<Case> more = generate(rng, tableGhz);
      cases.insert(cases.end(), more.begin(), more.end());
    }
    for (const Case &c : cases) {
      // Three frequencies between the table's rows, one on a row.
      std::vector<double> analysed = {1.0 + u(rng), 2.0 + u(rng), 3.0, 3.0 + u(rng)};
      const std::vector<std::vector<Cd>> plain = Responses(c, analysed, "", names);
      ASSERT_EQ(plain.size(), analysed.size()) << c.name << "\n" << c.data;
      for (const auto &[what, request] : kRequests) {
        const std::vector<std::vector<Cd>> with = Responses(c, analysed, request, names);
        ASSERT_EQ(with.size(), analysed.size()) << c.name << " with " << what;
        for (size_t k = 0; k < analysed.size(); ++k)
          for (size_t r = 0; r < names.size(); ++r) {
            const Cd a = plain[k][r], b = with[k][r];
            ++compared;
            EXPECT_LE(std::abs(a - b), 1e-6 * std::max(std::abs(a), 1e-30))
                << c.name << " with " << what << ", seed " << seed << ": response code " << names[r].code
                << " at " << analysed[k] << " GHz: " << b << " against " << a << " without it\n"
                << Circuit(c, analysed, request);
          }
      }
    }
  }
  EXPECT_GT(compared, 1000);
}

} // namespace
