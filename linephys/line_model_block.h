// The line-model block through which the engine's line elements drive the generic single-line
// driver, and from which the stripline element routines read the loss data.
#pragma once

#include <array>
#include <complex>
#include <cstdint>

namespace linephys {

inline constexpr int kLineSections = 4;

// One section of a line element: inputs, then the computed values.
struct LineSection {
  double w = 0.0; // strip, centre-conductor or slot width
  double s = 0.0; // gap, offset or second dimension
  double E = 0.0; // electrical length in degrees (electrical-length flag 1)
  double F = 0.0; // reference frequency in hertz (electrical-length flag 1)
  double L = 0.0; // length in metres; computed from E and F when the flag is 1
  double Z0 = 0.0;
  double ee = 0.0;
  double eeRef = 0.0;            // effective permittivity at the reference frequency
  double beta = 0.0;             // phase constant, radians per metre
  double alphaD = 0.0;           // dielectric attenuation, nepers per metre
  double alphaC = 0.0;           // conductor attenuation
  double alphaM = 0.0;           // magnetic attenuation
  std::complex<double> Zc;       // blended complex characteristic impedance
  std::complex<double> gammaL;   // blended complex propagation constant times length
  std::complex<double> gammaLHf; // the high-frequency product alone
};

struct LineMod {
  int32_t variant = 0;     // negative: coupled-microstrip variant; overwritten by the substrate kind
  int32_t subPos = 0;      // position of the substrate record in the compiled circuit
  int32_t elecLenFlag = 0; // 1: section lengths given as electrical lengths
  int32_t nSections = 1;   // 1 to 4
  double h = 0.0;          // substrate height
  double b = 0.0;          // second height or ground-plane spacing
  double er = 1.0;
  double t = 0.0;    // metal thickness, metres
  double box1 = 0.0; // box distances of the enclosed media
  double box2 = 0.0;
  std::array<LineSection, kLineSections> sec{};
  // Loss data the element supplies for the stripline element routines.
  double tand = 0.0;
  int32_t metalFlag = 0;
  double Rs = 0.0;
};

LineMod &lineMod();

} // namespace linephys
