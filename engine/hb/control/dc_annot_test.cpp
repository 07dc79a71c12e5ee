// The DC operating point: when the pass runs, the DC-only problem the point solve sees, every
// setting put back bitwise on success and failure, the floor of small start values, the host's
// answers, the order and contents of the annotation rows, and the per-device query.
#include "engine/hb/control/dc_annot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/files/file_block.h"
#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "common/numeric/numeric_hooks.h"
#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/control_options.h"
#include "engine/core/seams/results.h"
#include "engine/core/services/array_store.h"
#include "engine/core/testing/run_blocks.h"
#include "engine/hb/solver/jacobian/jacobian_layout.h"
#include "engine/input/nlstore/circuit_setup.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;

constexpr int32_t kFamilyDiode13 = 13;

// What the point solve saw and how it answers: its status and the DC values it leaves.
struct SolveScript {
  // One solve of the script. The pass undoes its settings before DCAnnot returns, so what the
  // solve was given can only be checked from the copies taken here during the call.
  int32_t calls = 0;
  int32_t status = 0;
  // Empty leaves the DC values as the test set them.
  std::vector<double> solved;
  std::vector<int32_t> sizes;
  int32_t first = 0, last = 0, mode = 0;
  int32_t IMD = 0, tones = 0, lines = 0, NP = 0, goals = 0, reportEachPoint = 0, PointCount = 0;
  int32_t planTones = 0, planLines = 0; // what the transforms and the derivative steps read
  bool annotationPass = false;
};
// Global because DcAnnotOps holds plain function pointers, which cannot carry a test's state with
// them.
SolveScript gSolve;

// Stands in for the point solve: it first copies what it was given, then answers as scripted.
void ScriptedSolve(std::span<const int32_t, 18> sizes, int32_t first, int32_t last, int32_t mode,
                   int32_t &status) {
  SolveScript &s = gSolve;
  ++s.calls;
  s.sizes.assign(sizes.begin(), sizes.end());
  s.first = first, s.last = last, s.mode = mode;
  s.IMD = hbCtl().IMD, s.tones = hbCtl().tones, s.lines = hbSpectrum().lines, s.NP = hbSampl().NP;
  s.goals = hbGoalTab().count, s.reportEachPoint = hbCtl().reportEachPoint;
  s.PointCount = hbSpectrum().PointCount;
  s.planTones = common::spectrumPlan().T, s.planLines = common::spectrumPlan().H;
  s.annotationPass = IsOn(analysisFlags().dcAnnotation);
  // The script counts from 0 and the ports from 1, so solved[0] lands on port 1.
  for (size_t k = 0; k < s.solved.size(); ++k)
    portState().at(static_cast<int32_t>(k + 1)).dc = s.solved[k];
  // Set after the values are written, so a failing solve still leaves its DC values behind;
  // FailuresRestoreTheSettings needs this to see the floor applied after a failure.
  status = s.status;
}

// One annotation call, with its values copied so that they outlive the item they came from.
struct Call {
  int32_t family = 0, entries = 0, mode = 0;
  bool last = false;
  std::vector<double> V, I;
};
std::vector<Call> gCalls;
int32_t gInitCalls = 0;
int32_t gHostAnswer = 0;

// Copies as many values as the item says it has. The scripted host answer goes out with the last
// row alone; every earlier row succeeds.
void RecordAnnotate(const DcOpItem &item, int32_t mode, bool last, int32_t &status) {
  Call c{item.family, item.portCount, mode, last, {}, {}};
  for (int32_t j = 0; j < item.portCount; ++j) {
    c.V.push_back(item.voltages[static_cast<size_t>(j)]);
    c.I.push_back(item.currents[static_cast<size_t>(j)]);
  }
  gCalls.push_back(c);
  status = last ? gHostAnswer : 0;
}
void RecordInit(int32_t, int32_t &status) {
  ++gInitCalls;
  status = 0;
}

