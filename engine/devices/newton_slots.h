// The device Jacobian waveforms of the Newton-Krylov solver: the fixed slot layout of each family
// group (which derivative spectrum, constant or negated slot fills each slot), the meaning of each
// slot (the derivative of which output with respect to which input), the time grid the waveforms
// are sampled on and the size checks that the all-device evaluation and the derivative blocks
// share. A slot is N + 1 words: N samples of one period and the first sample again.
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/devwave_slots.h"

namespace qjeng {

// What fills a slot: zero, the time waveform of a derivative spectrum, the real part of line 0 of a
// spectrum over all words, the negation of another slot of the device (value: that slot) or the
// constant -1.
enum class SlotKind : int8_t { kZero, kWave, kConst, kNeg, kMinusOne };
struct SlotSource {
  SlotKind kind = SlotKind::kZero;
  int8_t value = 0; // the spectrum (kWave, kConst) or the slot (kNeg)
};
// The derivative a slot holds: d output / d input.
struct SlotMeaning {
  DerivOutput output;
  DerivInput input;
};

// The column of a family's slot layout in its group's table (a family's row names it): in the
// two-port group the FETs whose gate state is not the gate voltage (2, 3, 10, 20), the cell-sized
// FET (21), the area-sized FET (22), the bipolar transistor (4), the laser diode (6), the LED (7)
// and the FETs whose states are their port voltages (5, 15, 16, 17); in the three-port group the
// MOSFETs (9, 23) and the bipolar transistor with a substrate port (12). The one-port and thermal
// groups have one layout.
enum class SlotColumn : int8_t {
  kNone = -1,
  kFetGateState = 0,
  kFetCellSized = 1,
  kFetAreaSized = 2,
  kBipolar = 3,
  kLaser = 4,
  kLed = 5,
  kFetPortVoltages = 6,
  kMosfet = 0,
  kBipolarSubstrate = 1,
};

// Slots per device of each group: 4, 19, 35 and 36; 0 for user-defined models (their bridge
// places them).
int32_t SlotCount(DevPortGroup group);
// The meanings of the group's slots (SlotCount of them); empty for user-defined models.
std::span<const SlotMeaning> SlotMeanings(DevPortGroup group);
// The source of slot s (0-based) of a built-in family f; a zero slot outside the family's layout.
SlotSource SlotOf(int32_t f, int32_t s);

// The time grid of the Newton-Krylov solver: N samples (a slot is N + 1 words), the spectral lines
// H of the harmonic-balance vector, the grid size M of the derivative spectra and the signed FFT bin
// of each grid line (negative: the conjugate goes to the mirrored bin).
struct NewtonGrid {
  int32_t N = 0;
  int32_t H = 0;
  int32_t M = 0;
  std::span<const int32_t> bins;
  int32_t NH() const { return N + 1; }
  // The FFT bin of line l (0..M) and its angular frequency.
  int32_t bin(int32_t l) const { return bins[static_cast<size_t>(l)]; }
};
// Reads the grid from the spectrum and conversion plans. False after a report (status -1) when a
// length, a line count or a bin lies outside what the transforms can hold.
bool ReadNewtonGrid(NewtonGrid &grid, int32_t &status);

// The devices of the harmonic-balance problem, checked once: every family in the table, every
// device's controlling-voltage states within 1..10. False after a report (status -1).
bool DevicesFit(int32_t &status);
// The family of device d (from 1) and its row; callers have run DevicesFit.
const DevFamilyRow &DeviceRow(int32_t d);
inline bool IsUserDevice(int32_t d) { return DeviceRow(d).group == DevPortGroup::kUser; }
// The words of the waveform vector that the built-in devices take (user devices add their own).
int64_t BuiltinWaveWords(const NewtonGrid &grid);
// The number of states S: the controlling voltages of all devices.
int32_t StateCount();

// A caller's array shorter than the layout needs: message kDevBlockShort naming the array with the
// size held and the size needed, status -1. False when it is short.
bool HoldsWords(std::string_view array, size_t held, int64_t needed, int32_t &status);
// A reference outside its table: message kDevTableRef, status -1.
void RefuseReference(std::string_view what, int32_t value, int32_t &status);

} // namespace qjeng
