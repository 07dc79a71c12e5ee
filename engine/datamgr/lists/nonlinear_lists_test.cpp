// The nonlinear-result lists over small results files written for the test, and over tables set
// as the loader leaves them.
#include "engine/datamgr/lists/nonlinear_resp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/msg/message_capture.h"
#include "engine/datamgr/results/extraction_state.h"
#include "engine/datamgr/results/results_load.h"
#include "engine/datamgr/results/results_reader.h"
#include "engine/datamgr/results/testing/nonlinear_examples.h"
#include "engine/datamgr/results/testing/results_fixture.h"

namespace qjeng::dm {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using testing::Fixture;

int32_t Load(const Fixture &f, const std::string &name) {
  setExtractFilename(
      testing::WriteFixture(fs::path(::testing::TempDir()) / "nonlinear_lists", name, f).string());
  return loadResults();
}

// A tone swept over two values and a source power over three, swept together with it.
Fixture TwoSweeps() {
  Fixture f;
  f.sweepVars = {{1, 0, 0, 1, 1}, {2, 2, 0, 1, 2}};
  f.sources = {{1, 1}};
  f.points = {{1, {1.0, 5.0}}, {2, {1.0, 4.0}}, {3, {2.0, 3.0}}, {4, {2.0, 5.0}}};
  return f;
}

TEST(NonlinearLists, RunningVariablesAndTheirValues) {
  ASSERT_EQ(Load(TwoSweeps(), "sweeps"), 0);
  bool ok = false;
  EXPECT_EQ(RunVarNames(ok), (Names{"Tone1", "P1<H1>"}));
  EXPECT_TRUE(ok);
  EXPECT_EQ(RunVarValueCount(1), 2);
  EXPECT_EQ(RunVarValueCount(2), 3);
  for (int32_t bad : {0, -1, 3})
    EXPECT_EQ(RunVarValueCount(bad), 0) << bad;

  // Asked for 100 values of a variable with 3: the 3 are copied, the rest is left alone.
  std::vector<float> out(100, -7.0F);
  EXPECT_EQ(CopyRunVarValues(2, out), 3);
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 4), (std::vector<float>{5.0F, 4.0F, 3.0F, -7.0F}));
  EXPECT_EQ(CopyRunVarValues(1, std::span<float>(out.data(), 1)), 1);
  EXPECT_EQ(CopyRunVarValues(5, out), 0);

  EXPECT_EQ(NonlinearDomainNames(), (Names{"Time", "Spectral", "Sweep"}));
}

// The lines of a request up to a harmonic order: DC first, then the lines in their order whose
// index magnitudes sum to no more than the limit.
TEST(NonlinearLists, HarmonicListUpToAnOrder) {
  const auto labels = [](int32_t limit) {
    Names out;
    for (const HarmonicListEntry &e : HarmonicList(limit))
      out.push_back(std::to_string(e.line) + ":" + std::to_string(e.order) + ":" + e.label);
    return out;
  };
  ASSERT_EQ(Load(Fixture{}, "one_tone"), 0);
  EXPECT_EQ(labels(1), (Names{"0:0:H0", "1:1:H1"}));
  EXPECT_EQ(labels(2), (Names{"0:0:H0", "1:1:H1", "2:2:H2"}));
  EXPECT_TRUE(labels(-1).empty());

  Fixture two;
  two.tones = 2;
  two.lines = {{1, 0, 0}, {0, 1, 0}, {1, -1, 0}, {2, -1, 0}};
  ASSERT_EQ(Load(two, "two_tone"), 0);
  EXPECT_EQ(labels(2), (Names{"0:0:H0+H0", "1:1:H1+H0", "2:1:H0+H1", "3:2:H1-H1"}));
  EXPECT_EQ(labels(3).back(), "4:3:H2-H1");
}

// Names in any case give their id, both spectrum names the same; an id gives its first name.
TEST(NonlinearLists, DomainTableLookups) {
  const std::vector<std::pair<std::string, int32_t>> cases = {
      {"Time", 1},   {"spectral", 2},  {"SPECTRUM", 2}, {"Sweep", 3}, {"network function", 5},
      {"Device", 4}, {"Frequency", 0}, {"", 0},         {"Tim", 0}};
  for (const auto &[name, id] : cases)
    EXPECT_EQ(DomainId(name), id) << name;
  EXPECT_EQ(DomainName(2), "Spectral");
  EXPECT_EQ(DomainName(5), "Network Function");
  EXPECT_TRUE(DomainName(6).empty());
}

// Each flag lets its response through alone; the port limit caps the port names, not the node's.
TEST(NonlinearLists, TimeResponsesFollowTheFilter) {
  ASSERT_EQ(Load(testing::AmpSpectrum(), "amp_spectrum"), 0);
  TimeSpectrumFilter filter;
  filter.portLimit = 9;
  EXPECT_EQ(TimeSpectrumResponseNames(false, filter), (Names{"DATA"}));
  filter.flags[2] = 1; // I
  EXPECT_EQ(TimeSpectrumResponseNames(false, filter), (Names{"I1", "I2", "I(out)", "DATA"}));
  filter.portLimit = 0;
  EXPECT_EQ(TimeSpectrumResponseNames(true, filter), (Names{"I(out)", "DATA"}));
  filter.flags = {};
  filter.flags[4] = filter.flags[5] = 1; // A and B: the one original port
  filter.portLimit = 9;
  EXPECT_EQ(TimeSpectrumResponseNames(false, filter), (Names{"A1", "B1", "DATA"}));
}