// Each test starts from a known run whose outside steps are replaced by the recorders above. A
// test scripts gSolve or gHostAnswer, calls Run or DcAnnotOut, and reads the outcome from gSolve,
// gCalls and the engine's global blocks. Those blocks outlive a test, so they are cleared both
// before and after it.
class DcAnnotTest : public ::testing::Test {
protected:
  void SetUp() override {
    Clear();
    // Replaces all three steps together, so neither the array store nor the results side is
    // entered.
    dcAnnotOps() = {ScriptedSolve, RecordInit, RecordAnnotate};
    // A two-tone run of two states: the settings the pass must put back.
    HbCtl &c = hbCtl();
    // These values differ from the DC-only ones (IMD 21 against 10, two tones against one, and
    // below 9 lines against 0), so a setting the pass fails to put back shows up in the
    // comparison.
    c.IMD = 21, c.tones = 2, c.resultsEachPoint = -1, c.reportEachPoint = -1, c.dcAnnotWord = -1;
    // One below kDcPassReportVerbosity, so the point reports go off during the pass by default.
    c.verbosity = 2;
    AnalysisFlags &f = analysisFlags();
    f.OptByEntry = -1, f.OPTIMFLAG = -1, f.OSCFLAG = -1;
    HbSpectrum &sp = hbSpectrum();
    sp.lines = 9, sp.DistinctCount = 8, sp.MixRowCount = 33;
    common::spectrumPlan().T = 2, common::spectrumPlan().H = 9;
    hbState().NH = 5;
    HbSampl &s = hbSampl();
    s.NHJ = 4, s.NP = 64, s.NPJ = 32;
    hbGoalTab().count = 3;
    hbGoalTab().at(1).target = 1.0 / 3.0;
    hbDims().states = 2;
    nlScan().unknowns = 2;
    nlDevTab().count = 0;
    // Has to stay last: ExpectRestored compares against this snapshot, so a setting changed later
    // in a test needs a new one.
    saved_ = DcAnnotSaved::Take();
  }
  void TearDown() override {
    Clear();
    ResetDcAnnotOps();
    // FailuresRestoreTheSettings switches the library mode to 0, which would otherwise carry over
    // into later tests.
    common::SetLibMode(1);
  }
  static void Clear() {
    gSolve = SolveScript{};
    gCalls.clear();
    gInitCalls = 0;
    gHostAnswer = 0;
    testing::ResetRunBlocks();
    common::spectrumPlan() = common::SpectrumPlan{};
    nlScan() = NlScan{};
  }
  // Takes a second snapshot and compares it byte for byte, which also tells 0.0 from -0.0 in
  // hbtol. This relies on DcAnnotSaved having no padding: its 18 int32_t fields fill 72 bytes, so
  // the double follows directly. One more int32_t would open a gap whose bytes are unspecified,
  // and the comparison could then fail at random.
  void ExpectRestored() const {
    const DcAnnotSaved now = DcAnnotSaved::Take();
    EXPECT_EQ(std::memcmp(&now, &saved_, sizeof now), 0) << "every saved setting bitwise";
    // The work line count is not part of the snapshot; it has to come back equal to the line
    // count, 9 here.
    EXPECT_EQ(hbDims().Hl, saved_.lines);
    EXPECT_EQ(hbState().word0, 0);
    EXPECT_FALSE(IsOn(analysisFlags().dcAnnotation));
  }
  static int32_t Run() {
    // A start value no test expects, so a status left unwritten is noticed.
    int32_t status = -7;
    DCAnnot(status);
    return status;
  }

  DcAnnotSaved saved_;
};

