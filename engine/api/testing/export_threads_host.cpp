// A host that calls every family of the library's exports from four threads at once: runs
// (nonlinear and linear, with the output tables), the result lists, the response expressions and
// the queries. The library takes one call at a time, so every answer must equal the answer the
// same call gave before the threads started, and nothing may crash; the ThreadSanitizer build
// (scripts/run-tsan.sh) runs this host to show that no two calls touch the engine's state at once.
//   export_threads_host EXAMPLES WORK
// EXAMPLES is the repository's examples folder, WORK a scratch folder. Exit 0 when every thread
// saw the answers it expected, 1 otherwise.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "qjeng.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 25;  // runs of each kind
constexpr int kCalls = 30; // the other threads' least number of rounds

std::atomic<bool> gRunsDone{false};
std::atomic<int> gFailures{0};
std::mutex gReportMutex;

void Fail(const std::string &what) {
  const std::lock_guard<std::mutex> lock(gReportMutex);
  std::fprintf(stderr, "export_threads_host: %s\n", what.c_str());
  ++gFailures;
}

// Messages are shown only with EXPORT_THREADS_VERBOSE set: the threads' answers are what count.
extern "C" void QuietConst(const MessageList *list) {
  static const bool verbose = std::getenv("EXPORT_THREADS_VERBOSE") != nullptr;
  if (!verbose || list == nullptr)
    return;
  const std::lock_guard<std::mutex> lock(gReportMutex);
  for (int32_t i = 0; i < list->count; ++i)
    std::fprintf(stderr, "message: %s\n", list->records[i]->text != nullptr ? list->records[i]->text : "");
}
extern "C" void Quiet(MessageList *list) { QuietConst(list); }

struct Paths {
  std::string diode, tpad, results;
};

// The texts of a list, given back to the library.
std::vector<std::string> Texts(StringList *list) {
  std::vector<std::string> out;
  for (int32_t i = 0; list != nullptr && i < list->count; ++i)
    out.emplace_back(list->slots[i]);
  freeStringList(list);
  return out;
}

// ----- runs
EngineCallbacks Callbacks() {
  EngineCallbacks cb{};
  ClearEngineCallbacks(&cb);
  cb.messages = Quiet;
  return cb;
}

void RunNonlinear(const Paths &p) {
  EngineCallbacks cb = Callbacks();
  NonlinearEngineOptions options{};
  GetDefaultNonlinearEngineOptions(&options);
  if (const int r = NonlinearAnalysis(p.diode.c_str(), 5, 0, 0, 0, 0, 0, 0, 0, 0, &options, &cb);
      r != kRunCompleted)
    Fail("a nonlinear run gave " + std::to_string(r));
}

void RunLinear(const Paths &p) {
  EngineCallbacks cb = Callbacks();
  if (const int r = LinearAnalysis(p.tpad.c_str(), 0, &cb); r != kRunCompleted)
    Fail("a linear run gave " + std::to_string(r));
  if (ShowOutputTables(&cb) < 0)
    Fail("the output tables were refused");
}

// ----- result lists, over the results the expressions name
struct ListAnswers {
  std::vector<std::string> domains, devices, sweep, waveforms;
  int runVarValues = 0;
  bool operator==(const ListAnswers &) const = default;
};

