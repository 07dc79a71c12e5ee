// Coplanar waveguide models: conformal-mapping permittivity and impedance, thickness corrections,
// dispersion and radiation, conductor and dielectric losses.
#include "linephys/coplanar.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/special/elliptic.h"
#include "linephys/model_error.h"
#include "linephys/single_constant.h"

namespace linephys {

namespace {

namespace key = common::msgkey;

using common::kPiSingle;
constexpr double kLight = common::kLightSpeedSingle;

// Reports a modulus that is not below 1 (NaN included) under the routine's name.
bool modulusBad(double k, std::string_view routine) {
  if (k < 1.0)
    return false;
  reportModelError(routine, key::kCpwModulus);
  return true;
}

double slotModulus(double w, double s) { return w / (w + 2.0 * s); }

// The slot modulus with its complement 2 sqrt(s (w + s))/(w + 2 s), formed apart: a narrow slot
// leaves k near 1, where 1 - k*k has lost its digits.
common::EllipModulus slotModulusPair(double w, double s) {
  const double d = w + 2.0 * s;
  return {w / d, 2.0 * std::sqrt(s * (w + s)) / d};
}

// K(k)/K'(k) of the slot modulus, in double precision at both ends.
double slotRatio(double w, double s) { return common::EllipRatio(slotModulusPair(w, s)); }

// Thickness-widened strip: the extra width of a strip of thickness t next to a slot or strip of
// width x.
double thicknessDelta(double t, double x) {
  return 1.25 * t * (1.0 + std::log(4.0 * kPiSingle * x / t)) / kPiSingle;
}

// Elliptic ratios of the shielded line for one strip and slot width.
struct ShieldRatios {
  double K0, Ku, Kl, Kd;
};

ShieldRatios shieldRatios(double w, double s, double h, double hu, double hl) {
  // The moduli and their complements come from the hyperbolic functions directly: with wide
  // slots the sinh ratio falls far below any fixed cut, with narrow ones the tanh ratios near 1.
  const double A = kPiSingle * w / 4.0;
  const double B = kPiSingle * (w + 2.0 * s) / 4.0;
  using common::EllipRatio;
  return {slotRatio(w, s), EllipRatio(common::TanhRatioModulus(A / hu, B / hu)),
          EllipRatio(common::TanhRatioModulus(A / (hl + h), B / (hl + h))),
          EllipRatio(common::SinhRatioModulus(A / h, B / h))};
}

} // namespace

void CPW(double t, double s, double w, double h, double hu, double hl, double er, double &ee, double &Z0) {
  if (modulusBad(slotModulus(w, s), "CPW"))
    return;
  const bool farLowerShield = hl >= 10.0 * h;
  const ShieldRatios first = shieldRatios(w, s, h, hu, hl);
  double KL = farLowerShield ? first.K0 : first.Kl;
  double eeQs = ((er - 1.0) * first.Kd + KL + first.Ku) / (KL + first.Ku);
  double sum = KL + first.Ku;
  if (t > 1e-6) {
    const double delta = thicknessDelta(t, w);
    if (modulusBad(slotModulus(w + delta, s - delta), "CPW"))
      return;
    const ShieldRatios second = shieldRatios(w + delta, s - delta, h, hu, hl);
    eeQs -= sp(0.7) * (eeQs - 1.0) * (t / w) / (sp(0.7) * t / w + 1.0 / first.Kd);
    sum = (farLowerShield ? second.K0 : second.Kl) + second.Ku;
  }
  ee = eeQs;
  Z0 = common::kSixtyPiEightDigits / (std::sqrt(ee) * sum);
}

void CPW1(double s, double w, double h, double er, double &ee) {
  if (er == 1.0) {
    ee = 1.0;
    return;
  }
  const double k0 = slotModulus(w, s);
  if (modulusBad(k0, "CPW1"))
    return;
  // k1c is the complement of k1 = sinh(pi w/4h)/sinh(pi (w + 2s)/4h): the ratio of k1c is the
  // reciprocal of the ratio of k1.
  const common::EllipModulus k1 =
      common::SinhRatioModulus(kPiSingle * w / (4.0 * h), kPiSingle * (w + 2.0 * s) / (4.0 * h));
  const double product = slotRatio(w, s) * common::EllipRatio({k1.kp, k1.k});
  ee = 1.0 + (er - 1.0) / (2.0 * product);
}

void CPW2(double s, double w, double t, double ee, double &eeT, double &Z0) {
  const double k0 = slotModulus(w, s);
  if (modulusBad(k0, "CPW2"))
    return;
  double delta = 0.0, c = 0.0;
  if (t > 1e-8) {
    delta = thicknessDelta(t, s);
    if (ee > sp(1.01))
      c = sp(0.7) * (ee - 1.0) * (t / s) / (sp(0.7) * t / s + slotRatio(w, s));
  }
  const double ke = (w + delta) / (w + delta + 2.0 * (s - delta));
  if (modulusBad(ke, "CPW2"))
    return;
  eeT = std::max(1.0, ee - c);
  Z0 = common::kThirtyPiSingle / (std::sqrt(eeT) * slotRatio(w + delta, s - delta));
}

void CPW3(double s, double w, double h, double t, double er, double f, double &ee, double &Z0,
          double &alphaR) {
  double we = w, se = s;
  if (t > 1e-8) {
    const double delta = thicknessDelta(t, s);
    we = w + delta;
    se = s - delta;
  }
  const double D = we + 2.0 * se;
  const double ke = we / D;
  if (modulusBad(ke, "CPW3"))
    return;

  const double rootEe = std::sqrt(ee);
  double rootEeF = 1.0;
  if (er > 1.0) {
    const double q = std::log(we / h);
    const double u = sp(0.54) - sp(0.64) * q + sp(0.015) * q * q;
    const double v = sp(0.43) - sp(0.86) * q + sp(0.54) * q * q;
    const double a = std::exp(v) * std::pow(we / se, u);
    const double fTE = kLight / (4.0 * h * std::sqrt(er - 1.0));
    rootEeF =
        f <= 1e-10 ? rootEe : rootEe + (std::sqrt(er) - rootEe) / (1.0 + a * std::pow(f / fTE, sp(-1.8)));
  }
  const double eeF = rootEeF * rootEeF;
  Z0 = Z0 * rootEe / rootEeF;
  ee = er > 1.0 ? eeF : 1.0;

  alphaR = 0.0;
  if (f <= 0.0)
    return;
  const common::EllipModulus m = slotModulusPair(we, se);
  const double K = common::EllipKOf(m);
  const double Kp = common::EllipKpOf(m);
  const double ratio = eeF / er;
  alphaR = std::pow(f / kLight, 3) * std::pow(kPiSingle / 2.0, 5) * 2.0 * D * D * std::pow(1.0 - ratio, 2) /
           std::sqrt(ratio) * std::pow(er, 1.5) / (K * Kp);
}

void CPWLOS(double w, double s, double t, double Rs, double Z0, double ee, double &alphaC) {
  alphaC = 0.0;
  if (t == 0.0)
    return;
  if (modulusBad(slotModulus(w, s), "CPWLOS"))
    return;
  // 1 - k and 1 - k' written through the complement, which keeps their digits at both ends.
  const common::EllipModulus m = slotModulusPair(w, s);
  const double k = m.k, kp = m.kp;
  double P;
  if (k > sp(0.7071068)) {
    P = (1.0 + k) / (std::sqrt(k) * kp * kp);
  } else {
    const double r = common::EllipRatio(m);
    P = r * r * (1.0 + kp) / (k * std::pow(kp, 1.5));
  }
  const double L = std::log(4.0 * kPiSingle * w / t);
  const double Dn = 2.0 + w / s - 1.25 * t * (1.0 + L) / (kPiSingle * s);
  const double N = 1.0 + 1.25 * t * (1.0 + L) / (kPiSingle * w);
  alphaC = sp(4.4944e-5) * Rs * ee * Z0 * P * (1.0 + w / s) * N / (kPiSingle * s * Dn * Dn);
}

void CpwLossAB(double a, double b, double t, double ee, double Rs, double &alphaC) {
  alphaC = 0.0;
  if (t == 0.0)
    return;
  const common::EllipModulus m{a / b, std::sqrt((b - a) * (b + a)) / b};
  const double inner = (kPiSingle + std::log(4.0 * kPiSingle * a * (b - a) / (t * (b + a)))) / a +
                       (kPiSingle + std::log(4.0 * kPiSingle * b * (b - a) / (t * (b + a)))) / b;
  alphaC = Rs * std::sqrt(ee) * b * b * inner /
           (1507.9644737 * common::EllipKOf(m) * common::EllipKpOf(m) * (b * b - a * a));
}

void THICKW(double w, double s, double t, double h, double hu, double er, double &w1, double &s1, double &w2,
            double &s2) {
  double d1 = 0.0, d2 = 0.0;
  if (t != 0.0) {
    constexpr double kFourE = 10.873127312;
    const auto T = [&](double x) { return std::tanh(std::sqrt((sp(4.481) * w + sp(2.036) * t) / x)); };
    const double th = T(h), thu = T(hu);
    d1 = (t / common::kPiTenDigits) * std::log(1.0 + kFourE * th * th * h / t);
    if (er > 1.0)
      d1 /= std::cosh(std::sqrt(er - 1.0));
    d2 = (t / common::kPiTenDigits) * std::log(1.0 + kFourE * thu * thu * hu / t);
  }
  if (modulusBad(slotModulus(w + d1, s - d1 / 2.0), "THICKW") ||
      modulusBad(slotModulus(w + d2, s - d2 / 2.0), "THICKW"))
    return;
  w1 = w + d1;
  s1 = s - d1 / 2.0;
  w2 = w + d2;
  s2 = s - d2 / 2.0;
}

void CpwZEf(double w, double s, double t, double h, double hu, double er, double &ee, double &Z0) {
  const auto sideRatio = [](double wx, double sx, double height) {
    const double a = wx / 2.0, b = sx + wx / 2.0;
    return common::EllipRatio(
        common::TanhRatioModulus(kPiSingle * a / (2.0 * height), kPiSingle * b / (2.0 * height)));
  };
  double w1 = 0.0, s1 = 0.0, w2 = 0.0, s2 = 0.0;
  {
    FlagWatch watch;
    THICKW(w, s, t, h, hu, 1.0, w1, s1, w2, s2);
    if (watch.raised())
      return;
  }
  const double Kl = sideRatio(w1, s1, h);
  const double Ku = sideRatio(w2, s2, hu);
  const double zAir = common::kSixtyPiTenDigitPi / (Kl + Ku);
  double w1e = 0.0, s1e = 0.0, w2e = 0.0, s2e = 0.0;
  {
    FlagWatch watch;
    THICKW(w, s, t, h, hu, er, w1e, s1e, w2e, s2e);
    if (watch.raised())
      return;
  }
  const double KlEr = sideRatio(w1e, s1e, h);
  const double eq = 1.0 + (er - 1.0) * KlEr / (Ku + KlEr);
  const double Z = common::kSixtyPiTenDigitPi / (Ku + KlEr);
  Z0 = Z / std::sqrt(eq);
  ee = (zAir / Z) * (zAir / Z) * eq;
}

void LOSSW(double w, double s, double h, double hu, double t, double Z0, double delta, double Rs,
           double &alphaC) {
  alphaC = 0.0;
  if (t == 0.0)
    return;
  const double d = sp(0.1) * delta;
  if (modulusBad(slotModulus(w, s), "LOSSW") || modulusBad(slotModulus(w + d, s - d), "LOSSW"))
    return;
  double eeA = 0.0, zA = 0.0, eeR = 0.0, zR = 0.0;
  CpwZEf(w, s, t, h, hu, 1.0, eeA, zA);
  CpwZEf(w + d, s - d, t + d, h - d, hu - d, 1.0, eeR, zR);
  const double dZ = (zA - zR) / d;
  const double x = std::min(2.0 * t / delta, 20.0);
  const double F = x >= sp(1e-5) ? (std::sinh(x) + std::sin(x)) / (std::cosh(x) - std::cos(x)) : 2.0 / x;
  alphaC = Rs * dZ * F / (common::kHundredTwentyPiFiveDigitsSingle * Z0);
}

void DLosM(float er, float ee, float tand, float f, float &alphaD) {
  alphaD = 0.0f;
  if (er <= 1.0f)
    return;
  alphaD = 27.3f * er * (ee - 1.0f) * tand * f / (std::sqrt(ee) * (er - 1.0f) * 299792512.0f);
}

float DLosCm(float ee, float er, float tand, float fG) {
  if (!(ee > 1.001f && er > 1.001f && fG >= 1e-6f && tand >= 1e-7f))
    return 0.0f;
  const float lambda0 = 29.97925f / fG;
  return 27.3f * er * (ee - 1.0f) * tand / (std::sqrt(ee) * (er - 1.0f) * lambda0);
}

} // namespace linephys