TEST_F(DcAnnotTest, WhenThePassRuns) {
  struct Case {
    const char *what;
    bool prevSol;
    double dcinit;
    bool linSS;
    double quickdc;
    bool runs;
    bool annotates;
  };
  const Case cases[] = {
      {"previous solution loaded", true, 1, false, 1, false, false},
      {"dcinit off", false, 0, false, 1, false, false},
      {"linearised analysis, quickdc off", false, 1, true, 0, false, false},
      {"linearised analysis, quickdc on", false, 1, true, 1, true, true},
      {"plain run, quickdc off", false, 1, false, 0, true, false},
  };
  for (const Case &c : cases) {
    gSolve = SolveScript{};
    gCalls.clear();
    // Set again for each case, since a pass that ran has already turned it into +0.001. The script
    // has no solved values, so the floor alone changes it.
    portState().at(1).dc = -0.0004;
    SetFlag(hbCtl().PrevSolOn, c.prevSol);
    SetFlag(analysisFlags().LinSSAna, c.linSS);
    ctrlStoreValue(kOptDcInit, c.dcinit);
    ctrlStoreValue(kOptQuickDc, c.quickdc);
    EXPECT_EQ(Run(), 0) << c.what;
    EXPECT_EQ(gSolve.calls, c.runs ? 1 : 0) << c.what;
    // With no device in the table the list-building call is still made, so one recorded call is
    // enough to show that the annotation ran.
    EXPECT_EQ(!gCalls.empty(), c.annotates) << c.what;
    EXPECT_EQ(portState().at(1).dc, c.runs ? kDcFloor : -0.0004) << c.what << ": the floor only after a pass";
    EXPECT_FALSE(IsOn(analysisFlags().dcAnnotation)) << c.what;
  }
}

TEST_F(DcAnnotTest, TheSolveSeesADcOnlyProblemAndEverySettingComesBack) {
  // The two values lie on either side of the report threshold.
  for (const int32_t verbosity : {2, 3}) {
    hbCtl().verbosity = verbosity;
    saved_ = DcAnnotSaved::Take();
    gSolve = SolveScript{};
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(gSolve.mode, 2);
    EXPECT_EQ(gSolve.first, 1);
    EXPECT_EQ(gSolve.last, 1);
    EXPECT_EQ(gSolve.IMD, 10);
    EXPECT_EQ(gSolve.tones, 1);
    EXPECT_EQ(gSolve.lines, 0);
    EXPECT_EQ(gSolve.planTones, 1);
    EXPECT_EQ(gSolve.planLines, 0) << "the transforms' view has no line either";
    EXPECT_EQ(gSolve.NP, 1);
    EXPECT_EQ(gSolve.goals, 1);
    EXPECT_EQ(gSolve.PointCount, 1);
    EXPECT_TRUE(gSolve.annotationPass);
    ASSERT_EQ(gSolve.sizes.size(), 18u);
    EXPECT_EQ(gSolve.sizes[8], 1) << "one work line";
    EXPECT_EQ(gSolve.sizes[17], 1) << "modulation factor 1";
    const int32_t N = gSolve.sizes[16] - kExtraJacobEntries; // the work rows hold the map's two more
    // The first size is the entry count of a triangle with its diagonal, so N = 4 gives 10. The
    // check ties the two sizes together without fixing N itself.
    EXPECT_EQ(gSolve.sizes[0], N * (N + 1) / 2);
    EXPECT_EQ(IsOn(gSolve.reportEachPoint), verbosity >= 3) << "verbosity " << verbosity;
    ExpectRestored();
  }
}

TEST_F(DcAnnotTest, SmallDcValuesAreFlooredWithTheirSignDropped) {
  // The first value is below 0.001 in magnitude and becomes +0.001; the second is above it and
  // keeps both its size and its sign.
  gSolve.solved = {-0.0004, -0.002};
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(portState().at(1).dc, 0.001);
  EXPECT_EQ(portState().at(2).dc, -0.002);
}

