#include "engine/devices/drivers/ev_all_dev.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/core/nonlinear/devwave_slots.h"
#include "engine/core/services/array_store.h"
#include "engine/devices/newton_slots.h"
#include "engine/devices/testing/newton_fixture.h"
#include "engine/devices/udm_hb.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using Cplx = std::complex<double>;

class EvAllDevTest : public devtest::NewtonFixture {
protected:
  int32_t Run(int32_t iteration = 1) {
    std::vector<double> x(3), y(5);
    int32_t status = 99;
    EvAllDev(iteration, waves, x, y, blocks, status);
    return status;
  }
  // Word n of slot s of the device whose slots start at slot `first`.
  double Slot(int32_t first, int32_t s, int32_t n) const {
    return waves[static_cast<size_t>((first + s) * kNH + n)];
  }
  std::vector<double> waves = std::vector<double>(200 * kNH, 7.0);
  std::vector<double> blocks = std::vector<double>(10 * kLinBlockWords, 7.0);
};

// Each layout's waveform and constant slots read the spectrum that the slot's meaning names.
TEST(NewtonSlots, LayoutsReadTheSpectraTheirSlotsMean) {
  for (int32_t f = 1; f <= kBuiltinFamilies; ++f) {
    const DevPortGroup group = devFamilyTable().row(f).group;
    const std::span<const SlotMeaning> meanings = SlotMeanings(group);
    ASSERT_EQ(static_cast<int32_t>(meanings.size()), SlotCount(group));
    for (int32_t s = 0; s < SlotCount(group); ++s) {
      const SlotSource src = SlotOf(f, s);
      if (src.kind != SlotKind::kWave && src.kind != SlotKind::kConst)
        continue;
      const SlotMeaning m = meanings[static_cast<size_t>(s)];
      EXPECT_EQ(src.value, DevWaveNumber(m.output, m.input)) << "family " << f << " slot " << s;
    }
  }
  EXPECT_EQ(SlotCount(DevPortGroup::kOnePort), 4);
  EXPECT_EQ(SlotCount(DevPortGroup::kTwoPort), 19);
  EXPECT_EQ(SlotCount(DevPortGroup::kThreePort), 35);
  EXPECT_EQ(SlotCount(DevPortGroup::kHbtThermal), 36);
}

