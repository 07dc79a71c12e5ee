// The nonlinear-result lists over small results files written for the test, and over tables set
// as the loader leaves them.
#include "engine/datamgr/lists/nonlinear_resp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <initializer_list>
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

// A filter of the given responses (by their flag positions), ports up to 99.
SweepResponseFilter SweepFilter(std::initializer_list<size_t> flags, int32_t harmonics) {
  SweepResponseFilter f;
  for (size_t flag : flags)
    f.flags[flag] = 1;
  f.portLimit = 99;
  f.harmonicLimit = harmonics;
  return f;
}
constexpr size_t kTG = 0, kVG = 1, kPO = 3, kGC = 4, kNoise = 5, kRL = 6, kSP = 7, kV = 10, kA = 13;

// Up to harmonic order 1 a one-tone result names DC and the fundamental.
TEST(NonlinearLists, SweepNamesUpToAHarmonicOrder) {
  ASSERT_EQ(Load(Fixture{}, "one_tone_sweep"), 0);
  EXPECT_EQ(SweepResponseNames(SweepFilter({kPO}, 1)), (Names{"PO1<H0>", "PO1<H1>", "DATA"}));
  EXPECT_EQ(SweepResponseNames(SweepFilter({kPO}, 2)), (Names{"PO1<H0>", "PO1<H1>", "PO1<H2>", "DATA"}));
  EXPECT_EQ(SweepResponseNames(SweepFilter({kPO}, -1)), (Names{"DATA"}));
}

// A source at port 1 on H1 of a two-port result: the gains name the output port before the source
// port, never the source's own port but for the general conversion; the return loss and the input
// impedance and admittance (listed without a flag) are read at the source itself.
TEST(NonlinearLists, SourceResponsesAreNamedByTheirSource) {
  ASSERT_EQ(Load(testing::AmpSweep(), "amp_sweep"), 0);
  EXPECT_EQ(SweepResponseNames(SweepFilter({}, 1)), (Names{"ZI1<H1>", "YI1<H1>", "DATA"}));
  EXPECT_EQ(SweepResponseNames(SweepFilter({kTG}, 1)), (Names{"TG21<H1,H1>", "ZI1<H1>", "YI1<H1>", "DATA"}));
  EXPECT_EQ(SweepResponseNames(SweepFilter({kGC}, 1)),
            (Names{"GC11<H1,H1>", "GC21<H1,H1>", "ZI1<H1>", "YI1<H1>", "DATA"}));
  EXPECT_EQ(SweepResponseNames(SweepFilter({kTG}, 2)),
            (Names{"TG21<H1,H1>", "TG21<H2,H1>", "ZI1<H1>", "YI1<H1>", "DATA"}));
  EXPECT_EQ(SweepResponseNames(SweepFilter({kRL}, 1)), (Names{"RL1<H1>", "ZI1<H1>", "YI1<H1>", "DATA"}));
  // The voltage gain as the language writes it, its ports and harmonics in parentheses.
  EXPECT_EQ(SweepResponseNames(SweepFilter({kVG}, 1)),
            (Names{"VG(21<H1,H1>)", "ZI1<H1>", "YI1<H1>", "DATA"}));
  // Port 2 is beyond the limit: no gain into it.
  SweepResponseFilter onePort = SweepFilter({kTG}, 1);
  onePort.portLimit = 1;
  EXPECT_EQ(SweepResponseNames(onePort), (Names{"ZI1<H1>", "YI1<H1>", "DATA"}));
  // A source line above the harmonic order is not named at the source.
  EXPECT_EQ(SweepResponseNames(SweepFilter({kRL}, 0)), (Names{"DATA"}));
}

// Ten ports: the one-port names the language reads with a port pair take the comma form from port
// 10 on, the port twice (SP10 would read as port 1); the power keeps its plain index.
TEST(NonlinearLists, OnePortNamesOfPortTenReadBackAsPortTen) {
  Fixture f;
  f.ports = f.origPorts = 10;
  f.waveNames.clear();
  for (int32_t p = 1; p <= 10; ++p)
    f.waveNames.push_back("P" + std::to_string(p));
  ASSERT_EQ(Load(f, "ten_port_tone"), 0);
  const Names names = SweepResponseNames(SweepFilter({kSP, kA, kPO}, 0));
  for (const char *present : {"SP9<H0>", "SP10,10<H0>", "A9<H0>", "A10,10<H0>", "PO10<H0>"})
    EXPECT_NE(std::find(names.begin(), names.end(), present), names.end()) << present;
  EXPECT_EQ(std::find(names.begin(), names.end(), "SP10<H0>"), names.end());
}

