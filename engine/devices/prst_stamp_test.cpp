// The stamped parasitic networks against their chain form, closed forms of single elements,
// thermal equilibrium, and the walk's node numbering, capacity handling and refusals.
#include "engine/devices/prst_stamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/numeric/constants.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/control_options.h"
#include "engine/devices/prst_abcd.h"
#include "engine/devices/prst_derived.h"
#include "engine/devices/testing/checked_device.h"
#include "engine/network/element_matrix.h"
#include "engine/network/testing/test_oracle.h"

namespace qjeng {
namespace {

using Cplx = std::complex<double>;
using common::kTwoPi;
// The temperature of the walks' passive noise. It differs from the 290 K expected of the IF
// termination further down, so a mix-up of the two shows in the noise entries.
constexpr float kAmbient = 310.0f;
// Ample for these walks: the largest one, two FETs on four ports, ends at node 10. Walk also sizes
// the second dimension of the matrix from it, 16 * 64 = 1024.
constexpr int32_t kRoomy = 64;

// Words that share one range; each word still gets its own draw from [lo, hi).
struct WordRange {
  std::vector<int32_t> words;
  double lo, hi;
};

// Positive random words per group, in the ranges the circuit files give.
std::vector<WordRange> RandomWords(int32_t family) {
  // Only the bipolar and FET rows use the temperatures. A family without a branch of its own falls
  // through to the FET row, so a new non-FET family needs a branch before it.
  const std::vector<int32_t> temps = {40, 41};
  if (family == 1)
    return {{{51}, 1e-10, 2e-9}, {{52, 54}, 1e-14, 1e-12}};
  if (family == 13 || family == 14)
    return {{{51}, 1e-10, 2e-9}, {{52, 53}, 1e-14, 1e-12}, {{10}, 0.5, 20.0}, {{11}, 1.0, 4.0}};
  if (family == 17)
    return {{{74, 75}, 0.5, 20.0}, {{35}, 1.0, 4.0}};
  if (family == 4 || family == 11)
    return {{{66, 67, 68}, 1e-11, 1e-9},    {{69, 70, 71, 82, 83, 84}, 1e-15, 1e-13},
            {{72, 73, 74}, 0.5, 20.0},      {{75, 76, 77}, 20.0, 90.0},
            {{78, 79, 80}, 1e-4, 3e-3},     {{35}, 1.0, 4.0},
            {{44, 45, 50, 51}, 1e-4, 3e-3}, {temps, 280.0, 340.0}};
  // The FETs.
  return {{{66, 67, 68, 93, 94, 95}, 1e-11, 1e-9},
          {{69, 70, 71, 72, 77, 82, 83, 84, 85, 86, 27}, 1e-15, 1e-13},
          {{73, 74, 75, 76, 103}, 0.5, 20.0},
          {{90, 91, 92}, 20.0, 90.0},
          {{87, 88, 89}, 1e-4, 3e-3},
          {{35, 100, 101, 102, 19, 20, 114}, 1.0, 3.0},
          {{52, 53, 54, 55, 56, 57}, 1e-4, 3e-3},
          {temps, 280.0, 340.0}};
}

// The stampers work on global state: the device-port pair list, the port words, the terminations
// and the current element. The fixture resets it around each test. Tests that loop over cases call
// SetUp and TearDown themselves, and the framework calls TearDown once more after the last case,
// so both must bear repeated calls.
class PrstStamp : public devtest::CheckedDevice {
protected:
  void SetUp() override {
    // The old builder is destroyed before the new one is made. Plain assignment would construct
    // the new one first, and the old destructor would then run after the new one's set-up.
    b_.reset();
    b_ = std::make_unique<devtest::RecordBuilder>();
    devicePortList() = DevicePortList{};
    common::currentElement().ElmForm = 0.0f;
  }
  void TearDown() override {
    devicePortList() = DevicePortList{};
    nlPortWords() = NlPortWords{};
    hbPorts() = SourcePortTab{};
    CheckedDevice::TearDown();
  }
  // The record pointer is dereferenced unchecked, so this is only for families and device numbers
  // that have a record; tests that need no record call AddFamily directly.
  DevParamRec &Device(int32_t family) { return *DeviceRecord(b_->AddFamily(family)); }
  // The device list on its own entries, nodes 1.. against ground, in a walk at w.
  NodalMatrix Walk(int32_t entries, double w, int32_t capacity = kRoomy) {
    // Only the + nodes are written here. The - nodes keep what the list holds, so ground there
    // relies on the reset in SetUp. Entry k takes the words 2k-2 (+) and 2k-1 (-); entry 3, for
    // example, takes words 4 and 5.
    auto &el = common::currentElement();
    DevicePortList &list = devicePortList();
    list.count = entries;
    for (int32_t k = 1; k <= entries; ++k)
      list.pairs[static_cast<size_t>(2 * k - 2)] = k;
    el.ElmOmega = w;
    el.ElmTemp = kAmbient;
    // Internal nodes are numbered from here: with two entries the first new node is 3.
    el.ElmMaxNode = entries;
    NodalMatrix ym;
    // The second size does not follow the capacity, so a small capacity limits the nodes alone.
    ym.resize(capacity, 16 * kRoomy);
    return ym;
  }
  int32_t Plus(int32_t e) { return devicePortList().pairs[static_cast<size_t>(2 * e - 2)]; }
  int32_t Minus(int32_t e) { return devicePortList().pairs[static_cast<size_t>(2 * e - 1)]; }
  // The stamped network of device 1 reduced to its outer and innermost ports.
  Mat23 Stamped(int32_t ports, double w) {
    // The run begins at a capacity of four and relies on the enlarging repeat for bigger networks.
    // The matrix is returned by value, so a later run that overwrites the element matrix leaves
    // the result intact.
    EXPECT_TRUE(PrstStampedPorts(ports, w, kAmbient, 4)) << b_->AllText();
    return elementMatrix().Y;
  }
};

// The chain form's admittance at the same ports.
Mat23 Chained(int32_t family, DevParamRec rec, double w, int32_t n) {
  // The record comes in by value, so nothing done to it here reaches the caller's copy. The chain
  // result is stored by columns with 2n rows: for n = 2, entry (3, 2) lies at index 2 + 4 * 1 = 6.
  // For n = 1 only the first four of the sixteen values are used.
  Blk2 P1{}, P2{}, P3{}, P4{};
  EXPECT_TRUE(PrstAbcdOfFamily(family, rec, w, P1, P2, P3, P4));
  std::array<Cplx, 16> Y{};
  EXPECT_TRUE(ChainAdmittance(ChainFromQuadruple(P1, P2, P3, P4), n, Y));
  Mat23 m;
  for (int32_t i = 1; i <= 2 * n; ++i)
    for (int32_t j = 1; j <= 2 * n; ++j)
      m(i, j) = Y[static_cast<size_t>(i - 1 + 2 * n * (j - 1))];
  return m;
}

TEST_F(PrstStamp, StampedEqualsChainForEveryFamilyWithAChainForm) {
  // A fixed seed repeats the same draws on every run, so a failing family and frequency can be
  // reproduced.
  std::mt19937 rng(7);
  for (int32_t family : {1, 13, 14, 17, 2, 3, 5, 10, 15, 16, 20, 21, 22, 4, 11})
    for (double f : {1e9, 1e10})
      for (int trial = 0; trial < 3; ++trial) {
        // Each trial needs its device to be the first one on a fresh pair list, since Stamped
        // reads the network of device 1.
        SetUp();
        DevParamRec &rec = Device(family);
        for (const WordRange &g : RandomWords(family)) {
          std::uniform_real_distribution<double> u(g.lo, g.hi);
          for (int32_t n : g.words)
            SetWord(rec, n, u(rng));
        }
        // Kept off the documented differences: the diode's selector and the gate count are whole.
        SetWord(rec, 53, family == 1 ? trial % 2 : word(rec, 53));
        // The draw lies in [0, 1), so the word becomes 1, 2 or 3; a draw of 0.5 gives floor(2.5) =
        // 2.
        SetWord(rec, 34, std::floor(1.0 + 3.0 * std::uniform_real_distribution<double>()(rng)));
        SetWord(rec, 39, trial % 2);
        // The copy is taken before stamping because families 21 and 22 write their size factor
        // into word 35; the chain form must start from the same words as the stamped one.
        const DevParamRec before = rec;
        const int32_t n = family == 1 || family == 13 || family == 14 ? 1 : 2;
        const Mat23 ys = Stamped(n, kTwoPi * f);
        const Mat23 yc = Chained(family, before, kTwoPi * f, n);
        // Families with lead lines get the wider bound of 1e-5, as the stamped lines use a light
        // speed constant of their own, kStampLightSpeed. The others have to agree to 1e-9.
        const bool leads = HasFetNetwork(family) || HasBipolarNetwork(family);
        EXPECT_LT(oracle::relDiff(ys, yc, 2 * n), leads ? 1e-5 : 1e-9) << family << " at " << f;
        TearDown();
      }
}

TEST_F(PrstStamp, LossyNetworkIsInThermalEquilibrium) {
  DevParamRec &rec = Device(2);
  for (const auto &[n, v] : std::vector<std::pair<int32_t, double>>{{35, 2.0},
                                                                    {73, 3.0},
                                                                    {74, 5.0},
                                                                    {75, 1.5},
                                                                    {66, 3e-10},
                                                                    {68, 1e-10},
                                                                    {69, 5e-14},
                                                                    {72, 2e-13},
                                                                    {76, 40.0},
                                                                    {71, 1e-14},
                                                                    {93, 2e-10},
                                                                    {82, 3e-14},
                                                                    {90, 50.0},
                                                                    {87, 1e-3},
                                                                    {84, 2e-14}})
    SetWord(rec, n, v);
  const Mat23 y = Stamped(2, kTwoPi * 3e9);
  // With every element at one temperature, the noise matrix must be that of a passive network with
  // this admittance. C and y come from the same run, so C has to be read before another one
  // overwrites it.
  EXPECT_LT(oracle::relDiff(elementMatrix().C, oracle::thermalNoise(y, 4, kAmbient), 4), 1e-10);
}

TEST_F(PrstStamp, LoneLeadInductance) {
  DevParamRec &rec = Device(1);
  SetWord(rec, 51, 1e-9);
  const double w = kTwoPi * 1e9;
  const Mat23 y = Stamped(1, w);
  // The reactance is 2 pi * 1e9 * 1e-9 = 6.283 ohms, which makes yl about -0.159j S. With no other
  // word set, the two-port is this single series element.
  const Cplx yl = 1.0 / Cplx(0.0, w * 1e-9);
  Mat23 want;
  want(1, 1) = want(2, 2) = yl;
  want(1, 2) = want(2, 1) = -yl;
  EXPECT_LT(oracle::relDiff(y, want, 2), 1e-12);
}

// Integer part 1 puts word 52 outside the inductance and word 54 inside; 1.5 counts as 1. For the
// other values tested, word 52 moves inside and word 54 has no effect; 0.7 counts as 0.
TEST_F(PrstStamp, DiodeSelectorTakesTheIntegerPart) {
  const double w = kTwoPi * 1e9, L = 1e-9, C52 = 3e-13, C54 = 7e-13;
  const Cplx yl = 1.0 / Cplx(0.0, w * L);
  // Selector word, then the capacitances outside and inside the lead inductance.
  const struct {
    double selector, outer, inner;
  } cases[] = {{1.0, C52, C54}, {1.5, C52, C54}, {0.0, 0.0, C52}, {0.7, 0.0, C52}, {2.0, 0.0, C52}};
  for (const auto &c : cases) {
    SetUp();
    DevParamRec &rec = Device(1);
    SetWord(rec, 51, L);
    SetWord(rec, 52, C52);
    SetWord(rec, 53, c.selector);
    SetWord(rec, 54, C54);
    const Mat23 y = Stamped(1, w);
    // Taking yl off a diagonal entry leaves the shunt element on that side. For selector 1 this is
    // w * 3e-13, about 1.885e-3 S, outside and w * 7e-13, about 4.398e-3 S, inside.
    EXPECT_NEAR(std::abs(y(1, 1) - yl - Cplx(0.0, w * c.outer)), 0.0, 1e-12) << c.selector;
    EXPECT_NEAR(std::abs(y(2, 2) - yl - Cplx(0.0, w * c.inner)), 0.0, 1e-12) << c.selector;
    TearDown();
  }
}

TEST_F(PrstStamp, AtDcOnlyResistancesWithTheirFloors) {
  // A FET with every element: only its three series resistances cost nodes.
  DevParamRec &fet = Device(3);
  for (int32_t n : {66, 67, 68, 93, 94, 95})
    SetWord(fet, n, 1e-9);
  for (int32_t n : {69, 70, 71, 72, 77, 82, 83, 84, 85, 86})
    SetWord(fet, n, 1e-13);
  for (int32_t n : {90, 91, 92})
    SetWord(fet, n, 50.0);
  for (int32_t n : {87, 88, 89})
    SetWord(fet, n, 1e-3);
  SetWord(fet, 35, 1.0);
  SetWord(fet, 73, 2.0);
  SetWord(fet, 74, 3.0);
  SetWord(fet, 75, 4.0);
  // At w = 0 the inductances, capacitances and lead lines set above must add no nodes, so the
  // count comes from words 73, 74 and 75 alone.
  NodalMatrix ym = Walk(2, 0.0);
  int32_t added = 0;
  AddPrstYM(ym, 0, added);
  EXPECT_EQ(common::errorWords().ErrFlag, 0);
  EXPECT_EQ(added, 3);
  // The MOSFET has to be device 1 on a clean list, so the FET's state is dropped first.
  TearDown();

  // The MOSFET without gate and bulk resistances: 100 ohms at the gate, 1 mOhm at the bulk.
  SetUp();
  DevParamRec &mos = Device(kFamilyMosfet);
  SetWord(mos, 63, 1.0);
  SetWord(mos, 68, 2.0);
  const Mat23 y = Stamped(3, 0.0);
  // Outer ports are 1 to 3 and innermost ones 4 to 6, so entry (k, k+3) is minus the conductance
  // in series with port k: -0.01, -0.5 and -1000 S here.
  EXPECT_NEAR(y(1, 4).real(), -1.0 / 100.0, 1e-12);
  EXPECT_NEAR(y(2, 5).real(), -1.0 / 2.0, 1e-12);
  EXPECT_NEAR(y(3, 6).real(), -1.0 / 0.001, 1e-6);
}

// With word 91 at zero the third port sees 100 ohms, with 1e-15 it sees 1 mOhm.
TEST_F(PrstStamp, SubstrateResistanceFollowsTheSubstrateCurrent) {
  for (const auto &[is, r] : {std::pair{0.0, 100.0}, std::pair{1e-15, 0.001}}) {
    SetUp();
    DevParamRec &rec = Device(12);
    for (const auto &[n, v] : std::vector<std::pair<int32_t, double>>{{35, 1.0},
                                                                      {40, 300.0},
                                                                      {41, 300.0},
                                                                      {91, is},
                                                                      {52, 1.11},
                                                                      {43, 3.0},
                                                                      {93, 1.0},
                                                                      {94, 0.75},
                                                                      {72, 5.0},
                                                                      {73, 7.0}})
      SetWord(rec, n, v);
    const Mat23 y = Stamped(3, 0.0);
    // The bound scales with the conductance to stay at 1e-9 relative: 1e-11 around -0.01 S and
    // 1e-6 around -1000 S.
    EXPECT_NEAR(y(3, 6).real(), -1.0 / r, 1e-9 / r) << is;
    TearDown();
  }
}

TEST_F(PrstStamp, ShortCostsNoNode) {
  DevParamRec &rec = Device(13);
  // The resistance of 1e-13 ohms gives 1e13 S, above kShortAdmittance of 1e12, so the port keeps
  // node 1 and no off-diagonal pair is stored.
  SetWord(rec, 10, 1e-13);
  SetWord(rec, 11, 1.0);
  NodalMatrix ym = Walk(1, kTwoPi * 1e9);
  int32_t added = 0;
  AddPrstYM(ym, 0, added);
  EXPECT_EQ(added, 0);
  EXPECT_EQ(Plus(1), 1);
  EXPECT_EQ(ym.pairCount, 0);
}

TEST_F(PrstStamp, SecondFetNumberedAfterTheFirst) {
  for (int d = 0; d < 2; ++d) {
    DevParamRec &rec = Device(2);
    SetWord(rec, 35, 1.0);
    SetWord(rec, 73, 2.0);
    SetWord(rec, 74, 3.0);
    SetWord(rec, 75, 4.0);
  }
  // Two entries per FET make the highest node 4. Both - nodes of a device move together, because
  // its two ports share the common terminal.
  NodalMatrix ym = Walk(4, kTwoPi * 1e9);
  int32_t added = 0;
  AddPrstYM(ym, 0, added);
  ASSERT_EQ(added, 6);
  // Gate, drain, source of the first device take 5, 6, 7; of the second 8, 9, 10.
  EXPECT_EQ(Plus(1), 5);
  EXPECT_EQ(Plus(2), 6);
  EXPECT_EQ(Minus(1), 7);
  EXPECT_EQ(Minus(2), 7);
  EXPECT_EQ(Plus(3), 8);
  EXPECT_EQ(Plus(4), 9);
  EXPECT_EQ(Minus(3), 10);
  EXPECT_EQ(Minus(4), 10);
}

TEST_F(PrstStamp, VoltageProbeOnlyInTheOscillatorAnalysisAfterItsSearch) {
  b_->AddFamily(kFamilyVprb);
  // Oscillator flag, search phase, series conductance between the probe's two nodes.
  const struct {
    bool osc, search;
    double g;
  } cases[] = {{false, false, 0.0}, {true, true, 0.0}, {true, false, 0.001}};
  for (const auto &c : cases) {
    // The fixture is not reset between these cases. Walk rewrites the count and the + node each
    // time, and the one case that moves the node comes last.
    SetFlag(analysisFlags().OSCFLAG, c.osc);
    SetFlag(analysisFlags().OscProbeMode, c.search);
    NodalMatrix ym = Walk(1, kTwoPi * 1e9);
    int32_t added = 0;
    AddPrstYM(ym, 0, added);
    EXPECT_EQ(added, c.g > 0.0 ? 1 : 0);
    EXPECT_EQ(Plus(1), c.g > 0.0 ? 2 : 1);
    EXPECT_EQ(ym.diagY[1], Cplx(c.g));
    EXPECT_EQ(ym.diagY[2], Cplx(c.g));
  }
}

TEST_F(PrstStamp, PinThenDiodeStampsTheDiodeAtItsOwnEntry) {
  b_->AddFamily(kFamilyPin);
  SetWord(Device(1), 51, 1e-9);
  // The expected positions rest on this count: the PIN device owns entries 1 and 2, which leaves
  // entry 3 to the diode. The PIN device is not stamped, but the walk must still step over its
  // entries, or the diode would move node 1 instead.
  ASSERT_EQ(devFamilyTable().row(kFamilyPin).branches, 2);
  NodalMatrix ym = Walk(3, kTwoPi * 1e9);
  int32_t added = 0;
  AddPrstYM(ym, 0, added);
  EXPECT_EQ(common::errorWords().ErrFlag, 0);
  EXPECT_EQ(added, 1);
  EXPECT_EQ(Plus(1), 1);
  EXPECT_EQ(Plus(2), 2);
  EXPECT_EQ(Plus(3), 4);
}

TEST_F(PrstStamp, CapacityRefusalHandsBackTheCapacityAndARepeatAgrees) {
  DevParamRec &rec = Device(2);
  for (const auto &[n, v] : std::vector<std::pair<int32_t, double>>{
           {35, 1.0}, {73, 2.0}, {74, 3.0}, {75, 4.0}, {66, 1e-10}, {67, 2e-10}, {69, 1e-13}})
    SetWord(rec, n, v);
  // Room for one node: the drain inductance is the first element that needs another.
  NodalMatrix ym = Walk(2, kTwoPi * 1e9, 3);
  int32_t added = 0;
  AddPrstYM(ym, 0, added);
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
  EXPECT_EQ(ym.n, -3);
  EXPECT_EQ(added, 1);
  // The flag is shared and would still be set when the next run starts.
  common::errorWords().ErrFlag = 0;
  // PrstStampedPorts starts from a capacity of four and repeats larger; a first run with room agrees.
  const Mat23 repeated = Stamped(2, kTwoPi * 1e9);
  ASSERT_TRUE(PrstStampedPorts(2, kTwoPi * 1e9, kAmbient, kRoomy));
  EXPECT_LT(oracle::relDiff(repeated, elementMatrix().Y, 4), 1e-12);
}

TEST_F(PrstStamp, UnstampedFamilyStopsTheWalk) {
  b_->AddFamily(23);
  // This diode would add a node if the walk went on, so added == 0 below shows that the walk stops
  // at family 23 instead of stepping over it.
  SetWord(Device(1), 51, 1e-9);
  NodalMatrix ym = Walk(4, kTwoPi * 1e9);
  int32_t added = 0;
  AddPrstYM(ym, 0, added);
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
  EXPECT_EQ(added, 0);
  EXPECT_EQ(common::messageContext().currentRoutine, "AddPrstYM");
  const std::string text = b_->AllText();
  EXPECT_NE(text.find("not available in this engine"), std::string::npos) << text;
}

TEST_F(PrstStamp, DeviceBeyondThePairListIsRefused) {
  Device(2);
  // A FET needs two entries and the list is given one.
  NodalMatrix ym = Walk(1, kTwoPi * 1e9);
  int32_t added = 0;
  AddPrstYM(ym, 0, added);
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
  EXPECT_NE(b_->AllText().find("no entry 2"), std::string::npos) << b_->AllText();
}

TEST_F(PrstStamp, TerminationsAcrossOrInSeries) {
  // No devices: the two entries are the nonlinear circuit's ports.
  hbPorts()[0] = HbPortTerm{Cplx(0.02, 0.01), kCurrentSourcePort};
  // For a voltage source the value is an impedance in series: 50 ohms become 1/50 = 0.02 S between
  // node 2 and the new node 3, and the port's entry moves there. The current source's value is an
  // admittance across its port, which stays on node 1.
  hbPorts()[1] = HbPortTerm{Cplx(50.0, 0.0), kVoltageSourcePort};
  NodalMatrix ym = Walk(2, kTwoPi * 1e9);
  int32_t added = 0;
  AddPortTerm(ym, 0, added);
  ASSERT_EQ(common::errorWords().ErrFlag, 0);
  EXPECT_EQ(Plus(1), 1);
  EXPECT_EQ(ym.diagY[1], Cplx(0.02, 0.01));
  EXPECT_EQ(Plus(2), 3);
  EXPECT_EQ(added, 1);
  EXPECT_NEAR(std::abs(ym.diagY[2] - 0.02), 0.0, 1e-15);
  EXPECT_NEAR(std::abs(ym.diagY[3] - 0.02), 0.0, 1e-15);
  // Passive noise at the ambient temperature outside the noise analysis.
  EXPECT_NEAR(ym.diagC[1].real(), kAmbient * 0.02, 1e-9);
}

TEST_F(PrstStamp, TerminationsAtTheirPortsNoiseTemperatureAndAConflictStopsThem) {
  // Noise analysis: port 1 is the IF output of a mixer-noise entry, port 2 its RF input and the
  // LO port, with lotemp and rftemp both given.
  SetFlag(analysisFlags().NOISEFLAG, true);
  ctrlStoreValue(kOptLoTemp, 300.0);
  // Both temperatures apply to port 2, and 300 against 310 is the conflict that stops the walk.
  // Port 1 is stamped before it, with noise 290 * 0.02 = 5.8.
  ctrlStoreValue(kOptRfTemp, 310.0);
  OutputQuantityTable &t = outputQuantityTable();
  t.count = 2;
  t.at(2) = OutputQuantity{kNoiseTwoTone, 1, 1, 2, 2, 1};
  nlPortWords().loPort = 2;
  for (int32_t k = 0; k < 3; ++k)
    hbPorts()[static_cast<size_t>(k)] = HbPortTerm{Cplx(0.02, 0.0), kCurrentSourcePort};
  NodalMatrix ym = Walk(3, kTwoPi * 1e9);
  int32_t added = 0;
  AddPortTerm(ym, 0, added);
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
  // Port 1, the IF output, at the IF default; ports 2 (two given temperatures) and 3 left out.
  EXPECT_NEAR(ym.diagC[1].real(), 290.0 * 0.02, 1e-9);
  EXPECT_EQ(ym.diagY[2], Cplx(0.0));
  EXPECT_EQ(ym.diagY[3], Cplx(0.0));
  EXPECT_NE(b_->AllText().find("Port 2 is given two different"), std::string::npos) << b_->AllText();
  // The fixture's own resets cover the pair list, the port words and the terminations, not the
  // options or this table, so they are cleared here. The checks above do not end the test on
  // failure, so these lines are still reached.
  ctrlClearValues();
  outputQuantityTable() = OutputQuantityTable{};
}

TEST_F(PrstStamp, TerminationEntriesBeyondTheirArraysAreRefused) {
  // The elaboration's count says the devices wrote more entries than the list holds.
  nlPortWords().elabEntries = 5;
  NodalMatrix ym = Walk(2, kTwoPi * 1e9);
  int32_t added = 0;
  AddPortTerm(ym, 0, added);
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
  EXPECT_EQ(added, 0);
  EXPECT_NE(b_->AllText().find("no entry 6"), std::string::npos) << b_->AllText();
}

} // namespace
} // namespace qjeng
