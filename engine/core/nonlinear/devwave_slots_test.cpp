/*
 * These tests check the derivative numbering and the slot sets against each other. The first walks
 * the whole output-by-input table and requires a one-to-one match with the spectra. The second
 * turns each listed slot back into its output and input, then looks that pair up in the table, so
 * a slot without a spectrum fails.
 */
#include "engine/core/nonlinear/devwave_slots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace qjeng {
namespace {

// Every spectrum 0..44 holds exactly one derivative.
TEST(DevWaveSlots, NumbersAreOneToOneOntoTheSpectra) {
  // A multiset keeps repeats, so a spectrum number used twice shows up in the counts below.
  std::multiset<int32_t> seen;
  for (int32_t o = 0; o < kDerivOutputs; ++o)
    for (int32_t i = 0; i < kDerivInputs; ++i) {
      const int32_t s = DevWaveNumber(static_cast<DerivOutput>(o), static_cast<DerivInput>(i));
      if (s != kNoDevWave)
        seen.insert(s);
    }
  ASSERT_EQ(seen.size(), 45u);
  for (int32_t s = 0; s < 45; ++s)
    EXPECT_EQ(seen.count(s), 1u) << s;
}

// Each group fills slots inside 1..60, in order, each of a derivative that a spectrum holds; the
// one-port group reads the spectra of the one-port layout (34, 35, 36, 40).
TEST(DevWaveSlots, GroupSlotsNameHeldDerivatives) {
  for (DevPortGroup g : {DevPortGroup::kOnePort, DevPortGroup::kTwoPort, DevPortGroup::kThreePort,
                         DevPortGroup::kHbtThermal}) {
    const auto slots = LinBlockSlots(g);
    ASSERT_FALSE(slots.empty());
    EXPECT_TRUE(std::is_sorted(slots.begin(), slots.end()));
    for (int32_t slot : slots) {
      // The range is asserted before the slot is turned into table indices.
      ASSERT_GE(slot, 1);
      ASSERT_LE(slot, 60);
      // Subtracting 1 first keeps a row's last slot in its row: slot 50 gives 49, hence row 4
      // (I2), column 9 (V1 delayed).
      const auto o = static_cast<DerivOutput>((slot - 1) / kDerivInputs);
      const auto i = static_cast<DerivInput>((slot - 1) % kDerivInputs);
      EXPECT_EQ(LinBlockSlot(o, i), slot);
      EXPECT_NE(DevWaveNumber(o, i), kNoDevWave) << slot;
    }
  }
  std::vector<int32_t> onePort;
  for (int32_t slot : LinBlockSlots(DevPortGroup::kOnePort))
    onePort.push_back(DevWaveNumber(static_cast<DerivOutput>((slot - 1) / kDerivInputs),
                                    static_cast<DerivInput>((slot - 1) % kDerivInputs)));
  EXPECT_EQ(onePort, (std::vector<int32_t>{34, 35, 36, 40}));
  EXPECT_EQ(LinBlockSlots(DevPortGroup::kTwoPort).size(), 19u);
  EXPECT_TRUE(LinBlockSlots(DevPortGroup::kUser).empty());
}

} // namespace
} // namespace qjeng
