/*
 * Runs ChkNLModel on devices made by RecordBuilder and judges each run by its status, the message
 * text collected by the builder and, in some tests, the number of element loads or the port
 * labels. The cases follow the order of the code under test: family without a check, family
 * without a row, device past the records, the family's own check, and last the stop poll that
 * overrides the status.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/services/api_state.h"
#include "engine/devices/drivers/chk_nl_model.h"
#include "engine/devices/records/dev_check.h"
#include "engine/devices/records/family_checks.h"
#include "engine/devices/testing/record_builder.h"

namespace qjeng {
namespace {

using devtest::RecordBuilder;

class ChkNLModelTest : public ::testing::Test {
protected:
  // The callback sits in apiState(), not in the fixture, so a stop installed by one test would
  // turn the statuses of later tests into 1501.
  void TearDown() override { apiState().callbacks.pollAbort = nullptr; }
  int32_t Check(int32_t d) {
    // No test expects 99, so a path that left status unset would show.
    int32_t status = 99;
    ChkNLModel(d, scratch_, status);
    return status;
  }
  // The search resumes one character after each match, so overlapping matches count too: "aa"
  // occurs twice in "aaa".
  static size_t Count(const std::string &all, const std::string &what) {
    size_t n = 0;
    for (size_t at = all.find(what); at != std::string::npos; at = all.find(what, at + 1))
      ++n;
    return n;
  }
  RecordBuilder b_;
  std::vector<double> scratch_ = std::vector<double>(25, 0.0);
};

TEST_F(ChkNLModelTest, FamiliesWithoutAModelAreRefusedBeforeAnyRead) {
  const std::pair<int32_t, std::string> cases[] = {{6, "Laser Diode is not available"},
                                                   {7, "Light Emitting Diode is not available"},
                                                   {8, "PIN Photon Detector is not available"},
                                                   {23, "BSIM3 MOSFET Model is not available"}};
  for (const auto &[family, text] : cases) {
    const int32_t d = b_.AddFamily(family);
    // Drops earlier messages, so that the count of one below belongs to this family alone.
    RecordBuilder::texts().clear();
    EXPECT_EQ(Check(d), -1) << family;
    const std::string all = RecordBuilder::AllText();
    EXPECT_EQ(Count(all, "is not available"), 1u) << all;
    EXPECT_NE(all.find(text), std::string::npos) << all;
  }
  EXPECT_EQ(b_.loads(), 0);
}

TEST_F(ChkNLModelTest, UserFamiliesAndNoFamilyDoNothing) {
  for (int32_t family : {25, 26, 0}) {
    const int32_t d = b_.AddFamily(family);
    EXPECT_EQ(Check(d), 0) << family;
  }
  EXPECT_EQ(RecordBuilder::AllText(), "");
  EXPECT_EQ(b_.loads(), 0);
}

TEST_F(ChkNLModelTest, VoltageProbeWithZeroResistanceFails) {
  const int32_t d = b_.Add("vprb", 1, {{"r", 0.0f}});
  EXPECT_EQ(Check(d), -1);
  const std::string all = RecordBuilder::AllText();
  EXPECT_NE(all.find("R must be greater than zero"), std::string::npos) << all;
  EXPECT_EQ(all.find("parameters above"), std::string::npos) << "probes add no closing message";
}

TEST_F(ChkNLModelTest, ProbesWithDefaultsPassAndAreLabelled) {
  const int32_t v = b_.Add("vprb", 1);
  const int32_t i = b_.Add("iprb", 1);
  EXPECT_EQ(Check(v), 0);
  EXPECT_EQ(Check(i), 0);
  EXPECT_EQ(RecordBuilder::AllText(), "");
  EXPECT_EQ(DeviceRecord(v)->slot(kSlotProbeR), 1e6);
  // 0.001 has no exact binary form, so it is compared in float precision; 1e6 is exact in both
  // types and can be compared directly.
  EXPECT_FLOAT_EQ(static_cast<float>(DeviceRecord(i)->slot(kSlotProbeR)), 0.001f);
  for (int32_t d : {v, i}) {
    const std::string label = PortLabel(d, 1);
    ASSERT_FALSE(label.empty());
    EXPECT_EQ(label.back(), 'V');
    EXPECT_EQ(label.size(), 17u) << "the word starts at column 17 after a blank name";
  }
}

TEST_F(ChkNLModelTest, OscillatorProbeLabelsItsFirstPort) {
  b_.Add("vprb", 1);
  const int32_t d = b_.AddFamily(kFamilyOscProbe);
  EXPECT_EQ(Check(d), 0);
  EXPECT_EQ(DevCurrentPort(d, 1), 2) << "after the voltage probe's port";
  const std::string label = PortLabel(d, 1);
  // A label shorter than six characters would wrap the start position, and substr would throw
  // instead of returning a wrong word.
  EXPECT_EQ(label.substr(label.size() - 6), "OSCPTR");
  EXPECT_EQ(b_.loads(), 0);
}

TEST_F(ChkNLModelTest, StopTurnsAnyStatusInto1501) {
  apiState().callbacks.pollAbort = [] { return 1; };
  const int32_t d = b_.Add("vprb", 1, {{"r", 0.0f}});
  EXPECT_EQ(Check(d), 1501);
  EXPECT_NE(RecordBuilder::AllText().find("R must be greater than zero"), std::string::npos);
  // The first device fails its check and this one passes, so both -1 and 0 are seen to be
  // replaced.
  const int32_t ok = b_.Add("iprb", 1);
  EXPECT_EQ(Check(ok), 1501);
}

TEST_F(ChkNLModelTest, UnloadableElementReports1182) {
  // AddFamily sets the family without the element data that Add supplies, so the family and record
  // tests pass and the failure comes from loading.
  const int32_t d = b_.AddFamily(kFamilyVprb);
  EXPECT_EQ(Check(d), -1);
  EXPECT_NE(RecordBuilder::AllText().find("cannot be loaded"), std::string::npos) << RecordBuilder::AllText();
}

TEST_F(ChkNLModelTest, FamiliesAwaitingTheirModelsAreNotAvailable) {
  const int32_t d = b_.AddFamily(10);
  EXPECT_EQ(Check(d), -1);
  EXPECT_NE(RecordBuilder::AllText().find("Angelov-Zirath HEMT/MESFET Model is not available"),
            std::string::npos)
      << RecordBuilder::AllText();
}

TEST_F(ChkNLModelTest, DevicesBeyondTheRecordsAreRefused) {
  // Ten devices of family 0 use up numbers 1..10. The probe becomes device 11, for which
  // DeviceRecord gives null, and its valid family does not help it.
  for (int32_t k = 0; k < 10; ++k)
    b_.AddFamily(0);
  const int32_t d = b_.Add("vprb", 1);
  EXPECT_EQ(d, 11);
  EXPECT_EQ(Check(d), -1);
}

} // namespace
} // namespace qjeng
