// The bipolar base-resistance fold and its restore, and the flicker-noise choice of a device.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/bipolar/bip_model.h"
#include "engine/hb/noise/bip_fold.h"
#include "engine/hb/noise/dev_noise.h"

namespace qjeng {
namespace {

class BipFoldTest : public ::testing::Test {
protected:
  void SetUp() override { Devices({kFamilyBip, 1, kFamilyBipSubstrate}); }
  void TearDown() override {
    nlDevTab() = NlDevTab{};
    devParamRecs() = DevParamRecs{};
    devKeptValues() = DevKeptValues{};
    hbCtl() = HbCtl{};
    ResetNoiseKinds();
    devFlicker() = DevFlicker{};
  }
  static void Devices(std::vector<int32_t> families) {
    nlDevTab() = NlDevTab{};
    nlDevTab().count = static_cast<int32_t>(families.size());
    nlDevTab().family = families;
    nlDevTab().ports.resize(families.size());
    for (int32_t d = 1; d <= nlDevTab().count; ++d) {
      DevParamRec &rec = *DeviceRecord(d);
      SetWord(rec, kParRbm, 0.1 * d + 1.0 / 3.0);
      SetWord(rec, kParRb, 7.0 * d + 1e-9);
      SetWord(rec, kParRb2, 2.0 / 7.0 * d);
      devKeptValues().baseRes[static_cast<size_t>(d - 1)] = 12.5 + d;
    }
  }
  static std::vector<uint64_t> Bits() {
    std::vector<uint64_t> bits;
    for (int32_t d = 1; d <= nlDevTab().count; ++d)
      for (int32_t w : {kParRbm, kParRb, kParRb2})
        bits.push_back(std::bit_cast<uint64_t>(word(*DeviceRecord(d), w)));
    return bits;
  }
};

TEST_F(BipFoldTest, FoldMovesTheAverageIntoRb2) {
  const double rb2 = word(*DeviceRecord(3), kParRb2);
  FoldBipPar(kFoldBip);
  EXPECT_TRUE(IsOn(hbCtl().foldedParams));
  EXPECT_TRUE(IsOn(hbCtl().bipolarPresent));
  EXPECT_EQ(word(*DeviceRecord(3), kParRb2), rb2 + 15.5);
  EXPECT_EQ(word(*DeviceRecord(3), kParRbm), 0.0);
  EXPECT_EQ(word(*DeviceRecord(3), kParRb), 0.0);
  // The diode in between is left alone.
  EXPECT_EQ(word(*DeviceRecord(2), kParRb), 14.0 + 1e-9);
}

// A fold then a restore, and two folds then one restore, give back the bits from before.
TEST_F(BipFoldTest, RestoreReturnsTheOriginalBits) {
  const std::vector<uint64_t> before = Bits();
  for (int folds : {1, 2}) {
    for (int i = 0; i < folds; ++i)
      FoldBipPar(kFoldBip);
    FoldBipPar(kRestoreBip);
    EXPECT_EQ(Bits(), before) << folds << " folds";
    EXPECT_FALSE(IsOn(hbCtl().foldedParams));
  }
  // A restore without a fold in force keeps the values as they are.
  FoldBipPar(kRestoreBip);
  EXPECT_EQ(Bits(), before);
}

TEST_F(BipFoldTest, WithoutBipolarDevicesNothingChanges) {
  Devices({1, 2});
  const std::vector<uint64_t> before = Bits();
  for (int32_t mode : {kFoldBip, kRestoreBip, 7}) {
    FoldBipPar(mode);
    EXPECT_EQ(Bits(), before);
    EXPECT_EQ(hbCtl().foldedParams, 0);
    EXPECT_EQ(hbCtl().bipolarPresent, 0);
  }
}

TEST_F(BipFoldTest, DevNoiseParChoosesTheFlickerForm) {
  Devices({6, 4});
  std::vector<double> table(200, 0.0);
  // Model noise, a family without an exponent parameter: mode 2, exponent kept.
  devFlicker().exponent = 0.75;
  SetNoiseKindOf(1, NoiseKind::kFlicker);
  DevNoisePar(1, table, *DeviceRecord(1));
  EXPECT_EQ(devFlicker().mode, 2);
  EXPECT_EQ(devFlicker().exponent, 0.75);
  // Model noise of a bipolar device: its exponent parameter 97.
  SetWord(*DeviceRecord(2), 97, 1.4);
  SetNoiseKindOf(2, NoiseKind::kShot);
  DevNoisePar(2, table, *DeviceRecord(2));
  EXPECT_EQ(devFlicker().mode, 2);
  EXPECT_EQ(devFlicker().exponent, 1.4);
  // Tabulated noise of kind 3: mode and exponent from values 160 and 161.
  SetNoiseKindOf(1, NoiseKind::kTable);
  table[0] = 3.0;
  table[159] = 1.0;
  table[160] = 1.2;
  DevNoisePar(1, table, *DeviceRecord(1));
  EXPECT_EQ(devFlicker().mode, 1);
  EXPECT_EQ(devFlicker().exponent, 1.2);
  // A table of kind 2 has no flicker; the exponent stays.
  table[0] = 2.0;
  DevNoisePar(1, table, *DeviceRecord(1));
  EXPECT_EQ(devFlicker().mode, 0);
  EXPECT_EQ(devFlicker().exponent, 1.2);
  // Noise off: nothing changes; a short table column reads as no table.
  SetNoiseKindOf(1, NoiseKind::kNone);
  devFlicker().mode = 5;
  DevNoisePar(1, table, *DeviceRecord(1));
  EXPECT_EQ(devFlicker().mode, 5);
  SetNoiseKindOf(1, NoiseKind::kTable);
  DevNoisePar(1, std::span<double>(table).first(1), *DeviceRecord(1));
  EXPECT_EQ(devFlicker().mode, 0);
}

} // namespace
} // namespace qjeng
