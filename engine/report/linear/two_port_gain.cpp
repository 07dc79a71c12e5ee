// The classical figures of a two-port from its S matrix, the reflection seen through a two-port,
// and the conversion of the working matrix through the engine's dispatcher.
#include <algorithm>
#include <cmath>

#include "common/current_element.h"
#include "engine/core/seams/report.h"
#include "engine/network/matconv.h"
#include "engine/network/matrix_kind.h"
#include "engine/report/linear/lin_common.h"

namespace qjeng {

namespace {

constexpr float kKCeiling = 999.9f;
// Lies above kKCeiling, so the final clamp reports it as 999.9.
constexpr double kKNoTransmission = 1000.0;
constexpr double kTinyB1 = 0.01;

// A ratio of zero or less is returned unchanged, which keeps minus infinity and NaN out of the
// tables.
double dB10(double ratio) { return ratio > 0.0 ? 10.0 * std::log10(ratio) : ratio; }

// Simultaneous-match reflection from B and C: (B -+ 2 |S12 S21| r) / (2 C), the root that lies
// inside the unit circle for a stable two-port.
std::complex<double> matchReflection(double b, std::complex<double> c, double s12s21, double r) {
  // C is zero for a port that is already matched; the reflection is then zero. Written as a
  // negation so that NaN also ends here.
  if (!(std::abs(c) > 0.0))
    return {};
  // The sign follows B so that the two terms subtract, which picks the smaller root. With B =
  // 0.7884, C = 0.292, |S12 S21| = 0.5 and r = 0.5296, x is 0.1294 and the result 0.443; the other
  // root would be 2.257.
  const double sign = b < 0.0 ? -2.0 : 2.0;
  const double x = (b - sign * s12s21 * r) * 0.5;
  return x / c;
}

} // namespace

// Needs S in the working matrix and the matching magnitudes in ElmPolar, so polarTwoPort has to
// run first. The arithmetic is in double and is narrowed only on output.
void TwoPortGain(TwoPortFigures &out) {
  using Cd = std::complex<double>;
  const common::TwoPortWork &w = linout::work();
  const auto &polar = common::currentElement().ElmPolar;
  const double a11 = polar[0], a12 = polar[2], a21 = polar[4], a22 = polar[6];
  const Cd s11(w.m[0]), s12(w.m[1]), s21(w.m[2]), s22(w.m[3]);

  double k = kKCeiling;
  double mag = 0.0, msg = 0.0;
  Cd gms, gml;
  int32_t caseCode = 0;

  const Cd d = s11 * s22 - s12 * s21;
  const double d2 = d.real() * d.real() + d.imag() * d.imag();
  double b1 = 1.0 + a11 * a11 - a22 * a22 - d2;
  const double b2 = 1.0 + a22 * a22 - a11 * a11 - d2;
  const Cd c1 = s11 - d * std::conj(s22);
  const Cd c2 = s22 - d * std::conj(s11);

  const bool t12 = a12 > 0.0, t21 = a21 > 0.0;
  if (!t12 && !t21) {
    caseCode = 1;
    k = kKNoTransmission;
  } else if (t21 && !t12) {
    // Without S12 there is no feedback, and mag is the unilateral gain as a plain ratio, not dB.
    // It stays 0 if either port has a magnitude of exactly 1.
    caseCode = 2;
    const double f1 = 1.0 - a11 * a11, f2 = 1.0 - a22 * a22;
    if (f1 != 0.0 && f2 != 0.0)
      mag = a21 * a21 / (f1 * f2);
  } else if (!t21) {
    caseCode = 3;
  } else {
    msg = a21 / a12;
    k = ((d2 + 1.0 - a11 * a11 - a22 * a22) * 0.5 / a21) / a12;
    // K of 1 or less, negative values included, has no simultaneous match. The branch also keeps
    // the square root below real.
    if (k <= 1.0) {
      caseCode = 4;
      msg = dB10(msg);
    } else {
      // K above 1 is not enough for unconditional stability: |D| must also be below 1, which
      // separates case 6 from case 5.
      caseCode = d2 < 1.0 ? 6 : 5;
      const double r = std::sqrt(k * k - 1.0);
      // Uses msg while it is still a ratio, so msg is turned into dB afterwards. A matched pad
      // with S12 S21 = 0.5 has K = 1.25 and r = 0.75, giving 0.5 or -3.01 dB.
      mag = dB10((b1 > 0.0 ? k - r : k + r) * msg);
      msg = dB10(msg);
      gms = matchReflection(b1, c1, a12 * a21, r);
      gml = matchReflection(b2, c2, a12 * a21, r);
    }
  }
  // A tiny negative B1 of a passive two-port is rounding.
  if (a21 < 1.0 && std::fabs(b1) < kTinyB1)
    b1 = std::fabs(b1);

  out.k = std::clamp(static_cast<float>(k), -kKCeiling, kKCeiling);
  out.d = CplxF(d);
  out.d2 = static_cast<float>(d2);
  out.b1 = static_cast<float>(b1);
  out.b2 = static_cast<float>(b2);
  out.c1 = CplxF(c1);
  out.c2 = CplxF(c2);
  out.mag = static_cast<float>(mag);
  out.msg = static_cast<float>(msg);
  out.gms = CplxF(gms);
  out.gml = CplxF(gml);
  out.caseCode = caseCode;
}

// Swapping a and d gives the view from the other port. With a = d = 0.2, b c = 0.5 and gamma =
// 0.443 the result is again 0.443, a conjugate match.
CplxF ReflThru(CplxF a, CplxF b, CplxF c, CplxF d, CplxF gamma) {
  using Cd = std::complex<double>;
  const Cd g(gamma);
  return CplxF(Cd(a) + Cd(b) * Cd(c) * g / (1.0 - Cd(d) * g));
}

// On a failed conversion neither form nor the matrix values change, though w.N has already been
// set to n.
bool ConvWork(int32_t n, std::span<const CplxF> terms, int32_t &form, int32_t targetKind) {
  if (n < 1 || n > kMaxOutPorts)
    return false;
  common::TwoPortWork &w = linout::work();
  w.N = n;
  // The dispatcher works on a column-major area of leading dimension 23.
  std::array<CplxF, kMatDim * kMatDim> area{};
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t j = 1; j <= n; ++j)
      area[static_cast<size_t>((i - 1) + (j - 1) * kMatDim)] = w.at(i, j);
  // References that the caller did not give stay zero, and surplus ones are ignored.
  std::array<CplxF, kMaxOutPorts> zref{};
  for (size_t i = 0; i < zref.size() && i < terms.size(); ++i)
    zref[i] = terms[i];
  // Copies, because MatConv takes both kinds by reference and may change them.
  int32_t from = form, to = targetKind;
  const bool failed = failedIn([&] {
    MatConv(from, to, n, kMatDim, area, std::span<const CplxF>(zref.data(), static_cast<size_t>(n)));
  });
  if (failed)
    return false;
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t j = 1; j <= n; ++j)
      w.at(i, j) = area[static_cast<size_t>((i - 1) + (j - 1) * kMatDim)];
  // A kind that the dispatcher raised to kKindPortReduced or above is reported to the caller;
  // otherwise the requested target is.
  form = to >= kKindPortReduced ? to : targetKind;
  return true;
}

} // namespace qjeng
