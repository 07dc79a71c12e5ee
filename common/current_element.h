// The element being evaluated: the words of the current-element block that the message, numeric
// and line-physics code read and write. The engine's circuit walk fills it; KEZ85 leaves it zero.
#pragma once

#include <array>
#include <cstdint>

namespace common {

// Node slots of one element record; n-port data elements are the widest users.
inline constexpr int kElmNodeSlots = 100;

struct CurrentElement {
  int32_t ElmType = 0;   // element type code; first integer argument of message 156
  int32_t ElmErr = 0;    // message key of the last failure on this element (20374: array full)
  int32_t ElmNumErr = 0; // numeric-error flag: the order-0/1 Bessel functions clear it and set 1
  float ElmFreq = 0.0f;  // frequency in hertz, single precision
  double ElmFreqD = 0.0; // the same frequency in double precision
  double ElmOmega = 0.0; // angular frequency 2*pi*f
  // Two-port polar area: (magnitude, angle in degrees) of S11, S21, S12, S22 in that order.
  std::array<float, 8> ElmPolar{};
  int32_t PivLogCount = 0; // node pairs logged for the current solve
  // Node numbers of the terminals (0 = ground); terminal i is ElmNode[i - 1].
  std::array<int32_t, kElmNodeSlots> ElmNode{};
};

CurrentElement &currentElement();

// Back to the zero state of a fresh run.
void ResetCurrentElement();

} // namespace common
