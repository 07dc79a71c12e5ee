/*
 * Exercises the shared reader steps and the DevCheck report, mostly on devices that a
 * RecordBuilder sets up, and compares slots, statuses, noise kinds and message texts with
 * written-out values. The noise tests build a small table in the compiled circuit and point a
 * private copy of the element's values at it. The noise flag, the circuit words, the noise kinds
 * and the element source are global, so a test that changes the flag, the words or the source puts
 * them back before it ends. Message texts are collected by the builder and searched afterwards.
 */
#include "engine/devices/records/dev_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/msgkeys.h"
#include "common/numeric/mag_floor.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/records/dev_check.h"
#include "engine/devices/testing/record_builder.h"

namespace qjeng {
namespace {

using devtest::RecordBuilder;

// Both edges of the wide band count as not set, while 987649.99, 1.01 below the marker, does not.
TEST(DevRecords, MarkerBandAndExactForm) {
  struct Case {
    double x;
    bool unset;
  };
  const Case cases[] = {{987650.0, true},
                        {987652.0, true},
                        {987649.99, false},
                        {987652.01, false},
                        {static_cast<double>(static_cast<float>(987651.0)), true},
                        {0.0, false}};
  for (const Case &c : cases)
    EXPECT_EQ(IsUnset(c.x), c.unset) << c.x;
  // The narrow form allows less than 1e-6 of difference, so 5e-7 passes and 2e-6 fails.
  EXPECT_TRUE(IsUnsetExact(987651.0 + 5e-7));
  EXPECT_FALSE(IsUnsetExact(987651.0 + 2e-6));
  double x = 987651.5;
  SetIfUnset(x, 3.0);
  EXPECT_EQ(x, 3.0);
  // The slot now holds 3.0, an ordinary value, so a second fallback must not replace it.
  SetIfUnset(x, 4.0);
  EXPECT_EQ(x, 3.0);
}

// Slot s is word s + 1, so the last slot, 149, is word 150. Devices count from 1, and the records
// end at device 10.
TEST(DevRecords, SlotsCountFromZeroAndWordsFromOne) {
  DevParamRec rec;
  rec.slot(0) = 1.5;
  rec.slot(149) = 2.5;
  EXPECT_EQ(word(rec, 1), 1.5);
  EXPECT_EQ(word(rec, 150), 2.5);
  EXPECT_FALSE(DevParamRec::HasSlot(150));
  EXPECT_FALSE(DevParamRec::HasSlot(-1));
  EXPECT_EQ(DeviceRecord(0), nullptr);
  EXPECT_EQ(DeviceRecord(11), nullptr);
  EXPECT_NE(DeviceRecord(10), nullptr);
}

// Magnitudes below 1e-30 are raised to it with their sign kept, and zero goes to the positive
// side; 2e-30 is already above the floor and stays.
TEST(DevRecords, MagFloorKeepsTheSign) {
  EXPECT_EQ(common::MagFloor(0.0), 1e-30);
  EXPECT_EQ(common::MagFloor(-1e-40), -1e-30);
  EXPECT_EQ(common::MagFloor(2e-30), 2e-30);
  EXPECT_EQ(common::MagFloor(-3.0), -3.0);
}

// The FET temperature block: values 1..20 from tnom's position land in their slots.
TEST(DevRecords, FetTemperatureBlock) {
  RecordBuilder b;
  const int32_t d = b.Add("fet", 1);
  int32_t status = 0;
  LoadDeviceElement(d, status);
  ASSERT_EQ(status, 0);
  ElementParams params = CurrentElementParams();
  const int32_t tnom = params.position("tnom");
  ASSERT_GT(tnom, 0);
  // The element's values are a read-only view, so the test writes to its own copy and points
  // params at it. The vector is not resized afterwards, which keeps that view valid.
  std::vector<float> values(params.values.begin(), params.values.end());
  // Value i + 1 goes to list position tnom + i, which is index tnom - 1 + i, so a slot's content
  // tells which value reached it.
  for (int32_t i = 0; i < kFetTempBlockValues; ++i)
    values[static_cast<size_t>(tnom - 1 + i)] = static_cast<float>(i + 1);
  params.values = values;
  DevParamRec rec;
  int32_t cursor = tnom;
  RdFetTempBlock(cursor, rec, params, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(cursor, tnom + 19);
  // The slots are spelled out again instead of taken from the reader's table, so a changed entry
  // there shows. The order is not plain counting: value 18 lands in slot 38.
  const int32_t slots[] = {40, 44, 45, 43, 41, 42, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 38, 57, 58};
  for (int32_t i = 0; i < kFetTempBlockValues; ++i)
    EXPECT_EQ(rec.slot(slots[i]), i + 1) << "value " << i + 1;
  EXPECT_EQ(params.position("acgd"), tnom + 19);

  // params still views this vector, so the second read sees the marker in tnom and must replace it
  // with the ambient temperature.
  values[static_cast<size_t>(tnom - 1)] = static_cast<float>(NotSetMarker);
  cursor = tnom;
  RdFetTempBlock(cursor, rec, params, status);
  EXPECT_EQ(rec.slot(kSlotTnom), kDefaultAmbient);
}

// A noise table in the compiled circuit: the reference word t holds the last word's index e.
class NoiseTable : public ::testing::Test {
protected:
  // The flag value -1 turns the noise analysis on, which ReadNoiseTable needs before it looks at a
  // reference. The element's values are copied so that a test can change the reference.
  void SetUp() override {
    analysisFlags().NOISEFLAG = -1;
    d_ = b_.Add("diod", 1);
    int32_t status = 0;
    LoadDeviceElement(d_, status);
    params_ = CurrentElementParams();
    values_.assign(params_.values.begin(), params_.values.end());
    params_.values = values_;
  }
  void TearDown() override {
    analysisFlags().NOISEFLAG = 0;
    // The circuit is shared with other tests. The range covers the longest table built here, 26
    // values, which ends at kAt + 26.
    for (int32_t w = kAt; w <= kAt + 40; ++w)
      circuit().at(w) = 0.0f;
  }
  // A table of n values at word kAt, referenced from list position 1.
  void Table(int32_t n) {
    // For n = 25 this word holds 40025, and the values 101 to 125 follow it.
    circuit().at(kAt) = static_cast<float>(kAt + n);
    for (int32_t i = 1; i <= n; ++i)
      circuit().at(kAt + i) = static_cast<float>(100 + i);
    // Index 0 is list position 1, the cursor that Read passes; the table function takes the
    // reference from any position, not just that of nois.
    values_[0] = static_cast<float>(kAt);
  }
  int32_t Read(std::span<double> column) {
    int32_t status = 0;
    RdTabDevData(1, d_, column, params_, status);
    return status;
  }
  // The word lies inside the circuit with room for the tables after it, and single precision holds
  // it exactly.
  static constexpr int32_t kAt = 40000;
  RecordBuilder b_;
  int32_t d_ = 0;
  ElementParams params_;
  std::vector<float> values_;
};

// The longest table allowed goes in whole, and the row after it keeps its -1.
TEST_F(NoiseTable, TwentyFiveValuesFillTheColumn) {
  Table(25);
  std::vector<double> column(30, -1.0);
  EXPECT_EQ(Read(column), 0);
  EXPECT_EQ(NoiseKindOf(d_), NoiseKind::kTable);
  for (int32_t r = 1; r <= 25; ++r)
    EXPECT_EQ(column[static_cast<size_t>(r - 1)], 100 + r);
  EXPECT_EQ(column[25], -1.0) << "rows past the table untouched";
}

TEST_F(NoiseTable, TooLongOrOutsideIsRefused) {
  std::vector<double> column(30, -1.0);
  // One value more than the limit of 25 is enough to be refused.
  Table(26);
  EXPECT_EQ(Read(column), -1);
  EXPECT_NE(RecordBuilder::AllText().find("at most 25 values"), std::string::npos)
      << RecordBuilder::AllText();
  EXPECT_EQ(NoiseKindOf(d_), NoiseKind::kNone);

  Table(10);
  // Ten values are within the general limit, so here it is the column's six rows that refuse them.
  std::vector<double> shortColumn(6, -1.0);
  EXPECT_EQ(Read(shortColumn), -1) << "more values than the column holds";
  EXPECT_EQ(shortColumn, std::vector<double>(6, -1.0));

  // 0 lies before the first word and 60000 after the last; 1e30 and NaN have no integer form and
  // must also end up as a position outside the circuit.
  for (float ref : {0.0f, 60000.0f, 1e30f, std::numeric_limits<float>::quiet_NaN()}) {
    // The texts are cleared for each reference, or the message of an earlier one would satisfy the
    // search.
    RecordBuilder::texts().clear();
    values_[0] = ref;
    EXPECT_EQ(Read(column), -1) << ref;
    EXPECT_NE(RecordBuilder::AllText().find("lies outside its table"), std::string::npos) << ref;
  }
  // Here the reference is good and the end word, 39999, lies inside the circuit too, so only the
  // test of their order can refuse it.
  circuit().at(kAt) = static_cast<float>(kAt - 1); // the end before the reference
  values_[0] = static_cast<float>(kAt);
  EXPECT_EQ(Read(column), -1);
  EXPECT_EQ(column, std::vector<double>(30, -1.0)) << "nothing written by a refused table";
}

TEST_F(NoiseTable, NegativeReferenceMeansNoTable) {
  // The kind starts as tabulated so that the change to none can be seen; a negative reference is
  // an answer, not an error, and status stays 0.
  SetNoiseKindOf(d_, NoiseKind::kTable);
  values_[0] = -1.0f;
  std::vector<double> column(30, -1.0);
  EXPECT_EQ(Read(column), 0);
  EXPECT_EQ(NoiseKindOf(d_), NoiseKind::kNone);
}

// The shared reader steps: values by name into their slots, TJ not set from the ambient, TNOM
// as given, the noise table only with the noise analysis on.
TEST_F(NoiseTable, ReaderStepsByName) {
  Table(3);
  const int32_t d = b_.Add("diod", 2, {{"is", 2e-14f}, {"tnom", 300.0f}, {"nois", static_cast<float>(kAt)}});
  // The list has no "nosuch", so slot 7 must keep its 0. "tj" is listed but not given, so its slot
  // first receives the marker and then the ambient 298.
  const ParamSlot table[] = {{"is", 0}, {"n", 1}, {"tj", kSlotTj}, {"tnom", kSlotTnom}, {"nosuch", 7}};
  const ReaderSpec spec{table};
  std::vector<double> column(25, 0.0);
  DevParamRec rec;
  int32_t status = 0;
  analysisFlags().NOISEFLAG = 0;
  ReadDeviceParams(d, column, spec, rec, status);
  EXPECT_EQ(status, 0);
  // The slot holds the double nearest to the decimal 2e-14, which differs from the float widened
  // directly, so the two are compared in single precision.
  EXPECT_FLOAT_EQ(static_cast<float>(rec.slot(0)), 2e-14f);
  EXPECT_EQ(rec.slot(1), 1.0) << "the table default";
  EXPECT_EQ(rec.slot(kSlotTj), 298.0);
  EXPECT_EQ(rec.slot(kSlotTnom), 300.0);
  EXPECT_EQ(rec.slot(7), 0.0);
  EXPECT_EQ(NoiseKindOf(d), NoiseKind::kNone) << "no table without the noise analysis";
  // The same device is read again with just the flag changed, so the new kind can come from
  // nothing else.
  analysisFlags().NOISEFLAG = -1;
  ReadDeviceParams(d, column, spec, rec, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(NoiseKindOf(d), NoiseKind::kTable);

  const int32_t plain = b_.Add("diod", 2);
  SetNoiseKindOf(plain, NoiseKind::kNone);
  ReadDeviceParams(plain, column, spec, rec, status);
  EXPECT_EQ(status, 0) << "nois not given reads as no table";
  EXPECT_EQ(NoiseKindOf(plain), NoiseKind::kNone);
}

// Under the noise analysis every model device has model noise, SN > 0.5 adds the shot noise; KF does
// not switch the kind (without it the device's resistances still have their thermal noise).
TEST(DevRecords, NoiseKindFromSn) {
  RecordBuilder b;
  const int32_t d = b.Add("diod", 1);
  struct Case {
    bool noise;
    double sn;
    NoiseKind want;
  };
  // The limit itself, 0.5, does not count as shot noise, and with the analysis off even sn = 1
  // sets no kind.
  const Case cases[] = {{true, 0.5, NoiseKind::kFlicker},
                        {true, 1.0, NoiseKind::kShot},
                        {true, 0.0, NoiseKind::kFlicker},
                        {false, 1.0, NoiseKind::kNone}};
  for (const Case &c : cases) {
    // SetNoiseKind acts only while the kind is none; without the reset the flicker noise of the
    // first case would remain through the second.
    ResetNoiseKinds();
    analysisFlags().NOISEFLAG = c.noise ? -1 : 0;
    SetNoiseKind(d, c.sn);
    EXPECT_EQ(NoiseKindOf(d), c.want) << c.sn;
  }
  SetNoiseKindOf(d, NoiseKind::kTable);
  analysisFlags().NOISEFLAG = -1;
  SetNoiseKind(d, 1.0);
  EXPECT_EQ(NoiseKindOf(d), NoiseKind::kTable) << "a table is kept";
  analysisFlags().NOISEFLAG = 0;
}

// The check's report: finiteness first, the temperatures twice, the closing line after a failure.
TEST(DevRecords, CheckReportsEveryFaultThenCloses) {
  RecordBuilder b;
  DevParamRec rec;
  // Infinity and NaN must both be named by the finiteness test, while slot 7, still 0, is finite
  // and must not be.
  rec.slot(5) = std::numeric_limits<double>::infinity();
  rec.slot(6) = std::nan("");
  rec.slot(kSlotTj) = 0.0;
  // TNOM at 0 takes TJ, but TJ is 0 as well, so both temperatures fail in both tests.
  rec.slot(kSlotTnom) = 0.0;
  int32_t status = 0;
  DevCheck check(0, rec, status);
  const ParamSlot copied[] = {{"IS", 5}, {"N", 6}, {"RS", 7}};
  check.finite(copied);
  check.temperatures();
  check.temperaturesLast();
  // The trailing blanks of the label must go, or the colon would not follow D1 directly.
  check.close("DIODE", "D1   ");
  EXPECT_EQ(status, -1);
  const std::vector<std::string> want = {"IS is not a finite number",
                                         "N is not a finite number",
                                         "temperature TJ must be greater than zero",
                                         "temperature TNOM must be greater than zero",
                                         "temperature TJ is not greater than zero",
                                         "temperature TNOM is not greater than zero",
                                         "DIODE D1: the device parameters above are not valid"};
  const std::string all = RecordBuilder::AllText();
  size_t at = 0;
  for (const std::string &w : want) {
    // Each search starts after the previous match, so the messages must stand in this order and
    // not merely be present.
    const size_t found = all.find(w, at);
    ASSERT_NE(found, std::string::npos) << w << " in order in:\n" << all;
    at = found + w.size();
  }
  EXPECT_EQ(all.find("RS"), std::string::npos);
}

TEST(DevRecords, BoundAndOrderReportsCarryTheirArguments) {
  RecordBuilder b;
  DevParamRec rec;
  int32_t status = 0;
  DevCheck check(0, rec, status);
  check.fail(common::msgkey::kDevParAbove, "FC", 0.95);
  check.order("VTO", "VBI");
  check.fail(common::msgkey::kDevParRange, "M", 0.9);
  // Trimming must leave the blanks inside the label alone, since they separate the element's name
  // from the port's word.
  check.close("FET", "Q1              Gate");
  const std::string all = RecordBuilder::AllText();
  for (const char *want : {"FC exceeds its upper bound 0.95", "VTO and VBI are in the wrong order",
                           "parameter M lies outside its allowed range (limit 0.9)",
                           "FET Q1              Gate: the device parameters above"})
    EXPECT_NE(all.find(want), std::string::npos) << want << " in:\n" << all;
  EXPECT_EQ(status, -1);
}

// The ambient temperature cannot be had: the reader fails.
TEST(DevRecords, AmbientFailureFailsTheReader) {
  // Loading still works through the table source and only the ambient temperature fails, so the -1
  // must come from the temperature step.
  class NoAmbient final : public DeviceElementSource {
  public:
    TableElementSource element;
    bool Load(int32_t d) override { return element.Load(d); }
    double Ambient(int32_t &status) override {
      status = 1;
      return 0.0;
    }
  };
  RecordBuilder b;
  b.AddFamily(1);
  NoAmbient source;
  ASSERT_TRUE(source.element.Build("diod", 2));
  // From here the readers hold a pointer to a local object, so it has to be taken out again before
  // the test returns.
  SetDeviceElementSource(&source);
  const ParamSlot table[] = {{"tj", kSlotTj}, {"tnom", kSlotTnom}};
  DevParamRec rec;
  int32_t status = 0;
  // The empty scratch array is enough because no noise table is read while the noise analysis is
  // off.
  ReadDeviceParams(1, {}, ReaderSpec{table}, rec, status);
  EXPECT_EQ(status, -1);
  source.element.Set("tj", 300.0f);
  source.element.Set("tnom", 310.0f);
  // The record is used again with the markers of the failed read still in it; the copy overwrites
  // them with 300 and 310, so the ambient is not asked for.
  ReadDeviceParams(1, {}, ReaderSpec{table}, rec, status);
  EXPECT_EQ(status, 0) << "given temperatures need no ambient";
  EXPECT_EQ(rec.slot(kSlotTj), 300.0);
  // Puts the loaded circuit's source back for the tests that follow.
  SetDeviceElementSource(nullptr);
}

TEST(DevRecords, TnomZeroTakesTjAndStopIsKept) {
  RecordBuilder b;
  DevParamRec rec;
  rec.slot(kSlotTj) = 300.0;
  int32_t status = 0;
  DevCheck check(0, rec, status);
  check.temperatures();
  EXPECT_EQ(rec.slot(kSlotTnom), 300.0);
  EXPECT_FALSE(check.failed());
  // The check holds a reference to status, so the stop set here is what fail() and close() find;
  // neither may turn it into -1.
  status = common::kStopStatus;
  check.fail(common::msgkey::kDevParPositive, "R");
  check.close("FET", "x");
  EXPECT_EQ(status, common::kStopStatus);
}

} // namespace
} // namespace qjeng
