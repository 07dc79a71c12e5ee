// Cover corrections of microstrip: impedance decrement of a single strip and of an edge-coupled
// pair under a cover, and the conformal-mapping models of strips between the ground plane and a
// low cover.
#include <cmath>
#include <numbers>

#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/special/elliptic.h"
#include "linephys/microstrip.h"
#include "linephys/model_error.h"
#include "linephys/single_constant.h"

namespace linephys {

namespace {

using common::kPiSingle;
constexpr double kTwoEps0 = sp(1.7708e-11); // F/m
constexpr double kLight = 299792512.0;      // m/s, the single-precision speed of light

double atanhLn(double d) { return std::log((1.0 + d) / (1.0 - d)) / 2.0; }

// Ratio K(k)/K'(k) of the elliptic integrals of a modulus rounded to single precision.
// K/K' of a modulus given with its complement: tanh and sech near 1 keep their digits apart.
double ratio(const common::EllipModulus &m) { return common::EllipRatio(m); }

// K'(k)/K(k) of the modulus k = sech x. Past x = 20 (k below 1e-8) it is the small-modulus limit
// (2/pi) ln(4/k) = (2/pi)(x + ln 2 + ln(1 + e^-2x)) to the last digit; k itself underflows past
// x = 745 (a strip a thousand times wider than its distance to a plane), where the limit still
// holds.
constexpr double kSmallSechFrom = 20.0;
double sechRatio(double x) {
  if (x > kSmallSechFrom)
    return (x + std::numbers::ln2 + std::log1p(std::exp(-2.0 * x))) * 2.0 / common::kPi;
  return 1.0 / ratio(common::SechModulus(x));
}

} // namespace

double DZCover(double u, double hc) {
  if (hc > kNoCoverHc)
    return 0.0;
  const double x = 1.0 + hc;
  double dZ = 270.0 * (1.0 - std::tanh(sp(1.192434) + sp(0.705598) * std::sqrt(x) - sp(1.38889) / x));
  if (u <= sp(6.706)) {
    const double d = u * (sp(0.01209) + u * (sp(0.17725) - sp(0.0267) * u)) / (x * x);
    dZ *= 1.010922612 - atanhLn(d);
  }
  return dZ;
}

void Cover(double u, double g, double hc, double &dZe, double &dZo, double &qe, double &qo) {
  dZe = 0.0;
  dZo = 0.0;
  qe = 1.0;
  qo = 1.0;
  if (hc < kNoCoverHc) {
    const double x = 1.0 + hc;
    const double A = std::pow(10.0, (sp(1.158) - g) / sp(10.55752));
    const double B =
        sp(0.725) * std::sin(common::kHalfPiSingle * std::pow(10.0, (g - sp(1.48135)) / sp(20.3058)));
    const double C =
        1.0 / (sp(1.338) * std::sin(common::kHalfPiSingle * std::pow(10.0, (g - sp(1.547675)) / sp(9.705))));
    const double dZe0 = 270.0 * (1.0 - std::tanh(C + B * std::sqrt(x) - A / x));
    const double D = sp(4.351208) / std::pow(x, sp(1.84172));
    const double E = sp(6.63866) / std::pow(x, sp(1.860926));
    const double F = sp(2.291123) / std::pow(x, sp(1.9005));
    const double y = (E - F * u) * u - D;
    if (!(std::fabs(y) < 1.0)) {
      reportModelError("Cover", common::msgkey::kMsCoverRange);
      return;
    }
    dZe = dZe0 * (1.0 - atanhLn(y));
    double L = sp(1.3);
    double K = sp(2.674);
    if (g > sp(0.8725)) {
      const double gs = sp(g);
      L = std::log10(sp(20.4923) * std::pow(gs, sp(0.174)));
      K = sp(2.51077) * std::pow(gs, -sp(0.4616));
    }
    const double M = sp(2.178) - sp(0.796) * g;
    const double P = std::tanh(std::pow(x, sp(1.58496)) / 6.0);
    dZo = 270.0 * (1.0 - std::tanh(L * std::sqrt(x) + M - K / x)) * std::pow(u, P);
  }
  if (hc < 39.0) {
    qe = std::tanh(sp(1.6261) + sp(0.10734) * hc - sp(1.73344) / std::sqrt(hc));
    qo = std::tanh(sp(2.96483) - sp(9.57544) / (hc + 7.0) + (sp(0.31056) * hc - sp(1.67948)) * hc);
  }
}

int32_t CapZEf(double er, double K1, double K2, double &Z, double &ee) {
  const double Ca = (K1 + K2) * kTwoEps0;
  if (!(Ca > 0.0))
    return 1;
  const double Cd = (er * K1 + K2) * kTwoEps0;
  if (!(Cd > 0.0))
    return 2;
  Z = 1.0 / (kLight * std::sqrt(Cd * Ca));
  ee = Cd / Ca;
  return 0;
}

int32_t ZEfSech(double u, double hc, double er, double &Z, double &ee) {
  // The moduli keep their digits however wide the strip is against either plane (sech and tanh are
  // formed apart, a sech too small for the exponent range by its limit), so the model holds for
  // every width: a wide strip tends to the two parallel-plate capacitances it should.
  const double rs = sp(u / hc);
  const double K1 = sechRatio(kPiSingle * u / 4.0);
  const double K2 = sechRatio(kPiSingle * rs / 4.0);
  if (!std::isfinite(K1) || !std::isfinite(K2))
    return 1;
  return CapZEf(er, K1, K2, Z, ee);
}

int32_t CplConf(double u, double g, double hc, double er, double &Ze, double &Zo, double &eee, double &eeo) {
  const double a = u / hc;
  const double x1 = kPiSingle * u / 4.0, x3 = kPiSingle * a / 4.0;
  if (g >= 10.0) {
    // Far apart the strips no longer couple: the coupled branch with t2 = t4 = 1, which is the
    // single strip of ZEfSech (tanh and sech are complementary moduli).
    const int32_t status =
        CapZEf(er, ratio(common::TanhModulus(x1)), ratio(common::TanhModulus(x3)), Ze, eee);
    if (status != 0)
      return status;
    Zo = Ze;
    eeo = eee;
    return 0;
  }
  const double b = g / hc;
  const double x2 = kPiSingle * (u + g) / 4.0, x4 = kPiSingle * (a + b) / 4.0;
  using common::TanhProductModulus, common::TanhRatioModulus;
  const int32_t status =
      CapZEf(er, ratio(TanhProductModulus(x1, x2)), ratio(TanhProductModulus(x3, x4)), Ze, eee);
  if (status != 0)
    return status;
  return CapZEf(er, ratio(TanhRatioModulus(x1, x2)), ratio(TanhRatioModulus(x3, x4)), Zo, eeo);
}

} // namespace linephys