// A node whose voltage is a DC value alone (positive kind word) in a two-tone result has only the
// DC name; the port's voltage has every line up to the order.
TEST(NonlinearLists, DcOnlyNodeOfATwoToneResult) {
  Fixture f = testing::AmpSpectrum();
  f.tones = 2;
  f.lines = {{1, 0, 0}, {0, 1, 0}};
  f.kinds2 = {0, 1};
  f.points[0].a.resize(2);
  ASSERT_EQ(Load(f, "two_tone_node"), 0);
  const Names names = SweepResponseNames(SweepFilter({kV}, 1));
  EXPECT_EQ(names, (Names{"V1<H0+H0>", "V1<H1+H0>", "V1<H0+H1>", "V2<H0+H0>", "V2<H1+H0>", "V2<H0+H1>",
                          "V(out)<H0+H0>", "DATA"}));
}

// Port data of a ten-port circuit: the matrix names switch to the comma form from port 10 on; the
// two-port figures need a two-port, the nonlinear outputs no port data.
TEST(NonlinearLists, PortDataNamesOfTenPorts) {
  ASSERT_EQ(Load(testing::SmallSignal(1, std::vector<std::complex<double>>(100), 10), "ten_ports"), 0);
  const Names names = SweepResponseNames(SweepFilter({kPO, kV}, 1));
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "S11");
  const auto at = [&](const std::string &n) {
    return std::find(names.begin(), names.end(), n) - names.begin();
  };
  EXPECT_EQ(at("S9,10"), at("S99") + 1);
  EXPECT_EQ(at("S10,1"), at("S9,10") + 1);
  EXPECT_EQ(at("S1,10"), at("S19") + 1);
  EXPECT_LT(at("S10,10"), at("Y11"));
  for (const char *absent : {"K", "ABCD11", "PO1<H0>", "S110"})
    EXPECT_EQ(at(absent), static_cast<std::ptrdiff_t>(names.size())) << absent;
  // Small-signal results hold no waveform: the time and spectrum lists name nothing.
  TimeSpectrumFilter every;
  every.flags.fill(1);
  every.portLimit = 10;
  EXPECT_EQ(TimeSpectrumResponseNames(false, every), (Names{"DATA"}));
  // A two-port: its figures and the four chain parameters.
  ASSERT_EQ(Load(testing::SmallSignal(1, std::vector<std::complex<double>>(4)), "two_ports"), 0);
  const Names two = SweepResponseNames(SweepFilter({}, 1));
  for (const char *present : {"S22", "ABCD12", "K", "GMAX", "VGIN"})
    EXPECT_NE(std::find(two.begin(), two.end(), present), two.end()) << present;
  EXPECT_EQ(std::find(two.begin(), two.end(), "S13"), two.end());
  EXPECT_EQ(std::find(two.begin(), two.end(), "FMIN"), two.end()) << "no noise data";
  EXPECT_EQ(two.back(), "DATA");
}

// A noise row of the word kind (port 2 on H1): the noise spectra and powers of port 2 on H1 and
// the basic noise power (after the source's input impedance and admittance, which need no flag).
TEST(NonlinearLists, NoiseNamesFollowTheOutputRows) {
  Fixture f = testing::AmpSweep();
  f.noiseFlag = 1;
  f.outputs = {{9, 2, 1, 0, 0, 0, 0, 0, 0, 0}};
  ASSERT_EQ(Load(f, "noise_rows"), 0);
  EXPECT_EQ(SweepResponseNames(SweepFilter({kNoise}, 1)),
            (Names{"ZI1<H1>", "YI1<H1>", "NS2<H1>", "NSL2<H1>", "NPWR2<H1>", "NPLIN2<H1>", "NPSRC2<H1>",
                   "NPKT", "DATA"}));
  f.noiseFlag = 0;
  ASSERT_EQ(Load(f, "no_noise"), 0);
  EXPECT_EQ(SweepResponseNames(SweepFilter({kNoise}, 1)), (Names{"ZI1<H1>", "YI1<H1>", "DATA"}));
}

