// The accessors of the nonlinear records on fixtures written in the records' layouts (tones, NEXC,
// NOUT, NOPT, NVAR), on records whose words point outside the compiled circuit, and on loaded
// circuits for the bias and user-defined device elements.
#include "engine/hb/setup/nl_records.h"

#include <gtest/gtest.h>

#include <string>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "engine/core/testing/run_blocks.h"
#include "engine/hb/setup/source_values.h"
#include "engine/hb/testing/record_fixture.h"
#include "engine/input/elements/nl_circuit_store.h"
#include "engine/input/testing/load_fixture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;

template <class... A> std::string Text(int32_t key, const A &...args) {
  return common::msg_fmt_context(common::errmsg_text(key), args...);
}

class NlRecordsTest : public ::testing::Test {
protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    testing::ResetRunBlocks();
    ResetCompiledCircuitWords();
  }
  testing::RecordFixture records;
};

// The report rule: the accessor's key, closed by the follower, status -1.
void ExpectReported(const common::MessageCapture &capture, const std::string &text) {
  EXPECT_TRUE(capture.contains(text)) << capture.texts();
  EXPECT_TRUE(capture.contains(Text(mk::kStepAbandoned))) << capture.texts();
}

TEST(RespKind, CodesByQuantityAndForm) {
  struct Case {
    int32_t code, kind, unit;
  };
  const Case cases[] = {{1, 5, 1},   {2, 5, 2},   {4, 6, 2},   {5, 1, 1},   {25, 28, 1},
                        {26, 28, 2}, {27, 27, 1}, {29, 26, 1}, {31, 29, 1}, {47, 37, 1},
                        {48, 37, 2}, {0, 0, 2},   {49, 0, 1},  {-3, 0, 1}};
  for (const Case &c : cases) {
    int32_t kind = -1, unit = -1;
    RespKind(c.code, kind, unit);
    EXPECT_EQ(kind, c.kind) << c.code;
    EXPECT_EQ(unit, c.unit) << c.code;
  }
}

