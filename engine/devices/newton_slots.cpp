// The slot layouts of the device Jacobian waveforms, their meanings and the shared size checks.
#include "engine/devices/newton_slots.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/transform/fft.h"
#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/dev_families.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;
using O = DerivOutput;
using I = DerivInput;

constexpr SlotSource W(int8_t s) { return {SlotKind::kWave, s}; }
constexpr SlotSource C(int8_t s) { return {SlotKind::kConst, s}; }
constexpr SlotSource Z = {SlotKind::kZero, 0};
// The argument matches a row of the same layout table rather than a wave number. In kTwoPort, row
// 12 (kI2 by kV2Dot) holds Neg(10), and row 10 is kI1 by kV2Dot, so the second current takes the
// first one's derivative with the sign turned.
constexpr SlotSource Neg(int8_t slot) { return {SlotKind::kNeg, slot}; }
constexpr SlotSource M1 = {SlotKind::kMinusOne, 0};

// Each count sizes both the source table and the meaning table of its group. An initializer with
// too few entries still compiles and leaves value-initialized entries at the end, so a new slot
// needs the count and both tables changed together.
constexpr int32_t kOnePortSlots = 4;
constexpr int32_t kTwoPortSlots = 19;
constexpr int32_t kThreePortSlots = 35;
constexpr int32_t kHbtSlots = 36;

// One-port group (families 1, 8, 13, 14, 18, 19, 24).
constexpr std::array<SlotSource, kOnePortSlots> kOnePort = {W(34), W(35), W(36), W(40)};

// Two-port group, one column per set of families (SlotColumn, from the family's row):
// 2, 3, 10, 20 | 21 | 22 | 4 | 6 | 7 | 5, 15, 16, 17.
constexpr int32_t kTwoPortColumns = 7;
// The row is the slot number and the column is the family's slotColumn. Rows must stay in the
// order of kTwoPortMeaning, since the same slot number indexes both. For example, slot 3 in column
// 0 is W(35), and its meaning is kR1 by kV1Dot; column 2 has Z there, so those families have no
// such derivative.
constexpr std::array<std::array<SlotSource, kTwoPortColumns>, kTwoPortSlots> kTwoPort = {{
    {W(34), W(34), W(34), W(34), C(34), C(34), C(34)}, // 0
    {Z, Z, W(17), W(17), Z, Z, Z},                     // 1
    {C(19), C(19), W(19), C(19), C(19), C(19), C(19)}, // 2
    {W(35), W(35), Z, W(35), Z, Z, Z},                 // 3
    {Z, Z, Z, W(23), Z, Z, Z},                         // 4
    {W(36), W(36), W(36), W(36), W(36), W(36), W(36)}, // 5
    {W(37), W(37), W(37), W(37), W(37), Z, W(37)},     // 6
    {W(38), W(38), W(38), W(38), W(38), W(38), W(38)}, // 7
    {W(39), W(39), W(39), W(39), W(39), Z, W(39)},     // 8
    {W(40), W(40), W(40), W(40), W(40), W(40), W(40)}, // 9
    {W(41), W(41), W(41), W(41), Z, Z, W(41)},         // 10
    {W(42), W(42), W(42), W(42), Z, Z, W(42)},         // 11
    {Neg(10), W(30), W(30), W(30), Z, Z, Neg(10)},     // 12
    {W(43), Z, Z, W(43), Z, Z, Z},                     // 13
    {Z, Z, W(31), W(31), Z, Z, Z},                     // 14
    {Neg(13), Neg(13), M1, W(32), Z, Z, Z},            // 15
    {Z, Z, W(33), W(33), Z, Z, Z},                     // 16
    {W(44), W(44), W(44), Z, Z, Z, W(44)},             // 17
    {Z, Z, W(25), Z, Z, Z, Z},                         // 18
}};
// Three-port group: families 9 and 23 | family 12.
constexpr std::array<std::array<SlotSource, 2>, kThreePortSlots> kThreePort = {{
    {C(34), W(34)}, {Z, W(17)},     {Z, W(14)},                                   // 0..2
    {C(19), C(19)}, {Z, C(15)},     {Z, C(21)},   {C(22), C(22)},                 // 3..6
    {Z, W(35)},     {Z, W(23)},     {Z, W(16)},                                   // 7..9
    {W(36), W(36)}, {W(37), W(37)}, {Z, Z},       {W(38), W(38)}, {W(39), W(39)}, // 10..14
    {W(1), W(1)},   {W(2), Z},      {W(3), Z},    {W(4), W(4)},                   // 15..18
    {W(40), W(40)}, {W(41), W(41)}, {W(5), W(5)}, {Z, W(42)},     {W(30), W(30)}, // 19..23
    {W(6), W(6)},   {W(7), Z},      {W(8), Z},    {W(9), W(9)},                   // 24..27
    {Z, W(43)},     {Z, W(31)},     {Z, W(12)},   {Z, W(32)},     {Z, W(33)},     // 28..32
    {Z, W(13)},     {W(44), Z},                                                   // 33, 34
}};

