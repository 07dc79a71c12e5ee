// A host that links the real library: the S-parameters a CITI file gives against the same data in
// a Touchstone file, read back through the response expressions after one linear run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/api/testing/host_messages.h"
#include "qjeng.h"

namespace {

namespace fs = std::filesystem;

using hosttest::all;

extern "C" void Collect(MessageList *list) { hosttest::CollectTexts(list); }
extern "C" void CollectConst(const MessageList *list) { hosttest::CollectTexts(list); }

fs::path Folder(const std::string &name) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("host_runs_" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void Write(const fs::path &file, const std::string &text) { std::ofstream(file, std::ios::binary) << text; }

std::string Number(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// A response's values over the running variable `runVar` after the last run: one complex value a
// point, empty when the expression is refused.
class Traces {
public:
  Traces() : set_(static_cast<TraceSet *>(std::calloc(1, sizeof(TraceSet)))) {
    for (int i = 0; i < 5; ++i) {
      axes_[i].state = 2;
      axes_[i].number = 9999;
      set_->axes[i] = &axes_[i];
    }
  }
  ~Traces() {
    FreeTraceVectors(set_);
    std::free(set_);
  }
  Traces(const Traces &) = delete;
  Traces &operator=(const Traces &) = delete;

  std::vector<std::complex<double>> Values(const char *runVar, const std::string &response) {
    FreeTraceVectors(set_);
    set_->traceCount = 0;
    std::vector<std::complex<double>> values;
    if (QJ7ParseExpression(runVar, nullptr, nullptr, 0, 0, 1, 0, CollectConst) != 1 ||
        QJ7ParseExpression(response.c_str(), set_, nullptr, 1, 0, 0, 0, CollectConst) != 1 ||
        set_->traceCount < 1 || set_->traces[0] == nullptr)
      return values;
    const TraceRecord &t = *set_->traces[0];
    for (int32_t i = 0; i < t.n; ++i)
      values.emplace_back(t.y[i], t.yIm != nullptr ? t.yIm[i] : 0.0);
    return values;
  }

private:
  TraceSet *set_;
  AxisRecord axes_[5] = {};
};

// ----- CITI files against Touchstone files

// Random S-parameters of n ports at a few frequencies: each part of either sign, its magnitude
// anywhere over twelve decades.
struct PortData {
  int n = 1;
  std::vector<double> frequencies;                  // Hz
  std::vector<std::vector<std::complex<double>>> s; // [point][(i - 1) n + j - 1]
};

PortData RandomData(int n, std::mt19937 &random) {
  std::uniform_real_distribution<double> decade(-12.0, 0.0), unit(0.0, 1.0);
  const auto part = [&] { return (unit(random) < 0.5 ? -1.0 : 1.0) * std::pow(10.0, decade(random)); };
  PortData d;
  d.n = n;
  double f = 1e9 * (0.5 + unit(random));
  for (int k = 0; k < 3; ++k) {
    d.frequencies.push_back(std::round(f));
    f += 1e8 * (1.0 + 9.0 * unit(random));
    std::vector<std::complex<double>> point;
    for (int e = 0; e < n * n; ++e)
      point.emplace_back(part(), part());
    d.s.push_back(point);
  }
  return d;
}

// The CITI file: its DATA lines (and so its BEGIN blocks) in the order given.
std::string CitiText(const PortData &d, const std::vector<int> &order) {
  std::string text =
      "CITIFILE A.01.00\nNAME DUT\nVAR FREQ MAG " + std::to_string(d.frequencies.size()) + "\n";
  for (int e : order)
    text += "DATA S[" + std::to_string(e / d.n + 1) + "," + std::to_string(e % d.n + 1) + "] RI\n";
  text += "VAR_LIST_BEGIN\n";
  for (double f : d.frequencies)
    text += Number(f) + "\n";
  text += "VAR_LIST_END\n";
  for (int e : order) {
    text += "BEGIN\n";
    for (const auto &point : d.s)
      text += Number(point[static_cast<size_t>(e)].real()) + "," +
              Number(point[static_cast<size_t>(e)].imag()) + "\n";
    text += "END\n";
  }
  return text;
}

// The Touchstone file: a two-port's pairs as S11 S21 S12 S22, more ports row by row.
std::string TouchstoneText(const PortData &d) {
  std::string text = "! the same data\n# HZ S RI R 50\n";
  for (size_t k = 0; k < d.frequencies.size(); ++k) {
    text += Number(d.frequencies[k]);
    for (int e = 0; e < d.n * d.n; ++e) {
      const int at = d.n == 2 ? (e % 2) * 2 + e / 2 : e;
      if (d.n > 2 && e > 0 && e % d.n == 0)
        text += "\n";
      text += " " + Number(d.s[k][static_cast<size_t>(at)].real()) + " " +
              Number(d.s[k][static_cast<size_t>(at)].imag());
    }
    text += "\n";
  }
  return text;
}

// Two circuits of the same data, one from each file, analysed at the data's frequencies.
std::string PortsCircuit(const PortData &d) {
  static const char *const kKeyword[] = {"one", "two", "thr", "fou"};
  std::string nodes;
  for (int p = 1; p <= d.n; ++p)
    nodes += " " + std::to_string(p);
  std::string text;
  for (const char *name : {"c", "t"})
    text += std::string("blk\n  ") + kKeyword[d.n - 1] + nodes + " " + name + "dat\n  " + name + ": " +
            std::to_string(d.n) + "por" + nodes + "\nend\n";
  text += "freq\n";
  for (double f : d.frequencies)
    text += "  " + Number(f) + "hz\n";
  text += "end\ndata\n  cdat: file=dut.cti\n  tdat: file=dut.s" + std::to_string(d.n) + "p\nend\n";
  return text;
}

// Files of one to four ports, their arrays in random order and their values over twelve decades:
// every entry reads as the Touchstone file's to within 1e-12, and as the value written to within
// the single precision of a table.
TEST(HostRuns, CitiFilesGiveTheSParametersOfTheSameTouchstoneData) {
  std::mt19937 random(20260507);
  const fs::path dir = Folder("citi");
  for (int file = 0; file < 8; ++file) {
    const int n = file % 4 + 1;
    SCOPED_TRACE("file " + std::to_string(file) + " of " + std::to_string(n) + " ports");
    const PortData d = RandomData(n, random);
    std::vector<int> order(static_cast<size_t>(n * n));
    for (int e = 0; e < n * n; ++e)
      order[static_cast<size_t>(e)] = e;
    std::shuffle(order.begin(), order.end(), random);
    Write(dir / "dut.cti", CitiText(d, order));
    Write(dir / ("dut.s" + std::to_string(n) + "p"), TouchstoneText(d));
    Write(dir / "dut.ckt", PortsCircuit(d));
    EngineCallbacks cb{};
    ClearEngineCallbacks(&cb);
    cb.messages = Collect;
    hosttest::texts().clear();
    ASSERT_EQ(LinearAnalysis((dir / "dut.ckt").c_str(), 0, &cb), kRunCompleted) << all();
    Traces traces;
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) {
        const std::string entry = "S" + std::to_string(i) + std::to_string(j);
        const auto citi = traces.Values("freq", entry + ";ckt=c");
        const auto touchstone = traces.Values("freq", entry + ";ckt=t");
        ASSERT_EQ(citi.size(), d.frequencies.size()) << entry << all();
        ASSERT_EQ(touchstone.size(), d.frequencies.size()) << entry << all();
        for (size_t k = 0; k < citi.size(); ++k) {
          const std::complex<double> written = d.s[k][static_cast<size_t>((i - 1) * n + j - 1)];
          EXPECT_LE(std::abs(citi[k] - touchstone[k]), 1e-12 * std::abs(touchstone[k])) << entry << " " << k;
          EXPECT_LE(std::abs(citi[k] - written), 1e-6 * std::abs(written)) << entry << " " << k;
        }
      }
  }
}

} // namespace
