// Conductor-loss factor of a microstrip (incremental-inductance rule on the closed-form
// impedance) and the total attenuation of a section of the engine's microstrip elements.
#include <algorithm>
#include <cmath>

#include "common/numeric/constants.h"
#include "common/special/hyperbolic.h"
#include "linephys/microstrip.h"
#include "linephys/single_constant.h"

namespace linephys {

namespace {

constexpr double kCoverLimit = 40.0;
constexpr double kFreeSpaceZ = common::kHundredTwentyPiFiveDigitsSingle; // ohms, in the cover term
constexpr double kLight = common::kLightSpeedSingle;

double atanhLn(double d) { return std::log((1.0 + d) / (1.0 - d)) / 2.0; }

} // namespace

double DZ0dU(double u, double t, double &hc) {
  if (hc > kCoverLimit)
    hc = kCoverLimit;
  // A strip without thickness has no incremental-inductance term (the factor divides by t).
  if (!(t > 0.0))
    return 0.0;
  const double x = hc + 1.0;

  const double ua = std::max(u + Delu1(u, t), 1e-15);
  const double p = std::pow(sp(30.666) / ua, sp(0.7528));
  const double f = ua <= 1.0 ? 6.0 : 6.0 * (1.0 + 0.047197551 * std::exp(-p));
  const double sq = std::sqrt(ua * ua + 4.0);
  const double S1 = ((f - 6.0) * sp(0.7528) * p - f - 4.0 / sq) / (common::kTwoPiTenDigits * ua * (f + sq));

  const double x2 = x * x;
  const double d = ((sp(0.177) - sp(0.027) * ua) * ua + sp(0.012)) * ua / x2;
  const double a = sp(1.192) + sp(0.706) * std::sqrt(x) - sp(1.389) / x;
  const double Zc = 270.0 * (1.0 - std::tanh(a));
  double Q = sp(1.019);
  double dd = 0.0;
  if (d > 0.0) {
    Q = sp(1.019) - atanhLn(d);
    dd = ((sp(0.354) - sp(0.081) * ua) * ua + sp(0.012)) / ((1.0 - d * d) * x2);
  }
  const double ch = std::cosh(a);
  const double dZc = -270.0 * (sp(0.353) / std::sqrt(x) + sp(1.389) / x2) / (ch * ch);
  const double S2 = (Q * dZc + 2.0 * Zc * d / ((d * d - 1.0) * x2)) / kFreeSpaceZ;

  const double s = sp(std::sqrt(sp(6.517) * u));
  const double cth = common::Coth(static_cast<float>(s));
  const double A = sp(4.0 * std::exp(1.0)) / (cth * cth * t);
  const double B = std::log(1.0 + A) / common::kPiTenDigits + ua + 1.0;
  const double Gf = B - A * ((t + 1.0) - s * (1.0 / u + 1.0) * t / (std::sinh(s) * std::cosh(s))) /
                            (common::kPiTenDigits * (A + 1.0));
  return Gf * (dd * Zc * common::kInvHundredTwentyPiTenDigitPi - S1) + (hc - 1.0) * S2;
}

double MsSecLos(MsSectionBlock &sec, double Z0, double ee, double mueff, double W) {
  // Half the phase constant; a static section has none.
  double b = 0.0;
  if (sec.F != 0.0)
    b = 0.5 * common::kTwoPiEightDigits / ((kLight / sec.F) / std::sqrt(ee * mueff));

  // The dielectric term is the filling-factor share of tand; on er = 1 there is no dielectric.
  double alphaD = 0.0;
  if (sec.er != 1.0)
    alphaD = sec.tand * b * (sec.er / ee) * (ee - 1.0) / (sec.er - 1.0);

  double alphaC = 0.0;
  if (sec.metal != 0 && sec.Rs > 0.0 && sec.T > 0.0) {
    double hc = sec.HC / sec.H;
    const double hcIn = hc;
    const double G = DZ0dU(W / sec.H, sec.T / sec.H, hc);
    if (hc != hcIn)
      sec.HC = sec.H * hc;
    alphaC = std::sqrt(ee) * G * sec.Rs / (sec.H * Z0) / sp(25.4);
  }

  double alphaM = 0.0;
  if (sec.magKind != 0) {
    if (sec.mu == 1.0) {
      alphaM = sec.tanm * b;
    } else if (sec.mu < 1.0) {
      alphaM = sec.tanm * b * (1.0 - mueff) / (1.0 - sec.mu);
    }
  }
  return alphaC + alphaD + alphaM;
}

} // namespace linephys
