// The one-quantity kernel shared by the analytic Jacobian columns of every device family.
#include "engine/hb/solver/jacobian/quantity_derivs.h"

#include <cmath>
#include <cstdlib>

namespace qjeng {

namespace {

constexpr std::complex<double> kJ{0.0, 1.0};

bool Present(int32_t slot) { return slot >= 0 && slot < kDevWaveCount; }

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

} // namespace

std::complex<double> WaveAt(const DevWave &dw, int32_t slot, int32_t m) { return At(dw, slot, m); }

ColumnLine MakeColumnLine(double w, double tau) {
  ColumnLine line;
  line.w = w;
  line.w2 = w * w;
  line.e = tau == 0.0 ? std::complex<double>{1.0, 0.0} : std::exp(-kJ * (w * tau));
  return line;
}

bool QuantityLineDeriv(const DevWave &dw, const QuantitySlots &q, const ColumnLine &line, int32_t a,
                       int32_t b, bool ownLine, LineDeriv &out) {
  const bool difference = a != 0 || ownLine;
  const bool sum = b != 0;
  if (!difference && !sum)
    return false;
  const std::complex<double> td = difference ? Term(dw, q, line, a, false) : std::complex<double>{};
  const std::complex<double> ts = sum ? Term(dw, q, line, b, true) : std::complex<double>{};
  out.R = td + ts;
  out.I = kJ * (td - ts);
  return true;
}

void QuantityDcRowDeriv(const DevWave &dw, const QuantitySlots &q, const ColumnLine &line, int32_t k,
                        double &re, double &im) {
  const std::complex<double> ts = Term(dw, q, line, k, true);
  re = ts.real();
  im = ts.imag();
}

std::complex<double> QuantityDcColLine(const DevWave &dw, const QuantitySlots &q, int32_t Y, double delta) {
  return 2.0 * delta * (WaveAt(dw, q.G, Y) + WaveAt(dw, q.Gd, Y));
}

double QuantityDcColMean(const DevWave &dw, const QuantitySlots &q, double delta) {
  return delta * (WaveAt(dw, q.G, 0) + WaveAt(dw, q.Gd, 0)).real();
}

} // namespace qjeng
