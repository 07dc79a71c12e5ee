// The single stripline: impedance, width synthesis, conductor loss, open end, the normalised
// strip capacitance and the element evaluations in millimetres.
#include <cmath>

#include "common/current_element.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/special/elliptic.h"
#include "linephys/line_model_block.h"
#include "linephys/model_error.h"
#include "linephys/single_constant.h"
#include "linephys/stripline.h"

namespace linephys {

namespace {

namespace key = common::msgkey;

using common::kPiSingle;
const double kLn2 = sp(0.6931472);
// Below this t/b the strip counts as infinitely thin.
const double kThinStrip = sp(1e-5);
// Free-space wave impedance used by the conductor-loss rule.
constexpr double kEta0 = 376.73431;
// Millimetres to inches and back, and the wavelength in millimetres times gigahertz.
const double kMmToInch = sp(0.03937);
const double kMmPerInch = sp(25.4);
constexpr double kLightMmGHz = common::kLightMmGHz;
constexpr double kLightMetres = common::kLightSpeedSingle;

} // namespace

void StpZ0(double w, double b, double t, double er, double &Z0) {
  Z0 = 0.0;
  const double x = t / b;
  const double u = w / b;
  if (x > sp(0.25) || u < x) {
    reportModelError("StpLs1", key::kSlThickness);
    return;
  }
  const double A = 30.0 / std::sqrt(er);
  if (x >= kThinStrip) {
    const double m = 6.0 * (1.0 - x) / (3.0 - x);
    const double d = std::pow(x / (2.0 - x), 2) + std::pow(sp(0.0796) * x / (u + sp(1.1) * x), m);
    const double p = 8.0 * (1.0 - x) / (kPiSingle * u + x * (1.0 - std::log(d) / 2.0));
    Z0 = A * std::log(1.0 + (p / 2.0) * (p + std::sqrt(p * p + sp(6.27))));
  } else if (u <= 5.0) {
    // Cohn's exact form. k = tanh(pi u/2) lies near 1 for a wide strip: its complement, sech,
    // is formed apart so that the ratio keeps its digits up to u = 5.
    Z0 = A * kPiSingle / common::EllipRatio(common::TanhModulus(kPiSingle * u / 2.0));
  } else {
    Z0 = A * kPiSingle / (u + sp(0.4412712));
  }
}

void StpW(double Z0, double b, double t, double er, double &w) {
  const double a = Z0 * std::sqrt(er) / common::kThirtyPiSingle;
  const double x = t / b;
  double wb = 5.0;
  bool wide = false;
  if (x > kThinStrip) {
    const double E = std::exp(kPiSingle * a);
    const double r = 8.0 * (1.0 - x) * std::sqrt(E + sp(0.568)) / (kPiSingle * (E - 1.0));
    const double m = 6.0 * (1.0 - x) / (3.0 - x);
    wb = r - (x / kPiSingle) * (1.0 - std::log(std::pow(x / (2.0 - x), 2) +
                                               std::pow(sp(0.0796) * x / (r - sp(0.26) * x), m)) /
                                          2.0);
  } else if (a < 1.0 && kPiSingle / a >= 20.0) {
    wide = true;
  } else {
    double k;
    if (a >= 1.0) {
      const double E = std::exp(kPiSingle * a);
      const double q = std::pow((E - 2.0) / (E + 2.0), 2);
      k = std::sqrt(1.0 - q * q);
    } else {
      const double E = std::exp(kPiSingle / a);
      k = std::pow((E - 2.0) / (E + 2.0), 2);
    }
    wb = (std::log(1.0 + k) - std::log(1.0 - k)) / kPiSingle;
  }
  if (wide || wb >= 5.0) {
    if (x < kThinStrip) {
      wb = 1.0 / a - sp(0.4412712);
    } else {
      const double X = 1.0 / (1.0 - x);
      wb = 1.0 / a - (2.0 * X * std::log(X + 1.0) - (X - 1.0) * std::log(X * X - 1.0)) / kPiSingle;
    }
  }
  w = b * wb;
}

void StpLs1(double w, double b, double t, double er, double Rs, double &alpha) {
  alpha = 0.0;
  if (t == 0.0)
    return;
  const double x = t / b;
  if (x > sp(0.25)) {
    reportModelError("StpLs1", key::kSlThickness);
    return;
  }
  const double X = 1.0 / (1.0 - x);
  const double u = w / b;
  const double r = X * u;
  double N = 1.0 + 2.0 * r + (2.0 * X - 1.0) * std::log((X + 1.0) / (X - 1.0)) / kPiSingle;
  double D = r + ((X + 1.0) * std::log(X + 1.0) - (X - 1.0) * std::log(X - 1.0)) / kPiSingle;
  // Narrow strips: the current crowds at the edges more than the wide-strip rule allows.
  if (r <= sp(0.35)) {
    const double c = (sp(0.35) - u) / (1.0 + 12.0 * x);
    D -= X * c * (sp(0.35) - u);
    N += 2.0 * c * (1.0 + u + c * (12.0 * x * (1.0 - X) + sp(6.5) - X));
  }
  alpha = std::sqrt(er) * Rs * X * N / (kEta0 * b * D);
}

double StpOpen(double w, double b, double er) {
  const double d = b * kLn2 / kPiSingle;
  const double beta = std::sqrt(er) * common::currentElement().ElmOmega / kLightMetres;
  const double ratio = (d / 2.0 + w) / (w + 2.0 * d);
  // At zero frequency the extension tends to ratio * d.
  if (beta == 0.0)
    return ratio * d;
  return std::atan(ratio * std::tan(beta * d)) / beta;
}

double DELWSL(double wb, double tb) {
  const double dw = tb > sp(1e-6) ? (1.0 - std::log(2.0 * tb)) * tb / kPiSingle : 0.0;
  if (wb > 0.5)
    return wb + 0.44127119 + dw;
  const float e = std::exp(static_cast<float>(kPiSingle * wb));
  const float z = (e - 1.0f) / (e + 1.0f);
  FlagWatch watch;
  const double c = common::akk(z);
  if (watch.raised()) {
    reportModelError("DELWSL", key::kSlDelwFailed);
    return 0.0;
  }
  return c + dw;
}

namespace {

// Whether the dielectric loss of a section counts: a lossy dielectric above air at a frequency
// above 0.1 MHz. One rule for the analysis and the synthesis of a section, so that the width a
// synthesis gives has the loss its analysis gives (tand and f compared in single precision).
bool dielectricCounts(double er, double fG) {
  const float tand = static_cast<float>(lineMod().tand);
  const float f = static_cast<float>(fG);
  return tand >= 1e-9f && f >= 1e-4f && er > sp(1.02);
}

// Dielectric and conductor attenuation per millimetre of a stripline given in inches.
double elementLoss(double wi, double bi, double ti, double er, double fG) {
  const LineMod &lm = lineMod();
  double alpha = 0.0;
  if (dielectricCounts(er, fG))
    alpha = (2.0 * kPiSingle / (kLightMmGHz / (std::sqrt(er) * fG))) * lm.tand / 2.0;
  if (lm.metalFlag != 0 && lm.Rs > 0.0) {
    double ac = 0.0;
    StpLs1(wi, bi, ti, er, lm.Rs, ac);
    alpha += ac * kMmToInch;
  }
  return alpha;
}

} // namespace

void StpZLoss(double w, double b, double t, double er, double fG, double &Z0, double &alpha) {
  const double wi = w * kMmToInch, bi = b * kMmToInch, ti = t * kMmToInch;
  StpZ0(wi, bi, ti, er, Z0);
  alpha = elementLoss(wi, bi, ti, er, fG);
}

void StpWLoss(double &w, double b, double t, double er, double fG, double Z0, double &alpha) {
  const double bi = b * kMmToInch, ti = t * kMmToInch;
  double wi = 0.0;
  StpW(Z0, bi, ti, er, wi);
  w = wi * kMmPerInch;
  alpha = elementLoss(wi, bi, ti, er, fG);
}

} // namespace linephys