ListAnswers Lists() {
  ListAnswers a;
  a.domains = Texts(getNonlinearDomainList());
  a.devices = Texts(getNonlinearDevices());
  NonlinearSwpFilter swp{};
  swp.showPO = swp.showPA = swp.showV = 1;
  swp.maxPort = 2;
  swp.maxHarmonicOrder = 2;
  a.sweep = Texts(getNonlinearSwpResp(&swp));
  NonlinearTSFilter ts{};
  ts.showV = ts.showI = 1;
  ts.maxPort = 2;
  ts.maxHarmonicOrder = 2;
  a.waveforms = Texts(getNonlinearTSResp(0, &ts));
  Texts(formSubCktList());
  char names[4096] = {};
  getNLRVList(names);
  a.runVarValues = getNLRVvalueSize(1);
  std::vector<float> values(static_cast<size_t>(a.runVarValues > 0 ? a.runVarValues : 1));
  getNLRVvalueArray(static_cast<int>(values.size()), values.data(), 1);
  // The linear side's lists answer whatever the last linear run left; only that they answer.
  Texts(getLinearDomainList());
  Texts(getLinearCktList());
  Texts(getLinearRefTermList());
  LinearRespOptions o{};
  o.showS = 1;
  o.maxPort = 2;
  Texts(getLinearRespList("Frequency", "tpad", &o));
  Texts(getCharacteristic("D1"));
  freeDeviceConstruction(getDeviceConstruction("D1", 0));
  if (NonlinearSweepSpec *spec = getNonlinearSweepSpec("Sweep", nullptr)) {
    freeNonlinearSweepSpec(spec);
    std::free(spec);
  }
  char buffer[4096] = {};
  int count = 0;
  getNLCktlistForSMTL(&count, buffer);
  isSSAC();
  isNLSmithtoolValid();
  GetMaximumHarmNo();
  GetOrigNPorts(nullptr);
  return a;
}

// ----- response expressions: the output power over the swept input power of the named results
std::vector<double> Expression(const Paths &p) {
  std::vector<double> values;
  if (qjDataExtractFilename(p.results.c_str()) != 0)
    return values;
  auto *set = static_cast<TraceSet *>(std::calloc(1, sizeof(TraceSet)));
  if (set == nullptr)
    return values;
  AxisRecord axes[5] = {};
  for (int i = 0; i < 5; ++i) {
    axes[i].state = 2;
    axes[i].number = 9999;
    set->axes[i] = &axes[i];
  }
  SetDefaultTermination(50.0f, 0.0f);
  if (QJ7ParseExpression("P1<H1>", nullptr, nullptr, 0, 0, 1, 0, QuietConst) == 1 &&
      QJ7ParseExpression("PO2<H1>", set, nullptr, 1, 0, 0, 0, QuietConst) == 1)
    for (int32_t k = 0; k < set->traceCount && k < QJENG_MAX_TRACES; ++k)
      if (const TraceRecord *t = set->traces[k])
        for (int32_t i = 0; i < t->n; ++i)
          values.insert(values.end(), {t->x[i], t->y[i]});
  FreeTraceVectors(set);
  std::free(set);
  return values;
}

// ----- queries
struct QueryAnswers {
  int32_t maxiter = 0;
  float hbtol = 0.0f;
  int diodeKind = 0, tpadKind = 0, udmKind = 0;
  bool operator==(const QueryAnswers &) const = default;
};

QueryAnswers Queries(const Paths &p) {
  QueryAnswers a;
  NonlinearEngineOptions o{};
  GetDefaultNonlinearEngineOptions(&o);
  a.maxiter = o.maxiter;
  a.hbtol = o.hbtol;
  a.diodeKind = nLinearNetlist(p.diode.c_str());
  a.tpadKind = nLinearNetlist(p.tpad.c_str());
  a.udmKind = IsNLinUDMelement("NOSUCHMODEL");
  // The answers of these follow the last run, whichever it was: only that they answer.
  // GetFreqList fills as many frequencies as the analysis holds at that call, and another thread's
  // run may load a longer list between GetNFreq and it: the buffer has room for far more than any
  // circuit of this host defines.
  constexpr size_t kFreqRoom = 1 << 16;
  std::vector<float> freqs(std::max(static_cast<size_t>(std::max(GetNFreq(), 0)) + 1, kFreqRoom));
  int n = static_cast<int>(freqs.size());
  GetFreqList(&n, freqs.data());
  if (n < 0 || static_cast<size_t>(n) > kFreqRoom)
    Fail("GetFreqList gave " + std::to_string(n) + " frequencies");
  GetNumOfPorts("tpad");
  char list[1024] = {};
  int count = 0;
  cgetcktlist(&count, list);
  GetHarmNoString(1);
  GetPhaseShifter();
  HistogramData h{};
  GetHistogramData(1, &h);
  cIsVPOn();
  GetEngStamp();
  return a;
}