// Family 11 (HBT with its thermal port).
constexpr std::array<SlotSource, kHbtSlots> kHbt = {
    W(34), W(17), W(14), W(18), W(19), W(20), W(35), W(23), W(24), W(25), W(26), W(27),
    W(28), W(29), W(36), W(37), W(0),  W(38), W(39), W(1),  W(2),  W(3),  W(4),  W(40),
    W(41), W(42), W(30), W(7),  W(8),  W(43), W(31), W(32), W(33), W(10), W(11), C(22)};

// Entry s tells which output is differentiated by which input for slot s of kOnePort: slot 1 reads
// W(35) and stands for kR1 by kV1Dot.
constexpr std::array<SlotMeaning, kOnePortSlots> kOnePortMeaning = {
    {{O::kR1, I::kV1}, {O::kR1, I::kV1Dot}, {O::kI1, I::kV1}, {O::kI1, I::kV1Dot}}};

// The last two entries, the delayed-voltage term and kR2 by kV2Dot, stand outside the regular run
// by output and derivative order. Moving them into sequence would shift the slot numbers,
// including those that Neg(10) and Neg(13) rely on.
constexpr std::array<SlotMeaning, kTwoPortSlots> kTwoPortMeaning = {{
    {O::kR1, I::kV1},     {O::kR1, I::kV2},        {O::kR2, I::kV2},     {O::kR1, I::kV1Dot},
    {O::kR1, I::kV2Dot},  {O::kI1, I::kV1},        {O::kI1, I::kV2},     {O::kI2, I::kV1},
    {O::kI2, I::kV2},     {O::kI1, I::kV1Dot},     {O::kI1, I::kV2Dot},  {O::kI2, I::kV1Dot},
    {O::kI2, I::kV2Dot},  {O::kI1, I::kV1Dot2},    {O::kI1, I::kV2Dot2}, {O::kI2, I::kV1Dot2},
    {O::kI2, I::kV2Dot2}, {O::kI2, I::kV1Delayed}, {O::kR2, I::kV2Dot},
}};

// A slot keeps its place even where no family fills it: slot 12, kI1 by kV3, is Z in both columns
// of kThreePort. Dropping it would renumber all later slots.
constexpr std::array<SlotMeaning, kThreePortSlots> kThreePortMeaning = {{
    {O::kR1, I::kV1},     {O::kR1, I::kV2},     {O::kR1, I::kV3},        {O::kR2, I::kV2},
    {O::kR3, I::kV1},     {O::kR3, I::kV2},     {O::kR3, I::kV3},        {O::kR1, I::kV1Dot},
    {O::kR1, I::kV2Dot},  {O::kR1, I::kV3Dot},  {O::kI1, I::kV1},        {O::kI1, I::kV2},
    {O::kI1, I::kV3},     {O::kI2, I::kV1},     {O::kI2, I::kV2},        {O::kI2, I::kV3},
    {O::kI3, I::kV1},     {O::kI3, I::kV2},     {O::kI3, I::kV3},        {O::kI1, I::kV1Dot},
    {O::kI1, I::kV2Dot},  {O::kI1, I::kV3Dot},  {O::kI2, I::kV1Dot},     {O::kI2, I::kV2Dot},
    {O::kI2, I::kV3Dot},  {O::kI3, I::kV1Dot},  {O::kI3, I::kV2Dot},     {O::kI3, I::kV3Dot},
    {O::kI1, I::kV1Dot2}, {O::kI1, I::kV2Dot2}, {O::kI1, I::kV3Dot2},    {O::kI2, I::kV1Dot2},
    {O::kI2, I::kV2Dot2}, {O::kI2, I::kV3Dot2}, {O::kI2, I::kV1Delayed},
}};

