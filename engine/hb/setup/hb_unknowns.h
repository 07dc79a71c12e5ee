// The unknowns of a harmonic-balance run: the states (one per controlling voltage of each nonlinear
// device, then those of the user-defined device elements) and their links to the nonlinear ports,
// each device's parameter processing, the oscillator reference, the port terminations and the
// parameter checks of all devices. The tables that SetHbUnknowns, SetPortTerms and CheckDevices
// fill are NlDevTab (device_blocks.h), the port wave controls (dev_lines.h) and the port names and
// terminations (hb_blocks.h).
#pragma once

#include <cstdint>
#include <span>

#include "engine/hb/setup/nl_records.h"

namespace qjeng {

// The largest user-subroutine number of a user-defined device.
inline constexpr int32_t kMaxUserRoutines = 16;

// Where the set-up of the unknowns takes the device processing and the user-defined device
// elements from: the engine's own by default; a test puts its own in place (nullptr members take
// the default back).
struct UnknownsServices {
  void (*checkDevice)(int32_t device, int32_t &status) = nullptr;
  int32_t (*userDeviceCount)() = nullptr;
  void (*readUserDevice)(int32_t k, UsrDev &dev, int32_t &status) = nullptr;
  // Names port `port` of user-defined device element k into text (80 characters).
  void (*namePort)(std::span<char> text, int32_t k, int32_t port) = nullptr;
  // Whether user routine slot s holds no routine.
  bool (*slotEmpty)(int32_t s) = nullptr;
};
UnknownsServices &unknownsServices();

// The oscillator reference chosen from the nonlinear port names (ports 1..P): the first name holding
// "&" gives its digit (a non-digit counts as 1) plus the port number less 1, at most P; without one
// the first port of the first device with more than one port; 0 without ports.
int32_t OscReferenceOf(int32_t P);

void SetHbUnknowns(int32_t &status);
void SetPortTerms(int32_t &status);
// The parameter checks of all nonlinear devices: 0, 1501 when the host stopped them, -1 for any
// other failure.
void CheckDevices(int32_t &status);

} // namespace qjeng
