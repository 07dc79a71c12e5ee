// Two-port stability, gains, circles and maps.
#include "engine/linear/figures/twoport_figures.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/numeric/constants.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/network/matconv.h"
#include "engine/network/matrix_kind.h"

namespace qjeng {

namespace {

constexpr float kFloor = 1e-18f, kCeiling = 1e18f;
constexpr float kTiny = 1e-37f, kHuge = 1e38f;
constexpr float kRhoFloor = 1e-10f;
constexpr float kMismatchFloor = 0.0001f;
constexpr float kRef50Tol = 1e-6f;

float sgn(float x) { return x >= 0.0f ? 1.0f : -1.0f; }
float norm2(CplxF z) { return std::norm(z); }

struct Two {
  CplxF s11, s12, s21, s22;
  float m11, m12, m21, m22; // magnitudes of the table
};

Two twoPort() {
  const auto &w = twoPortWork();
  const auto &p = common::currentElement().ElmPolar;
  return {w.m[0], w.m[1], w.m[2], w.m[3], p[0], p[2], p[4], p[6]};
}

// Reflection of a termination at 50 ohms.
CplxF gamma50(CplxF z) { return (z - 50.0f) / (z + 50.0f); }

float ratio(float num, float v, float den) {
  if (num < kTiny || v < kTiny)
    return 0.0f;
  return den <= kTiny ? kHuge : num / den;
}

// Gains need a transmission: without one they are 0, and the chain renormalisation would fail.
bool transmits() { return norm2(twoPortWork().m[2]) >= kTiny; }

// The reflection (B - sgn(B) X) / 2C of the simultaneous match, with X^2 = B^2 - 4|C|^2. Written
// as 2 conj(C) / (B + sgn(B) X), which is the same number, so that a nearly matched network (C
// and the numerator both rounding noise) gives a reflection near 0 instead of noise over noise.
CplxF matchedReflection(float bq, float x, CplxF cq) {
  const float den = bq + sgn(bq) * x;
  if (std::abs(cq) < kFloor || std::fabs(den) < kFloor)
    return 0.0f;
  return 2.0f * std::conj(cq) / den;
}

} // namespace

void StabGain(float &k, CplxF &delta, float &d2, float &b1, float &b2, CplxF &c1, CplxF &c2, float &mag,
              float &msg, CplxF &gms, CplxF &gml, int32_t &caseCode) {
  const Two t = twoPort();
  mag = msg = 0.0f;
  gms = gml = 0.0f;
  caseCode = 0;
  delta = t.s11 * t.s22 - t.s12 * t.s21;
  d2 = norm2(delta);
  b1 = 1.0f + t.m11 * t.m11 - t.m22 * t.m22 - d2;
  b2 = 1.0f + t.m22 * t.m22 - t.m11 * t.m11 - d2;
  c1 = t.s11 - delta * std::conj(t.s22);
  c2 = t.s22 - delta * std::conj(t.s11);
  const float g = 1.0f - t.m11 * t.m11, h = 1.0f - t.m22 * t.m22, a = t.m12, b = t.m21;
  const float n = 1.0f - t.m11 * t.m11 - t.m22 * t.m22 + d2;
  if (a < kFloor || b < kFloor) {
    k = sgn(n) * kCeiling;
    if (a >= kFloor) {
      caseCode = 3;
      msg = b / a;
      mag = b1 > 0.0f ? 0.0f : g * h / (a * a);
    } else if (b >= kFloor) {
      caseCode = 2;
      msg = kCeiling;
      mag = std::fabs(g) >= kFloor && std::fabs(h) >= kFloor ? b * b / (g * h) : sgn(g) * sgn(h) * kCeiling;
    } else {
      caseCode = 1;
      msg = 1.0f;
    }
    gms = matchedReflection(b1, g * h, c1);
    gml = matchedReflection(b2, g * h, c2);
    return;
  }
  msg = b / a;
  k = std::clamp(n / (2.0f * b * a), -kCeiling, kCeiling);
  if (k <= 1.0f) {
    caseCode = 4;
    return;
  }
  caseCode = d2 >= 1.0f ? 5 : 6;
  const float r = std::sqrt(k * k - 1.0f);
  mag = b1 > 0.0f ? msg * (k - r) : msg * (k + r);
  gms = matchedReflection(b1, 2.0f * a * b * r, c1);
  gml = matchedReflection(b2, 2.0f * a * b * r, c2);
}

void RenormS(CplxF zs, CplxF zl) {
  // At 50 ohms on both sides the conversion would be the identity.
  if (std::abs(zs - 50.0f) <= kRef50Tol && std::abs(zl - 50.0f) <= kRef50Tol)
    return;
  auto &w = twoPortWork();
  std::array<CplxF, kMatDim * kMatDim> m{};
  m[0] = w.m[0];
  m[kMatDim] = w.m[1];
  m[1] = w.m[2];
  m[kMatDim + 1] = w.m[3];
  const std::array<CplxF, 2> refs{zs, zl}, refs50{50.0f, 50.0f};
  int32_t from = kKindS, to = kKindChain;
  MatConv(from, to, 2, kMatDim, m, refs);
  from = kKindChain;
  to = kKindS;
  MatConv(from, to, 2, kMatDim, m, refs50);
  w.m[0] = m[0];
  w.m[1] = m[kMatDim];
  w.m[2] = m[1];
  w.m[3] = m[kMatDim + 1];
}

namespace {

// Available (port 1 terminated) or operating (port 2 terminated) gain: sa is the reflection of
// the terminated port, sb the other, g the termination's reflection at 50 ohms.
float oneSidedGain(bool sourceSide) {
  if (!transmits())
    return 0.0f;
  auto &w = twoPortWork();
  RenormS(w.z[0], w.z[1]);
  const CplxF sa = sourceSide ? w.m[0] : w.m[3], sb = sourceSide ? w.m[3] : w.m[0];
  const CplxF g = gamma50(sourceSide ? w.z[0] : w.z[1]);
  const float num = norm2(w.m[2]) * (1.0f - norm2(g)), v = std::abs(1.0f - sa * g);
  const CplxF other = sb + w.m[1] * w.m[2] * g / (1.0f - sa * g);
  return ratio(num, v, v * v * (1.0f - norm2(other)));
}

} // namespace

float GainGA() { return oneSidedGain(true); }

float GainGP() { return oneSidedGain(false); }

float GainGT() {
  if (!transmits())
    return 0.0f;
  auto &w = twoPortWork();
  RenormS(w.z[0], w.z[1]);
  const CplxF s11 = w.m[0], s12 = w.m[1], s21 = w.m[2], s22 = w.m[3], gs = gamma50(w.z[0]),
              gl = gamma50(w.z[1]);
  const float num = norm2(s21) * (1.0f - norm2(gs)) * (1.0f - norm2(gl)), v = std::abs(1.0f - s11 * gs);
  const CplxF gout = s22 + s12 * s21 * gs / (1.0f - s11 * gs);
  return ratio(num, v, v * v * norm2(1.0f - gout * gl));
}

void GainCir(int32_t side, float k, float d2, CplxF c1, CplxF c2, float g, float &centreRe, float &centreIm,
             float &radius) {
  const Two t = twoPort();
  const float tt = side > 0 ? t.m11 * t.m11 : t.m22 * t.m22;
  const CplxF c = side > 0 ? c1 : c2;
  const float d = tt - d2;
  CplxF centre = 0.0f;
  radius = 0.0f;
  const float s21sq = t.m21 * t.m21;
  if (s21sq <= kTiny) {
    const float u = std::fabs(d) <= kTiny ? sgn(d) * kTiny : d;
    radius = (g * t.m12 * t.m12 - (1.0f - t.m11 * t.m11) * (1.0f - t.m22 * t.m22)) / u;
    centre = std::conj(c) / u;
  } else {
    const float gn = g / s21sq;
    float q = t.m12 != 0.0f
                  ? 1.0f - 2.0f * k * t.m12 * t.m21 * gn + gn * gn * s21sq * t.m12 * t.m12
                  : 1.0f - gn * (1.0f - t.m11 * t.m11 - t.m22 * t.m22 + t.m11 * t.m11 * t.m22 * t.m22);
    q = std::sqrt(std::max(q, 0.0f));
    const float p = 1.0f + gn * d;
    if (p > 0.0f) {
      centre = gn * std::conj(c) / p;
      radius = q / p;
    }
  }
  centreRe = centre.real();
  centreIm = centre.imag();
}

void MapCir(int32_t side, CplxF centre, float radius, CplxF delta, CplxF &imageCentre, float &imageRadius) {
  const auto &w = twoPortWork();
  const CplxF sa = side > 0 ? w.m[0] : w.m[3], sb = side > 0 ? w.m[3] : w.m[0];
  float den = norm2(1.0f - sa * centre) - radius * radius * norm2(sa);
  // A circle through the pole 1/Sa maps to a line: the image radius saturates.
  if (std::fabs(den) < kTiny)
    den = sgn(den) * kTiny;
  imageRadius = radius * std::abs(w.m[1] * w.m[2]) / std::fabs(den);
  imageCentre =
      ((1.0f - sa * centre) * std::conj(sb - delta * centre) - radius * radius * sa * std::conj(delta)) / den;
}

void RhoCir(int32_t side, float q, CplxF &centre, float &radius) {
  const Two t = twoPort();
  const CplxF sa = side > 0 ? t.s11 : t.s22, sb = side > 0 ? t.s22 : t.s11;
  const float ma = side > 0 ? t.m11 : t.m22;
  const CplxF delta = t.s11 * t.s22 - t.s12 * t.s21;
  float d = q * q * ma * ma - norm2(delta);
  if (std::fabs(d) < kRhoFloor)
    d = kRhoFloor;
  radius = q * t.m12 * t.m21 / std::fabs(d);
  centre = std::conj(q * q * sa - delta * std::conj(sb)) / d;
}

void CirPtRfl(CplxF delta, int32_t side, float centreRe, float centreIm, float radius, float pointRe,
              float pointIm, float m, float &mappedRe, float &mappedIm, float &mismatchRe, float &mismatchIm,
              float &mismatchRadius) {
  const auto &w = twoPortWork();
  const CplxF sa = side > 0 ? w.m[0] : w.m[3], sb = side > 0 ? w.m[3] : w.m[0];
  const CplxF s12 = side > 0 ? w.m[1] : w.m[2], s21 = side > 0 ? w.m[2] : w.m[1];
  const float theta = SafeAtan2(pointIm - centreIm, pointRe - centreRe);
  const CplxF g = CplxF(centreRe, centreIm) + radius * CplxF(std::cos(theta), std::sin(theta));
  const CplxF mapped = std::conj(sb + s12 * s21 * g / (1.0f - sa * g));
  mappedRe = mapped.real();
  mappedIm = mapped.imag();
  mismatchRe = mismatchIm = mismatchRadius = 0.0f;
  if (!(m > kMismatchFloor))
    return;
  const CplxF x = 1.0f - sa * g, y = sb - delta * g;
  const float dd = norm2(x) - norm2(y);
  if (dd == 0.0f)
    return;
  const float wv = 1.0f / dd;
  if (wv <= 0.0f)
    return;
  const CplxF c = x * std::conj(y) / (norm2(y) + 1.0f / (wv * m));
  mismatchRe = c.real();
  mismatchIm = c.imag();
  mismatchRadius = std::sqrt(1.0f - m) / (norm2(y) * wv * m + 1.0f);
}

void NoiseCir(float f, float fmin, CplxF gopt, float rn, float &centreRe, float &centreIm, float &radius) {
  if (rn == 0.0f || !(f > fmin)) {
    centreRe = gopt.real();
    centreIm = gopt.imag();
    radius = 0.0f;
    return;
  }
  const float nc = (f - fmin) * 0.25f * norm2(1.0f + gopt) / rn;
  const float mag = std::abs(gopt) / (nc + 1.0f), angle = SafeAtan2(gopt.imag(), gopt.real());
  centreRe = mag * std::cos(angle);
  centreIm = mag * std::sin(angle);
  const float wv = nc * nc + (1.0f - norm2(gopt)) * nc;
  radius = wv > 0.0f ? std::sqrt(wv) / (nc + 1.0f) : 0.0f;
}

float GrpDelay(float f2, CplxF s2, float f1, CplxF s1) {
  // Over the step of the angular frequency the elements were analysed at (the engine's 2 pi in
  // double precision).
  const double dw = common::kTwoPiFifteenDigits * (static_cast<double>(f1) - static_cast<double>(f2));
  if (dw == 0.0)
    return 0.0f;
  // The phase step of the pair taken whole (its principal value, within +-pi), not through its
  // sine: the sine form loses a step near 90 degrees and weighs it by the two magnitudes.
  const std::complex<double> turn = std::complex<double>(s2) * std::conj(std::complex<double>(s1));
  const double step = turn == 0.0 ? 0.0 : std::arg(turn);
  return static_cast<float>(step / dw);
}

void MapCoef(std::span<const CplxF, 3> w, CplxF &a, CplxF &b, CplxF &c, CplxF &bp, CplxF &cp) {
  using D = std::complex<double>;
  const D w1(w[0]), w2(w[1]), w3(w[2]);
  const D p = w1 - w2, q = w2 - w3, j(0.0, 1.0);
  const double o = 2.0 * (p * std::conj(q)).real();
  if (o == 0.0) {
    a = b = c = bp = cp = 0.0f;
    return;
  }
  const D ad = (w1 * q * std::conj(p) + w3 * p * std::conj(q)) / o;
  const D cd = (p + j * q) / (q + j * p);
  const D bd = (p + q) * p * q * std::conj(q + j * p) / (o * (q + j * p));
  const D cpd = 1.0 / cd, bpd = -std::conj(cd) * bd / cd;
  a = CplxF(ad);
  b = CplxF(bd);
  c = CplxF(cd);
  bp = CplxF(bpd);
  cp = CplxF(cpd);
}

void MapRecip(CplxF &a, CplxF &b, CplxF &c, CplxF &bp, CplxF &cp) {
  const CplxF s = a + b;
  if (std::abs(s) <= kTiny) {
    common::errorWords().ErrFlag = 1;
    return;
  }
  const CplxF cn = (c * a - std::conj(c) * b) / s;
  if (std::fabs(cn.real()) <= kTiny) {
    common::errorWords().ErrFlag = 1;
    return;
  }
  const CplxF bn = -c.real() * b / (cn.real() * s * s);
  const CplxF an = ((1.0f + c) / s - (1.0f - std::conj(cn)) * bn) / (1.0f + cn);
  a = an;
  b = bn;
  c = cn;
  cp = 1.0f / cn;
  bp = -std::conj(cn) * bn / cn;
}

float SafeAtan2(float y, float x) {
  const bool ySmall = std::fabs(y) <= kTiny, xSmall = std::fabs(x) <= kTiny;
  if (ySmall && xSmall)
    return 0.0f;
  if (ySmall)
    return x > 0.0f ? 0.0f : common::kPiSingle;
  if (xSmall)
    return y > 0.0f ? common::kHalfPiSingle : -common::kHalfPiSingle;
  return std::atan2(y, x);
}

} // namespace qjeng
