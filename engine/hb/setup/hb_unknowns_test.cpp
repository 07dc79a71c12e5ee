// The numbering of the harmonic-balance unknowns: device ports and states in list order with their
// links from the family table, the user-defined device elements after them (totals checked before
// anything is written), the refusals, the oscillator reference and the device checks' statuses.
#include "engine/hb/setup/hb_unknowns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/msg/message_args.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/testing/run_blocks.h"
#include "engine/input/nlstore/circuit_setup.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;

constexpr int32_t kDiode = 13;  // one port, its state on the port's positive side
constexpr int32_t kFet = 5;     // two ports, states on their positive sides
constexpr int32_t kIprobe = 19; // one port, its state on the port's negative side
constexpr int32_t kStopped = 1501;

template <class... A> std::string Text(int32_t key, const A &...args) {
  return common::msg_fmt_context(common::errmsg_text(key), args...);
}

// What the fakes answer and saw.
struct World {
  std::vector<int32_t> checked;    // devices in the order they were processed
  std::vector<bool> recordCleared; // whether each found its record cleared
  int32_t failDevice = 0;          // this device's processing fails
  int32_t failStatus = -1;         // with this status
  std::vector<UsrDev> users;       // the user-defined device elements
  int32_t unreadable = 0;          // this one cannot be read
};
World gWorld;

void FakeCheck(int32_t d, int32_t &status) {
  gWorld.checked.push_back(d);
  const DevParamRec *rec = DeviceRecord(d);
  gWorld.recordCleared.push_back(rec != nullptr && word(*rec, 1) == 0.0 && word(*rec, 150) == 0.0);
  status = d == gWorld.failDevice ? gWorld.failStatus : 0;
}
int32_t FakeUserCount() { return static_cast<int32_t>(gWorld.users.size()); }
void FakeReadUser(int32_t k, UsrDev &dev, int32_t &status) {
  status = k == gWorld.unreadable ? -1 : 0;
  if (status == 0)
    dev = gWorld.users[static_cast<size_t>(k - 1)];
}
// The user routine slots the fakes' elements name hold routines, but slot 5.
constexpr int32_t kEmptySlot = 5;
bool FakeSlotEmpty(int32_t s) { return s == kEmptySlot; }
void FakeName(std::span<char> text, int32_t k, int32_t port) {
  const std::string name = "U" + std::to_string(k) + " Port " + std::to_string(port);
  std::copy(name.begin(), name.end(), text.begin());
}

UsrDev User(int32_t ports, int32_t states = 0) {
  UsrDev d;
  d.nprt = ports;
  d.nsv = states;
  d.umod = 1;
  return d;
}

void Name(int32_t port, const std::string &text) {
  PortName &n = portNames()[static_cast<size_t>(port - 1)];
  n.fill(' ');
  std::copy(text.begin(), text.end(), n.begin());
}

class HbUnknownsTest : public ::testing::Test {
protected:
  void SetUp() override {
    Reset();
    unknownsServices() = UnknownsServices{FakeCheck, FakeUserCount, FakeReadUser, FakeName, FakeSlotEmpty};
  }
  void TearDown() override {
    Reset();
    unknownsServices() = UnknownsServices{};
  }
  static void Reset() {
    testing::ResetRunBlocks();
    gWorld = World{};
    nlScan() = NlScan{};
    portNames().fill(PortName{});
    portWaveControl() = PortWaveControl{};
    devParamRecs() = DevParamRecs{};
  }
  // The devices of these families; the scan's counts as the elaboration leaves them.
  static void Devices(std::vector<int32_t> families, int32_t extraPorts = 0, int32_t extraStates = 0) {
    NlDevTab &t = nlDevTab();
    t.count = static_cast<int32_t>(families.size());
    families.resize(11, 0);
    t.family = families;
    int32_t ports = extraPorts, states = extraStates;
    for (int32_t d = 1; d <= t.count; ++d) {
      ports += devFamilyTable().row(FamilyOfDevice(d)).ports;
      states += devFamilyTable().row(FamilyOfDevice(d)).unknowns;
    }
    nlScan().devicePorts = ports;
    nlScan().unknowns = states;
  }
  static int32_t Run() {
    int32_t status = 0;
    SetHbUnknowns(status);
    return status;
  }
};

