// The start state of a harmonic-balance run against the values worked out by hand from the family
// rules and the fall-off, the user's entries with their limits, phases and refusals; the work
// arrays the store hands to the run against the sizes of the array table row by row; the first and
// last flags of a linear sweep with probes; the CPU-time lines; the minimiser's sizes.
#include "engine/hb/control/init_guess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <regex>
#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/core/services/array_store.h"
#include "engine/core/testing/run_blocks.h"
#include "engine/devices/mosfet/mosfet.h"
#include "engine/devices/records/dev_records.h"
#include "engine/hb/control/nl_records.h"
#include "engine/hb/control/run_entry.h"
#include "engine/hb/minimise/work_sizes.h"
#include "engine/hb/solver/jacobian/jacobian_layout.h"
#include "engine/hb/testing/record_fixture.h"
#include "engine/hb/testing/report_capture.h"
#include "engine/input/nlstore/circuit_setup.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using cplx = std::complex<double>;

constexpr int32_t kDiode = 1, kFet = 2, kBipolar = 4, kMosfet = 9, kDiode13 = 13;

template <class... A> std::string Text(int32_t key, const A &...args) {
  return common::msg_fmt_context(common::errmsg_text(key), args...);
}

// One sub-entry of an NVAR entry: voltage, indices, value and the two further numbers.
struct Sub {
  int32_t v = 1;
  LineIndices k{};
  double value = 0.0, further1 = 0.0, further2 = 0.0;
};
struct Nvar {
  int32_t device = 1;
  std::vector<Sub> subs;
};

class InitGuessTest : public ::testing::Test {
protected:
  void SetUp() override { Reset(); }
  void TearDown() override {
    Reset();
    SetArrayAllocHook({});
    ResetNlRunSteps();
  }
  static void Reset() {
    testing::ResetRunBlocks();
    nlScan() = NlScan{};
    devParamRecs() = DevParamRecs{};
    circuit().ProbeMode = 0;
    circuit().HalfPoints = 0;
    circuit().nFreq = 0;
    ResetCompiledCircuitWords();
  }

  // Built-in devices of these families, their states numbered in order, each at tj.
  static void Devices(const std::vector<int32_t> &families, double tj = 300.0) {
    NlDevTab &tab = nlDevTab();
    tab.count = static_cast<int32_t>(families.size());
    tab.family = families;
    tab.ports.assign(families.size(), DevPorts{});
    int32_t state = 0;
    for (size_t d = 0; d < families.size(); ++d) {
      for (int32_t j = 0; j < devFamilyTable().row(families[d]).unknowns; ++j)
        tab.ports[d].volt[static_cast<size_t>(j)] = ++state;
      if (DevParamRec *rec = DeviceRecord(static_cast<int32_t>(d) + 1))
        rec->slot(kSlotTj) = tj;
    }
    nlScan().unknowns = state;
    hbDims().states = state;
  }

  // One tone with lines 1..H.
  static void Lines(int32_t H) {
    HbSpectrum &sp = hbSpectrum();
    sp.lines = H;
    for (int32_t j = 0; j <= H; ++j)
      sp.harmonics[static_cast<size_t>(j)] = {j, 0, 0};
    hbCtl().tones = 1;
  }

  // The NVAR record with these entries (the layout of the compiled record).
  void Entries(const std::vector<Nvar> &entries) {
    constexpr int32_t start = 9000;
    records.record(kRecStartValues, start);
    records.put(start - 1, {static_cast<double>(entries.size())});
    int32_t e = start + 100;
    for (size_t i = 0; i < entries.size(); ++i) {
      records.put(start - 2 - static_cast<int32_t>(i), {static_cast<double>(e)});
      records.put(e,
                  {static_cast<double>(entries[i].subs.size()), static_cast<double>(entries[i].device), 0});
      int32_t b = e + 3;
      for (const Sub &s : entries[i].subs) {
        records.put(b, {static_cast<double>(s.v), static_cast<double>(s.k[0]), static_cast<double>(s.k[1]),
                        static_cast<double>(s.k[2]), s.value, s.further1, s.further2});
        b += 7;
      }
      e += 100;
    }
  }

  static int32_t Guess() {
    int32_t status = -5;
    HbInitGuess(status);
    return status;
  }

  testing::RecordFixture records;
};

