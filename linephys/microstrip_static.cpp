// Hammerstad-Jensen static model of a single microstrip: filling factor with thickness and cover
// terms, impedance in air and the thickness width increments.
#include <cmath>

#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "linephys/microstrip.h"
#include "linephys/model_error.h"
#include "linephys/single_constant.h"

namespace linephys {

namespace {
constexpr double kThinStrip = sp(1e-8); // thinner strips are treated as zero thickness
} // namespace

void EffMs(double u, double hc, double t, double er, double &q, double &ee) {
  const double u4 = u * u * u * u;
  const double a = 1.0 + std::log((u4 + std::pow(u / sp(52.0), 2)) / (u4 + sp(0.432))) / sp(49.0) +
                   std::log(1.0 + std::pow(u / sp(18.1), 3)) / sp(18.7);
  const double b = sp(0.564) * std::pow((er - sp(0.9)) / (er + 3.0), sp(0.053));
  q = std::pow(1.0 + 10.0 / u, -a * b);
  // (2 ln 2 / pi): the thickness lowers the filling factor.
  if (t >= kThinStrip)
    q -= sp(0.4412712) * t / std::sqrt(u);
  if (hc < kNoCoverHc)
    q *= std::tanh(sp(1.04273) + sp(0.12128) * hc - sp(1.16401) / hc);
  ee = ((er + 1.0) + (er - 1.0) * q) / 2.0;
}

double Z01Ms(double u) {
  double f = 6.0;
  if (u > 1.0)
    f = 6.0 * (1.0 + 0.047197551 * std::exp(-std::pow(sp(30.666) / u, sp(0.7528))));
  return sp(59.95913) * std::log(f / u + std::sqrt(u * u + 4.0) / u);
}

double Delu1(double u, double t) {
  if (t < kThinStrip)
    return 0.0;
  const double th = std::tanh(std::sqrt(sp(6.517) * u));
  const double T = th * th;
  if (!(t < sp(11.973) * T) || t > sp(1.001) * u) {
    reportModelError("Delu1", common::msgkey::kMsThickness);
    return 0.0;
  }
  return (t / common::kPiSingle) * std::log(1.0 + 4.0 * std::exp(1.0) * T / t);
}

double DeluR(double t, double er, double du1) {
  if (t < kThinStrip)
    return 0.0;
  if (er <= 1.0)
    return du1;
  return du1 * (1.0 + 1.0 / std::cosh(std::sqrt(er - 1.0))) / 2.0;
}

} // namespace linephys
