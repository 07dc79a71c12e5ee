// Microstrip sections of the engine's elements: the open-end extension, the section impedance on
// an optionally magnetic substrate under an optional cover, width synthesis and the
// frequency-dependent effective width.
#include <cmath>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "linephys/microstrip.h"
#include "linephys/model_error.h"
#include "linephys/single_constant.h"

namespace linephys {

namespace {

constexpr double kMmPerInch = sp(25.4);
constexpr double kMinRatio = sp(0.01);
constexpr double kMaxRatio = 100.0;
constexpr double kFreeSpaceZ = 376.73431;
constexpr double kSynthesisTolerance = sp(0.01); // ohms
constexpr int kMaxHalvings = 200;

} // namespace

MsSectionBlock &msSectionBlock() {
  static MsSectionBlock block;
  return block;
}

double DLMSOPEN(double W, double H, double er, double ee) {
  const double u = W / H;
  if (!(u >= kMinRatio && u <= kMaxRatio)) {
    reportModelError("DLMSOPEN", common::msgkey::kMsWidthRatio);
    return 0.0;
  }
  const double ee81 = std::pow(ee, sp(0.81));
  const double u8544 = std::pow(u, sp(0.8544));
  const double x1 =
      sp(0.434907) * (ee81 + sp(0.26)) * (u8544 + sp(0.236)) / ((ee81 - sp(0.189)) * (u8544 + sp(0.87)));
  const double x2 = 1.0 + std::pow(u, sp(0.371)) / (sp(2.358) * er + 1.0);
  const double x3 =
      1.0 + sp(0.5274) * std::atan(sp(0.084) * std::pow(u, sp(1.9413) / x2)) / std::pow(ee, sp(0.9236));
  const double x4 = 1.0 + sp(0.0377) * std::atan(sp(0.067) * std::pow(u, sp(1.456))) *
                              (6.0 - 5.0 * std::exp(sp(0.036) * (1.0 - er)));
  const double x5 = 1.0 - sp(0.218) * std::exp(-sp(7.5) * u);
  return H * x1 * x3 * x5 / x4;
}

void MsSecZ(MsSectionBlock &sec, double W, double &Z0, double &ee, double &eef, double &mueff) {
  const double u = W / sec.H;
  const double hc = sec.HC / sec.H;
  const double t = sec.T / sec.H;

  double z = 0.0;
  double e = 0.0;
  if (sec.HC <= sec.H) {
    if (ZEfSech(u, hc, sec.er, z, e) != 0) {
      reportModelError("MsSecZ", common::msgkey::kMsTwoPlaneFailed);
      return;
    }
  } else {
    double q = 0.0;
    EffMs(u, hc, t, sec.er, q, e);
    const double du1 = Delu1(u, t);
    z = (Z01Ms(u + du1) - DZCover(u, hc)) / std::sqrt(e);
  }

  double f = e;
  if (std::fabs(sec.F) > sp(1e-4)) {
    FlagWatch watch;
    EfFrq(W / kMmPerInch, sec.H / kMmPerInch, sec.F, sec.er, e, f);
    if (watch.raised()) {
      Z0 = z;
      ee = e;
      return;
    }
  }

  double me = 1.0;
  if (sec.magKind != 0) {
    // Demagnetised ferrite; below the saturation frequency the law has no real value and the
    // permeability is taken at its floor. A static section sees no gyromagnetic term.
    const double r = sec.Fs == 0.0 ? 0.0 : sec.Fs / (1000.0 * sec.F);
    sec.mu = (1.0 + 2.0 * std::sqrt(std::fmax(1.0 - r * r, 0.0))) / 3.0;
    if (sec.magKind == 2 && sec.F != 0.0) {
      const double remanence = sec.Ms > 0.0 ? sec.Mr / sec.Ms : 0.0;
      const double m = sec.mu + (1.0 - sec.mu) * std::pow(remanence, 1.5);
      const double k = sp(2.8) * sec.Mr / (1000.0 * sec.F);
      const double mEff = (m * m - k * k) / m;
      sec.mu = mEff / (1.0 - (k / m) * (k / m) * std::sqrt(1.0 / u) * std::log(1.0 + 1.0 / mEff) / 7.0);
    }
    double q = 0.0;
    double inv = 0.0;
    EffMs(u, hc, t, 1.0 / sec.mu, q, inv);
    me = 1.0 / inv;
    z *= std::sqrt(me);
  }
  Z0 = z;
  ee = e;
  eef = f;
  mueff = me;
}

void MsSecSyn(MsSectionBlock &sec, double Z0t, double &W, double &eef, double &mueff) {
  const double er = sec.er;
  const double A = std::exp(std::sqrt((er + 1.0) / 2.0) * Z0t / 30.0) - 1.0;
  const double w0 = 8.0 * std::sqrt(1.5 * (1.0 + 1.0 / er) + (7.0 + 4.0 / er) * A / 11.0) / A;
  if (!(w0 > 0.0) || !std::isfinite(w0)) {
    reportModelError("MsSecSyn", common::msgkey::kMsSynthesisFailed);
    return;
  }
  double upper = 2.0 * w0;
  double lower = 0.0;
  double w = w0;
  double Z = 0.0;
  double ee = 0.0;

  FlagWatch watch;
  MsSecZ(sec, sec.H * w, Z, ee, eef, mueff);
  if (watch.raised()) {
    W = sec.H * w;
    return;
  }
  int halvings = 0;
  while (!(std::fabs(Z - Z0t) < kSynthesisTolerance)) {
    // A target outside [Z(2*w0), Z(0)] or an impedance that does not change with the width would
    // never meet the tolerance: the bisection is bounded both in count and in bracket size.
    if (halvings >= kMaxHalvings || upper - lower < 1e-12 * w0 || !std::isfinite(Z)) {
      W = sec.H * w;
      reportModelError("MsSecSyn", common::msgkey::kMsSynthesisFailed);
      return;
    }
    if (Z < Z0t) {
      upper = w; // too wide
    } else {
      lower = w;
    }
    w = (upper + lower) / 2.0;
    ++halvings;
    MsSecZ(sec, sec.H * w, Z, ee, eef, mueff);
    if (watch.raised()) {
      W = sec.H * w;
      return;
    }
  }
  W = sec.H * w;
}

void Weff1(double W, double H, double T, double HC, double er, double c, double f, double &ee, double &Z0,
           double &Wf) {
  if (!(W > 0.0)) {
    reportModelError("Weff1", common::msgkey::kMsWeffWidth);
    return;
  }
  if (!(er >= 1.0)) {
    reportModelError("Weff1", common::msgkey::kMsWeffEr);
    return;
  }
  const double u = W / H;
  const double t = T / H;
  const double hc = HC / H;
  FlagWatch watch;
  const double du1 = Delu1(u, t);
  if (watch.raised())
    return;
  const double ua = u + du1;
  const double ur = u + DeluR(t, er, du1);
  double Za = Z01Ms(ua);
  double Zr = Z01Ms(ur);
  if (hc > 0.0 && hc <= sp(39.9)) {
    Za -= DZCover(ua, hc);
    Zr -= DZCover(ur, hc);
  }
  double q = 0.0;
  double eer = 0.0;
  EffMs(ur, 100.0, 0.0, er, q, eer);
  Z0 = Zr / std::sqrt(eer);
  ee = eer * Za * Za / (Zr * Zr);
  const double weq = H * kFreeSpaceZ / (Z0 * std::sqrt(ee));
  const double fp = 0.5 * c / (weq * std::sqrt(ee));
  Wf = W + (weq - W) / (1.0 + std::pow(f / fp, sp(1.4)));
}

void Weff1Frq(double W, double H, double T, double HC, double er, double f, double c, double &ee, double &Z0,
              double &Wf, double &eef, int32_t &fail) {
  FlagWatch watch;
  Weff1(W, H, T, HC, er, c, f, ee, Z0, Wf);
  if (!watch.raised())
    EfFrq(W / sp(0.0254), H / sp(0.0254), f * 1e-9, er, ee, eef);
  fail = watch.raised() ? 1 : 0;
}

} // namespace linephys