TEST_F(DcAnnotTest, FailuresRestoreTheSettings) {
  common::SetLibMode(0);
  // Lets the annotation follow a good solve, so the empty gCalls below is due to the failure and
  // not to the option.
  ctrlStoreValue(kOptQuickDc, 1.0);
  struct Case {
    int32_t solveStatus;
    int32_t key; // reported, or 0
  };
  // Both statuses must come back unchanged, but only the failed allocation adds an error message
  // of its own.
  for (const Case c : {Case{-101, 0}, Case{kStoreAllocFailed, mk::kWorkStorage}}) {
    common::MessageCapture messages;
    gSolve = SolveScript{};
    gSolve.status = c.solveStatus;
    gSolve.solved = {-0.0004, 0.5};
    gCalls.clear();
    EXPECT_EQ(Run(), c.solveStatus);
    ExpectRestored();
    EXPECT_EQ(portState().at(1).dc, kDcFloor) << "the floor still applies";
    EXPECT_TRUE(gCalls.empty()) << "no annotation";
    EXPECT_TRUE(messages.contains(common::errmsg_text(mk::kDcPointStart)));
    EXPECT_FALSE(messages.contains(common::errmsg_text(mk::kDcPointSolved)));
    if (c.key != 0) {
      EXPECT_TRUE(messages.contains(common::errmsg_text(c.key), common::kSevError));
    }
  }
  // The good run as counterpart: the solved message does appear here, so its absence above means
  // something.
  common::MessageCapture messages;
  gSolve = SolveScript{};
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(messages.contains(common::errmsg_text(mk::kDcPointSolved)));
}

TEST_F(DcAnnotTest, TheHostsAnswer) {
  ctrlStoreValue(kOptQuickDc, 1.0);
  // One device is needed: without any row none is marked last, and the host's answer would never
  // be returned.
  nlDevTab().count = 1;
  nlDevTab().family = {kFamilyDiode13};
  nlDevTab().ports = {DevPorts{{1}, {1}}};
  // Only answer 1 is translated, into the stop status; 0 and 7 pass through as they are.
  for (const auto &[answer, status] : {std::pair{0, 0}, std::pair{1, common::kStopStatus}, std::pair{7, 7}}) {
    gHostAnswer = answer;
    EXPECT_EQ(Run(), status) << "host answer " << answer;
  }
}

// Two devices (a diode on port 2, a three-port MOSFET on ports 3, 4, 5) and two user-defined
// instances (ports 6..7 and 8..12: the second has five ports, more than a row holds).
void TwoDevicesTwoInstances() {
  NlDevTab &t = nlDevTab();
  t.count = 2;
  t.family = {kFamilyDiode13, kFamilyMosfet};
  t.ports = {DevPorts{{1}, {2}}, DevPorts{{2, 3, 4}, {3, 4, 5}}};
  t.auxMark = 1;
  // Two instances need three entries, because each instance ends just before the next entry's
  // first port: 6 to 7, then 8 to 12, with 13 closing the list.
  t.userDevices = {{6, 6, 0}, {8, 8, 0}, {13, 13, 0}};
  // Every value names its port: voltage 4.0 or current 0.04 can only come from port 4.
  for (int32_t p = 1; p <= kMaxNlPorts; ++p) {
    portAux().at(p).dc = p;
    portCurrent().at(p).dc = 0.01 * p;
  }
}