TEST_F(NlRecordsTest, AnalysisTypeAndTones) {
  int32_t NH = -1, NO = -1, NB = -1, MAXOR = -1;
  GetAnaOrders(NH, NO, NB, MAXOR);
  EXPECT_EQ(NH + NO + NB + MAXOR, 0);
  struct Case {
    int32_t type;
    std::array<int32_t, 4> orders; // NH NO NB MAXOR
  };
  const Case cases[] = {{10, {7, 0, 0, 0}}, {15, {7, 0, 0, 0}}, {21, {0, 0, 0, 7}}, {26, {0, 0, 0, 7}},
                        {22, {0, 7, 3, 0}}, {27, {0, 7, 3, 0}}, {40, {0, 0, 0, 0}}};
  for (const Case &c : cases) {
    records.record(kRecAnalysisType, 900);
    records.put(900, {static_cast<double>(c.type), 7, 2, 3});
    EXPECT_EQ(GetAnaType(), c.type);
    GetAnaOrders(NH, NO, NB, MAXOR);
    EXPECT_EQ((std::array<int32_t, 4>{NH, NO, NB, MAXOR}), c.orders) << c.type;
    ResetCompiledCircuitWords();
  }

  records.tone(1, 1000, false, {1e9, 2e9, 4e9});
  double first = 0, last = 0;
  int32_t count = 0, kind = 0, position = 0;
  GetToneSwp(1, first, last, count, kind, position);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(first, 1e9);
  EXPECT_EQ(last, 4e9);
  EXPECT_EQ(position, 1002);
  GetToneSwp(2, first, last, count, kind, position); // absent record
  EXPECT_EQ(count, 0);

  // Two tones: f2 and its deviation flag; a noise analysis without tone 2 is refused with 1148.
  std::array<double, 3> f{};
  std::array<int32_t, 3> flags{};
  int32_t status = 0;
  hbCtl().IMD = 21;
  GetToneFreq(f, status);
  EXPECT_EQ(status, -1);
  records.tone(2, 1100, true, {5e6});
  GetToneFreq(f, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(f[0], 1e9);
  EXPECT_EQ(f[1], 5e6);
  GetToneKinds(flags, 3, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(flags, (std::array<int32_t, 3>{0, -1, 0}));

  ResetCompiledCircuitWords();
  records.tone(1, 1000, false, {1e9});
  hbCtl().IMD = 10;
  SetFlag(analysisFlags().NOISEFLAG, true);
  common::MessageCapture capture;
  GetToneKinds(flags, 3, status);
  EXPECT_EQ(status, -1);
  EXPECT_TRUE(capture.contains(Text(mk::kNoiseNoTone2))) << capture.texts();

  // The oscillator's f1 is the geometric mean of its search range.
  SetFlag(analysisFlags().NOISEFLAG, false);
  SetFlag(analysisFlags().OSCFLAG, true);
  hbSpectrum().OscRange = {1e9, 4e9};
  GetToneFreq(f, status);
  EXPECT_EQ(status, 0);
  EXPECT_DOUBLE_EQ(f[0], 2e9);
}

// NEXC at s = 5000: three entries (a swept list of 5 values, two fixed values).
void NexcFixture(testing::RecordFixture &r) {
  r.record(kRecSources, 5000);
  r.put(4996, {5300, 5200, 5100, 3}); // W(s - 4) .. W(s - 1): entries 3, 2, 1 and the count
  r.put(5100, {1, 2, 1, 1, 0, 0, 3, 0, 0, 0, 0, 5, 1, 2, 3, 4, 5, 30, 0.5, 2, 0.1, 0});
  r.put(5200, {1, 1, 2, 2, 0, 0, 1, 0, 0, 0, 0, 1, 0.25, 45, 0, 1, 0, 60000});
  r.put(5300, {1, 1, 3, 3, 0, 0, 4, 0, 0, 0, 0, 1, 0.5, 0, 0, 0, 0, 50000});
}

TEST_F(NlRecordsTest, SourceEntriesByValueKind) {
  NexcFixture(records);
  int32_t count = 0;
  GetNumSrc(count);
  EXPECT_EQ(count, 3);
  NexcSource s;
  int32_t status = 1;
  GetNexcSrc(1, s, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(s.kind, 1);
  EXPECT_EQ(s.valueKind, 2);
  EXPECT_EQ(s.k, (LineIndices{1, 0, 0}));
  EXPECT_EQ(s.unitKind, 3);
  EXPECT_EQ(s.value, 1.0);
  EXPECT_EQ(s.lower, 1.0);
  EXPECT_EQ(s.upper, 5.0);
  EXPECT_EQ(s.count, 5);
  EXPECT_EQ(s.position, 5111);
  // The trailing words start 17 words after the entry.
  EXPECT_EQ(s.phase, 30.0);
  EXPECT_EQ(s.duty, 0.5);
  EXPECT_EQ(s.offsetMode, 2);
  EXPECT_NEAR(s.offsetValue, 0.1, 1e-7);
  EXPECT_EQ(s.recordNumber, kNoRecord); // 0
  GetNexcSrc(2, s, status);
  EXPECT_EQ(s.value, 0.25);
  EXPECT_EQ(s.phase, 45.0);
  EXPECT_EQ(s.recordNumber, kNoRecord); // 60000
  GetNexcSrc(3, s, status);
  EXPECT_EQ(s.recordNumber, 50000);
}

// An optimisable entry holds its limits around the value (lower, value, upper), the value being
// the word its optimisation variable names.
TEST_F(NlRecordsTest, AnOptimisableSourceReadsItsValueBetweenItsLimits) {
  NexcFixture(records);
  records.put(5200, {1, -2, 2, 2, 0, 0, 1, 2, 1.8, 2, 2.2, 1, 2, 45, 0, 3, 0, -1});
  NexcSource s;
  int32_t status = 1;
  GetNexcSrc(2, s, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(s.valueKind, -2);
  EXPECT_FLOAT_EQ(static_cast<float>(s.lower), 1.8f);
  EXPECT_EQ(s.value, 2.0);
  EXPECT_FLOAT_EQ(static_cast<float>(s.upper), 2.2f);
  EXPECT_EQ(s.position, 5211);
  EXPECT_EQ(s.phase, 45.0);
}

TEST_F(NlRecordsTest, PositionsOutsideTheArrayAreReportedAndNotRead) {
  NexcFixture(records);
  // Entry 1 claims a list running past the end of the array.
  records.put(5100, {1, 2, 1, 1, 0, 0, 3, 0, 0, 0, 0, 100000});
  common::MessageCapture capture;
  NexcSource s;
  int32_t status = 0;
  GetNexcSrc(1, s, status);
  EXPECT_EQ(status, -1);
  EXPECT_TRUE(capture.contains(Text(mk::kNlRecordUnreadable, kRecSources, 105111))) << capture.texts();
  // Entry 2 at a negative position.
  records.put(4997, {-40});
  capture.clear();
  GetNexcSrc(2, s, status);
  EXPECT_EQ(status, -1);
  ExpectReported(capture, Text(mk::kNlRecordUnreadable, kRecSources, -40));

  capture.clear();
  EXPECT_EQ(GetCktVal(49999, 5), 0.0);
  EXPECT_TRUE(capture.contains(Text(mk::kNlRecordUnreadable, 0, 50004)));
  EXPECT_EQ(GetCktVal(5100, 1), 2.0);

  // A NOUT entry position beyond the array reports the accessor's own key.
  records.record(kRecOutputs, 3000);
  records.put(2997, {60000, 3100, 1});
  capture.clear();
  NlResponse out;
  GetNOut(1, out, status);
  EXPECT_EQ(status, -1);
  ExpectReported(capture, Text(mk::kNoutEntry));
}

TEST_F(NlRecordsTest, OutputEntriesAndTerminations) {
  std::complex<double> z;
  int32_t status = 0;
  GetNOutTerm(1, z, status); // no record: 50 ohms
  EXPECT_EQ(z, std::complex<double>(50.0, 0.0));
  int32_t count = -1;
  GetNumNOut(count);
  EXPECT_EQ(count, 0);

  records.record(kRecOutputs, 3000);
  records.put(2996, {3300, 3200, 3100, 2}); // entries 2, 1, the termination table and the count
  records.put(3100, {2, 50, 0, 75, 10});
  records.put(3200, {4, 1, 1, 0, 0, 2, 2, 0, 0});
  records.put(3300, {25, 1, 1, 0, 0, 2, 2, 0, 0});
  GetNumNOut(count);
  EXPECT_EQ(count, 2);
  NlResponse r;
  GetNOut(1, r, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(r.kind, 6);
  EXPECT_EQ(r.unit, 2);
  EXPECT_EQ(r.port2, 2);
  EXPECT_EQ(r.kb, (LineIndices{2, 0, 0}));
  GetNOut(2, r, status);
  EXPECT_EQ(r.kind, 28);
  EXPECT_EQ(r.unit, 1);
  EXPECT_EQ(r.port2, 0); // kind 28 has no second line
  GetNOutTerm(2, z, status);
  EXPECT_EQ(z, std::complex<double>(75.0, 10.0));

  common::MessageCapture capture;
  GetNOut(3, r, status);
  EXPECT_EQ(status, -1);
  ExpectReported(capture, Text(mk::kNoutEntry));
  GetNOutTerm(3, z, status);
  EXPECT_EQ(status, -1);
  ExpectReported(capture, Text(mk::kNoutTermPort));
  ResetCompiledCircuitWords();
  GetNOut(1, r, status);
  ExpectReported(capture, Text(mk::kNoutMissing));
}

// NOPT at s = 7000: one termination, one goal of a condition and two responses.
void NoptFixture(testing::RecordFixture &r) {
  r.record(kRecGoals, 7000);
  r.put(7000, {2400, 1, 7100, 50.001, 0});
  r.put(7100, {1, 0, 3, 7200, 1, 1, 2, 3, 4, 5, 6, -1, 1});
  r.put(7200, {7300, 2, 4, 1, 2, 0, 0, 1, 1, 0, 0, 3, 1.5, 2.5, 4});
  r.put(7300, {0, 2, 25, 2, 1, 0, 0, 0, 0, 0, 0, 1, -1, -2, 0.5});
}

TEST_F(NlRecordsTest, GoalsItemsAndResponses) {
  NoptFixture(records);
  int32_t count = 0, items = 0, q = 0, status = 0, type = 0;
  GetNumNOpt(count);
  EXPECT_EQ(count, 1);
  GetNOpt(1, items, q, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(items, 3);
  EXPECT_EQ(q, 7101);
  GetNOptItem(q, 1, type, status);
  EXPECT_EQ(type, 1);
  GetNOptItem(q, 3, type, status);
  EXPECT_EQ(type, 2);
  NoptCondition cond;
  GetNOptVal(q, 1, cond, status);
  EXPECT_EQ(cond.kind, 1);
  EXPECT_EQ(cond.multiplier, 3);
  EXPECT_EQ(cond.c, (std::array<int32_t, 3>{4, 5, 6}));
  EXPECT_EQ(cond.upper, 1.0);

  // q = 0: the second response of goal 1, the condition skipped.
  NoptResponse resp;
  GetNOptResp(0, 2, resp, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(resp.response.kind, 28);
  EXPECT_EQ(resp.response.port, 2);
  EXPECT_EQ(resp.goal, (std::array<double, 2>{-1, -2}));
  EXPECT_EQ(resp.weight, 0.5);
  GetNOptResp(q, 2, resp, status);
  EXPECT_EQ(resp.response.kind, 6);
  EXPECT_EQ(resp.goalType, 3);

  std::complex<double> z;
  GetNOptTerm(1, z, status);
  EXPECT_NEAR(z.real(), 50.001, 1e-4);

  struct Refusal {
    const char *name;
    int32_t key;
  };
  common::MessageCapture capture;
  GetNOpt(2, items, q, status);
  EXPECT_EQ(status, -1);
  ExpectReported(capture, Text(mk::kNoptGoal));
  GetNOptItem(7101, 4, type, status);
  ExpectReported(capture, Text(mk::kNoptItem));
  GetNOptVal(7101, 4, cond, status);
  ExpectReported(capture, Text(mk::kNoptCondItem));
  GetNOptResp(0, 3, resp, status);
  ExpectReported(capture, Text(mk::kNoptFewResponses));
  GetNOptResp(7101, 4, resp, status);
  ExpectReported(capture, Text(mk::kNoptRespItem));
  GetNOptTerm(2, z, status);
  ExpectReported(capture, Text(mk::kNoptTermPort));
  ResetCompiledCircuitWords();
  GetNOptResp(0, 1, resp, status);
  ExpectReported(capture, Text(mk::kNoptMissing));
  GetNOpt(1, items, q, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(q, 0);
}

TEST_F(NlRecordsTest, StartValueEntriesAndDuplicates) {
  EXPECT_EQ(GetNumNVar(), 0);
  records.record(kRecStartValues, 9000);
  records.put(8997, {9200, 9100, 2});
  records.put(9100, {2, 1, 60, -1, 1, 0, 0, 0.5, 0, 0, -1, 1, 0, 0, 0.7, 10, 0});
  records.put(9200, {1, -2, 37, -1, 1, 0, 0, 0.2, 0, 0});
  EXPECT_EQ(GetNumNVar(), 2);
  int32_t device = 0, e = 0, subs = 0, status = 0;
  GetNVar(1, device, e, subs);
  EXPECT_EQ(device, 1);
  EXPECT_EQ(e, 9100);
  EXPECT_EQ(subs, 2);
  NvarValue v;
  GetNVarVal(e, 2, v, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(v.v, -1);
  EXPECT_EQ(v.k, (LineIndices{1, 0, 0}));
  EXPECT_NEAR(v.value, 0.7, 1e-7);
  EXPECT_EQ(v.further1, 10.0);
  DupSrcHrm(e, 2, -1, 1, 0, 0, status);
  EXPECT_EQ(status, -1); // the same (v, k1, k2, k3) as sub-entry 1
  GetNVar(2, device, e, subs);
  EXPECT_EQ(device, -2);
  DupSrcHrm(e, 1, -1, 1, 0, 0, status);
  EXPECT_EQ(status, 0); // the same indices in another entry

  common::MessageCapture capture;
  GetNVarVal(9100, 3, v, status);
  EXPECT_EQ(status, -1);
  ExpectReported(capture, Text(mk::kNvarSubEntry));
  DupSrcHrm(9100, 3, -1, 1, 0, 0, status);
  EXPECT_EQ(status, -1);
  EXPECT_TRUE(capture.contains(Text(mk::kNvarDupEntry)));
}

// A loaded circuit with one port, a bias element and a user-defined device element.
class NlRecordsLoaded : public NlRecordsTest {
protected:
  void SetUp() override {
    NlRecordsTest::SetUp();
    const auto r =
        testing::LoadLines({"blk", "dev 5 6 7 8 9 10 nprt=3 umod=2 dv=1 t3=0.5 name=x1", "res 5 0 r=1",
                            "res 6 0 r=1", "res 7 0 r=1", "res 8 0 r=1", "res 9 0 r=1", "res 10 0 r=1",
                            "res 1 5 r=1", "bias 1 0 r=10 v=2 name=vb", "top: 1por 1", "end"},
                           true);
    loadTexts = r.texts;
  }
  void TearDown() override {
    // The loaded circuit's bias element would count among the next test's sources.
    int32_t status = 0;
    nlckt_reset(0, status);
    NlRecordsTest::TearDown();
  }
  std::string loadTexts;
};

TEST_F(NlRecordsLoaded, BiasElementIsTheSourceAfterTheEntries) {
  records.record(kRecSources, 45000); // two entries of no level
  records.put(44997, {45200, 45100, 2});
  records.put(45100, {5});
  records.put(45200, {5});
  int32_t count = 0;
  GetNumSrc(count);
  ASSERT_EQ(count, 3) << loadTexts;
  NexcSource s;
  s.recordNumber = 7;
  int32_t status = 1;
  GetNexcSrc(3, s, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(s.kind, 0);
  EXPECT_EQ(s.unitKind, 1);
  EXPECT_EQ(s.offsetMode, 3);
  EXPECT_EQ(s.recordNumber, kNoRecord);
  EXPECT_EQ(s.port, 2); // P_ext + 1
  EXPECT_EQ(s.value, 2.0);
  EXPECT_EQ(s.count, 1);
}

TEST_F(NlRecordsLoaded, PortTerminationsFromOutputsAndGoals) {
  common::MessageCapture capture;
  int32_t status = 1;
  GetPortTerm(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(hbPorts()[0].value, std::complex<double>(50.0, 0.0));
  EXPECT_EQ(hbPorts()[1].value, std::complex<double>(10.0, 0.0)); // the bias element's r
  SetFlag(analysisFlags().OPTIMFLAG, true);
  GetPortTerm(status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(capture.contains(Text(mk::kTermMismatch, 1)));
  NoptFixture(records);
  GetPortTerm(status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(capture.contains(Text(mk::kTermMismatch, 1), common::kSevWarning)) << capture.texts();
  EXPECT_NEAR(hbPorts()[0].value.real(), 50.001, 1e-4);
}

TEST_F(NlRecordsLoaded, UserDeviceTakesItsPortCountAsStateCount) {
  UsrDev dev;
  int32_t status = 1;
  GetUsrDev(1, dev, status);
  ASSERT_EQ(status, 0) << loadTexts;
  EXPECT_EQ(dev.nprt, 3);
  EXPECT_EQ(dev.nsv, 3);
  EXPECT_EQ(dev.umod, 2);
  EXPECT_EQ(dev.dv, 1);
  EXPECT_EQ(dev.t[2], 0.5);
  GetUsrDev(2, dev, status);
  EXPECT_EQ(status, -1);
  std::array<char, kPortNameChars> name{};
  GetCktName(name);
  EXPECT_EQ(std::string(name.data(), 4), "top ");
}

} // namespace
} // namespace qjeng
