// The one-quantity kernel shared by the analytic Jacobian columns of every device family.
#include "engine/hb/solver/jacobian/quantity_derivs.h"

#include <cmath>
#include <cstdlib>

namespace qjeng {

namespace {

constexpr std::complex<double> kJ{0.0, 1.0};

// The difference term at position a (or the sum term at b with conjugate = true).
std::complex<double> Term(const DevWave &dw, const QuantitySlots &q, const ColumnLine &line, int32_t m,
                          bool conjugate) {
  const std::complex<double> jw = conjugate ? -kJ * line.w : kJ * line.w;
  const std::complex<double> e = conjugate ? std::conj(line.e) : line.e;
  return WaveAt(dw, q.G, m) + jw * WaveAt(dw, q.C, m) - line.w2 * WaveAt(dw, q.C2, m) +
         e * WaveAt(dw, q.Gd, m);
}

} // namespace

std::complex<double> WaveAt(const DevWave &dw, int32_t slot, int32_t m) {
  if (slot < 0 || slot >= kDevWaveCount || std::abs(m) > kDevWaveHalf)
    return {};
  return m >= 0 ? dw.at(slot, m) : std::conj(dw.at(slot, -m));
}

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
