// The derivative of one device quantity (a port's network-side voltage or device-side current)
// with respect to one state, read from the derivative spectra that the device's evaluation left in
// DevWave. A quantity has up to four spectra: G (by the state), C (by its first time derivative),
// C2 (by its second) and Gd (by the state delayed by tau); a kind it lacks counts as zero.
//
// Perturbing the real part of the state's line-k phasor by 1 adds cos(w t) to the state, the
// imaginary part -sin(w t); the response at row line Y then takes the spectra at the difference
// position a (line Y minus line k) and at the sum position b. With
//   Td = G[a] + j w C[a] - w^2 C2[a] + e Gd[a]     (present when a != 0 or Y = k)
//   Ts = G[b] - j w C[b] - w^2 C2[b] + e* Gd[b]    (present when b != 0)
// and e = exp(-j w tau), the phasor derivatives are R = Td + Ts and I = j (Td - Ts); a product
// off the grid drops its term, and with neither present nothing is written. The DC row holds the
// mean, whose derivatives are the real and imaginary part of Ts taken at position k.
#pragma once

#include <complex>
#include <cstdint>

#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/devwave_slots.h"

namespace qjeng {

// The DevWave spectra of one quantity; kNoDevWave where it has no spectrum of that kind.
struct QuantitySlots {
  int32_t G = kNoDevWave;
  int32_t C = kNoDevWave;
  int32_t C2 = kNoDevWave;
  int32_t Gd = kNoDevWave;
};

// Element m (signed grid position; negative: the conjugate of -m) of spectrum `slot`; zero for a
// missing slot or a position off the grid.
std::complex<double> WaveAt(const DevWave &dw, int32_t slot, int32_t m);

// What a column line fixes once for every row line and quantity: w, w^2 and e = exp(-j w tau).
struct ColumnLine {
  double w = 0.0;
  double w2 = 0.0;
  std::complex<double> e{1.0, 0.0};
};
ColumnLine MakeColumnLine(double w, double tau);

// The derivatives of a quantity's phasor at one row line by the real (R) and imaginary (I) part
// of the column line's phasor.
struct LineDeriv {
  std::complex<double> R{};
  std::complex<double> I{};
};

// Row line Y of column line k: a = the difference position, b = the sum position, ownLine = (Y
// == k). Writes out and returns true when at least one product is present.
bool QuantityLineDeriv(const DevWave &dw, const QuantitySlots &q, const ColumnLine &line, int32_t a,
                       int32_t b, bool ownLine, LineDeriv &out);
// The derivatives of the quantity's mean by the real and imaginary part of the line-k phasor
// (k its grid position).
void QuantityDcRowDeriv(const DevWave &dw, const QuantitySlots &q, const ColumnLine &line, int32_t k,
                        double &re, double &im);
// A DC step delta of the state: the line-Y phasor moves by 2 delta (G[Y] + Gd[Y]), the mean by
// delta Re(G[0] + Gd[0]); the time derivatives do not move.
std::complex<double> QuantityDcColLine(const DevWave &dw, const QuantitySlots &q, int32_t Y, double delta);
double QuantityDcColMean(const DevWave &dw, const QuantitySlots &q, double delta);

} // namespace qjeng