// The constructions the characteristics offer; what a device or type does not have gives none.
TEST(NonlinearLists, DeviceConstructions) {
  auto entry = [](int32_t type, int32_t names, const char *own, int32_t display) {
    ResultEntry e;
    e.type = type;
    e.nameCount = names;
    e.ownName = own;
    e.displayFlag = display;
    return e;
  };
  workTables().entries = {entry(1, 1, "D1", 1), entry(6, 2, "LD1", 0), entry(18, 1, "VP1", 0),
                          entry(3, 2, "Q1", 1), entry(0, 2, "P1", 0)};
  struct Case {
    const char *device;
    int32_t type;
    bool found;
  };
  for (const Case &c :
       {Case{"D1", 1, true}, Case{"D1", 2, false}, Case{"LD1", 1, false}, Case{"LD1", 3, true},
        Case{"VP1", 1, false}, Case{"Q1", 0, false}, Case{"Q1", 5, false}, Case{"Q1", 4, true},
        Case{"P1", 1, false}, Case{"nosuch", 1, false}}) {
    bool found = !c.found;
    DeviceConstructionOf(c.device, c.type, found);
    EXPECT_EQ(found, c.found) << c.device << " " << c.type;
  }
  // Every construction names its device in both quantities; the display data join the curves'
  // quantity with the other of its group.
  for (int32_t type = 1; type <= 4; ++type) {
    bool found = false;
    const DeviceConstructionTexts q = DeviceConstructionOf("q1", type, found);
    ASSERT_TRUE(found) << type;
    EXPECT_TRUE(q.quantity.ends_with("(Q1)")) << q.quantity;
    EXPECT_TRUE(q.parameter.ends_with("(Q1)")) << q.parameter;
    EXPECT_TRUE(q.both.starts_with(q.quantity + ", ")) << q.both;
    EXPECT_TRUE(q.displayData);
  }
  bool found = false;
  const DeviceConstructionTexts laser = DeviceConstructionOf("LD1", 3, found);
  EXPECT_TRUE(laser.both.empty()) << "no display data";
  workTables().entries.clear();
}

// The axes of each domain over a tone swept in the first dimension and a source in the second.
TEST(NonlinearLists, SweepSpecifications) {
  ASSERT_EQ(Load(TwoSweeps(), "spec"), 0);
  const auto trimmed = [](Names values) {
    for (std::string &v : values)
      v.erase(v.find_last_not_of(' ') + 1);
    return values;
  };
  SweepSpecTexts spec;
  ASSERT_EQ(SweepSpecOf("Sweep", nullptr, spec), 0);
  EXPECT_EQ(spec.names, (Names{"Tone1", "P1<H1>"}));
  EXPECT_EQ(trimmed(spec.firstValues), (Names{"ALL", "1", "2"}));
  EXPECT_EQ(spec.firstValues[1].size(), 15u) << "values are padded to 15 characters";
  EXPECT_EQ(spec.secondName, "P1<H1>");
  EXPECT_EQ(trimmed(spec.secondValues), (Names{"ALL", "5", "4", "3"}));
  ASSERT_EQ(SweepSpecOf("time", nullptr, spec), 0);
  EXPECT_EQ(trimmed(spec.secondValues), (Names{"5", "4", "3"})) << "ALL in the sweep domain alone";

  // A named variable comes first; the first variable of the other dimension is the second axis.
  ASSERT_EQ(SweepSpecOf("Sweep", "p1<h1>", spec), 0);
  EXPECT_EQ(spec.names, (Names{"P1<H1>", "Tone1"}));
  EXPECT_EQ(trimmed(spec.firstValues), (Names{"ALL", "5", "4", "3"}));
  EXPECT_EQ(trimmed(spec.secondValues), (Names{"ALL", "1", "2"}));

  {
    common::MessageCapture capture;
    SweepSpecTexts unknown;
    ASSERT_EQ(SweepSpecOf("Smith", nullptr, unknown), 0);
    EXPECT_TRUE(capture.contains("Internal Warning: Invalid Domain - using Time", 4)) << capture.texts();
    EXPECT_EQ(trimmed(unknown.secondValues), (Names{"5", "4", "3"})) << "taken as time";
  }
  common::MessageCapture capture;
  EXPECT_EQ(SweepSpecOf("Sweep", "Tone9", spec), 1);
  EXPECT_TRUE(capture.contains("Tone9 is not a running variable of the results")) << capture.texts();

  ASSERT_EQ(Load(Fixture{}, "no_sweep"), 0);
  EXPECT_EQ(SweepSpecOf("Time", nullptr, spec), 1);
}

} // namespace
} // namespace qjeng::dm