// One-port devices take 4 NH words each in device order; a spectrum's lines become its waveform on
// the grid and line 0 of a constant slot fills every word; each device's linear block lands in its
// column.
TEST_F(EvAllDevTest, OnePortDevicesTakeFourSlotsEachInOrder) {
  for (int32_t d = 1; d <= 3; ++d)
    Device(d, 1, d);
  spectra = [](int32_t d, DevWave &w) {
    w.at(34, 0) = 10.0 * d;
    w.at(35, 0) = 100.0 * d;
    w.at(36, 1) = w.at(36, -1) = 0.5 * d; // d cos(w t)
    w.at(40, 0) = 1000.0 * d;
  };
  ASSERT_EQ(Run(), 0);
  for (int32_t d = 1; d <= 3; ++d) {
    const int32_t first = 4 * (d - 1);
    for (int32_t n = 0; n < kNH; ++n) {
      EXPECT_NEAR(Slot(first, 0, n), 10.0 * d, 1e-12);
      EXPECT_NEAR(Slot(first, 1, n), 100.0 * d, 1e-12);
      EXPECT_NEAR(Slot(first, 2, n), d * std::cos(2.0 * common::kPi * n / kN), 1e-12) << d << " " << n;
      EXPECT_NEAR(Slot(first, 3, n), 1000.0 * d, 1e-12);
    }
    EXPECT_EQ(blocks[static_cast<size_t>(kLinBlockWords * (d - 1))], 10.0 * d) << "R1 / V1 of the block";
  }
  EXPECT_EQ(Slot(12, 0, 0), 7.0) << "nothing written past the layout";
  EXPECT_EQ(doubles::newtonBlockCalls().linBlocks, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(analysisFlags().DeviceDerivMode, 0) << "the flag is cleared at the end";
}

TEST_F(EvAllDevTest, LaserTakesItsConstantsAndZeros) {
  Device(1, kFamilyLaser, 1);
  spectra = [](int32_t, DevWave &w) {
    for (int32_t s = 0; s < kDevWaveCount; ++s)
      for (int32_t m = -2; m <= 2; ++m)
        w.at(s, m) = Cplx(0.25 * (s + 1), 0.0); // nothing a zero slot may pick up
    w.at(34, 0) = w.at(19, 0) = 1.0;
  };
  ASSERT_EQ(Run(), 0);
  for (int32_t n = 0; n < kNH; ++n) {
    EXPECT_EQ(Slot(0, 0, n), 1.0);
    EXPECT_EQ(Slot(0, 2, n), 1.0);
    for (int32_t s : {1, 3, 4, 10, 11, 12, 13, 14, 15, 16, 17, 18})
      EXPECT_EQ(Slot(0, s, n), 0.0) << s;
  }
}

TEST_F(EvAllDevTest, NegatedAndMinusOneSlots) {
  // A family-22 device has no evaluator here: it is reported and its slots hold what the spectra
  // hold; its slot 15 is -1 throughout. The family-2 device after it negates slots 10 and 13.
  Device(1, 22, 1);
  Device(2, 2, 3);
  spectra = [](int32_t, DevWave &w) {
    w.at(41, 0) = 0.3;
    w.at(41, 1) = Cplx(0.2, -0.1);
    w.at(41, -1) = std::conj(w.at(41, 1));
    w.at(43, 2) = Cplx(0.05, 0.4);
    w.at(43, -2) = std::conj(w.at(43, 2));
  };
  common::MessageCapture capture;
  ASSERT_EQ(Run(), 0);
  EXPECT_TRUE(capture.contains(common::errmsg_text(mk::kKezOneEngineKind), common::kSevError))
      << capture.texts();
  const int32_t fet = 19;
  for (int32_t n = 0; n < kNH; ++n) {
    EXPECT_EQ(Slot(0, 15, n), -1.0);
    EXPECT_EQ(Slot(fet, 12, n), -Slot(fet, 10, n));
    EXPECT_EQ(Slot(fet, 15, n), -Slot(fet, 13, n));
  }
  EXPECT_NEAR(Slot(fet, 10, 0), 0.3 + 0.4, 1e-12);
  EXPECT_NEAR(Slot(fet, 13, 0), 0.1, 1e-12);
}

TEST_F(EvAllDevTest, TransformIsPlannedOnTheFirstIterationOnly) {
  Device(1, 1, 1);
  constexpr size_t kMarker = 1 << 12;
  ASSERT_EQ(Run(1), 0);
  EXPECT_EQ(common::rFftState().N, kN);
  common::rFftState().scratch.reserve(kMarker); // survives only while no new plan is made
  ASSERT_EQ(Run(2), 0);
  EXPECT_GE(common::rFftState().scratch.capacity(), kMarker) << "planned again at iteration 2";
  ASSERT_EQ(Run(1), 0);
  EXPECT_LT(common::rFftState().scratch.capacity(), kMarker) << "iteration 1 plans anew";
  // A plan of another length is replaced whatever the iteration.
  int32_t planned = 0;
  common::RFft(-8, blocks, planned);
  ASSERT_EQ(planned, 0);
  ASSERT_EQ(Run(5), 0);
  EXPECT_EQ(common::rFftState().N, kN);
}

TEST_F(EvAllDevTest, FailuresReleaseTheListAndClearTheFlag) {
  SetUserFamily(1, 1, 150);
  struct Case {
    const char *name;
    bool userFirst;
    bool refuseArrays;
  };
  for (const Case &c : {Case{"user model fails", true, false}, Case{"arrays refused", false, true}}) {
    SCOPED_TRACE(c.name);
    Reset();
    SetUserFamily(1, 1, 150);
    Plan(2);
    Device(1, c.userFirst ? kFirstUserFamily : 1, 1);
    Device(2, c.userFirst ? 1 : kFirstUserFamily, 2);
    SetArrayAllocHook([&](int64_t) { return !c.refuseArrays; });
    const int32_t status = Run();
    SetArrayAllocHook({});
    EXPECT_NE(status, 0);
    EXPECT_EQ(doubles::evaluatorCalls().count, 0) << "no later device evaluated";
    EXPECT_EQ(analysisFlags().DeviceDerivMode, 0);
    EXPECT_EQ(UdmFindSpecRec(1), nullptr);
    int32_t freed = 0;
    UdmFreeSpecList(freed);
    EXPECT_NE(freed, 0) << "the list was released";
  }
}

TEST_F(EvAllDevTest, ShortArraysWriteNothing) {
  Device(1, 2, 1);
  Device(2, 1, 3);
  const size_t need = (19 + 4) * kNH;
  struct Case {
    size_t waves;
    size_t blocks;
    const char *array;
  };
  common::MessageCapture capture;
  for (const Case &c : {Case{need - 1, 2 * kLinBlockWords, "device Jacobian waveform vector"},
                        Case{need, 2 * kLinBlockWords - 1, "linear block array"}}) {
    capture.clear();
    std::vector<double> w(c.waves, 7.0), b(c.blocks, 7.0);
    std::vector<double> x(3), y(5);
    int32_t status = 0;
    EvAllDev(1, w, x, y, b, status);
    EXPECT_EQ(status, -1) << c.array;
    EXPECT_TRUE(capture.contains(std::string("The ") + c.array + " holds", common::kSevError))
        << capture.texts();
    EXPECT_TRUE(std::all_of(w.begin(), w.end(), [](double v) { return v == 7.0; }));
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](double v) { return v == 7.0; }));
    EXPECT_EQ(doubles::evaluatorCalls().count, 0);
  }
  // A grid the transforms cannot hold is refused the same way.
  common::conversionPlan().bins[1] = kN;
  capture.clear();
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(capture.contains("FFT bin", common::kSevError)) << capture.texts();
}

} // namespace
} // namespace qjeng
