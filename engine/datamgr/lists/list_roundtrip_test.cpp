// The response lists are the vocabulary of the expressions: every name a list gives goes back
// through QJ7ParseExpression, as a host hands it back, and is taken, or refused only by its own
// response (never by the language). The library is loaded with dlopen, as a host loads it.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/scratch_dir.h"
#include "qjeng.h"

namespace {

std::vector<std::string> gMessages;

// C linkage for the message callback; static, as C linkage would otherwise make it global.
extern "C" {
static void Collect(const MessageList *list) {
  for (int32_t i = 0; list != nullptr && i < list->count; ++i)
    if (list->records[i] != nullptr && list->records[i]->text != nullptr)
      gMessages.emplace_back(list->records[i]->text);
}
}

// Texts of the language's own refusals: a syntax error and text it does not know.
bool RefusedByLanguage() {
  for (const std::string &m : gMessages)
    if (m.find("Syntax error in the expression") != std::string::npos ||
        m.find("before it is complete") != std::string::npos ||
        m.find("holds text the language does not know") != std::string::npos)
      return true;
  return false;
}

using Names = std::vector<std::string>;

class ListRoundTrip : public ::testing::Test {
protected:
  using ParseFn = int (*)(const char *, void *, void *, int, int, int, int, MessageClientFn);
  using ListFn = StringList *(*)(void);
  using RespFn = StringList *(*)(const char *, const char *, const LinearRespOptions *);