TEST_F(InitGuessTest, FamilyStartValuesFollowTheDeviceTemperature) {
  ASSERT_EQ(devFamilyTable().row(kBipolar).unknowns, 2);
  struct Case {
    int32_t family;
    double tj;
    double polarity, vt0;
    std::vector<double> dc; // per state
  };
  const std::vector<Case> cases{
      {kDiode, 300.0, 0, 0, {0.4}},
      {kBipolar, 300.0, 0, 0, {0.5, 0.5}},
      {kBipolar, 600.0, 0, 0, {1.0, 0.25}},
      {kMosfet, 300.0, 1.0, 0.7, {1.05, 0.001, 0.001}},
      {kMosfet, 300.0, -1.0, NotSetMarker, {-1.0, 0.001, 0.001}},
      {kFet, 300.0, 0, 0, {0.001, 0.001}}, // no family value: the DC floor alone
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "family " << c.family << " at " << c.tj);
    Reset();
    Devices({c.family}, c.tj);
    if (c.family == kMosfet) {
      DeviceRecord(1)->slot(mos::kPolarity2) = c.polarity;
      DeviceRecord(1)->slot(mos::kVt0) = c.vt0;
    }
    ASSERT_EQ(Guess(), 0);
    ASSERT_EQ(nlScan().unknowns, static_cast<int32_t>(c.dc.size()));
    for (size_t k = 0; k < c.dc.size(); ++k) {
      const int32_t s = static_cast<int32_t>(k) + 1;
      EXPECT_NEAR(portState().at(s).dc, c.dc[k], 1e-12);
      // Without lines above DC nothing else is set; the limits sit 10 V either side of the value
      // the user's entries left (none here).
      EXPECT_EQ(portState().at(s).line(1), cplx{});
      EXPECT_EQ(dcLimitTable().at(s).lo, -10.0);
      EXPECT_EQ(dcLimitTable().at(s).hi, 10.0);
      EXPECT_EQ(dcLimitTable().at(s).limited, 0);
    }
  }
}

TEST_F(InitGuessTest, LinesFallOffGeometricallyFromTheFirstHarmonic) {
  Devices({kDiode13});
  Lines(3);
  ASSERT_EQ(Guess(), 0);
  const PortSpectrum &s = portState().at(1);
  const cplx first{0.002, 0.0001};
  EXPECT_EQ(s.line(1), first);
  EXPECT_NEAR(std::abs(s.line(2) - 1e-4 * first), 0.0, 1e-20);
  EXPECT_NEAR(std::abs(s.line(3) - 1e-6 * first), 0.0, 1e-22);
  EXPECT_EQ(s.dc, 0.001);
  EXPECT_EQ(dcLimitTable().at(1).lo, -10.0); // set before the DC floor
  EXPECT_EQ(dcLimitTable().at(1).hi, 10.0);
}

TEST_F(InitGuessTest, UserEntriesSetValuesLimitsAndPhases) {
  Devices({kDiode, kDiode});
  Lines(3);
  Entries({{1, {{1, {0, 0, 0}, 2.0, 0, 0}, {1, {1, 0, 0}, 1.0, 90.0, 0}}},
           {2, {{-1, {0, 0, 0}, 2.0, 1.0, 3.0}}}});
  ASSERT_EQ(Guess(), 0);
  EXPECT_EQ(portState().at(1).dc, 2.0);
  EXPECT_EQ(dcLimitTable().at(1).lo, -8.0);
  EXPECT_EQ(dcLimitTable().at(1).hi, 12.0);
  EXPECT_EQ(dcLimitTable().at(1).limited, 0);
  EXPECT_NEAR(std::abs(portState().at(1).line(1) - cplx(0.0, 1.0)), 0.0, 1e-15);
  // The user's line 1 stays; the fall-off fills the others from it.
  EXPECT_NEAR(std::abs(portState().at(1).line(2) - 1e-4 * cplx(0.0, 1.0)), 0.0, 1e-18);
  // Device 2's voltage given as -1: its sign is ignored.
  EXPECT_EQ(portState().at(2).dc, 2.0);
  EXPECT_EQ(dcLimitTable().at(2).lo, 1.0);
  EXPECT_EQ(dcLimitTable().at(2).hi, 3.0);
  EXPECT_EQ(dcLimitTable().at(2).limited, -1);
}

TEST_F(InitGuessTest, EntriesAreNotAppliedInOscillatorDesignOrWithProbesAlone) {
  for (int32_t mode = 0; mode < 2; ++mode) {
    Reset();
    Devices({kDiode});
    Entries({{1, {{1, {0, 0, 0}, 2.0, 0, 0}, {1, {0, 0, 0}, 3.0, 0, 0}}}}); // even a duplicate is not seen
    if (mode == 0)
      SetFlag(analysisFlags().OSCDESIGN, true);
    else
      circuit().ProbeMode = -1;
    EXPECT_EQ(Guess(), 0);
    EXPECT_NEAR(portState().at(1).dc, 0.4, 1e-12);
  }
}