TEST_F(HbUnknownsTest, DevicesTakePortsAndStatesInListOrder) {
  Devices({kDiode, kDiode, kFet});
  for (DevParamRec &r : devParamRecs().rec)
    r.values.fill(7.0);
  ASSERT_EQ(Run(), 0);
  const NlDevTab &t = nlDevTab();
  const std::vector<std::pair<std::vector<int32_t>, std::vector<int32_t>>> want{
      {{1}, {1}}, {{2}, {2}}, {{3, 4}, {3, 4}}};
  for (int32_t d = 1; d <= 3; ++d) {
    const DevPorts &p = t.ports[static_cast<size_t>(d - 1)];
    const auto &[ports, states] = want[static_cast<size_t>(d - 1)];
    for (size_t j = 0; j < 4; ++j) {
      EXPECT_EQ(p.curr[j], j < ports.size() ? ports[j] : 0) << d << " port " << j;
      EXPECT_EQ(p.volt[j], j < states.size() ? states[j] : 0) << d << " state " << j;
    }
  }
  for (int32_t k = 1; k <= 4; ++k) {
    const NlPortLink &l = t.links[static_cast<size_t>(k - 1)];
    EXPECT_EQ(l.devicePort, -1) << k;
    EXPECT_EQ(l.positive, k) << k;
    EXPECT_EQ(l.negative, 0) << k;
    EXPECT_EQ(portWaveControl().PortWaveOrder(k), 1) << k;
  }
  EXPECT_EQ(t.builtinPorts, 4);
  EXPECT_EQ(t.builtinStates, 4);
  EXPECT_EQ(t.auxMark, 0);
  EXPECT_EQ(gWorld.checked, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(gWorld.recordCleared, (std::vector<bool>{true, true, true}));
}

// The error evaluation then takes the probe port's current from state 3 and no voltage from the
// states, while every other port keeps its voltage state; a run before left nothing behind.
TEST_F(HbUnknownsTest, CurrentProbeStandsOnTheNegativeSide) {
  NonlinearPortTable &ports = nonlinearPortTable();
  ports.currState.fill(7);
  ports.voltState.fill(0);
  Devices({kFet, kIprobe, kDiode});
  ASSERT_EQ(Run(), 0);
  const NlPortLink &l = nlDevTab().links[2];
  EXPECT_EQ(l.positive, 0);
  EXPECT_EQ(l.negative, 3);
  for (int32_t k = 1; k <= kNonlinearPorts; ++k) {
    const auto at = static_cast<size_t>(k - 1);
    EXPECT_EQ(ports.voltState[at], k == 3 ? 0 : k) << k;
    EXPECT_EQ(ports.currState[at], k == 3 ? 3 : 0) << k;
  }
  ports = NonlinearPortTable{};
}

TEST_F(HbUnknownsTest, DeviceProcessingStatusEndsTheStep) {
  for (int32_t st : {kStopped, 3}) {
    Devices({kDiode, kDiode, kFet});
    gWorld = World{};
    gWorld.failDevice = 2;
    gWorld.failStatus = st;
    EXPECT_EQ(Run(), st == kStopped ? kStopped : -1);
    EXPECT_EQ(gWorld.checked, (std::vector<int32_t>{1, 2})) << "device 3 is not processed";
  }
}

TEST_F(HbUnknownsTest, UserDeviceElementsFollowTheBuiltInOnes) {
  Devices({kDiode}, 3, 3);
  gWorld.users = {User(3)};
  gWorld.users[0].t[0] = 2e-12; // the first state is delayed
  ASSERT_EQ(Run(), 0);
  const NlDevTab &t = nlDevTab();
  EXPECT_EQ(t.auxMark, 1);
  EXPECT_EQ(t.auxPorts, 3);
  EXPECT_EQ(t.family[1], 0);
  EXPECT_EQ(t.auxPortList, (std::vector<int32_t>{2, 3, 4}));
  ASSERT_EQ(t.userDevices.size(), 2u);
  EXPECT_EQ(t.userDevices[0].firstPort, 2);
  EXPECT_EQ(t.userDevices[0].firstState, 2);
  EXPECT_EQ(t.userDevices[1].firstPort, 5);
  EXPECT_EQ(t.userDevices[1].firstState, 5);
  for (int32_t k = 2; k <= 4; ++k) {
    EXPECT_EQ(t.links[static_cast<size_t>(k - 1)].devicePort, 0);
    EXPECT_EQ(portWaveControl().PortWaveOrder(k), 0) << "no derivative switch";
  }
  EXPECT_TRUE(portWaveControl().portDelay(2).delayed);
  EXPECT_EQ(portWaveControl().portDelay(2).tau, 2e-12);
  EXPECT_FALSE(portWaveControl().portDelay(3).delayed);
  const PortName &n = portNames()[2];
  EXPECT_EQ(std::string(n.begin(), n.begin() + 9), "U1 Port 2");
}

// The solver's problem comes from the set-up alone: ports and states of the built-in devices and
// of the user-defined elements, the external ports from the scan, the vector counts left open (a
// stale count of an earlier run would size the minimiser's vector wrongly).
TEST_F(HbUnknownsTest, SetUpSizesTheSolversProblem) {
  struct Case {
    std::vector<int32_t> families;
    int32_t userPorts, outer, ports, states, firstExtra;
  };
  for (const Case &c :
       {Case{{kDiode}, 0, 1, 1, 1, 2}, Case{{kDiode, kFet}, 0, 3, 3, 3, 4}, Case{{kDiode}, 3, 2, 4, 4, 2}}) {
    Reset();
    Devices(c.families, c.userPorts, c.userPorts);
    if (c.userPorts > 0)
      gWorld.users = {User(c.userPorts)};
    nlScan().outerPorts = c.outer;
    hbDims().NStateUnknowns = hbDims().NUnknowns = hbDims().NActive = 99;
    ASSERT_EQ(Run(), 0);
    const HbDims &d = hbDims();
    EXPECT_EQ(d.devicePorts, c.ports);
    EXPECT_EQ(d.externalPorts, c.outer);
    EXPECT_EQ(d.states, c.states);
    EXPECT_EQ(d.firstExtraState, c.firstExtra);
    EXPECT_EQ(d.NStateUnknowns, 0);
    EXPECT_EQ(d.NUnknowns, 0);
    EXPECT_EQ(d.NActive, 0);
  }
}

TEST_F(HbUnknownsTest, UserDevicesRefuseSmallSignalAnalyses) {
  struct Case {
    int32_t AnalysisFlags::*flag;
    int32_t key;
  };
  for (const Case &c :
       {Case{&AnalysisFlags::NOISEFLAG, mk::kUsrDevNoise}, Case{&AnalysisFlags::SSMIXER, mk::kUsrDevMixer},
        Case{&AnalysisFlags::LinSSAna, mk::kUsrDevLinearised}}) {
    Reset();
    Devices({}, 3, 3);
    gWorld.users = {User(3)};
    analysisFlags().*c.flag = -1;
    common::MessageCapture capture;
    EXPECT_EQ(Run(), -1);
    EXPECT_TRUE(capture.contains(Text(c.key), 8)) << capture.texts();
  }
}

TEST_F(HbUnknownsTest, BadUserDevicesAreRefused) {
  struct Case {
    const char *what;
    UsrDev dev;
    std::string text;
  };
  UsrDev routine = User(1), both = User(1), delay = User(1, 1), states = User(1, 11), empty = User(1);
  routine.umod = 17;
  both.dv = both.di = 1;
  delay.t[0] = -1e-12;
  empty.umod = kEmptySlot;
  const Case cases[] = {
      {"routine", routine, Text(mk::kUsrDevRoutine, kMaxUserRoutines)},
      // Without a name in the store the element is named by its number.
      {"empty slot", empty, Text(mk::kUsrDevEmptySlot, "1", kEmptySlot)},
      {"switches", both, Text(mk::kUsrDevSwitches)},
      {"delay", delay, Text(mk::kUsrDevDelay, 1)},
      {"too many states", states, Text(mk::kElabUnknowns)},
  };
  for (const Case &c : cases) {
    Reset();
    Devices({kDiode}, 1, c.dev.nsv != 0 ? c.dev.nsv : 1);
    gWorld.users = {c.dev};
    common::MessageCapture capture;
    EXPECT_EQ(Run(), -1) << c.what;
    EXPECT_TRUE(capture.contains(c.text, 8)) << c.what << "\n" << capture.texts();
  }
  // Past the state table nothing of the instance is written.
  EXPECT_TRUE(nlDevTab().userDevices.empty());
  EXPECT_TRUE(nlDevTab().auxPortList.empty());

  Reset();
  Devices({}, 2, 2);
  gWorld.users = {User(2)};
  gWorld.unreadable = 1;
  common::MessageCapture capture;
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(capture.contains(Text(mk::kUsrDevUnreadable), 8)) << capture.texts();
  EXPECT_TRUE(capture.contains(Text(mk::kStepAbandoned), 8)) << capture.texts();
}

TEST_F(HbUnknownsTest, OscillatorReference) {
  struct Case {
    const char *what;
    std::vector<int32_t> families;
    std::vector<std::pair<int32_t, std::string>> names;
    int32_t want;
  };
  const Case cases[] = {
      {"digit after &", {kDiode, kDiode, kFet}, {{3, "Q1&2"}}, 4},
      {"limited to the ports", {kDiode, kDiode, kFet}, {{3, "Q1&9"}}, 4},
      {"a non-digit counts as 1", {kDiode, kDiode, kFet}, {{2, "D2&x"}}, 2},
      {"first of several", {kDiode, kDiode, kFet}, {{2, "D2&1"}, {1, "D1&3"}}, 3},
      {"first port of a two-port device", {kDiode, kFet}, {}, 2},
      {"one-port devices only", {kDiode, kDiode}, {}, 1},
  };
  for (const Case &c : cases) {
    Reset();
    Devices(c.families);
    for (const auto &[port, text] : c.names)
      Name(port, text);
    analysisFlags().OSCFLAG = -1;
    ASSERT_EQ(Run(), 0) << c.what;
    EXPECT_EQ(hbCtl().oscReference, c.want) << c.what;
  }
  // With an oscillator probe the elaboration's reference stands.
  Reset();
  Devices({kDiode, kFet});
  nlScan().oscProbes = 1;
  hbCtl().oscReference = 7;
  analysisFlags().OSCFLAG = -1;
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(hbCtl().oscReference, 7);
}

TEST_F(HbUnknownsTest, CheckDevicesRunsEveryDevice) {
  Devices({kDiode, kFet, kDiode});
  int32_t status = 0;
  CheckDevices(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(gWorld.checked, (std::vector<int32_t>{1, 2, 3}));
  for (int32_t st : {kStopped, 2}) {
    gWorld.checked.clear();
    gWorld.failDevice = 2;
    gWorld.failStatus = st;
    CheckDevices(status);
    EXPECT_EQ(status, st == kStopped ? kStopped : -1);
    EXPECT_EQ(gWorld.checked, (std::vector<int32_t>{1, 2}));
  }
}

} // namespace
} // namespace qjeng
