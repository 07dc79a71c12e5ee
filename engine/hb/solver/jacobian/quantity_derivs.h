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
#include <cstdlib>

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
inline bool QuantityLineDeriv(const DevWave &dw, const QuantitySlots &q, const ColumnLine &line, int32_t a,
                              int32_t b, bool ownLine, LineDeriv &out);
// The derivatives of the quantity's mean by the real and imaginary part of the line-k phasor
// (k its grid position).
void QuantityDcRowDeriv(const DevWave &dw, const QuantitySlots &q, const ColumnLine &line, int32_t k,
                        double &re, double &im);
// A DC step delta of the state: the line-Y phasor moves by 2 delta (G[Y] + Gd[Y]), the mean by
// delta Re(G[0] + Gd[0]); the time derivatives do not move.
std::complex<double> QuantityDcColLine(const DevWave &dw, const QuantitySlots &q, int32_t Y, double delta);
double QuantityDcColMean(const DevWave &dw, const QuantitySlots &q, double delta);

// ---- implementation of the line kernel, inline: the column set-up calls it for every row line of
// every column of every device.
namespace quantity_detail {

inline constexpr std::complex<double> kJ{0.0, 1.0};

inline bool Present(int32_t slot) { return slot >= 0 && slot < kDevWaveCount; }

// WaveAt, inlined into the kernel's inner terms.
inline std::complex<double> At(const DevWave &dw, int32_t slot, int32_t m) {
  if (!Present(slot) || std::abs(m) > kDevWaveHalf)
    return {};
  return m >= 0 ? dw.at(slot, m) : std::conj(dw.at(slot, -m));
}

// The difference term at position a (or the sum term at b with conjugate = true). A kind the
// quantity lacks reads as zero, and its product would add only a zero, so it is left out; j w C
// is formed part by part (the product with the purely imaginary j w, whose real part is zero),
// and e Gd without delay is Gd. Each present term adds in the order of the formula, so the sum
// is the full formula's up to the sign of a zero.
[[gnu::always_inline]] inline std::complex<double> Term(const DevWave &dw, const QuantitySlots &q,
                                                        const ColumnLine &line, int32_t m, bool conjugate) {
  std::complex<double> t = At(dw, q.G, m);
  if (Present(q.C)) {
    const std::complex<double> c = At(dw, q.C, m);
    const double w = conjugate ? -line.w : line.w;
    t += std::complex<double>(-(w * c.imag()), w * c.real());
  }
  if (Present(q.C2))
    t -= line.w2 * At(dw, q.C2, m);
  if (Present(q.Gd)) {
    const std::complex<double> g = At(dw, q.Gd, m);
    if (line.e == std::complex<double>(1.0, 0.0)) {
      t += g;
    } else {
      const double er = line.e.real(), ei = conjugate ? -line.e.imag() : line.e.imag();
      t += std::complex<double>(er * g.real() - ei * g.imag(), er * g.imag() + ei * g.real());
    }
  }
  return t;
}

} // namespace quantity_detail

inline bool QuantityLineDeriv(const DevWave &dw, const QuantitySlots &q, const ColumnLine &line, int32_t a,
                              int32_t b, bool ownLine, LineDeriv &out) {
  const bool difference = a != 0 || ownLine;
  const bool sum = b != 0;
  if (!difference && !sum)
    return false;
  const std::complex<double> td =
      difference ? quantity_detail::Term(dw, q, line, a, false) : std::complex<double>{};
  const std::complex<double> ts = sum ? quantity_detail::Term(dw, q, line, b, true) : std::complex<double>{};
  out.R = td + ts;
  out.I = quantity_detail::kJ * (td - ts);
  return true;
}

} // namespace qjeng