bool Prepare(const fs::path &examples, const fs::path &work, Paths &p) {
  std::error_code ec;
  fs::remove_all(work, ec);
  fs::create_directories(work, ec);
  for (const auto &[from, to] :
       {std::pair{examples / "hb" / "diode_rect.ckt", work / "diode_rect.ckt"},
        std::pair{examples / ".." / "engine" / "datamgr" / "results" / "testdata" / "amp_sweep.out",
                  work / "amp_sweep.out"}})
    if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec))
      return false;
  // A matched pad of three resistors.
  std::FILE *f = std::fopen((work / "tpad.ckt").c_str(), "w");
  if (f == nullptr)
    return false;
  std::fputs("blk\nres 1 2 r=10\nres 2 0 r=120\nres 2 3 r=10\ntpad: 2por 1 3\nend\n"
             "freq\nstep 1ghz 3ghz 1ghz\nend\nout\npri tpad s\nend\n",
             f);
  if (std::fclose(f) != 0)
    return false;
  p.diode = (work / "diode_rect.ckt").string();
  p.tpad = (work / "tpad.ckt").string();
  p.results = (work / "amp_sweep.out").string();
  return true;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fputs("usage: export_threads_host EXAMPLES WORK\n", stderr);
    return 2;
  }
  // A folder of this process alone under WORK, so that two runs of the tests never share a file.
  const fs::path work = fs::absolute(argv[2]) / ("run-" + std::to_string(getpid()));
  Paths p;
  if (!Prepare(fs::absolute(argv[1]), work, p)) {
    std::fputs("export_threads_host: the examples could not be copied\n", stderr);
    return 1;
  }
  // The answers of one thread alone, after each kind of run: the response expressions and the
  // lists of nonlinear results answer after a nonlinear run and refuse after a linear one, so a
  // threaded answer must be one of the two.
  RunLinear(p);
  const std::vector<double> expressionAfterLinear = Expression(p);
  const ListAnswers listsAfterLinear = Lists();
  RunNonlinear(p);
  const std::vector<double> expression = Expression(p);
  const ListAnswers lists = Lists();
  const QueryAnswers queries = Queries(p);
  if (expression.empty())
    Fail("the expression gave no trace before the threads started");
  if (lists.domains.empty() || lists.sweep.empty())
    Fail("the lists were empty before the threads started");
  if (gFailures != 0)
    return 1;

  std::atomic<int> counts[4] = {};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < kRuns; ++i, ++counts[0]) {
      RunNonlinear(p);
      RunLinear(p);
    }
    gRunsDone = true;
  });
  // Each of the others goes on until the runs are done, and at least kCalls times, so that they
  // meet each other even when the runs keep the lock to themselves.
  const auto loop = [&](int slot, auto body) {
    threads.emplace_back([&counts, slot, body] {
      for (int i = 0; i < kCalls || !gRunsDone; ++i, ++counts[slot])
        body();
    });
  };
  loop(1, [&] {
    if (const ListAnswers a = Lists(); !(a == lists) && !(a == listsAfterLinear))
      Fail("a list differed from its answers before the threads started");
  });
  loop(2, [&] {
    if (const std::vector<double> v = Expression(p); v != expression && v != expressionAfterLinear)
      Fail("an expression's trace differed from its traces before the threads started");
  });
  loop(3, [&] {
    if (!(Queries(p) == queries))
      Fail("a query differed from its answer before the threads started");
  });
  for (std::thread &t : threads)
    t.join();
  // One thread again: the answers are those of the start.
  RunNonlinear(p);
  if (Expression(p) != expression || !(Lists() == lists) || !(Queries(p) == queries))
    Fail("the answers after the threads differ from those before them");
  std::printf("runs %d lists %d expressions %d queries %d failures %d\n", counts[0].load(), counts[1].load(),
              counts[2].load(), counts[3].load(), gFailures.load());
  if (gFailures != 0)
    return 1;
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
