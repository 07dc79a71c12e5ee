// Linear responses end to end, the way a host asks for them: the library is loaded with dlopen, a
// linear analysis runs on an example, then running variables and a response expression go through
// QJ7ParseExpression into a trace set. The values are checked against the closed forms of the
// examples: the matched 10-120-10 ohm pad (S21 = 2/3, S11 = 0) and the 100 ohm quarter-wave line
// between 50 ohm ports (at 1 GHz S11 = 0.6, S21 = 0.8 at -90 degrees).
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/testing/scratch_dir.h"
#include "qjeng.h"

namespace {

std::vector<std::string> gMessages;

// C linkage for the message callback; static, as C linkage would otherwise make it global.
extern "C" {
static void CollectRecords(const MessageList *list) {
  for (int32_t i = 0; list != nullptr && i < list->count; ++i)
    if (list->records[i] != nullptr && list->records[i]->text != nullptr)
      gMessages.emplace_back(list->records[i]->text);
}
}

std::string Joined() {
  std::string all;
  for (const std::string &m : gMessages)
    all += m + "\n";
  return all;
}

bool Said(const std::string &text) {
  for (const std::string &m : gMessages)
    if (m.find(text) != std::string::npos)
      return true;
  return false;
}

class LinearTraces : public ::testing::Test {
protected:
  using RunFn = int (*)(const char *, int, EngineCallbacks *);
  using ParseFn = int (*)(const char *, void *, void *, int, int, int, int, MessageClientFn);

