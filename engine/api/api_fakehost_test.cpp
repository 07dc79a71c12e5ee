// A fake host drives the scripted test build of the engine through its C interface only; the
// real library is checked for its export table and data exports.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qjeng.h"

namespace {

namespace fs = std::filesystem;

struct Host {
  std::vector<int32_t> severities;
  std::vector<std::string> texts;
  int pollAnswer = 0;
  int calls = 0;
};
Host gHost;

extern "C" int Poll(void) {
  ++gHost.calls;
  return gHost.pollAnswer;
}
extern "C" void Messages(MessageList *list) {
  ++gHost.calls;
  for (int32_t i = 0; i < list->count; ++i) {
    gHost.severities.push_back(list->records[i]->severity);
    gHost.texts.emplace_back(list->records[i]->text);
  }
}

class FakeHostTest : public ::testing::Test {
protected:
  void SetUp() override {
    gHost = Host{};
    original_ = fs::current_path();
    root_ = fs::temp_directory_path() / ("h04_fakehost_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    for (const char *d : {"host", "a", "b"})
      fs::create_directories(root_ / d);
    for (const char *d : {"a", "b"})
      std::ofstream(root_ / d / "c.ckt") << "* c\n";
    fs::current_path(root_ / "host");
    log_ = (root_ / "script.log").string();
    ::setenv("QJENG_LOG", log_.c_str(), 1);
    ClearEngineCallbacks(&cb_);
    cb_.pollAbort = Poll;
    cb_.messages = Messages;
  }
  void TearDown() override {
    ::unsetenv("QJENG_SCRIPT");
    ::unsetenv("QJENG_LOG");
    fs::current_path(original_);
    fs::remove_all(root_);
  }
  void Script(const char *s) { ::setenv("QJENG_SCRIPT", s, 1); }
  std::string Ckt(const char *d = "a") const { return (root_ / d / "c.ckt").string(); }
  std::string Log() const {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path original_, root_;
  std::string log_;
  EngineCallbacks cb_{};
};

TEST_F(FakeHostTest, ResultCodes) {
  struct Case {
    const char *script;
    int pollAnswer;
    int result;
  };
  const Case cases[] = {
      {"load=ok;post=8;poll=1", 1, 30},   {"load=ok;poll=3", 1, 20},      {"load=ok;poll=3", 2, 10},
      {"load=ok;post=2,4;poll=1", 0, 10}, {"load=fail", 0, 30},           {"load=silent", 0, 30},
      {"load=ok;status=714", 0, 30},      {"load=ok;status=1501", 0, 10},
  };
  for (const Case &c : cases) {
    Script(c.script);
    gHost.pollAnswer = c.pollAnswer;
    EXPECT_EQ(LinearAnalysis(Ckt().c_str(), 0, &cb_), c.result) << c.script << " / " << c.pollAnswer;
    EXPECT_EQ(fs::current_path(), root_ / "host");
  }
}

TEST_F(FakeHostTest, SilentFailuresAreNeverCompleted) {
  Script("load=ok;nl=1");
  EXPECT_EQ(NonlinearAnalysis(Ckt().c_str(), 1, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, &cb_), 30);
  Script("load=ok;nl=1501");
  EXPECT_EQ(NonlinearAnalysis(Ckt().c_str(), 1, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, &cb_), 10);
  Script("load=ok;linopt=1");
  ASSERT_EQ(StartLinearOptimization(Ckt().c_str(), &cb_), 1);
  EXPECT_EQ(LinearOptimizationAnalysis(0, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, &cb_), 30);
  EndLinearOptimization();
}

TEST_F(FakeHostTest, SystemSeverityEndsTheRunNotTheHost) {
  Script("load=ok;post=2,16;poll=1");
  EXPECT_EQ(LinearAnalysis(Ckt().c_str(), 0, &cb_), 30);
  ASSERT_FALSE(gHost.severities.empty());
  EXPECT_EQ(gHost.severities.back(), 16) << "the list is delivered before the run ends";
  EXPECT_EQ(fs::current_path(), root_ / "host");
  // The engine stays usable.
  Script("load=ok");
  EXPECT_EQ(LinearAnalysis(Ckt().c_str(), 0, &cb_), 10);
  Script("load=post;post=32");
  EXPECT_EQ(StartLinearTune(Ckt().c_str(), &cb_), 0);
  EXPECT_EQ(fs::current_path(), root_ / "host");
}

TEST_F(FakeHostTest, UnexpectedExceptionNamesTheExport) {
  Script("load=ok;throw=1");
  EXPECT_EQ(LinearAnalysis(Ckt().c_str(), 0, &cb_), 30);
  ASSERT_FALSE(gHost.texts.empty());
  EXPECT_EQ(gHost.texts.back().rfind("LinearAnalysis failed", 0), 0u) << gHost.texts.back();
  EXPECT_EQ(fs::current_path(), root_ / "host");
  Script("load=ok");
  EXPECT_EQ(LinearAnalysis(Ckt().c_str(), 0, &cb_), 10);
}

TEST_F(FakeHostTest, StatisticalRunIsNotAvailable) {
  Script("load=ok");
  EXPECT_EQ(StatisticalAnalysis(Ckt().c_str(), &cb_), 30);
  ASSERT_FALSE(gHost.texts.empty());
  EXPECT_EQ(gHost.texts.back(), "Statistical Analysis is not available");
}

TEST_F(FakeHostTest, ClearedTableCallsNoSlot) {
  Script("load=ok;post=2,4;poll=5");
  ClearEngineCallbacks(&cb_);
  EXPECT_EQ(LinearAnalysis(Ckt().c_str(), 1, &cb_), 10);
  EXPECT_EQ(LinearAnalysis(Ckt().c_str(), 1, nullptr), 10);
  EXPECT_EQ(gHost.calls, 0);
}

TEST_F(FakeHostTest, SwitchesReachTheRunEntries) {
  Script("load=ok");
  NonlinearEngineOptions o{};
  GetDefaultNonlinearEngineOptions(&o); // a zero tolerance would be refused
  o.maxiter = 77;
  EXPECT_EQ(NonlinearAnalysis(Ckt().c_str(), 1, 1, 1, 1, 0, 0, 0, 1, 5, &o, &cb_), 10);
  EXPECT_NE(Log().find("RunNonlinear 1 1 0 1 0 0 0 1 maxiter=77"), std::string::npos) << Log();

  ASSERT_EQ(StartBroadbandOptimization(Ckt().c_str(), &cb_), 1);
  EXPECT_NE(Log().find("LoadNlCkt work=c.ckt kind=2000"), std::string::npos) << Log();
  EXPECT_EQ(BroadbandOptimization(3, 9, 40, 1, 0, 1, 1, 0, nullptr, &cb_), 10);
  EXPECT_NE(Log().find("RunLinOpt 2 0 3 9 1 0 0 0 0 0 0 0 0 0 1 0 1 limit=40"), std::string::npos) << Log();
  EXPECT_EQ(BroadbandOptimization(3, 9, 40, 2, 0, 0, 0, 0, nullptr, &cb_), 10);
  EXPECT_NE(Log().find("RunLinOpt 1 0 3 9 0"), std::string::npos) << "only 1 switches on";
  EndBroadbandOptimization();

  ASSERT_EQ(StartLinearOptimization(Ckt().c_str(), &cb_), 1);
  EXPECT_EQ(YieldOptimizationAnalysis(2, 11, 0, 1, 1, &cb_), 10);
  EXPECT_NE(Log().find("OptControl kind=2 iter=11 switch=1 marker=1 limit=1000000 stat=1.000000 "
                       "statlimit=20.000000"),
            std::string::npos)
      << Log();
  EXPECT_EQ(YieldOptimizationAnalysis(2, 11, 7, 0, 0, &cb_), 10);
  EXPECT_NE(Log().find("stat=0.000000 statlimit=7.000000"), std::string::npos);
  EXPECT_EQ(LinearOptimizationAnalysis(1, 4, 8, 1, 1, 1, 1, 2, 3, 4, 5, 6, 7, &cb_), 10);
  EXPECT_NE(Log().find("RunLinOpt 1 0 1 4 1 1 1 1 2 3 4 5 6 7 1 0 0 limit=8"), std::string::npos) << Log();
  EndLinearOptimization();

  ASSERT_EQ(StartNonlinearTune(Ckt().c_str(), &cb_), 1);
  EXPECT_NE(Log().find("tune=-1"), std::string::npos);
  EXPECT_EQ(NonlinearTune(2, 1, 1, 1, 1, 1, nullptr, &cb_), 10);
  EXPECT_NE(Log().find("RunNonlinear 2 1 0 1 0 0 0 1"), std::string::npos) << Log();
  EXPECT_EQ(EndNonlinearTune(), 0);
}

TEST_F(FakeHostTest, StartsRestoreTheHostDirectory) {
  Script("load=ok");
  ASSERT_EQ(StartLinearOptimization(Ckt("a").c_str(), &cb_), 1);
  EXPECT_EQ(fs::current_path(), root_ / "a");
  ASSERT_EQ(StartLinearTune(Ckt("b").c_str(), &cb_), 1);
  EXPECT_EQ(fs::current_path(), root_ / "b");
  EXPECT_EQ(EndLinearTune(), 1);
  EXPECT_EQ(fs::current_path(), root_ / "host");
  EXPECT_EQ(EndLinearOptimization(), 0);
  EXPECT_EQ(fs::current_path(), root_ / "host");
  EXPECT_EQ(EndLinearTune(), 0) << "nothing left to restore";
}

TEST_F(FakeHostTest, AFailedStartPutsTheHostDirectoryBack) {
  Script("load=fail");
  EXPECT_EQ(StartLinearTune(Ckt("a").c_str(), &cb_), 0);
  EXPECT_EQ(fs::current_path(), root_ / "host");
  EXPECT_EQ(StartLinearOptimization(Ckt("b").c_str(), &cb_), 0);
  EXPECT_EQ(fs::current_path(), root_ / "host");
  EndLinearOptimization();
  EndLinearTune();
}

// Several host threads: the calls wait for each other (ASan would see two calls sharing the
// engine's blocks); a call made from a callback of the running call is refused, not deadlocked.
TEST_F(FakeHostTest, OneEngineCallAtATime) {
  Script("load=ok");
  std::vector<std::thread> threads;
  std::atomic<int> completed{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      EngineCallbacks cb{};
      ClearEngineCallbacks(&cb);
      cb.messages = Messages;
      for (int i = 0; i < 20; ++i)
        if (LinearAnalysis(Ckt().c_str(), 0, &cb) == 10)
          ++completed;
    });
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(completed.load(), 80);
  EXPECT_EQ(fs::current_path(), root_ / "host");

  static int inner = -1;
  cb_.pollAbort = [] {
    EngineCallbacks nested{};
    inner = LinearAnalysis("/nonexistent/x.ckt", 0, &nested);
    return 0;
  };
  gHost = Host{};
  Script("load=ok;poll=1");
  LinearAnalysis(Ckt().c_str(), 0, &cb_);
  EXPECT_EQ(inner, 30);
  bool said = false;
  for (const std::string &t : gHost.texts)
    said = said || t.find("LinearAnalysis was called while another engine call") != std::string::npos;
  EXPECT_TRUE(said);
}

TEST(RealLibrary, ExportsExactlyTheHeader) {
  std::ifstream header(QJENG_HEADER);
  std::stringstream text;
  text << header.rdbuf();
  const std::string h = text.str();
  std::set<std::string> declared;
  const std::regex decl(R"(QJENG_API\s+[^;(]*?[\s*]([A-Za-z_][A-Za-z_0-9]*)\s*[(;])");
  for (auto it = std::sregex_iterator(h.begin(), h.end(), decl); it != std::sregex_iterator(); ++it)
    declared.insert((*it)[1]);
  ASSERT_GT(declared.size(), 30u);

  const std::string cmd = std::string("nm -D --defined-only ") + QJENG_REAL_LIB;
  std::FILE *p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::set<std::string> exported;
  char line[512];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    std::istringstream fields(line);
    std::string addr, kind, name;
    fields >> addr >> kind >> name;
    if (!name.empty())
      exported.insert(name);
  }
  ::pclose(p);
  for (const auto &name : exported)
    EXPECT_TRUE(declared.count(name)) << "stray export " << name;
  for (const char *name :
       {"LinearAnalysis", "StatisticalAnalysis", "NonlinearAnalysis", "LinearOptimizationAnalysis",
        "YieldOptimizationAnalysis", "BroadbandOptimization", "NonlinearTune", "StartLinearOptimization",
        "StartBroadbandOptimization", "StartLinearTune", "StartNonlinearTune", "EndLinearOptimization",
        "EndBroadbandOptimization", "EndNonlinearTune", "EndLinearTune", "CloseScratchFiles",
        "ClearEngineCallbacks", "__nVERSION_85", "__nORV_USR_MOD"})
    EXPECT_TRUE(exported.count(name)) << name;
  // The results side's export: the host gives string lists back through it.
  EXPECT_TRUE(exported.count("freeStringList"));
  // The loaded results' port counts and harmonic indices.
  EXPECT_TRUE(exported.count("GetOrigNPorts"));
  EXPECT_TRUE(exported.count("GetMaximumHarmNo"));
  // The naming of the results for the requests that follow.
  EXPECT_TRUE(exported.count("qjDataExtractFilename"));
  // The response-expression front end.
  EXPECT_TRUE(exported.count("QJ7ParseExpression"));
  EXPECT_TRUE(exported.count("SetDefaultTermination"));
  // The display traces the host frees or asks for itself.
  for (const char *name : {"FreeTraceVectors", "FreeSingleTraceVector", "GetMemTrace"})
    EXPECT_TRUE(exported.count(name)) << name;
  // The response lists a host asks for before its user writes expressions.
  for (const char *name : {"getLinearDomainList",    "getLinearCktList",
                           "getLinearRefTermList",   "getLinearRespList",
                           "getNonlinearDomainList", "getNonlinearDevices",
                           "getCharacteristic",      "formSubCktList",
                           "getNLCktlistForSMTL",    "isSSAC",
                           "isNLSmithtoolValid",     "getNLRVList",
                           "getNLRVvalueSize",       "getNLRVvalueArray",
                           "getNonlinearTSResp",     "getNonlinearSwpResp",
                           "getDeviceConstruction",  "freeDeviceConstruction",
                           "getNonlinearSweepSpec",  "freeNonlinearSweepSpec"})
    EXPECT_TRUE(exported.count(name)) << name;

