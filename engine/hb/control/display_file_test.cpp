// The display file: the record forms of the vector writers (a value beyond 1e99 in the
// three-digit exponent form), the file replaced only when its unit closes with "keep", never
// through a link, and the restart check against files from earlier runs or other hands.
#include "engine/hb/control/display_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/hb/testing/dsp_fixture.h"

namespace qjeng {
namespace {

namespace fs = std::filesystem;

using DisplayFileTest = testing::DspFixture;

std::string Zeros(int32_t count) {
  std::string text;
  for (int32_t k = 0; k < count; ++k)
    text += " 0.000000E+00\n";
  return text;
}

// A record of one device as the layout gives it: number, family, one state, one port, the values.
std::string Record(int32_t device, int32_t family, int32_t state, int32_t port, double first,
                   int32_t count = 150) {
  std::string text = DspInt(device) + "\n" + DspInt(family) + "\n     1\n" + DspInt(state) + "\n     1\n" +
                     DspInt(port) + "\n" + DspInt(count) + "\n";
  if (count >= 1)
    text += DspReal(first) + "\n" + Zeros(count - 1);
  return text;
}

// The restart file of the fixture's two devices as the first run writes it.
std::string TwoDevices(double is = testing::kDiodeIs) {
  return "     2\n" + Record(1, testing::kFamilyDiode13, 1, 1, is) + Record(2, kFamilyVprb, 2, 2, 0.0) +
         "    -1\n     0\n    -1\n     0\n";
}

struct CheckResult {
  int32_t count = 0;
  DspMarks marks{};
  bool valid = false;
};

CheckResult Check(const fs::path &file, const std::string &text) {
  testing::DspFixture::Put(file, text);
  CheckResult r;
  int32_t status = 0;
  DspOpen(kDspReadUnit, DspMode::kOld, status);
  EXPECT_EQ(status, 0);
  DspCheckOld(kDspReadUnit, r.marks, r.count, status);
  EXPECT_EQ(status, 0);
  DspClose(kDspReadUnit, common::UnitDisposition::Keep, status);
  r.valid = DspAllValid(r.marks, r.count, nlDevTab().count);
  return r;
}

TEST_F(DisplayFileTest, VectorRecordsAreWrittenWhenTheUnitIsKept) {
  int32_t status = 0;
  DspOpen(kDspWriteUnit, DspMode::kUnknown, status);
  ASSERT_EQ(status, 0);
  const std::vector<int32_t> counts = {7, -12, 99};
  WriteIntVec(kDspWriteUnit, 3, 2, counts, status);
  WriteIntVec(kDspWriteUnit, -1, 0, {}, status);
  const std::vector<double> a = {1e-14, -1e300}, b = {0.5, 2.0};
  WriteRealVec(kDspWriteUnit, a, 2, b, 1, status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(fs::exists(dspFile())) << "nothing reaches the file before the unit is kept";
  DspClose(kDspWriteUnit, common::UnitDisposition::Keep, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Slurp(dspFile()), "     3\n     2\n     7   -12\n"
                              "    -1\n     0\n"
                              " 0.100000E-13-0.100000+301 0.500000E+00\n");
}

// Whatever the writers put in a display file, a later run knows the file as its own and replaces
// it: lists of several states or ports, empty lists, values beyond two exponent digits and values
// that are no finite number.
TEST_F(DisplayFileTest, EveryRecordTheWritersMakeIsKnownAgain) {
  const auto write = [](int32_t label, double value) {
    int32_t status = 0;
    DspOpen(kDspWriteUnit, DspMode::kUnknown, status);
    const std::vector<int32_t> list = {1, 2, -3, 123456};
    WriteIntVec(kDspWriteUnit, label, 4, list, status);
    WriteIntVec(kDspWriteUnit, -1, 0, {}, status);
    DspWriteRecord(kDspWriteUnit, "", status);
    const std::vector<double> reals = {value, -1e300, std::nan(""), -HUGE_VAL, HUGE_VAL, 5e-324};
    WriteRealVec(kDspWriteUnit, reals, 6, reals, 2, status);
    EXPECT_EQ(status, 0);
    DspClose(kDspWriteUnit, common::UnitDisposition::Keep, status);
    EXPECT_EQ(status, 0);
  };
  write(1, 1.0);
  const std::string first = Slurp(dspFile());
  EXPECT_NE(first.find("     1     2    -3123456\n"), std::string::npos) << first;
  EXPECT_NE(first.find("          NaN         -Inf          Inf"), std::string::npos) << first;
  EXPECT_TRUE(DspExists());
  write(2, 2.0);
  EXPECT_NE(Slurp(dspFile()), first) << "the second run's file replaces the first";
  EXPECT_NE(Slurp(dspFile()).find(" 0.200000E+01"), std::string::npos);
}

// A real field is E13.6 with the optional zero, the sign only on values that are not zero, and the
// letter dropped above two exponent digits; zeros of either sign give the same field.
TEST(DisplayFileFields, RealsAreWrittenAsE13Point6) {
  const struct {
    double value;
    const char *field;
  } cases[] = {
      {0.0, " 0.000000E+00"},    {-0.0, " 0.000000E+00"},   {1.0, " 0.100000E+01"},
      {-2.5, "-0.250000E+01"},   {1e-14, " 0.100000E-13"},  {1e100, " 0.100000+101"},
      {-1e300, "-0.100000+301"}, {5e-324, " 0.494066-323"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(DspReal(c.value), c.field) << c.value;
}

TEST_F(DisplayFileTest, ADeletedUnitRemovesTheOldFileAndWritesNothing) {
  Put(dspFile(), TwoDevices());
  int32_t status = 0;
  DspOpen(kDspWriteUnit, DspMode::kUnknown, status);
  DspWriteHeader(kDspWriteUnit, status);
  EXPECT_EQ(status, 0);
  DspClose(kDspWriteUnit, common::UnitDisposition::Delete, status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(fs::exists(dspFile()));
  EXPECT_FALSE(DspExists());
}

TEST_F(DisplayFileTest, ALinkAtTheNameIsNeitherReadNorFollowed) {
  const fs::path target = dir_ / "elsewhere.txt";
  Put(target, TwoDevices());
  fs::remove(dspFile());
  fs::create_symlink(target, dspFile());
  EXPECT_FALSE(DspExists()) << "a link counts as no display file";
  int32_t status = 0;
  DspOpen(kDspReadUnit, DspMode::kOld, status);
  EXPECT_EQ(status, -1);
  DspOpen(kDspWriteUnit, DspMode::kUnknown, status);
  DspWriteHeader(kDspWriteUnit, status);
  DspClose(kDspWriteUnit, common::UnitDisposition::Keep, status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(fs::is_symlink(dspFile())) << "the link is not replaced";
  EXPECT_EQ(Slurp(target), TwoDevices()) << "the link's target is untouched";
  EXPECT_FALSE(DspExists());
  DspClose(kDspWriteUnit, common::UnitDisposition::Delete, status);
  EXPECT_TRUE(fs::is_symlink(dspFile())) << "nor removed";
}

TEST_F(DisplayFileTest, HeaderDescribesEveryDevice) {
  int32_t status = 0;
  DspOpen(kDspWriteUnit, DspMode::kUnknown, status);
  DspWriteHeader(kDspWriteUnit, status);
  for (int32_t d = 1; d <= 2; ++d)
    WriteIntVec(kDspWriteUnit, -1, 0, {}, status);
  DspClose(kDspWriteUnit, common::UnitDisposition::Keep, status);
  EXPECT_EQ(Slurp(dspFile()), TwoDevices());
}

TEST_F(DisplayFileTest, RestartCheckOfFilesFromEarlierRunsOrOtherHands) {
  const std::string good = TwoDevices();
  std::string nv99 = good;
  nv99.replace(nv99.find("    13\n     1\n") + 7, 6, "    99"); // nv of device 1
  std::string badNumber = good;
  badNumber.replace(badNumber.find(" 0.100000E-13"), 13, " 0.1000x0E-13");
  struct Case {
    const char *what;
    std::string text;
    int32_t count;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"the file of an unchanged circuit", good, 2, true},
      {"a parameter within 1e-5 relative", TwoDevices(testing::kDiodeIs * (1.0 + 1e-6)), 2, true},
      {"a parameter changed by 1e-4 relative", TwoDevices(testing::kDiodeIs * (1.0 + 1e-4)), 2, false},
      {"device count 11", "    11\n" + good.substr(7), 0, false},
      {"a negative device count", "    -3\n", 0, false},
      {"nv 99", nv99, 0, false},
      {"an unreadable number", badNumber, 0, false},
      {"cut inside the values", good.substr(0, good.size() / 3), 0, false},
      {"an empty file", "", 0, false},
      {"a record of another family",
       "     2\n" + Record(1, 1, 1, 1, testing::kDiodeIs) + Record(2, kFamilyVprb, 2, 2, 0.0), 2, false},
      {"149 values",
       "     2\n" + Record(1, testing::kFamilyDiode13, 1, 1, testing::kDiodeIs, 149) +
           Record(2, kFamilyVprb, 2, 2, 0.0),
       2, false},
      {"one device fewer", "     1\n" + Record(1, testing::kFamilyDiode13, 1, 1, testing::kDiodeIs), 1,
       false},
  };
  for (const Case &c : cases) {
    const CheckResult r = Check(dspFile(), c.text);
    EXPECT_EQ(r.count, c.count) << c.what;
    EXPECT_EQ(r.valid, c.valid) << c.what;
  }
  // A record beyond the circuit's devices leaves the file invalid; the devices it has stay marked.
  SetDevices({{testing::kFamilyDiode13, 1, 1}});
  const CheckResult extra = Check(dspFile(), good);
  EXPECT_EQ(extra.marks[0], -1);
  EXPECT_FALSE(extra.valid) << "a device removed from the circuit";
}

TEST_F(DisplayFileTest, UserModelsRegisteredSinceTheLastCheckInvalidateUserRecords) {
  SetDevices({{testing::kFamilyDiode13, 1, 1}, {kFirstUserFamily, 2, 2}});
  DeviceRecord(1)->slot(0) = testing::kDiodeIs;
  const std::string text = "     2\n" + Record(1, testing::kFamilyDiode13, 1, 1, testing::kDiodeIs) +
                           Record(2, kFirstUserFamily, 2, 2, 1.0, 1);
  SetUdmLoaded(1);
  const CheckResult r = Check(dspFile(), text);
  EXPECT_EQ(r.marks[0], -1) << "the built-in record stays valid";
  EXPECT_EQ(r.marks[1], 0);
  EXPECT_EQ(GetUdmLoaded(), 0) << "the check clears the registry flag";
}

} // namespace
} // namespace qjeng
