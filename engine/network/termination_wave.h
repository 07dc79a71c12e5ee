// A port termination in the power waves of its port. With the port referred to Zr = R + jX, a
// termination Z sends back b' = G a' of the wave a' it receives, G = (Z - Zr) / (Z + conj(Zr)):
// the reflection that matching figures (GMS, GML) and available gains are written in, alongside
// power-wave S-parameters. Its inverse is Z = (Zr + G conj(Zr)) / (1 - G) = R (1 + G) / (1 - G) + jX.
// For a real Zr both are the familiar (Z - R) / (Z + R) and R (1 + G) / (1 - G); the pseudo-wave
// form (Z - Zr) / (Z + Zr), kept where a figure is defined by it (GOPT, the noise circles), must
// not be mixed with power-wave S.
#pragma once

#include <complex>

namespace qjeng {

// The numerator Zr + G conj(Zr) of the termination a power-wave reflection G stands for, written
// R (1 + G) + jX (1 - G): for X = 0 exactly R (1 + G).
template <class T> std::complex<T> TerminationNumerator(std::complex<T> g, std::complex<T> zr) {
  return zr.real() * (T(1) + g) + std::complex<T>(T(0), zr.imag()) * (T(1) - g);
}

// The power-wave reflection G of a termination z at a port referred to zr. The caller guards a
// zero denominator (z = -conj(zr)).
template <class T> std::complex<T> TerminationReflection(std::complex<T> z, std::complex<T> zr) {
  return (z - zr) / (z + std::conj(zr));
}

} // namespace qjeng
