/*
 * Tests the grid, tolerance and difference-step helpers first, then runs IV from sweep to display
 * records, and last calls two optical characteristic routines directly. In the IV tests PinAction
 * answers the evaluator call: it reads the port voltage that DcDevEval set and fills DevEval, from
 * which the Newton residual is formed. The results are read back from displayRecords() and the
 * state block. The law, the recorded calls, the store, the options and the error words are shared
 * state, so the fixture resets them around each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "common/numeric/stop_fake.h"
#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/devices/dc/dc_sweep.h"
#include "engine/devices/drivers/dc_curves.h"
#include "engine/devices/temp_scale.h"
#include "engine/devices/testing/display_vectors_double.h"
#include "engine/devices/testing/model_library_double.h"
#include "engine/devices/testing/record_builder.h"
#include "engine/input/elements/nl_circuit_store.h"

namespace qjeng {

namespace {

// The PIN family's recording evaluator stands in for a device of known DC equations, so that the
// Newton sweeps of the characteristic have a truth: i = g x + b x^3 (or no dependence on x).
struct PinLaw {
  double g = 0.01, b = 0.002;
  // With flat set the current is 1e-3 whatever x is and the derivative is 0, so Newton cannot move
  // towards a target such as 0, whose tolerance is only 1e-6.
  bool flat = false;
  int32_t calls = 0;
};
PinLaw pin;

void PinAction() {
  const doubles::EvaluatorCall &c = doubles::evaluatorCalls().last;
  // Calls recorded under another name leave the count and DevEval alone.
  if (c.name != "EvPin")
    return;
  ++pin.calls;
  const double x = portState().at(c.volt[0]).dc;
  const double i = pin.flat ? 1e-3 : pin.g * x + pin.b * x * x * x;
  // The port current has the opposite sign to devEval().first; the DC residual is formed from the
  // latter.
  portCurrent().at(c.curr[0]).dc = -i;
  // DcDevEval switches this mode on while it evaluates. first is what the residual compares with
  // the target, second becomes the stored state, and dcMatrix is the slope di/dx. At x = 2 the
  // default law gives i = 0.02 + 0.016 = 0.036 and a slope of 0.01 + 0.024 = 0.034.
  if (IsOn(analysisFlags().DcPreMode)) {
    devEval().first[0] = i;
    devEval().second[0] = x;
    devEval().dcMatrix[0][0] = pin.flat ? 0.0 : pin.g + 3.0 * pin.b * x * x;
  }
}

} // namespace

namespace {

using devtest::displayRecords;
using devtest::RecordBuilder;

constexpr int32_t kSlotTop = 30, kSlotBottom = 31, kSlotPinGate = 0;

// Holds the point-count option for one scope. The destructor clears the stored values instead of
// restoring an earlier one, so two of these must not be alive together.
class PointsOption {
public:
  explicit PointsOption(double n) { ctrlStoreValue(kOptMaxNcvPnts, n); }
  ~PointsOption() { ctrlClearValues(); }
};

TEST(DcGrids, CurveSpacingEndDenseAndEven) {
  {
    const PointsOption thirty(30);
    // The expected values fit 0.8 (k/8)^2 up to k = 8 and 1 - 0.2 ((10 - k)/2)^2 above it: k = 1
    // gives 0.0125 and k = 9 gives 0.95.
    const std::pair<int32_t, double> cases[] = {{1, 0.0125}, {8, 0.8}, {9, 0.95}, {10, 1.0}};
    for (const auto &[k, want] : cases)
      EXPECT_NEAR(CurveSpacing(k, 10, 0.8), want, 1e-15) << k;
    EXPECT_EQ(CurveSpacing(1, 1, 0.8), 1.0);
    EXPECT_EQ(CurveSpacing(0, 10, 0.8), CurveSpacing(1, 10, 0.8)) << "k limited to 1..n";
  }
  // Created only after the block above has ended, since the destructor there would clear this
  // value too.
  const PointsOption thirtyOne(31);
  EXPECT_EQ(CurveSpacing(1, 10, 0.8), 0.0);
  EXPECT_EQ(CurveSpacing(10, 10, 0.8), 1.0);
  EXPECT_EQ(CurveSpacing(1, 1, 0.8), 1.0) << "one point: no division by zero";
}

TEST(DcGrids, GateGridStepsWithoutALoop) {
  struct Case {
    double top, bottom;
    int32_t n;
    std::vector<double> want;
  };
  // In the second case 1.8/4 would be 0.45, but the grid keeps steps of 0.5 down from the top and
  // only its lowest point takes the odd bottom, leaving a first gap of 0.3. In the third case top
  // lies below bottom and the grid still ascends.
  const Case cases[] = {{0.0, -2.0, 5, {-2.0, -1.5, -1.0, -0.5, 0.0}},
                        {0.0, -1.8, 5, {-1.8, -1.5, -1.0, -0.5, 0.0}},
                        {0.0, 1.0, 2, {0.0, 1.0}}};
  for (const Case &c : cases) {
    std::vector<double> grid(static_cast<size_t>(c.n));
    GateGrid(c.top, c.bottom, c.n, grid);
    for (size_t k = 0; k < grid.size(); ++k)
      EXPECT_NEAR(grid[k], c.want[k], 1e-12) << c.bottom << " " << k;
  }
  // A huge range must neither overflow nor lose the top value at the end of the grid.
  std::vector<double> grid(3);
  GateGrid(0.0, -1e20, 3, grid);
  for (double v : grid)
    EXPECT_TRUE(std::isfinite(v));
  EXPECT_EQ(grid[2], 0.0);
}

TEST(DcGrids, BiasGridsSplitAtZero) {
  const PointsOption even(31);
  std::vector<double> grid(3);
  BiasGrid(-1.0, 1.0, 1.0, 3, grid);
  EXPECT_EQ(grid, (std::vector<double>{-1.0, 0.0, 1.0}));
  grid.assign(2, 7.0);
  BiasGrid(-1.0, 1.0, 1.0, 2, grid);
  EXPECT_EQ(grid, (std::vector<double>{-1.0, 1.0})) << "one point on each side";
  grid.assign(4, 7.0);
  BiasGrid(1.0, 4.0, 1.0, 4, grid);
  EXPECT_EQ(grid, (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
  grid.assign(4, 7.0);
  // Here the grid runs from the second limit to the first, so it starts at 0 and ends at -3.
  BiasGridQuad(-3.0, 0.0, 4, grid);
  EXPECT_EQ(grid.front(), 0.0);
  EXPECT_EQ(grid.back(), -3.0);
  std::vector<double> tiny(2, 7.0);
  BiasGrid(-1.0, 1.0, 1.0, 6, tiny);
  EXPECT_EQ(tiny.size(), 2u) << "nothing past the grid's room";
}

TEST(DcGrids, ToleranceAndDifferenceStep) {
  // For a target of 0 the floor applies, 0.001 * 0.001 = 1e-6; for -2 the magnitude counts, 0.001
  // * 2. The step at 0 is the fixed 0.01, because a relative one would be zero.
  EXPECT_DOUBLE_EQ(DcTolerance(0.0), 1e-6);
  EXPECT_DOUBLE_EQ(DcTolerance(-2.0), 2e-3);
  EXPECT_EQ(DcFdStep(0.0), 0.01);
  EXPECT_DOUBLE_EQ(DcFdStep(2.0), 2e-6);
}

// Devices in a store of one circuit, each with its state block, the display records cleared.
class DcCurves : public ::testing::Test {
protected:
  void SetUp() override {
    int32_t status = 0;
    nlckt_reset(1, status);
    nlckt_new_circuit(status);
    // Place dereferences the store, so a test must not go on without one.
    ASSERT_NE(nlStore(), nullptr);
    displayRecords() = {};
    pin = PinLaw{};
    // The assignment replaces the whole recorder, its action included, so it has to come before
    // the action is installed.
    doubles::evaluatorCalls() = {};
    doubles::evaluatorCalls().action = PinAction;
  }
  void TearDown() override {
    int32_t status = 0;
    nlckt_reset(0, status);
    ctrlClearValues();
    // IV raises ErrFlag for a family without an evaluator; left set, it would reach later tests.
    common::errorWords() = common::ErrorWords{};
    displayRecords() = {};
    doubles::evaluatorCalls() = {};
  }
  // Device d at its element position, its ports d.
  void Place(int32_t d, int32_t position) {
    auto &devices = nlStore()->circuits.back()->devices;
    // The list grows but never shrinks, so placing a lower device number keeps the devices already
    // there. Devices given the same position belong to one element and share its state block.
    devices.resize(std::max(devices.size(), static_cast<size_t>(d)));
    devices[static_cast<size_t>(d - 1)].position = position;
    // Each device uses its own number for its voltage and current ports, so devices do not disturb
    // each other's port values.
    nlDevTab().ports[static_cast<size_t>(d - 1)] = DevPorts{{d, d, d}, {d, d, d}};
  }
  // Adds a PIN device whose target currents run from bottom to top, and returns its number. The
  // record exists only after AddFamily, and Place needs the number it returns.
  int32_t Pin(double bottom, double top, int32_t position) {
    const int32_t d = b_.AddFamily(kFamilyPin);
    DevParamRec &r = *DeviceRecord(d);
    r.slot(kSlotTop) = top;
    r.slot(kSlotBottom) = bottom;
    r.slot(kSlotPinGate) = 1.0;
    Place(d, position);
    return d;
  }
  static int32_t Iv(int32_t d, int32_t keepEmpty = 0) {
    int32_t status = 99;
    IV(7, d, keepEmpty, status);
    return status;
  }
  // Gives an empty vector when nothing was written or the first record is not an integer one, so a
  // comparison fails cleanly instead of reading a missing record.
  static std::vector<int32_t> Header() {
    const auto &r = displayRecords().records;
    return r.empty() || !r.front().integers ? std::vector<int32_t>{} : r.front().ints;
  }
  RecordBuilder b_;
};

TEST_F(DcCurves, NewtonSweepReachesEveryTarget) {
  const PointsOption points(11);
  const int32_t d = Pin(-0.05, 0.2, 1);
  EXPECT_EQ(Iv(d), 0);
  // Points, number of axes, then the count of the single axis. With one record per point after the
  // header, that makes 12 records.
  EXPECT_EQ(Header(), (std::vector<int32_t>{11, 1, 11}));
  const auto &records = displayRecords().records;
  ASSERT_EQ(records.size(), 12u);
  for (int32_t k = 1; k <= 11; ++k) {
    const std::vector<double> &p = records[static_cast<size_t>(k)].reals;
    ASSERT_EQ(p.size(), 2u);
    // The step is 0.25/10 = 0.025, so k = 3 has the target 0 and k = 11 has 0.2. The second value
    // of a record is the solved state.
    const double target = -0.05 + (k - 1) * 0.025, x = p[1];
    EXPECT_NEAR(p[0], target, 1e-15) << "vector A holds the target";
    // The state is put back into the law instead of being compared with a closed solution. The
    // allowed error follows the target: 1e-6 at 0, 2e-4 at 0.2.
    EXPECT_NEAR(pin.g * x + pin.b * x * x * x, target, DcTolerance(target)) << k;
  }
  int32_t rows = 0, entries = 0;
  std::array<int32_t, 3> levels{}, counts{};
  nlckt_state_layout(rows, entries, levels, counts);
  EXPECT_EQ(rows, 11);
  EXPECT_EQ(entries, 1);
}

TEST_F(DcCurves, SecondDeviceOfTheElementWritesTheSamePoints) {
  const PointsOption points(5);
  const int32_t first = Pin(0.0, 0.1, 3);
  // The second device's own record would give other points: it is not evaluated.
  const int32_t second = Pin(0.0, 0.4, 3);
  ASSERT_EQ(Iv(first), 0);
  // Copied before the records are cleared, as the second run writes into the same list.
  const auto written = displayRecords().records;
  displayRecords() = {};
  // Counting restarts after the first device, so a count of 0 shows that IV only rewrote the
  // shared block.
  pin.calls = 0;
  ASSERT_EQ(Iv(second), 0);
  EXPECT_EQ(pin.calls, 0);
  ASSERT_EQ(displayRecords().records.size(), written.size());
  for (size_t k = 0; k < written.size(); ++k) {
    EXPECT_EQ(displayRecords().records[k].ints, written[k].ints);
    EXPECT_EQ(displayRecords().records[k].reals, written[k].reals);
  }
}

TEST_F(DcCurves, FailuresLeaveAnEmptyCharacteristic) {
  struct Case {
    const char *what;
    double points;
    bool flat;
  };
  // The flat law fails inside the Newton solve, while 101 and 0 lie just outside the 1..100 points
  // per axis that a sweep may have.
  const Case cases[] = {{"no convergence", 5, true}, {"101 points", 101, false}, {"0 points", 0, false}};
  for (const Case &c : cases) {
    // The rounds share one test body, so the store and records are renewed by hand. This also
    // resets the law, which is why flat is set afterwards.
    SetUp();
    const PointsOption points(c.points);
    pin.flat = c.flat;
    const int32_t d = Pin(0.0, 0.1, 1);
    RecordBuilder::texts().clear();
    // A failed curve is only a warning to the caller, hence status 0. keepEmpty is 1 so that the
    // state block is emptied along with the written header.
    EXPECT_EQ(Iv(d, 1), 0) << c.what;
    const std::string all = RecordBuilder::AllText();
    EXPECT_NE(all.find("could not be computed"), std::string::npos) << c.what << all;
    EXPECT_EQ(Header(), (std::vector<int32_t>{-1, 0})) << c.what;
    EXPECT_EQ(displayRecords().records.size(), 1u) << c.what;
    int32_t rows = 9, entries = 9;
    std::array<int32_t, 3> levels{}, counts{};
    nlckt_state_layout(rows, entries, levels, counts);
    EXPECT_EQ(rows, 0) << c.what;
    // SetUp does not assign the device table, so this round's entries are dropped here.
    nlDevTab() = NlDevTab{};
  }
}

TEST_F(DcCurves, FamiliesWithoutACharacteristic) {
  // Probes: an empty header, no message.
  const int32_t probe = b_.AddFamily(kFamilyVprb);
  Place(probe, 1);
  RecordBuilder::texts().clear();
  EXPECT_EQ(Iv(probe), 0);
  EXPECT_EQ(Header(), (std::vector<int32_t>{-1, 0}));
  EXPECT_EQ(RecordBuilder::AllText(), "");
  // Below its grid's test the PIN routine has no characteristic either.
  displayRecords() = {};
  const int32_t low = Pin(0.1, 0.05, 2);
  EXPECT_EQ(Iv(low), 0);
  EXPECT_EQ(Header(), (std::vector<int32_t>{-1, 0}));
  // A family this engine does not provide: error 20659 with the routine's name, nothing written.
  displayRecords() = {};
  const int32_t hemt = b_.AddFamily(10);
  Place(hemt, 3);
  // Status stays 0 even for this error; the caller learns of it from ErrFlag.
  EXPECT_EQ(Iv(hemt), 0);
  EXPECT_TRUE(displayRecords().records.empty());
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
  EXPECT_NE(RecordBuilder::AllText().find("not available in this engine"), std::string::npos);
  // A user-defined family has no routine: 1095, 1000, then the empty characteristic.
  common::errorWords() = common::ErrorWords{};
  displayRecords() = {};
  RecordBuilder::texts().clear();
  const int32_t user = b_.AddFamily(kFirstUserFamily);
  Place(user, 4);
  EXPECT_EQ(Iv(user), 0);
  const std::string all = RecordBuilder::AllText();
  EXPECT_NE(all.find("no routine"), std::string::npos) << all;
  EXPECT_NE(all.find("abandoned"), std::string::npos) << all;
  EXPECT_NE(all.find("could not be computed"), std::string::npos) << all;
  EXPECT_EQ(Header(), (std::vector<int32_t>{-1, 0}));
}

TEST_F(DcCurves, StopReturnsAtOnceWithoutWriting) {
  const PointsOption points(5);
  const int32_t d = Pin(0.0, 0.1, 1);
  const common::StopAfter stop(1);
  RecordBuilder::texts().clear();
  // On a stop the failure path returns before its warning and its empty header, so nothing is
  // written even with keepEmpty 1.
  EXPECT_EQ(Iv(d, 1), 1501);
  EXPECT_TRUE(displayRecords().records.empty());
  EXPECT_EQ(RecordBuilder::AllText().find("could not be computed"), std::string::npos);
}

TEST_F(DcCurves, WriteFailureEndsInTheFailurePath) {
  const PointsOption points(4);
  const int32_t d = Pin(0.0, 0.1, 1);
  displayRecords().failAfter = 2;
  RecordBuilder::texts().clear();
  // The failure path sets status to 0 after trying to write the empty header, so a write that
  // fails again there does not reach the caller.
  EXPECT_EQ(Iv(d), 0);
  EXPECT_NE(RecordBuilder::AllText().find("could not be computed"), std::string::npos);
}

TEST_F(DcCurves, OpticalRoutinesOnFixedRecords) {
  const PointsOption points(31);
  // The LED: currents from max(slot 1, slot 31) to slot 30, states from the emission law.
  const int32_t led = b_.AddFamily(7);
  DevParamRec &r = *DeviceRecord(led);
  r.slot(30) = 0.02;
  r.slot(31) = 0.0;
  r.slot(1) = 0.001;
  r.slot(2) = 1e-12;
  r.slot(10) = 300.0;
  DcSweep s;
  int32_t status = 0;
  IvLed(led, s, status);
  ASSERT_EQ(status, 0);
  ASSERT_FALSE(s.noCurve);
  // In this mode the states are taken from start and evaluated once per point, without Newton
  // iterations.
  EXPECT_EQ(s.mode, SweepMode::kDirect);
  EXPECT_EQ(s.count[0], 31);
  EXPECT_DOUBLE_EQ(s.grid[0][0], 0.001);
  EXPECT_DOUBLE_EQ(s.grid[0][30], 0.02);
  // At the top current the logarithm takes 0.019/1e-12 + 1, about 1.9e10. At the first point the
  // current equals slot 1, the logarithm is that of 1, and the state is exactly 0.
  EXPECT_NEAR(s.start[0][30], 2.0 * ThermalVoltage(300.0) * std::log((0.02 - 0.001) / 1e-12 + 1.0), 1e-12);
  EXPECT_EQ(s.start[0][0], 0.0);
  // The laser diode: the second port held at 0, step limits 0.5 and 5.
  const int32_t ld = b_.AddFamily(6);
  DevParamRec &l = *DeviceRecord(ld);
  l.slot(30) = 0.05;
  l.slot(31) = 0.0;
  l.slot(2) = 0.01;
  DcSweep t;
  IvLd(ld, t, status);
  ASSERT_FALSE(t.noCurve);
  EXPECT_EQ(t.mode, SweepMode::kSolve);
  EXPECT_DOUBLE_EQ(t.grid[0][0], 0.01);
  EXPECT_DOUBLE_EQ(t.grid[0][30], 0.05);
  // One value at level 2 makes the second port an outer loop that runs once, around the 31
  // currents of the first port.
  EXPECT_EQ(t.count[1], 1);
  EXPECT_EQ(t.stepLimit[1], 5.0);
  EXPECT_EQ(t.level[1], 2);
  // Without a top current: no characteristic.
  l.slot(30) = 0.0;
  DcSweep u;
  IvLd(ld, u, status);
  EXPECT_TRUE(u.noCurve);
}

} // namespace
} // namespace qjeng