  static void SetUpTestSuite() {
    lib_ = ::dlopen(QJENG_REAL_LIB, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << ::dlerror();
    run_ = reinterpret_cast<RunFn>(::dlsym(lib_, "LinearAnalysis"));
    parse_ = reinterpret_cast<ParseFn>(::dlsym(lib_, "QJ7ParseExpression"));
    free_ = reinterpret_cast<int (*)(TraceSet *)>(::dlsym(lib_, "FreeTraceVectors"));
    freeOne_ = reinterpret_cast<int (*)(TraceRecord *)>(::dlsym(lib_, "FreeSingleTraceVector"));
    getMem_ = reinterpret_cast<double *(*)(TraceSet *, int)>(::dlsym(lib_, "GetMemTrace"));
    ASSERT_TRUE(run_ && parse_ && free_ && freeOne_ && getMem_);
  }

  void SetUp() override {
    set_ = static_cast<TraceSet *>(std::calloc(1, sizeof(TraceSet)));
    ASSERT_NE(set_, nullptr);
    for (int i = 0; i < 5; ++i) {
      axes_[i].state = 2;
      axes_[i].number = 9999;
      set_->axes[i] = &axes_[i];
    }
    gMessages.clear();
  }
  void TearDown() override {
    free_(set_);
    std::free(set_);
  }

  void Analyse(const char *example) {
    const char *root = std::getenv("ORV_SOURCE_DIR");
    const std::filesystem::path source =
        std::filesystem::path(root != nullptr ? root : ".") / "examples" / example;
    dir_ = common::reftest::TestScratchDir("expr_e2e");
    const auto target = dir_ / example;
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy(source.parent_path() / "data", dir_ / "data",
                          std::filesystem::copy_options::overwrite_existing |
                              std::filesystem::copy_options::recursive);
    EngineCallbacks callbacks{};
    ASSERT_EQ(run_(target.c_str(), 0, &callbacks), kRunCompleted);
  }

  // The running variables, then the response into the set; 1 when every call answered 1.
  int Traces(const std::vector<const char *> &runVars, const char *response, int asVectors = 0,
             void *out = nullptr) {
    int first = 1;
    for (const char *rv : runVars) {
      if (parse_(rv, nullptr, nullptr, 0, 99, first, 0, CollectRecords) != 1)
        return 0;
      first = 0;
    }
    return parse_(response, out != nullptr ? out : set_, nullptr, 1, 99, 0, asVectors, CollectRecords);
  }

  const TraceRecord &Trace(int i) const { return *set_->traces[i]; }

  static inline void *lib_ = nullptr;
  static inline RunFn run_ = nullptr;
  static inline ParseFn parse_ = nullptr;
  static inline int (*free_)(TraceSet *) = nullptr;
  static inline int (*freeOne_)(TraceRecord *) = nullptr;
  static inline double *(*getMem_)(TraceSet *, int) = nullptr;
  TraceSet *set_ = nullptr;
  AxisRecord axes_[5] = {};
  std::filesystem::path dir_;
};

TEST_F(LinearTraces, PadTransmissionOverFrequency) {
  Analyse("tpad.ckt");
  ASSERT_EQ(Traces({"freq"}, "S21;ckt=tpad"), 1) << Joined();
  ASSERT_EQ(set_->traceCount, 1);
  const TraceRecord &t = Trace(0);
  ASSERT_EQ(t.n, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(t.x[i], 1e9 * (i + 1), 1.0) << i;
    EXPECT_NEAR(t.y[i], 2.0 / 3.0, 1e-6) << i;
    ASSERT_NE(t.yIm, nullptr);
    EXPECT_NEAR(t.yIm[i], 0.0, 1e-6) << i;
  }
  EXPECT_STREQ(t.title, "S21");
  EXPECT_STRCASEEQ(t.circuit, "tpad");
  EXPECT_EQ(t.yAxis, 1);
  EXPECT_EQ(axes_[0].state, 0);

  // A constant added to the response keeps the response's circuit; a constant alone is repeated
  // over the running variable without names.
  ASSERT_EQ(Traces({"freq"}, "5+S21;ckt=tpad"), 1) << Joined();
  ASSERT_EQ(set_->traceCount, 2);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(Trace(1).y[i], 5.0 + 2.0 / 3.0, 1e-6);
  EXPECT_STRCASEEQ(Trace(1).circuit, "tpad");
  ASSERT_EQ(Traces({"freq"}, "5"), 1) << Joined();
  ASSERT_EQ(set_->traceCount, 3);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Trace(2).y[i], 5.0);
  EXPECT_STREQ(Trace(2).circuit, "");
  EXPECT_EQ(Trace(2).unitCode, 0);
  // The functions with closed forms at S11 = 0 and S21 = 2/3.
  double first[3] = {};
  ASSERT_EQ(Traces({"freq"}, "MAG(S21;ckt=tpad)*3-MAG(S11;ckt=tpad)", 1, first), 1) << Joined();
  EXPECT_NEAR(first[0], 2.0, 1e-6);
  ASSERT_EQ(Traces({"freq"}, "DB(S21;ckt=tpad)", 1, first), 1) << Joined();
  EXPECT_NEAR(first[0], 20.0 * std::log10(2.0 / 3.0), 1e-5);
  // The running variable as a value.
  ASSERT_EQ(Traces({"freq"}, "freq/1e9"), 1) << Joined();
  ASSERT_EQ(set_->traceCount, 4);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(Trace(3).y[i], i + 1.0, 1e-6);
}

TEST_F(LinearTraces, QuarterWaveLineAtItsDesignFrequency) {
  Analyse("quarter_wave.ckt");
  set_->polarForm = 1;
  ASSERT_EQ(Traces({"freq=1GHz"}, "S21;ckt=qw"), 1) << Joined();
  ASSERT_EQ(set_->traceCount, 1);
  ASSERT_EQ(Trace(0).n, 1);
  EXPECT_NEAR(Trace(0).y[0], 0.8, 1e-5);
  EXPECT_NEAR(Trace(0).yIm[0], -90.0, 1e-3);

  double first[3] = {};
  ASSERT_EQ(Traces({"freq=1GHz"}, "DB(S11;ckt=qw)", 1, first), 1) << Joined();
  EXPECT_NEAR(first[0], 20.0 * std::log10(0.6), 1e-4); // -4.436975
  ASSERT_EQ(Traces({"freq=1GHz"}, "(2 < 90)+(S21;ckt=qw)", 1, first), 1) << Joined();
  EXPECT_NEAR(first[0], 0.0, 1e-5);
  EXPECT_NEAR(first[1], 2.0 - 0.8, 1e-5);
  ASSERT_EQ(Traces({"freq=1GHz"}, "ANG(S21;ckt=qw)+RE(S11;ckt=qw)*0", 1, first), 1) << Joined();
  EXPECT_NEAR(first[0], -90.0, 1e-3);

  set_->polarForm = 0;
  ASSERT_EQ(Traces({"freq"}, "MSMOOTH(MAG(S11;ckt=qw))"), 1) << Joined();
  EXPECT_EQ(std::string(Trace(1).title).rfind("MSMOOTH", 0), 0u);
  EXPECT_EQ(Trace(1).n, 3);
}

TEST_F(LinearTraces, DataFileFromTheClosedFormCancelsTheResponse) {
  Analyse("tpad.ckt");
  // Magnitude and angle of S21 at the three frequencies, in a file whose name holds a blank.
  const std::filesystem::path data = dir_ / "pad s21.dat";
  {
    std::ofstream f(data);
    for (int i = 0; i < 3; ++i)
      f << "0.666666667 0\n";
  }
  const std::string response =
      "(S21;ckt=tpad)-DATA file=\"" + data.string() + "\";sepchar=';';datatype=magang";
  ASSERT_EQ(Traces({"freq"}, response.c_str()), 1) << Joined();
  ASSERT_EQ(set_->traceCount, 1);
  for (int i = 0; i < Trace(0).n; ++i) {
    EXPECT_NEAR(Trace(0).y[i], 0.0, 1e-6);
    EXPECT_NEAR(Trace(0).yIm[i], 0.0, 1e-6);
  }
  // A missing file is the reader's refusal, reached through the expression.
  gMessages.clear();
  EXPECT_EQ(Traces({"freq"}, "DATA file=no_such_file.dat"), 0);
  EXPECT_TRUE(Said("cannot be opened")) << Joined();
}

TEST_F(LinearTraces, StepResponseNeedsTimeMode) {
  Analyse("tpad.ckt");
  EXPECT_EQ(Traces({"freq"}, "STEP(S21;ckt=tpad)"), 0);
  EXPECT_TRUE(Said("time-domain setting does not fit")) << Joined();
  EXPECT_TRUE(Said("time-domain transform of the response failed")) << Joined();
}

TEST_F(LinearTraces, HostAsksForATraceAndFreesIt) {
  ASSERT_NE(getMem_(set_, 4), nullptr);
  EXPECT_EQ(set_->traceCount, 0);
  EXPECT_EQ(freeOne_(set_->traces[0]), 1);
  set_->traces[0] = nullptr;
  EXPECT_EQ(freeOne_(nullptr), 0);
}

} // namespace