  void *lib = ::dlopen(QJENG_REAL_LIB, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << ::dlerror();
  for (const char *name : {"__nVERSION_85", "__nORV_USR_MOD"}) {
    const auto *v = static_cast<const int32_t *>(::dlsym(lib, name));
    ASSERT_NE(v, nullptr) << name;
    EXPECT_EQ(*v, 0) << name;
  }
  ::dlclose(lib);
}

} // namespace

namespace {

// The real library tunes a circuit it holds: the item check, a stored value, the host's limits
// and the information block of the tuning start.
TEST(RealLibrary, TunesAHeldCircuit) {
  const fs::path dir = fs::temp_directory_path() / ("fakehost_tune_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::vector<std::string> lines = {"* rc",         "c0: 1.5pf",    "blk",
                                          "res 1 2 r=50", "cap 2 0 c=c0", "filt: 2por 1 2",
                                          "end",          "freq",         "step 1ghz 3ghz 1ghz",
                                          "end",          "out",          "pri filt s",
                                          "end"};
  {
    std::ofstream out(dir / "rc.ckt");
    for (const std::string &l : lines)
      out << l << "\n";
  }
  void *lib = ::dlopen(QJENG_REAL_LIB, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << ::dlerror();
  auto start = reinterpret_cast<int (*)(const char *, EngineCallbacks *)>(::dlsym(lib, "StartLinearTune"));
  auto end = reinterpret_cast<int (*)(void)>(::dlsym(lib, "EndLinearTune"));
  auto tuneable = reinterpret_cast<int (*)(const char *, int *, int *, int *, int *, char *, char *, char *,
                                           char *, char *)>(::dlsym(lib, "IsTuneable"));
  auto define = reinterpret_cast<int (*)(int *, const char *, const char *)>(::dlsym(lib, "TuneDefineParam"));
  auto clear =
      reinterpret_cast<EngineCallbacks *(*)(EngineCallbacks *)>(::dlsym(lib, "ClearEngineCallbacks"));
  ASSERT_TRUE(start && end && tuneable && define && clear);
  EngineCallbacks cb{};
  clear(&cb);
  const fs::path original = fs::current_path();
  ASSERT_EQ(start((dir / "rc.ckt").c_str(), &cb), 1);

  int line = 4;
  int column = 11;
  int begin[2] = {-1, -1};
  int finish[2] = {-1, -1};
  char t[5][65] = {};
  EXPECT_EQ(tuneable(lines[3].c_str(), &line, &column, begin, finish, t[0], t[1], t[2], t[3], t[4]), 1);
  EXPECT_STREQ(t[0], "r");
  EXPECT_STREQ(t[1], "res");
  EXPECT_STREQ(t[2], "filt");
  EXPECT_STREQ(t[3], "50");
  EXPECT_EQ(begin[0], 11);
  EXPECT_EQ(finish[1], 13);
  EXPECT_EQ(tuneable(nullptr, &line, &column, begin, finish, t[0], t[1], t[2], t[3], t[4]), 0);
  const std::string longItem(200, 'x');
  EXPECT_EQ(tuneable(longItem.c_str(), &line, &column, begin, finish, t[0], t[1], t[2], t[3], t[4]), 0);

  EXPECT_EQ(define(nullptr, "r", "75"), -1);
  EXPECT_EQ(define(&line, std::string(64, 'r').c_str(), "75"), -1);
  EXPECT_EQ(define(&line, "r", "75"), 0);
  EXPECT_EQ(define(&line, "zz", "75"), 10);
  EXPECT_EQ(end(), 1);
  fs::current_path(original);
  std::ifstream aud(dir / "rc.aud");
  std::stringstream all;
  all << aud.rdbuf();
  const std::string tail = "Line:    4        Tune: r=75\n\n" + std::string(60, '#') + "\n";
  EXPECT_NE(all.str().find(tail), std::string::npos) << all.str();
  ::dlclose(lib);
  fs::remove_all(dir);
}

} // namespace
