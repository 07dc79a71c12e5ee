// Single microstrip evaluations of the element and coupler code, built on the static,
// dispersion, cover and loss models of the microstrip.
#include "linephys/microstrip_element.h"

#include <cmath>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "linephys/microstrip.h"
#include "linephys/model_error.h"
#include "linephys/single_constant.h"

namespace linephys {

namespace {

namespace key = common::msgkey;

constexpr double kMmToInch = 0.03937007859;
constexpr double kLight = common::kLightSpeedSingle;
// Gyromagnetic ratio of the ferrite, megahertz per gauss.
const double kGyro = sp(2.8);
// Cover ratio handed to the permittivity model: the cover enters through the impedance only.
constexpr double kOpenCover = 100.0;

} // namespace

void TS_Mstrip(double w, double h, double t, double hc, double er, double f, double &Z0, double &ee) {
  const double fG = f * 1e-9;
  const double u = w / h;
  if (!(u >= sp(0.01) && u <= 100.0)) {
    reportModelError("TS_Mstrip", key::kMsElmWidthRatio);
    return;
  }
  const double hi = h * kMmToInch;
  const double tn = t * kMmToInch / hi;
  const double duAir = Delu1(u, tn);
  const double duR = DeluR(tn, er, duAir);
  const double ua = u + duAir;
  const double ur = u + duR;
  const double hcn = hc / h;

  double Z0s = 0.0, ees = 0.0;
  if (hc <= h) {
    if (ZEfSech(ur, hcn, er, Z0s, ees) != 0) {
      reportModelError("TS_Mstrip", key::kMsTwoPlaneFailed);
      return;
    }
  } else {
    const double Za = Z01Ms(ua) - DZCover(ua, hcn);
    const double Zr = Z01Ms(ur) - DZCover(ur, hcn);
    double q = 0.0, eer = 0.0;
    EffMs(ur, kOpenCover, 0.0, er, q, eer);
    Z0s = Zr / std::sqrt(eer);
    ees = eer * Za * Za / (Zr * Zr);
  }
  Z0 = Z0s;
  ee = ees;
  FlagWatch watch;
  double eef = ees;
  EfFrq(hi * ur, hi, fG, er, ees, eef);
  if (watch.raised())
    return;
  ee = eef;
  Z0Fq(hi * ur, hi, t * kMmToInch, Z0s, er, ees, fG, eef, Z0);
}

void MsElm(double f, double w, double h, double er, double hc, double t, double tand, double msat,
           double mrem, double tanm, int32_t metal, double Rs, MsElmResult &out) {
  out = MsElmResult{};
  const double fG = f * 1e-9;
  const double fM = f * 1e-6;
  const int magnetic = mrem > 0.0 ? 2 : (msat > 0.0 ? 1 : 0);
  if (magnetic != 0) {
    if (fM < kGyro * msat) {
      reportModelError("MsElm", key::kMsElmGyroLimit);
      return;
    }
    if (msat < mrem) {
      reportModelError("MsElm", key::kMsElmRemanence);
      return;
    }
  }
  const double wm = w * 1000.0, hm = h * 1000.0, tm = t * 1000.0, hcm = hc * 1000.0;
  const double u = w / h, tn = t / h, hcn = hc / h;

  FlagWatch watch;
  TS_Mstrip(wm, hm, tm, hcm, er, 1.0, out.Z0static, out.eeStatic);
  if (watch.raised())
    return;
  TS_Mstrip(wm, hm, tm, hcm, er, f, out.Z0, out.ee);
  if (watch.raised())
    return;

  double mu = 1.0, muEff = 1.0;
  if (magnetic != 0) {
    const double p = kGyro * msat / fM;
    mu = (2.0 * std::sqrt(1.0 - p * p) + 1.0) / 3.0;
    if (magnetic == 2) {
      const double muD = mu;
      mu = muD + (1.0 - muD) * std::pow(mrem / msat, 1.5);
      const double pr = kGyro * mrem / fM;
      const double mu1 = (mu * mu - pr * pr) / mu;
      mu = mu1 / (1.0 - (pr / mu) * (pr / mu) * std::sqrt(1.0 / u) * std::log(1.0 + 1.0 / mu1) / 7.0);
    }
    double q = 0.0, eeMu = 0.0;
    EffMs(u, hcn, tn, 1.0 / mu, q, eeMu);
    muEff = 1.0 / eeMu;
    out.Z0 *= std::sqrt(muEff);
  }

  const double v = kLight / std::sqrt(muEff * out.ee);
  // The frequency in single precision decides, as the element's single-precision word always has.
  const double lambda = static_cast<float>(f) > 1.0f ? 100.0 * v / f : 100.0 * v;
  // Below 0.1 MHz the dielectric loss is negligible; the filling factor is not formed there.
  double filledTand = 0.0;
  if (std::abs(fG) >= sp(1e-4)) {
    const double q = er == 1.0 ? 1.0 : (out.ee - 1.0) * (er / out.ee) / (er - 1.0);
    filledTand = q * tand;
  }
  const double magneticFactor = mu == 1.0 ? tanm : tanm * (1.0 - muEff) / (1.0 - mu);
  const double alphaD = common::kPiSingle * filledTand / lambda;
  const double alphaM = common::kPiSingle * magneticFactor / lambda;
  double alphaC = 0.0;
  if (metal != 0 && tn > 0.0) {
    double hcLimited = hcn;
    alphaC = DZ0dU(u, tn, hcLimited) * Rs / (out.Z0static * h * 100.0);
  }
  out.alpha = 100.0 * (alphaM + alphaD + alphaC);
  out.alphaD = 100.0 * alphaD;
}

} // namespace linephys