TEST_F(InitGuessTest, RefusedEntriesWriteNothing) {
  struct Case {
    Nvar entry;
    std::string message;
  };
  // No loaded circuit names the device; the indices' last blank is trimmed with the text.
  const std::string name = "";
  const std::vector<Case> cases{
      {{1, {{1, {1, 0, 0}, 1, 0, 0}, {1, {1, 0, 0}, 2, 0, 0}}},
       Text(mk::kNvarDuplicate, name, "  1   0   0")},
      {{1, {{1, {5, 0, 0}, 1, 0, 0}}}, Text(mk::kNvarNoLine, name, "  5   0   0")},
      {{3, {{1, {0, 0, 0}, 1, 0, 0}}}, Text(mk::kNvarDevice, 3, 1)},
      {{0, {{1, {0, 0, 0}, 1, 0, 0}}}, Text(mk::kNvarDevice, 0, 1)},
      {{2, {{2, {0, 0, 0}, 1, 0, 0}}}, Text(mk::kNvarDevice, 2, 2)},
      {{-1, {{1, {0, 0, 0}, 1, 0, 0}}}, Text(mk::kNvarDevice, -1, 1)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    Reset();
    Devices({kDiode, kDiode});
    Lines(3);
    Entries({{1, {{1, {0, 0, 0}, 5.0, 0, 0}}}, c.entry});
    common::MessageCapture capture;
    EXPECT_EQ(Guess(), -1);
    EXPECT_TRUE(capture.contains(c.message, common::kSevError)) << capture.texts();
    EXPECT_EQ(portState().at(1).dc, 0.0);
  }
}

// The sizes of the run arrays as HbRun receives them.
struct Received {
  std::vector<size_t> sizes;
};
Received gReceived;

void RecordArrays(const HbArrays &a, std::span<double>, std::span<double>, int32_t &status) {
  gReceived.sizes = {a.r1.size(), a.r2.size(), a.r3.size(), a.r4.size(),  a.r5.size(),  a.r6.size(),
                     a.r7.size(), a.r8.size(), a.r9.size(), a.r10.size(), a.r11.size(), a.r12.size()};
  status = 7; // no variables file, no verdict
}

class AllocHbArraysTest : public InitGuessTest {
protected:
  void SetUp() override {
    InitGuessTest::SetUp();
    nlRunSteps().nlRunControl = RecordArrays;
    gReceived = {};
  }
  static int32_t Alloc() {
    int32_t status = -5;
    AllocHbArrays(status);
    return status;
  }
};

TEST_F(AllocHbArraysTest, EachArrayHasItsTableRowLength) {
  struct Case {
    const char *name;
    void (*set)();
    // Independent of the code: the table's rows from S, H (lines), Pd, NH and the devices.
    std::vector<size_t> rows;
  };
  // One diode (S = 1), H = 5 lines, Pd = 2: N = 11.
  // The work columns hold the eleven unknowns and the two extra entries of the Jacobian's map.
  // R9 holds the sideband table's entries as doubles: two of its words per entry (kT entries).
  constexpr int32_t kRows = 11 + kExtraJacobEntries;
  constexpr size_t kT = 2;
  const std::vector<Case> cases{
      {"plain", [] {}, {1, 1, 1, 4, 4 * 5, 1, 9 * kRows, 4 * kRows, kT * 1, 1, 2, 5 * 2}},
      {"itqmin",
       [] { ctrlStoreValue(kOptItQMin, 2.0); },
       {66, 1, 1, 4, 20, 1, 9 * kRows, 4 * kRows, kT * 1, 1, 2, 10}},
      {"oscillator",
       [] { SetFlag(analysisFlags().OSCFLAG, true); },
       {1, 1, 4 * 5 * 2, 4, 20, 1, 9 * kRows, 4 * kRows, kT * 1, 1, 2, 10}},
      {"optimised by entry",
       [] {
         SetFlag(analysisFlags().OptByEntry, true);
         hbDims().NOptVar = 1;
       },
       {66, 4 * 3, 4 * 5 * 3, 4, 20, 1, 9 * kRows, 4 * kRows, kT * 1, 1, 2, 10}},
      {"linearised",
       [] { SetFlag(analysisFlags().LinSSAna, true); },
       {1, 1, 1, 4, 20, 20, 9 * kRows, 4 * kRows, kT * 1, 1, 2, 10}},
      {"mixer",
       [] { SetFlag(analysisFlags().SSMIXER, true); },
       {1, 1, 1, 4, 20, 1, 9 * kRows, 4 * kRows, kT * 121, 44 * 44, 2, 10}},
      {"oscillator noise",
       [] {
         SetFlag(analysisFlags().OSCFLAG, true);
         SetFlag(analysisFlags().NOISEFLAG, true);
         hbSpectrum().ReportCount = 7;
       },
       {1, 1, 4 * 7 * 2, 4, 4 * 7, 4 * 7, 9 * kRows, 4 * kRows, kT * 121, 44 * 44, 2, 7 * 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Devices({kDiode});
    Lines(5);
    hbState().NH = 5;
    hbDims().devicePorts = 2;
    nlScan().devicePorts = 2;
    c.set();
    EXPECT_EQ(Alloc(), 7);
    // The run arrays are allocated, handed over and released within the call.
    EXPECT_EQ(gReceived.sizes, c.rows);
    EXPECT_FALSE(hbRunArraysHeld());
  }
  // The oscillator noise words themselves (the last case).
  const HbDims &d = hbDims();
  EXPECT_EQ(d.mixSamples, 11);
  EXPECT_EQ(d.mixSamples4, 44);
  EXPECT_EQ(d.deviceCount, 1);
  EXPECT_EQ(d.portBySample, 22);
  EXPECT_EQ(d.noiseMultiplier, 6);
  EXPECT_EQ(d.N, 11);
  EXPECT_EQ(d.NCopy, 11);
}

TEST_F(AllocHbArraysTest, ALinearSweepWithProbesKeepsTheArraysFromFirstToLastPoint) {
  Devices({kDiode});
  Lines(1);
  circuit().ProbeMode = -1;
  circuit().nFreq = 5;
  struct Step {
    int32_t half, point;
    bool allocated, heldAfter;
  };
  const std::vector<Step> steps{{0, 1, true, true}, {0, 2, false, true}, {0, 5, false, false},
                                {1, 1, true, true}, {1, 2, false, true}, {1, 3, false, false}};
  for (const Step &s : steps) {
    SCOPED_TRACE(::testing::Message() << "half " << s.half << " point " << s.point);
    circuit().HalfPoints = s.half;
    hbSpectrum().pointIndex = s.point;
    int32_t allocations = 0;
    SetArrayAllocHook([&](int64_t) { return ++allocations, true; });
    Alloc();
    EXPECT_EQ(allocations > 0, s.allocated);
    EXPECT_EQ(hbRunArraysHeld(), s.heldAfter);
  }
}

TEST_F(AllocHbArraysTest, AFailedAllocationAndTheCpuTimeLines) {
  Devices({kDiode});
  Lines(1);
  {
    SetArrayAllocHook([](int64_t) { return false; });
    common::MessageCapture capture;
    EXPECT_EQ(Alloc(), kStoreAllocFailed);
    EXPECT_TRUE(capture.contains(common::errmsg_text(mk::kWorkStorage), common::kSevError));
    EXPECT_TRUE(gReceived.sizes.empty());
    SetArrayAllocHook({});
  }
  struct Case {
    double cputime;
    bool optimising;
    bool lines;
  };
  for (const Case &c : {Case{1.4, false, true}, Case{0.4, false, false}, Case{1.0, true, false}}) {
    ctrlStoreValue(kOptCpuTime, c.cputime);
    SetFlag(analysisFlags().OPTIMFLAG, c.optimising);
    testing::ReportCapture report;
    Alloc();
    const std::string text = report.text();
    const std::string lead = "\n\n %%% CPU Time in Nonlinear Analysis => ";
    EXPECT_EQ(text.find(lead) != std::string::npos, c.lines) << text;
    if (c.lines) {
      // The seconds in fifteen characters with six digits after the point, then an empty line.
      const std::string tail = text.substr(text.find(lead) + lead.size());
      ASSERT_GE(tail.size(), 17U);
      EXPECT_EQ(tail.substr(15, 2), "\n\n");
      EXPECT_TRUE(std::regex_match(tail.substr(0, 15), std::regex(R"( {3}0\.\d{6}E\+\d\d)"))) << tail;
    }
  }
}

TEST_F(InitGuessTest, MinimiserSizesFromTheDeviceList) {
  ASSERT_EQ(devFamilyTable().row(kFet).unknowns, 2);
  ASSERT_EQ(devFamilyTable().row(kMosfet).unknowns, 3);
  Devices({kDiode, kFet, kMosfet});
  Lines(3);
  HbDims &d = hbDims();
  d.samples = 64;
  d.krylov = 80;
  d.N = 6 * 7;
  CntStVar();
  EXPECT_EQ(d.devStates, 6);
  EXPECT_EQ(d.devEntries, 4 + 19 + 35);
  EXPECT_EQ(d.halfSamples, 32);
  EXPECT_EQ(d.entryWork, 3770);
  EXPECT_EQ(d.stateWork, 36 * 13 + 1);
  EXPECT_EQ(d.krylovWork, (42 + 3) * 82 + 3240);
  // A user-defined family with m ports counts m states and 4 m^2 entries.
  EXPECT_EQ(DerivEntries(2, true), 16);
  // Sizes past the 32-bit range stay at its end, where no allocation is granted.
  d.krylov = 2000000000;
  CntStVar();
  EXPECT_EQ(d.krylovWork, INT32_MAX);
}

} // namespace
} // namespace qjeng
