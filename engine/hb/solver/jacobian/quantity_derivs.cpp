// The one-quantity kernel shared by the analytic Jacobian columns of every device family.
#include "engine/hb/solver/jacobian/quantity_derivs.h"

#include <cmath>
#include <cstdlib>

namespace qjeng {

using quantity_detail::At;
using quantity_detail::kJ;
using quantity_detail::Term;

// Thin entry points over the header's inline kernel: a column's ColumnLine is built once and then
// read by the DC row, while a DC step needs only G and Gd.
std::complex<double> WaveAt(const DevWave &dw, int32_t slot, int32_t m) { return At(dw, slot, m); }

ColumnLine MakeColumnLine(double w, double tau) {
  ColumnLine line;
  line.w = w;
  line.w2 = w * w;
  // Term compares e with exactly 1 to add Gd without a complex product.
  line.e = tau == 0.0 ? std::complex<double>{1.0, 0.0} : std::exp(-kJ * (w * tau));
  return line;
}

void QuantityDcRowDeriv(const DevWave &dw, const QuantitySlots &q, const ColumnLine &line, int32_t k,
                        double &re, double &im) {
  // With G[k] = 1 + 2j alone, re is 1 and im is 2.
  const std::complex<double> ts = Term(dw, q, line, k, true);
  re = ts.real();
  im = ts.imag();
}

std::complex<double> QuantityDcColLine(const DevWave &dw, const QuantitySlots &q, int32_t Y, double delta) {
  // No e on Gd: delaying a constant changes nothing.
  return 2.0 * delta * (WaveAt(dw, q.G, Y) + WaveAt(dw, q.Gd, Y));
}

double QuantityDcColMean(const DevWave &dw, const QuantitySlots &q, double delta) {
  return delta * (WaveAt(dw, q.G, 0) + WaveAt(dw, q.Gd, 0)).real();
}

} // namespace qjeng