// The third input enters only by its value here, with no kV3Dot or kV3Dot2 entries, and kR3
// depends on kV3 alone. That last pair is slot 35, the one constant source, C(22), in kHbt.
constexpr std::array<SlotMeaning, kHbtSlots> kHbtMeaning = {{
    {O::kR1, I::kV1},     {O::kR1, I::kV2},     {O::kR1, I::kV3},     {O::kR2, I::kV1},
    {O::kR2, I::kV2},     {O::kR2, I::kV3},     {O::kR1, I::kV1Dot},  {O::kR1, I::kV2Dot},
    {O::kR2, I::kV1Dot},  {O::kR2, I::kV2Dot},  {O::kR1, I::kV1Dot2}, {O::kR1, I::kV2Dot2},
    {O::kR2, I::kV1Dot2}, {O::kR2, I::kV2Dot2}, {O::kI1, I::kV1},     {O::kI1, I::kV2},
    {O::kI1, I::kV3},     {O::kI2, I::kV1},     {O::kI2, I::kV2},     {O::kI2, I::kV3},
    {O::kI3, I::kV1},     {O::kI3, I::kV2},     {O::kI3, I::kV3},     {O::kI1, I::kV1Dot},
    {O::kI1, I::kV2Dot},  {O::kI2, I::kV1Dot},  {O::kI2, I::kV2Dot},  {O::kI3, I::kV1Dot},
    {O::kI3, I::kV2Dot},  {O::kI1, I::kV1Dot2}, {O::kI1, I::kV2Dot2}, {O::kI2, I::kV1Dot2},
    {O::kI2, I::kV2Dot2}, {O::kI3, I::kV1Dot2}, {O::kI3, I::kV2Dot2}, {O::kR3, I::kV3},
}};

// Error messages take 32-bit numbers, so wider counts are pinned to the range instead of wrapping:
// 3000000000 becomes 2147483647 and a negative count becomes 0.
int32_t Clamped(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, 0, std::numeric_limits<int32_t>::max()));
}

} // namespace

// The spans view constant tables with static storage, so callers may keep them. The user group
// yields an empty span, which makes its SlotCount zero.
std::span<const SlotMeaning> SlotMeanings(DevPortGroup group) {
  switch (group) {
  case DevPortGroup::kOnePort:
    return kOnePortMeaning;
  case DevPortGroup::kTwoPort:
    return kTwoPortMeaning;
  case DevPortGroup::kThreePort:
    return kThreePortMeaning;
  case DevPortGroup::kHbtThermal:
    return kHbtMeaning;
  case DevPortGroup::kUser:
    break;
  }
  return {};
}

int32_t SlotCount(DevPortGroup group) { return static_cast<int32_t>(SlotMeanings(group).size()); }

// Out-of-range families and slots give the zero source instead of an error, so a caller may ask
// for any slot number.
SlotSource SlotOf(int32_t f, int32_t s) {
  if (f < 1 || f > kBuiltinFamilies || s < 0)
    return Z;
  const DevPortGroup group = devFamilyTable().row(f).group;
  // This bound must come before the table lookups, which index without checks. For the user group
  // the count is 0, so every slot ends here.
  if (s >= SlotCount(group))
    return Z;
  const auto slot = static_cast<size_t>(s);
  switch (group) {
  case DevPortGroup::kOnePort:
    return kOnePort[slot];
  case DevPortGroup::kTwoPort: {
    const auto column = static_cast<int8_t>(DeviceFamily(f)->slotColumn);
    // A negative column marks a family without a layout column and reads as zero. Other values
    // must be below 7 here, and below 2 for the three-port table.
    return column < 0 ? Z : kTwoPort[slot][static_cast<size_t>(column)];
  }
  case DevPortGroup::kThreePort: {
    const auto column = static_cast<int8_t>(DeviceFamily(f)->slotColumn);
    return column < 0 ? Z : kThreePort[slot][static_cast<size_t>(column)];
  }
  case DevPortGroup::kHbtThermal:
    return kHbt[slot];
  case DevPortGroup::kUser:
    break;
  }
  return Z;
}

