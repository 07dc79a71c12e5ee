// The element being evaluated: the words of the current-element block that the message, numeric
// and line-physics code read and write. The engine's circuit walk fills it; KEZ85 leaves it zero.
#pragma once

#include <array>
#include <complex>
#include <cstdint>

namespace common {

// Node slots of one element record; n-port data elements are the widest users.
inline constexpr int kElmNodeSlots = 100;
// Parameter slots of the longest list a type can have.
inline constexpr int kElmParSlots = 5000;
// Terminal pairs of one element (the widest element matrix).
inline constexpr int kElmPairSlots = 23;

struct CurrentElement {
  int32_t ElmType = 0;      // element type code; first integer argument of message 156
  int32_t ElmErr = 0;       // message key of the last failure on this element (20374: array full)
  int32_t ElmNumErr = 0;    // numeric-error flag: the order-0/1 Bessel functions clear it and set 1
  float ElmFreq = 0.0f;     // frequency in hertz, single precision
  double ElmFreqD = 0.0;    // the same frequency in double precision
  double ElmOmega = 0.0;    // angular frequency 2*pi*f
  int32_t ElmParPos = 0;    // position of the first parameter value in the parameter store (from 1)
  int32_t ElmVariant = 0;   // variant word of the element's keyword
  float ElmTemp = 0.0f;     // temperature word, kelvin
  int32_t ElmTermCount = 0; // terminal count, set by the model
  int32_t ElmKind = 0;      // result kind, set by the model: 0 the plain admittance form
  // Two-port polar area: (magnitude, angle in degrees) of |S11|, angle, |S12|, angle, |S21|,
  // angle, |S22|, angle: CPolarList copies the working matrix in position order.
  std::array<float, 8> ElmPolar{};
  int32_t PivLogCount = 0; // node pairs logged for the current solve
  float ElmForm = 0.0f;    // form value: orientation or dual form asked by the element record
  int32_t ElmMaxNode = 0;  // highest node number of the circuit being walked
  int32_t ElmDataKind = 0; // data-kind word of the circuit being walked (2 after a circuit start)
  int32_t ElmMarked = 0;   // marked-block flag: the block holds nonlinear devices (bit 0)
  // Node numbers of the terminals (0 = ground); terminal i is ElmNode[i - 1].
  std::array<int32_t, kElmNodeSlots> ElmNode{};
  // Terminal pair list: the + and - node of terminal i at ElmPairs[2i - 2] and ElmPairs[2i - 1].
  std::array<int32_t, 2 * kElmPairSlots> ElmPairs{};
  int32_t ElmFirstPar = 0; // node slots used; the first parameter is ElmPar(ElmFirstPar + 1)
  float ElmDataSel = 0.0f; // row selector of records that name data (their variant), else 0
  int32_t ElmTermSel = 0;  // reference-termination selector of the response evaluation
  // Single-precision copy of the element's port matrix for the per-point analysis: column-major
  // with leading dimension 23, its kind and order; a model writes it only while the copy flag is 0.
  std::array<std::complex<float>, kElmPairSlots * kElmPairSlots> ElmPortMat{};
  int32_t ElmPortKind = 0;
  int32_t ElmPortOrder = 0;
  int32_t ElmPortCopyFlag = 0;
  // Parameter values, 1-based: ElmPar[k - 1] is ElmPar(k); room for the node slots and a list.
  std::array<float, kElmNodeSlots + kElmParSlots> ElmPar{};
};

namespace detail {
// The one block of the process (current_element.cpp). The element walks read it for every field of
// every element, so its accessor is inline.
extern CurrentElement gCurrentElement;
} // namespace detail

inline CurrentElement &currentElement() { return detail::gCurrentElement; }

// How the angular frequency is formed from the frequency: in double precision by the engine's
// stored 15-digit 2 pi, on the linear road as on the harmonic-balance side (the single-precision
// product the linear road once took cost a line of 144 radians 5e-5 of its S).
enum class AngularPrecision { kDouble };

// The current element's frequency words at f hertz: the frequency in single and double precision
// and its angular frequency, formed as `precision` says.
void SetElementFrequency(double f, AngularPrecision precision);

// Back to the zero state of a fresh run.
void ResetCurrentElement();

} // namespace common