TEST(NonlinearLists, DomainsWithoutSweepsOrWithPortData) {
  ASSERT_EQ(Load(Fixture{}, "plain"), 0);
  EXPECT_EQ(NonlinearDomainNames(), (Names{"Time", "Spectral", "Network Function"}));
  workTables().entries.push_back({});
  workTables().entries.back().displayFlag = 1;
  EXPECT_EQ(NonlinearDomainNames(), (Names{"Time", "Spectral", "Network Function", "Device"}));
  resultsTables().counts[countIndex(CountItem::linSsFlag)] = 1;
  EXPECT_EQ(NonlinearDomainNames().front(), "Network Function") << "small-signal results: no waveforms";

  // Nothing named: the loader's message, and no list.
  setExtractFilename("");
  common::MessageCapture capture;
  EXPECT_TRUE(NonlinearDomainNames().empty());
  bool ok = true;
  EXPECT_TRUE(RunVarNames(ok).empty());
  EXPECT_FALSE(ok);
  EXPECT_TRUE(capture.contains("No results were named")) << capture.texts();
}

// Port data of a small-signal analysis with and without noise, and of a stability analysis.
TEST(NonlinearLists, SmallSignalFlags) {
  struct Case {
    int32_t portData, stability, noise, ssac, smith;
  };
  for (const Case &c : {Case{1, 0, 1, 1, 2}, Case{1, 0, 0, 1, 1}, Case{1, 1, 1, 0, 0}, Case{0, 0, 1, 0, 0}}) {
    auto &counts = resultsTables().counts;
    counts[countIndex(CountItem::linSsFlag)] = c.portData;
    counts[countIndex(CountItem::stabilityFlag)] = c.stability;
    counts[countIndex(CountItem::noiseFlag)] = c.noise;
    EXPECT_EQ(IsSSAC(), c.ssac);
    EXPECT_EQ(NLSmithtoolValid(), c.smith);
  }
  resultsTables().counts.fill(0);
}

TEST(NonlinearLists, DevicesAndCharacteristics) {
  auto entry = [](int32_t type, int32_t names, const char *own) {
    ResultEntry e;
    e.type = type;
    e.nameCount = names;
    e.ownName = own;
    return e;
  };
  workTables().entries = {entry(1, 1, "D1"),  entry(6, 2, "LD1"),  entry(3, 2, "Q1"),   entry(25, 1, "U1"),
                          entry(26, 3, "U2"), entry(18, 1, "VP1"), entry(24, 1, "OSC"), entry(0, 2, "P1")};
  EXPECT_EQ(NonlinearDeviceNames(), (Names{"D1", "LD1", "Q1", "U1", "U2"}));
  const Names four = {"Output", "Input", "Transfer", "Reverse"};
  struct Case {
    const char *device;
    Names expected;
  };
  for (const Case &c : {Case{"D1", {"Input"}}, Case{"ld1", {"Transfer"}}, Case{"Q1", four},
                        Case{"U1", {"Input"}}, Case{"U2", four}}) {
    bool found = false;
    EXPECT_EQ(CharacteristicNames(c.device, found), c.expected) << c.device;
    EXPECT_TRUE(found) << c.device;
  }
  bool found = true;
  EXPECT_TRUE(CharacteristicNames("nosuch", found).empty());
  EXPECT_FALSE(found);
  workTables().entries.clear();
}

// A host buffer takes whole names while they fit in 1,023 characters: names of 15 characters take
// 16 with their blank, so 63 of them (1,008 characters) and not the 64th.
TEST(NonlinearLists, HostBuffersTakeWholeNames) {
  Names names;
  for (int i = 0; i < 100; ++i) {
    std::string n = "VARIABLE_" + std::to_string(100000 + i);
    names.push_back(n);
  }
  ASSERT_EQ(names[0].size(), 15u);
  std::vector<char> buffer(kHostNameBufferBytes + 8, 'x');
  EXPECT_EQ(WriteNamesToHostBuffer(names, buffer.data()), 63);
  EXPECT_EQ(std::strlen(buffer.data()), 63u * 16u);
  EXPECT_EQ(buffer[63 * 16 - 1], ' ');
  EXPECT_EQ(buffer[kHostNameBufferBytes], 'x');
  EXPECT_EQ(WriteNamesToHostBuffer({"A", "BC"}, buffer.data()), 2);
  EXPECT_STREQ(buffer.data(), "A BC ");
  EXPECT_EQ(WriteNamesToHostBuffer(names, nullptr), 0);
  EXPECT_EQ(WriteNamesToHostBuffer({std::string(2000, 'L'), "B"}, buffer.data()), 0);
  EXPECT_STREQ(buffer.data(), "");
}

} // namespace
} // namespace qjeng::dm