// Copies the sizes from the two shared plans and checks them in an order where later tests build
// on earlier ones. The grid is filled before the checks, so its contents count only when the
// result is true. On success status is left as it was, not cleared.
bool ReadNewtonGrid(NewtonGrid &grid, int32_t &status) {
  const common::SpectrumPlan &sp = common::spectrumPlan();
  const common::ConversionPlan &cp = common::conversionPlan();
  grid.N = cp.Nc;
  grid.H = sp.H;
  grid.M = sp.G;
  if (grid.N < 2 || grid.N > common::kRFftMaxLength) {
    RefuseReference("time-grid length", grid.N, status);
    return false;
  }
  if (grid.H < 0 || grid.H > kPortLines) {
    RefuseReference("spectral line count", grid.H, status);
    return false;
  }
  // With H already known to be non-negative, this also makes M non-negative, which the cast and
  // the M + 1 bins below need.
  if (grid.M < grid.H || grid.M > kDevWaveHalf) {
    RefuseReference("grid size", grid.M, status);
    return false;
  }
  // The order K needs at least 2K + 2 time points: K = 3 passes with N = 8 and is refused with N =
  // 7. Widening to 64 bits keeps the doubling from overflowing.
  if (cp.K < 0 || 2 * static_cast<int64_t>(cp.K) + 2 > grid.N) {
    RefuseReference("conversion order", cp.K, status);
    return false;
  }
  // This is a view into the conversion plan, not a copy, so the grid's bins stay valid only as
  // long as the plan's array does. Entries 0 to M are taken.
  grid.bins = std::span<const int32_t>(cp.bins).first(static_cast<size_t>(grid.M) + 1);
  // Bins may be negative; with N = 16 the accepted range is -8 to 8.
  for (int32_t b : grid.bins)
    if (std::abs(b) > grid.N / 2) {
      RefuseReference("FFT bin", b, status);
      return false;
    }
  return true;
}

// Checks the device table before the other helpers walk it: DeviceRow, and through it
// BuiltinWaveWords and StateCount, look up family rows without testing that they exist. The first
// failure is reported and ends the check.
bool DevicesFit(int32_t &status) {
  const NlDevTab &tab = nlDevTab();
  // The count must fit both the family and the port arrays; the sign is tested first because a
  // negative count would turn into a huge size_t.
  if (tab.count < 0 || static_cast<size_t>(tab.count) > tab.family.size() ||
      static_cast<size_t>(tab.count) > tab.ports.size()) {
    RefuseReference("device count", tab.count, status);
    return false;
  }
  for (int32_t d = 1; d <= tab.count; ++d) {
    const int32_t f = FamilyOfDevice(d);
    // HasFamilyRow has to come first, as the row is read only if it exists. The limit of 4
    // unknowns also bounds the index into ports.volt below.
    if (!HasFamilyRow(f) || devFamilyTable().row(f).unknowns < 1 || devFamilyTable().row(f).unknowns > 4) {
      common::MsgRptI(mk::kDevFamilyOutside, common::kSevError, common::kModeDeliver, common::kAbsentText, f);
      status = -1;
      return false;
    }
    const DevFamilyRow &row = devFamilyTable().row(f);
    const DevPorts ports = PortsOfDevice(d);
    // User devices are exempt from the state check. For the others, every port up to the row's
    // unknowns must name a state from 1 to kMaxHbStates, so 0 is refused too.
    if (row.group != DevPortGroup::kUser)
      for (int32_t k = 1; k <= row.unknowns; ++k) {
        const int32_t s = ports.volt[static_cast<size_t>(k - 1)];
        if (s < 1 || s > kMaxHbStates) {
          RefuseReference("state", s, status);
          return false;
        }
      }
  }
  return true;
}

const DevFamilyRow &DeviceRow(int32_t d) { return devFamilyTable().row(FamilyOfDevice(d)); }

// Sums slots times grid.NH() over the devices; one one-port and one two-port device need 23 times
// NH words. User devices add nothing. The product is formed in 64 bits.
int64_t BuiltinWaveWords(const NewtonGrid &grid) {
  int64_t words = 0;
  for (int32_t d = 1; d <= nlDevTab().count; ++d)
    words += static_cast<int64_t>(SlotCount(DeviceRow(d).group)) * grid.NH();
  return words;
}

// Unlike BuiltinWaveWords, this counts user devices as well, each with the unknowns of its family
// row.
int32_t StateCount() {
  int32_t S = 0;
  for (int32_t d = 1; d <= nlDevTab().count; ++d)
    S += DeviceRow(d).unknowns;
  return S;
}

bool HoldsWords(std::string_view array, size_t held, int64_t needed, int32_t &status) {
  // Nothing needed always fits. Testing that first also keeps a negative need from becoming a huge
  // unsigned number in the comparison.
  if (needed <= 0 || held >= static_cast<uint64_t>(needed))
    return true;
  common::MsgRptI(mk::kDevBlockShort, common::kSevError, common::kModeDeliver, array,
                  Clamped(static_cast<int64_t>(std::min<size_t>(held, std::numeric_limits<int32_t>::max()))),
                  Clamped(needed));
  status = -1;
  return false;
}

// Only the failing path writes status, so callers must return false themselves after this call.
void RefuseReference(std::string_view what, int32_t value, int32_t &status) {
  common::MsgRptI(mk::kDevTableRef, common::kSevError, common::kModeDeliver, what, value);
  status = -1;
}

} // namespace qjeng
