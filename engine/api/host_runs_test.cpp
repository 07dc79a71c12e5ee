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

// ----- runs that stop or fail: what the exports answer afterwards

int gPolls = 0;
int gStopAt = 0;
extern "C" int StopAtPoll(void) { return ++gPolls >= gStopAt ? 1 : 0; }

std::vector<std::string> gLines;
extern "C" void KeepLine(int, const char *text) { gLines.emplace_back(text); }

// Everything a host reads about the last run: the response expressions of both circuits' names,
// the circuit list and the output tables.
struct Answers {
  std::vector<std::complex<double>> pad, filt;
  std::string circuits;
  int tables = 0;
  std::vector<std::string> lines;
};

Answers Read(EngineCallbacks &cb) {
  Answers a;
  Traces t;
  a.pad = t.Values("freq", "S21;ckt=pad");
  a.filt = t.Values("freq", "S21;ckt=filt");
  char list[4096] = {};
  int count = 0;
  cgetcktlist(&count, list);
  a.circuits = std::string(list, strnlen(list, sizeof list));
  gLines.clear();
  cb.writeLine = KeepLine;
  a.tables = ShowOutputTables(&cb);
  cb.writeLine = nullptr;
  a.lines = gLines;
  return a;
}

// Circuit A (the RC low-pass) runs whole; circuit B (50 ohms in series, 100 to ground: S21 = 1/2)
// is stopped before its first point, at each later one, and never; or it fails. Whatever B's run
// left, no export answers with A's values: a run that stopped or failed before its last point
// answers nothing (with a message), a completed one its own values.
TEST(HostRuns, AStoppedOrFailedRunAnswersWithNoValueOfAnEarlierRun) {
  const fs::path dir = Folder("stopped");
  const fs::path a = dir / "lowpass.ckt", b = dir / "pad.ckt", broken = dir / "broken.ckt";
  Write(a, "blk\n  res 1 2 r=50\n  cap 2 0 c=1.5pf\n  filt: 2por 1 2\nend\nfreq\n  step 1ghz 3ghz 1ghz\nend\n"
           "out\n  pri filt s\nend\n");
  Write(b, "blk\n  res 1 2 r=50\n  res 2 0 r=100\n  pad: 2por 1 2\nend\nfreq\n  step 1ghz 3ghz 1ghz\nend\n"
           "out\n  pri pad s\nend\n");
  Write(broken, "blk\n  res 1 2 r=50\n  pad: 2por 1 2\nend\nfreq\n  step 1ghz 3ghz 1ghz\nend\nbadblock\n");
  EngineCallbacks cb{};
  ClearEngineCallbacks(&cb);
  cb.messages = Collect;
  const auto runA = [&] {
    cb.pollAbort = nullptr;
    ASSERT_EQ(LinearAnalysis(a.c_str(), 0, &cb), kRunCompleted) << all();
    const Answers first = Read(cb);
    ASSERT_EQ(first.filt.size(), 3u);
    ASSERT_GT(first.tables, 0);
  };
  // Stops at every poll of B's sweep, then a run that is never stopped.
  for (int stopAt = 1;; ++stopAt) {
    SCOPED_TRACE("stop at poll " + std::to_string(stopAt));
    runA();
    gPolls = 0;
    gStopAt = stopAt;
    cb.pollAbort = StopAtPoll;
    hosttest::texts().clear();
    const int result = LinearAnalysis(b.c_str(), 0, &cb);
    const Answers after = Read(cb);
    EXPECT_EQ(after.circuits, "pad");
    EXPECT_TRUE(after.filt.empty()) << "A's circuit answered after B's run";
    if (result == kRunCompleted) {
      ASSERT_EQ(after.pad.size(), 3u);
      for (const auto &v : after.pad)
        EXPECT_NEAR(std::abs(v - 0.5), 0.0, 1e-6);
      EXPECT_GT(after.tables, 0);
      EXPECT_GT(stopAt, 1);
      break;
    }
    EXPECT_EQ(result, kRunStopped) << all();
    EXPECT_TRUE(after.pad.empty()) << "the stopped run answered for S21 of pad";
    EXPECT_TRUE(after.lines.empty()) << "the stopped run printed a table: " << after.lines.front();
    EXPECT_EQ(after.tables, -1);
    EXPECT_TRUE(hosttest::said("The last run ended after " + std::to_string(stopAt - 1) +
                               " of its 3 frequency "
                               "points"))
        << all();
    ASSERT_LT(stopAt, 20) << "B's run never completed";
  }
  // A run that fails as its file is read.
  runA();
  hosttest::texts().clear();
  EXPECT_EQ(LinearAnalysis(broken.c_str(), 0, &cb), kRunError);
  const Answers failed = Read(cb);
  EXPECT_TRUE(failed.filt.empty());
  EXPECT_TRUE(failed.pad.empty());
  EXPECT_TRUE(failed.lines.empty()) << failed.lines.front();
  EXPECT_EQ(failed.tables, -1);
  // A nonlinear run after it, stopped before its first point, and one that fails as it is read,
  // after a nonlinear run that completed: neither shows the earlier run's tables or values.
  const fs::path diode = dir / "diode.ckt", diodeBroken = dir / "diode_broken.ckt";
  const std::string diodeText =
      "blk\n  diod 1 0 name=d1 is=1e-14 n=1\n  sw: 1por 1\nend\nfreq\n  harm 3\n  1ghz\n"
      "end\nnexc\n  v1 <h1> 0.1\nend\nnout\n  po1 <h1>\nend\n";
  Write(diode, diodeText);
  Write(diodeBroken, diodeText + "badblock\n");
  NonlinearEngineOptions options{};
  GetDefaultNonlinearEngineOptions(&options);
  const auto nonlinear = [&](const fs::path &file) {
    return NonlinearAnalysis(file.c_str(), 5, 0, 0, 0, 0, 0, 0, 0, 0, &options, &cb);
  };
  runA();
  gPolls = 0;
  gStopAt = 1;
  cb.pollAbort = StopAtPoll;
  EXPECT_EQ(nonlinear(diode), kRunStopped) << all();
  cb.pollAbort = nullptr;
  const Answers stopped = Read(cb);
  EXPECT_TRUE(stopped.filt.empty());
  EXPECT_TRUE(stopped.lines.empty()) << stopped.lines.front();
  ASSERT_EQ(nonlinear(diode), kRunCompleted) << all();
  ASSERT_FALSE(Read(cb).lines.empty());
  EXPECT_EQ(nonlinear(diodeBroken), kRunError) << all();
  const Answers broke = Read(cb);
  EXPECT_TRUE(broke.lines.empty()) << broke.lines.front();
}

} // namespace