TEST_F(DcAnnotTest, AnnotationRowsInOrder) {
  TwoDevicesTwoInstances();
  int32_t status = -7;
  DcAnnotOut(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(gInitCalls, 0) << "no user-defined family among the devices";
  ASSERT_EQ(gCalls.size(), 9u);
  // All rows are sized first, then the list is built once, then the same rows are filled in the
  // same order: 4 + 1 + 4 = 9 calls.
  const std::vector<int32_t> modes = {kDcOpSize, kDcOpSize, kDcOpSize, kDcOpSize, kDcOpCreate,
                                      kDcOpFill, kDcOpFill, kDcOpFill, kDcOpFill};
  const std::vector<int32_t> families = {13, 9, 0, 0, 0, 13, 9, 0, 0};
  // The fourth row has five ports but is cut to kDcRowEntries, 4.
  const std::vector<int32_t> entries = {1, 3, 2, 4, 0, 1, 3, 2, 4};
  for (size_t k = 0; k < gCalls.size(); ++k) {
    EXPECT_EQ(gCalls[k].mode, modes[k]) << "call " << k;
    EXPECT_EQ(gCalls[k].family, families[k]) << "call " << k;
    EXPECT_EQ(gCalls[k].entries, entries[k]) << "call " << k;
    EXPECT_EQ(gCalls[k].last, k == 8) << "call " << k;
  }
  // The diode: its port voltage and the current into it; the MOSFET three of each.
  EXPECT_EQ(gCalls[5].V, std::vector<double>{2.0});
  // A device's current is the negated port current (0.02 becomes -0.02), while the instances below
  // keep the sign.
  EXPECT_EQ(gCalls[5].I, std::vector<double>{-0.02});
  EXPECT_EQ(gCalls[6].V, (std::vector<double>{3.0, 4.0, 5.0}));
  EXPECT_EQ(gCalls[6].I, (std::vector<double>{-0.03, -0.04, -0.05}));
  // Each instance shows its own ports, at most four of them.
  EXPECT_EQ(gCalls[7].V, (std::vector<double>{6.0, 7.0}));
  EXPECT_EQ(gCalls[7].I, (std::vector<double>{0.06, 0.07}));
  // No port was given a zero value, so the fourth entry is filler that still counts towards the
  // row's 4.
  EXPECT_EQ(gCalls[8].V, (std::vector<double>{8.0, 9.0, 10.0, 0.0}));
  EXPECT_EQ(gCalls[8].I, (std::vector<double>{0.08, 0.09, 0.1, 0.0}));
}

TEST_F(DcAnnotTest, AnnotationEdges) {
  int32_t status = -7;
  DcAnnotOut(status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(gCalls.size(), 1u) << "no device: the list-building call alone";
  EXPECT_EQ(gCalls[0].mode, kDcOpCreate);
  EXPECT_FALSE(gCalls[0].last);

  // A user-defined family among the devices prepares the results side's tables first.
  gCalls.clear();
  nlDevTab().count = 1;
  nlDevTab().family = {kFirstUserFamily};
  nlDevTab().ports = {DevPorts{}};
  DcAnnotOut(status);
  EXPECT_EQ(gInitCalls, 1);
  // One device gives a sizing call, the list-building call and a filling call, the last of them at
  // index 2.
  ASSERT_EQ(gCalls.size(), 3u);
  EXPECT_TRUE(gCalls[2].last);
}

TEST_F(DcAnnotTest, DeviceQuery) {
  // The codes sit on both sides of each change in count: 1 and 2, 8 and 9, 12 and 13, 24 and 25.
  const std::vector<std::pair<int32_t, int32_t>> table = {{1, 1},  {2, 2},  {8, 2},  {9, 3},  {12, 3},
                                                          {13, 1}, {18, 1}, {24, 1}, {25, 0}, {26, 0}};
  for (const auto &[family, count] : table)
    EXPECT_EQ(DcOpEntryCount(family), count) << "family " << family;
  EXPECT_EQ(devFamilyTable().row(25).code, -1);
  EXPECT_EQ(devFamilyTable().row(26).code, 0);

  nlDevTab().count = 2;
  nlDevTab().family = {kFamilyDiode13, kFirstUserFamily};
  nlDevTab().ports = {DevPorts{}, DevPorts{}};
  const std::vector<int32_t> untouched = {7, 7};
  // Device 1 is built in; 0 and 3 lie just outside the list of two. All three return before any
  // name is fetched.
  for (const int32_t device : {0, 1, 3}) {
    int32_t family = -1, count = -1, status = -1;
    std::vector<int32_t> v = untouched, c = untouched;
    DcOpDevInfo(device, family, count, v, c, status);
    EXPECT_EQ(family, device == 1 ? kFamilyDiode13 : 0) << "device " << device;
    EXPECT_EQ(count, device == 1 ? 1 : 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(v, untouched) << "a built-in family or a device outside the list leaves the lists";
    EXPECT_EQ(c, untouched);
  }
  // A user-defined family with no registered model: both lists written, empty.
  int32_t family = 0, count = -1, status = -1;
  // Both lists start non-empty, so finding them empty shows that the query wrote them.
  std::vector<int32_t> v = untouched, c = untouched;
  DcOpDevInfo(2, family, count, v, c, status);
  EXPECT_EQ(family, kFirstUserFamily);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(v.empty());
  EXPECT_TRUE(c.empty());
}

} // namespace
} // namespace qjeng