  static void SetUpTestSuite() {
    lib_ = ::dlopen(QJENG_REAL_LIB, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << ::dlerror();
    run_ = Sym<int (*)(const char *, int, EngineCallbacks *)>("LinearAnalysis");
    parse_ = Sym<ParseFn>("QJ7ParseExpression");
    domains_ = Sym<ListFn>("getLinearDomainList");
    circuits_ = Sym<ListFn>("getLinearCktList");
    responses_ = Sym<RespFn>("getLinearRespList");
    ports_ = Sym<int (*)(const char *)>("GetNumOfPorts");
    free_ = Sym<int (*)(StringList *)>("freeStringList");
    name_ = Sym<int (*)(const char *)>("qjDataExtractFilename");
    runVarList_ = Sym<int (*)(char *)>("getNLRVList");
    devices_ = Sym<ListFn>("getNonlinearDevices");
    characteristic_ = Sym<StringList *(*)(const char *)>("getCharacteristic");
    ASSERT_TRUE(run_ && parse_ && domains_ && circuits_ && responses_ && ports_ && free_);
    timeSpectrum_ = Sym<StringList *(*)(int, const NonlinearTSFilter *)>("getNonlinearTSResp");
    ASSERT_TRUE(name_ && runVarList_ && devices_ && characteristic_ && timeSpectrum_);
  }
  template <class F> static F Sym(const char *name) { return reinterpret_cast<F>(::dlsym(lib_, name)); }

  void Analyse(const char *example) {
    const char *root = std::getenv("ORV_SOURCE_DIR");
    const std::filesystem::path source =
        std::filesystem::path(root != nullptr ? root : ".") / "examples" / example;
    const auto dir = common::reftest::TestScratchDir("list_roundtrip");
    std::filesystem::copy_file(source, dir / example, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy(source.parent_path() / "data", dir / "data",
                          std::filesystem::copy_options::overwrite_existing |
                              std::filesystem::copy_options::recursive);
    EngineCallbacks callbacks{};
    ASSERT_EQ(run_((dir / example).c_str(), 0, &callbacks), kRunCompleted);
  }

  // The texts of a list, which is given back.
  Names Take(StringList *list) {
    Names out;
    for (int32_t i = 0; list != nullptr && i < list->count; ++i)
      out.emplace_back(list->slots[i]);
    free_(list);
    return out;
  }

  Names Responses(const std::string &circuit, const char *domain = "Frequency") {
    LinearRespOptions all{};
    for (int32_t *f = &all.showS; f != &all.maxPort; ++f)
      *f = 1;
    all.maxPort = ports_(circuit.c_str());
    return Take(responses_(domain, circuit.c_str(), &all));
  }

  // Hands one expression back after the running variables; its answer, with the messages in
  // gMessages. out: three doubles of the first point, or null for traces that are dropped.
  int Evaluate(const Names &runVars, const std::string &text, double *out = nullptr) {
    gMessages.clear();
    int first = 1;
    for (const std::string &rv : runVars) {
      if (parse_(rv.c_str(), nullptr, nullptr, 0, 99, first, 0, Collect) != 1)
        return 0;
      first = 0;
    }
    double point[3] = {0.0, 0.0, 0.0};
    const int ok = parse_(text.c_str(), out != nullptr ? out : point, nullptr, 1, 99, 0, 1, Collect);
    return ok;
  }

  // The seam every result kind goes through: each name with the clause that selects its circuit
  // (suffix, empty where a name carries its own) is taken, or refused with a message that is not
  // the language's. The names whose answer was not 1 are returned (the markers among them).
  Names RoundTrip(const Names &names, const Names &runVars, const std::string &suffix) {
    Names refused;
    for (const std::string &name : names) {
      const bool plain = name.find('(') == std::string::npos && name.find('<') == std::string::npos;
      const std::string text = plain ? name + suffix : name;
      if (Evaluate(runVars, text) == 1)
        continue;
      refused.push_back(name);
      EXPECT_FALSE(gMessages.empty()) << text << " was refused without a message";
      EXPECT_FALSE(RefusedByLanguage()) << text;
    }
    return refused;
  }

  static inline void *lib_ = nullptr;
  static inline int (*run_)(const char *, int, EngineCallbacks *) = nullptr;
  static inline ParseFn parse_ = nullptr;
  static inline ListFn domains_ = nullptr;
  static inline ListFn circuits_ = nullptr;
  static inline RespFn responses_ = nullptr;
  static inline int (*ports_)(const char *) = nullptr;
  static inline int (*free_)(StringList *) = nullptr;
  static inline int (*name_)(const char *) = nullptr;
  static inline int (*runVarList_)(char *) = nullptr;
  static inline ListFn devices_ = nullptr;
  static inline StringList *(*timeSpectrum_)(int, const NonlinearTSFilter *) = nullptr;
  static inline StringList *(*characteristic_)(const char *) = nullptr;
};

// Every listed name of every circuit of the linear examples evaluates at its frequencies; the
// two markers parse and are refused by their own terms (no file named, no probe node).
TEST_F(ListRoundTrip, EveryLinearNameEvaluates) {
  for (const char *example : {"tpad.ckt", "rc_lowpass.ckt", "quarter_wave.ckt"}) {
    SCOPED_TRACE(example);
    Analyse(example);
    EXPECT_EQ(Take(domains_()), (Names{"Frequency"}));
    const Names circuits = Take(circuits_());
    ASSERT_FALSE(circuits.empty());
    for (const std::string &circuit : circuits) {
      SCOPED_TRACE(circuit);
      const Names names = Responses(circuit);
      ASSERT_GE(names.size(), 2u);
      EXPECT_EQ(names.front(), "S11");
      EXPECT_EQ(names.back(), "DATA");
      const Names refused = RoundTrip(names, {"freq"}, ";ckt=" + circuit);
      EXPECT_EQ(refused, (Names{"DATA"}));
      EXPECT_EQ(RoundTrip({"VProbe"}, {"freq"}, ""), (Names{"VProbe"}));
    }
  }
}

// The listed TG is the transducer gain, not the stability factor: on the matched 10-120-10 ohm
// pad between 50 ohm ports S11 = S22 = 0 and S21 = S12 = 2/3, so TG = |S21|^2 = 4/9 while
// K = (1 + |S12 S21|^2) / (2 |S12 S21|) = 97/72.
TEST_F(ListRoundTrip, ListedTransducerGainIsNotTheStabilityFactor) {
  Analyse("tpad.ckt");
  const Names names = Responses("tpad");
  ASSERT_NE(std::find(names.begin(), names.end(), "TG"), names.end());
  double tg[3] = {};
  double k[3] = {};
  ASSERT_EQ(Evaluate({"freq"}, "TG;ckt=tpad", tg), 1);
  ASSERT_EQ(Evaluate({"freq"}, "K;ckt=tpad", k), 1);
  EXPECT_NEAR(tg[0], 4.0 / 9.0, 1e-6);
  EXPECT_NEAR(k[0], 97.0 / 72.0, 1e-5);
}

// The nonlinear results files of the extraction's tests: every listed running variable is taken
// by the language as a running variable (alone and ahead of the others, as a host sets them up),
// and every listed device offers its characteristics.
TEST_F(ListRoundTrip, EveryNonlinearNameEvaluates) {
  const char *root = std::getenv("ORV_SOURCE_DIR");
  const std::filesystem::path data =
      std::filesystem::path(root != nullptr ? root : ".") / "engine/datamgr/results/testdata";
  for (const char *file : {"amp_spectrum.out", "amp_sweep.out", "rich.out", "v70.out", "v75.out"}) {
    SCOPED_TRACE(file);
    ASSERT_EQ(name_((data / file).c_str()), 0);
    char buffer[1024] = {};
    const int count = runVarList_(buffer);
    Names runVars;
    std::istringstream words(buffer);
    for (std::string word; words >> word;)
      runVars.push_back(word);
    ASSERT_EQ(static_cast<int>(runVars.size()), count);
    for (const std::string &rv : runVars) {
      gMessages.clear();
      EXPECT_EQ(parse_(rv.c_str(), nullptr, nullptr, 0, 99, 1, 0, Collect), 1) << rv;
      EXPECT_FALSE(RefusedByLanguage()) << rv;
    }
    if (!runVars.empty()) {
      Names reversed(runVars.rbegin(), runVars.rend());
      gMessages.clear();
      int first = 1;
      for (const std::string &rv : reversed) {
        EXPECT_EQ(parse_(rv.c_str(), nullptr, nullptr, 0, 99, first, 0, Collect), 1) << rv;
        first = 0;
      }
      EXPECT_FALSE(RefusedByLanguage());
    }
    for (const std::string &device : Take(devices_()))
      EXPECT_FALSE(Take(characteristic_(device.c_str())).empty()) << device;
  }
}

// The time and spectrum responses listed for a node's spectrum evaluate over time and over the
// spectrum; DATA is the marker. The list reads the results as loaded, so a running-variable
// question loads them first.
TEST_F(ListRoundTrip, EveryListedWaveformEvaluates) {
  const char *root = std::getenv("ORV_SOURCE_DIR");
  const std::filesystem::path file = std::filesystem::path(root != nullptr ? root : ".") /
                                     "engine/datamgr/results/testdata/amp_spectrum.out";
  ASSERT_EQ(name_(file.c_str()), 0);
  char buffer[1024] = {};
  runVarList_(buffer); // loads the results, as a host's first question does
  NonlinearTSFilter all{};
  for (int32_t *f = &all.showV; f != &all.maxPort; ++f)
    *f = 1;
  all.maxPort = 99;
  for (int spectrum : {0, 1}) {
    const Names names = Take(timeSpectrum_(spectrum, &all));
    // Two waveforms (port 1 and the node), one original port: A and B of port 1 alone.
    EXPECT_EQ(names, (Names{"V1", "V2", "V(out)", "I1", "I2", "I(out)", "PO1", "PO2", "A1", "B1", "DATA"}));
    // The powers and waves are refused by their own message when the process last ran a linear
    // analysis (the tests share one engine); the voltages and currents never are.
    const Names refused = RoundTrip(names, {spectrum != 0 ? "spectrum" : "time"}, "");
    ASSERT_FALSE(refused.empty());
    EXPECT_EQ(refused.back(), "DATA");
    for (const char *taken : {"V1", "V2", "V(out)", "I1", "I2", "I(out)"})
      EXPECT_EQ(std::find(refused.begin(), refused.end(), taken), refused.end()) << taken;
  }
  EXPECT_EQ(timeSpectrum_(0, nullptr), nullptr);
}

// The sweep responses listed for the results files of the extraction's tests evaluate over their
// first running variable (the frequency where nothing was swept), or are refused by their own
// response (never by the language); DATA is the marker. amp_sweep's names are those of a source at port 1 on
// H1 of a two-port.
TEST_F(ListRoundTrip, EveryListedSweepResponseEvaluates) {
  const char *root = std::getenv("ORV_SOURCE_DIR");
  const std::filesystem::path source = std::filesystem::path(root != nullptr ? root : ".") / "engine";
  auto sweeps = Sym<StringList *(*)(const NonlinearSwpFilter *)>("getNonlinearSwpResp");
  ASSERT_NE(sweeps, nullptr);
  NonlinearSwpFilter all{};
  for (int32_t *f = &all.showTG; f != &all.maxPort; ++f)
    *f = 1;
  all.maxPort = 99;
  all.maxHarmonicOrder = 2;
  int evaluated = 0;
  // The extraction's files, and a one-tone diode result of the results writer (device names).
  for (const char *file : {"datamgr/results/testdata/amp_sweep.out", "datamgr/results/testdata/rich.out",
                           "datamgr/results/testdata/v70.out", "datamgr/results/testdata/v75.out",
                           "report/testdata/OneTone.out"}) {
    SCOPED_TRACE(file);
    ASSERT_EQ(name_((source / file).c_str()), 0);
    char buffer[1024] = {};
    // Results without a swept variable: their names still parse, and are refused by their own
    // response (the tone was not swept).
    std::string runVar = "freq";
    if (runVarList_(buffer) > 0)
      std::istringstream(buffer) >> runVar;
    const Names names = Take(sweeps(&all));
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "DATA");
    if (std::string(file).ends_with("amp_sweep.out")) {
      for (const char *listed : {"TG21<H1,H1>", "GC11<H1,H1>", "RL1<H1>", "PO2<H1>", "V1<H0>", "A1<H1>"})
        EXPECT_NE(std::find(names.begin(), names.end(), listed), names.end()) << listed;
    }
    const Names refused = RoundTrip(names, {runVar}, "");
    ASSERT_FALSE(refused.empty());
    EXPECT_EQ(refused.back(), "DATA");
    evaluated += static_cast<int>(names.size() - refused.size());
  }
  EXPECT_GT(evaluated, 10);
  EXPECT_EQ(sweeps(nullptr), nullptr);
}

// The records of the device and sweep views, and what the host gives back.
TEST_F(ListRoundTrip, SweepSpecificationAndConstructionRecords) {
  auto spec = Sym<NonlinearSweepSpec *(*)(const char *, const char *)>("getNonlinearSweepSpec");
  auto freeSpec = Sym<void (*)(NonlinearSweepSpec *)>("freeNonlinearSweepSpec");
  auto construction = Sym<DeviceConstruction *(*)(const char *, int)>("getDeviceConstruction");
  auto freeConstruction = Sym<void (*)(DeviceConstruction *)>("freeDeviceConstruction");
  ASSERT_TRUE(spec && freeSpec && construction && freeConstruction);
  const char *root = std::getenv("ORV_SOURCE_DIR");
  const std::filesystem::path file =
      std::filesystem::path(root != nullptr ? root : ".") / "engine/datamgr/results/testdata/amp_sweep.out";
  ASSERT_EQ(name_(file.c_str()), 0);
  NonlinearSweepSpec *s = spec("Sweep", nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Take(s->names), (Names{"P1<H1>"}));
  s->names = nullptr;
  ASSERT_NE(s->firstValues, nullptr);
  ASSERT_EQ(s->firstValues->count, 4);
  EXPECT_STREQ(s->firstValues->slots[0], "ALL");
  EXPECT_DOUBLE_EQ(std::atof(s->firstValues->slots[3]), 0.004);
  EXPECT_EQ(s->secondName, nullptr);
  freeSpec(s);
  EXPECT_EQ(s->firstValues, nullptr);
  std::free(s);
  gMessages.clear();
  EXPECT_EQ(spec("Sweep", "Tone7"), nullptr);
  EXPECT_EQ(spec(nullptr, nullptr), nullptr);
  freeSpec(nullptr);
  EXPECT_EQ(construction("nosuch", 1), nullptr);
  EXPECT_EQ(construction(nullptr, 1), nullptr);
  freeConstruction(nullptr);
}

// Bad questions get no list.
TEST_F(ListRoundTrip, UnknownCircuitsAndNullArgumentsGiveNoList) {
  Analyse("tpad.ckt");
  LinearRespOptions all{};
  all.showS = 1;
  all.maxPort = 2;
  EXPECT_EQ(responses_("Frequency", "nosuch", &all), nullptr);
  EXPECT_EQ(responses_("Frequency", "tpad", nullptr), nullptr);
  EXPECT_EQ(responses_(nullptr, "tpad", &all), nullptr);
  EXPECT_EQ(responses_("Frequency", nullptr, &all), nullptr);
  EXPECT_EQ(free_(nullptr), 0);
  StringList *domains = domains_();
  ASSERT_NE(domains, nullptr);
  EXPECT_EQ(domains->capacity, 1);
  free_(domains);
}

} // namespace
