// The interdigitated coupler as a network: even- and odd-mode ABCD matrices of the coupled
// section, the bond wires that join the strips at the crossovers (in series with the even mode),
// and the four-port response of the two modes.
#include <algorithm>
#include <array>
#include <cmath>

#include "common/linalg/small_matrix.h"
#include "common/numeric/constants.h"
#include "common/special/hyperbolic.h"
#include "linephys/lange_model.h"

namespace linephys {

namespace {

// Above this |alpha L| cosh and sinh leave the double range; the section passes nothing there.
constexpr double kMaxAlphaL = 700.0;
constexpr int32_t kMaxWires = 7;

// Count constants of the mutual inductance of 1..7 parallel wires: (4/n^2) sum_{i<j} ln|i - j|,
// with the published 1.18 kept for six wires.
constexpr std::array<double, kMaxWires> kCountConstant{0.0, 0.0, 0.308, 0.621, 0.906, 1.18, 1.390};

struct Interval {
  double top; // the row holds values up to and including top
  double s;
  double bAt; // b = bAt - top_of_previous_row * s, or the fixed value when fixed
  bool fixed;
};

// Above y = 1 the fit runs in v = 1/y; at and below it in y.
constexpr std::array<Interval, 10> kWideRows{{{0.1, 0.499, 1.0, true},
                                              {0.2, 0.498, 1.0997, false},
                                              {0.3, 0.492, 1.1489, false},
                                              {0.4, 0.486, 1.1975, false},
                                              {0.5, 0.477, 1.2452, false},
                                              {0.6, 0.466, 1.2918, false},
                                              {0.7, 0.455, 1.3373, false},
                                              {0.8, 0.446, 1.3819, false},
                                              {0.9, 0.432, 1.4251, false},
                                              {1.0, 0.420, 1.0471, true}}};
constexpr std::array<Interval, 10> kCloseRows{{{0.1, 0.975, 0.0, true},
                                               {0.2, 0.925, 0.19, false},
                                               {0.3, 0.878, 0.2778, false},
                                               {0.4, 0.830, 0.3608, false},
                                               {0.5, 0.785, 0.4393, false},
                                               {0.6, 0.743, 0.5136, false},
                                               {0.7, 0.704, 0.584, false},
                                               {0.8, 0.667, 0.6507, false},
                                               {0.9, 0.632, 0.7139, false},
                                               {1.0, 0.601, 0.173, true}}};

// s and b of the row that holds x (x in (0, 1]; larger values take the last row).
void rowOf(const std::array<Interval, 10> &rows, double x, double &s, double &b) {
  std::size_t i = 0;
  while (i + 1 < rows.size() && x > rows[i].top)
    ++i;
  s = rows[i].s;
  b = rows[i].fixed ? rows[i].bAt : rows[i].bAt - rows[i].top * s;
}

} // namespace

LngModel &lngModel() {
  static LngModel model;
  return model;
}

LngAbcd LngMul(const LngAbcd &x, const LngAbcd &y) {
  LngAbcd z{};
  common::CMul22(x[0], x[1], x[2], x[3], y[0], y[1], y[2], y[3], z[0], z[1], z[2], z[3]);
  return z;
}

double WireMutual(double L1, int32_t count, double sep, double H, double l, double d) {
  count = std::clamp(count, 1, kMaxWires);
  const double K = kCountConstant[static_cast<std::size_t>(count - 1)];
  const double gap = sep - d;
  const double h = 1000 * H;
  const double A = 2 * (l / 8 + h);
  const double y = A / l;
  double s = 0, b = 0, F = 0;
  if (y >= 1) {
    const double v = 1 / y;
    rowOf(kWideRows, v, s, b);
    F = std::log(2 * l / gap) - (s * v + b);
  } else {
    rowOf(kCloseRows, y, s, b);
    F = std::log(A / gap) - (s * y + b);
  }
  const double M = (gap / l + F) * 5.08;
  return (((count - 1) * M + 1000 * L1 / l) / count - 2.54 * K) * l * 0.001;
}

void BondWire(LngModel &m) {
  if (m.wires <= 0) {
    m.LX = m.RX = 0;
    return;
  }
  const double h = 1000 * m.H;
  const double l = common::kPiFifteenDigits * m.span / 2;
  const double D = m.D;
  double R = 9.76 * l / (common::kPiFifteenDigits * D * D * 2540);
  // Skin effect: the ratio of the diameter to the skin depth of gold.
  const double z = m.F0 > 0 ? D / (std::sqrt(2.44 / m.F0) / 15.9592908846594) : 0.0;
  if (z > 2.9384)
    R *= 0.25 * z + 0.2654;
  const double q = m.F0 > 1e-6 && z > 0 ? std::min(1 / z, 0.25) : 0.25;
  const double root4h = std::sqrt(4 * h * h + l * l);
  const double rootD = std::sqrt(D * D / 4 + l * l);
  const double L1 =
      0.00508 *
      (((D / 2 - 2 * h) / l + std::log(4 * h * (l + rootD) / ((l + root4h) * D)) + q) * l + root4h - rootD);
  if (m.wires == 1) {
    m.LX = L1;
    m.RX = R;
    return;
  }
  m.LX = WireMutual(L1, m.wires, m.SEP, m.H, l, D);
  m.RX = R / m.wires;
}

LngAbcd LineAbcd(double Z, double K, double A, double L, double f, double Zl) {
  const double a = std::clamp(A * L, -kMaxAlphaL, kMaxAlphaL);
  const double b = 15.95929 * std::sqrt(K) * f * L / 29.97925;
  const double ch = std::cosh(a), sh = std::sinh(a);
  const double cb = std::cos(b), sb = std::sin(b);
  const LngCplx ad(ch * cb, sh * sb);
  const LngCplx x(sh * cb, ch * sb);
  return {ad, (Z / Zl) * x, (Zl / Z) * x, ad};
}

void LngXover(LngModel &m) {
  m.even = LineAbcd(m.ZOEf, m.EFFEf, m.AE, m.L, m.F0, m.Zl);
  m.odd = LineAbcd(m.ZOOf, m.EFFOf, m.AO, m.L, m.F0, m.Zl);
  m.span = (m.S + m.W) * 2000;
  BondWire(m);
  const LngCplx z = LngCplx(m.RX / 2, 2 * common::kPiFifteenDigits * m.F0 * m.LX / 2) / m.Zl;
  const LngAbcd series{1.0, z, 0.0, 1.0};
  m.even = LngMul(LngMul(series, m.even), series);
}

void LngResp(LngModel &m) {
  auto mode = [](const LngAbcd &x, std::complex<float> &g, std::complex<float> &t) {
    const LngCplx sum = x[0] + x[1] + x[2] + x[3];
    g = std::complex<float>((x[0] + x[1] - x[2] - x[3]) / sum);
    t = std::complex<float>(2.0 / sum);
  };
  std::complex<float> ge, te, go, to;
  mode(m.even, ge, te);
  mode(m.odd, go, to);
  m.REFL = std::abs(ge + go) / 2;
  m.VSWR = (1 + m.REFL) / (1 - m.REFL);
  m.RL = 20 * std::log10(m.REFL);
  m.COUPL = 10 * std::log10(std::norm(ge - go) / 4);
  common::CPhase((ge - go).imag(), (ge - go).real(), m.PHC);
  m.THRU = 10 * std::log10(std::norm(te + to) / 4);
  common::CPhase((te + to).imag(), (te + to).real(), m.PHT);
  m.ISOL = 10 * std::log10(std::norm(te - to) / 4);
}

} // namespace linephys
