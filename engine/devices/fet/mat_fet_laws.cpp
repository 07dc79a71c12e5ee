// The power-law GaAs FET's effective parameters and its per-sample laws: the gate junction, the
// drain current, the two gate-charge forms and the gate-drain current.
#include <algorithm>
#include <cmath>

#include "common/numeric/constants.h"
#include "common/numeric/mag_floor.h"
#include "engine/devices/contract/lim_exp.h"
#include "engine/devices/fet/mat_fet.h"
#include "engine/devices/temp_scale.h"

namespace qjeng {

namespace {

using namespace matfet;
using common::MagFloor;

constexpr double kNoLimit = 1e300;
constexpr double kMinSlopeCoef = 0.001; // exponent coefficients below this give the emission 1000
constexpr double kLargeEmission = 1000.0;
constexpr double kMinPotentialInverse = 1e-10;
constexpr double kExpClamp = 60.0;
constexpr double kMinPinchOff = 1e-6;
constexpr double kMinBase = 1e-10;
constexpr double kMaxPower = 20.0;
constexpr double kTanhLimit = 100.0;
constexpr double kMinGrading = 1e-10;
constexpr double kKneeSmoothing = 0.04; // V^2
constexpr double kMinRoot = 1e-10;
constexpr double kMinLeak = 1e-12;
constexpr double kMinRef = 1e-12;
constexpr double kMinVmax = 1e-10;
constexpr int32_t kPlainTmod = 1;
constexpr int32_t kJunctionCharge = 1;

int32_t Selector(double x) { return std::isfinite(x) && std::abs(x) < 1e9 ? static_cast<int32_t>(x) : 0; }

double Emission(double coef, double tj) {
  return std::abs(coef) > kMinSlopeCoef
             ? common::kChargeDevice / (std::abs(coef) * common::kBoltzmannDevice * tj)
             : kLargeEmission;
}

double Tanh(double a) { return a < kTanhLimit ? std::tanh(a) : 1.0; }

// 1 - m, kept off zero with its sign.
double Grading(double m) {
  const double b = 1.0 - m;
  return std::abs(b) < kMinGrading ? (b >= 0.0 ? kMinGrading : -kMinGrading) : b;
}

} // namespace

MatFetConsts MatFetCallConsts(const DevParamRec &rec) {
  auto s = [&rec](int32_t k) { return rec.slot(k); };
  MatFetConsts c;
  const double tj = s(kTj), tnom = s(kTnom), dT = tj - tnom;
  const int32_t tmod = Selector(s(kTmod));
  c.clvl = Selector(s(kClvl));
  c.dlvl = Selector(s(kDlvl));
  const double A = MagFloor(s(kArea));
  const double ig0T = TempSatCur(tj, tnom, s(kIg0), s(kEg), s(kXti), Emission(s(kAfag), tj));
  const double ib0T = TempSatCur(tj, tnom, s(kIb0), s(kEg), s(kXti), Emission(s(kAfab), tj));
  double idssT = 0.0, ssT = 0.0, r10T = 0.0;
  auto lin = [dT](double p, double a) { return p * (1.0 + a * dT); };
  if (tmod == kPlainTmod) {
    idssT = s(kIdss) * TempPowFactor(tj, tnom, s(kTm), s(kTme));
    c.vp0 = TempQuadCoef(tj, tnom, s(kVp0), s(kAvt0), s(kBvt0));
    r10T = TempQuadCoef(tj, tnom, s(kR10), s(kAri), s(kBri));
    c.gama = s(kGama);
    c.e = s(kE);
    c.ke = s(kKe);
    c.sl = s(kSl);
    c.kg = s(kKg);
    ssT = s(kSs);
    c.vbc = s(kVbc);
  } else {
    idssT = lin(s(kIdss), s(kAids));
    c.vp0 = lin(s(kVp0), s(kAvt0));
    r10T = lin(s(kR10), s(kAri));
    c.gama = lin(s(kGama), s(kAgam));
    c.e = lin(s(kE), s(kAe));
    c.ke = lin(s(kKe), s(kAke));
    c.sl = lin(s(kSl), s(kAsl));
    c.kg = lin(s(kKg), s(kAkg));
    ssT = lin(s(kSs), s(kAss));
    c.vbc = lin(s(kVbc), s(kAvbc));
  }
  c.fcc = s(kFcc);
  c.mgs = s(kMgs);
  c.mgd = s(kMgd);
  if (c.clvl == kJunctionCharge) {
    double c10T = 0.0, cf0T = 0.0;
    if (tmod == kPlainTmod) {
      const double phi = 1.0 / std::max(s(kK1), kMinPotentialInverse);
      const double phiT = MagFloor(TempJuncPot(tj, tnom, phi, s(kEg)));
      c.k1 = 1.0 / phiT;
      c10T = TempJuncCap(tj, tnom, s(kC10), s(kM), phiT, phi);
      const double psi = 1.0 / std::max(s(kKf), kMinPotentialInverse);
      const double psiT = MagFloor(TempJuncPot(tj, tnom, psi, s(kEg)));
      c.kf = 1.0 / psiT;
      cf0T = TempJuncCap(tj, tnom, s(kCf0), s(kM), psiT, psi);
    } else {
      c.k1 = std::max(s(kK1), kMinPotentialInverse);
      c.kf = std::max(s(kKf), kMinPotentialInverse);
      c10T = lin(s(kC10), s(kAc10));
      cf0T = lin(s(kCf0), s(kAcf0));
    }
    c.c10 = c10T * A;
    c.cf0 = cf0T * A;
    c.c1s = s(kC1s) * A;
  } else {
    double cgs0T = 0.0, cgd0T = 0.0;
    if (tmod == kPlainTmod) {
      c.vbi = TempJuncPot(tj, tnom, s(kVbi), s(kEg));
      cgs0T = TempJuncCap(tj, tnom, s(kCgs0), s(kM), c.vbi, s(kVbi));
      cgd0T = TempJuncCap(tj, tnom, s(kCgd0), s(kM), c.vbi, s(kVbi));
    } else {
      c.vbi = lin(s(kVbi), s(kAvbi));
      cgs0T = lin(s(kCgs0), s(kAcgs));
      cgd0T = lin(s(kCgd0), s(kAcgd));
    }
    c.vbi = MagFloor(c.vbi);
    const double x = std::abs(s(kVmax)) >= kMinVmax ? s(kVbi) * s(kAvbi) / s(kVmax) : 0.0;
    c.vmax = s(kVmax) * (1.0 + x * dT);
    c.cgs0 = cgs0T * A;
    c.cgd0 = cgd0T * A;
  }
  if (c.dlvl == 2)
    c.gmax = lin(s(kGmax), s(kAgmx)) * A;
  c.k1d = s(kK1d);
  c.k2d = s(kK2d);
  c.k3d = s(kK3d);
  c.rgs = s(kRgs);
  c.rgd = s(kRgd);
  c.ig0 = ig0T * A;
  c.ib0 = ib0T * A;
  c.idss = idssT * A;
  c.ss = ssT * A;
  c.r10 = r10T / A;
  c.kr = s(kKr);
  c.afab = s(kAfab);
  c.alpha = c.sl / MagFloor(idssT);

  c.riOn = c.r10 != 0.0;
  c.gateOn = c.ig0 != 0.0 || c.ib0 != 0.0 || (c.dlvl == 3 && c.rgd < kMatFetNoLeak);
  if (c.clvl == kJunctionCharge) {
    // A constant gate-source capacitance alone is a charge too.
    c.qgOn = c.c10 != 0.0 || c.c1s != 0.0;
    c.qgdOn = c.cf0 != 0.0;
  } else {
    c.qgOn = c.qgdOn = c.cgs0 != 0.0 || c.cgd0 != 0.0;
  }
  c.afag = s(kAfag);
  if (c.afag == 0.0 || c.ig0 == 0.0) {
    c.vcrit = kNoLimit;
    c.voff = 0.0;
    c.afag = 0.0;
  } else {
    c.vcrit = -std::log(c.ig0 * c.afag) / c.afag;
    c.voff = 1.0 / c.afag - c.ig0;
  }
  return c;
}

MatFetJunction MatFetJunctionAt(const MatFetConsts &c, double v) {
  MatFetJunction j;
  if (v < c.vcrit) {
    j.vj = v;
    j.ig = c.afag == 0.0 ? 0.0 : c.ig0 * std::expm1(c.afag * v);
    j.dvj = 1.0;
  } else {
    j.ig = v + c.voff - c.vcrit;
    j.vj = std::log1p(j.ig / c.ig0) / c.afag;
    j.dvj = 1.0 / ((c.ig0 + j.ig) * c.afag);
  }
  j.g = (c.ig0 + j.ig) * c.afag;
  return j;
}

MatFetDrain MatFetDrainAt(const MatFetConsts &c, double vgx, double vd) {
  double vge = vgx, dvgeDvd = 0.0, dvgeDvgx = 1.0;
  if (vgx <= c.vcrit) {
    if (vd < 0.0) {
      vge = vgx - vd;
      dvgeDvd = -1.0;
    }
  } else {
    const double z = vgx + c.voff - c.vcrit;
    vge = std::log1p(z / c.ig0) / c.afag;
    dvgeDvgx = 1.0 / ((c.ig0 + z) * c.afag);
  }
  const double sigma = vd >= 0.0 ? 1.0 : -1.0;
  const double V = std::abs(vd);
  double vp = c.vp0 + c.gama * V;
  if (std::abs(vp) < kMinPinchOff)
    vp = vp >= 0.0 ? kMinPinchOff : -kMinPinchOff;
  const double I0 = c.idss + c.ss * V;
  MatFetDrain d;
  const double aRef = V * c.alpha;
  d.iref = aRef < kTanhLimit ? I0 * std::tanh(aRef) : I0;
  if (std::abs(d.iref) < kMinRef)
    d.iref = std::copysign(kMinRef, d.iref);
  const double u = 1.0 - vge / vp;
  if (!(u > kMinBase))
    return d;
  // The exponent is held within +-20 so that no power of a small base overflows.
  const double p = std::clamp(c.e + c.ke * vge, -kMaxPower, kMaxPower);
  const double denRaw = 1.0 - c.kg * vge;
  const double den = std::max(denRaw, kMinBase);
  const double th = Tanh(V * c.alpha / den);
  const double up = std::pow(u, p);
  const double iPlus = I0 * th * up;
  d.ids = sigma * iPlus;
  const double B = I0 * up * (1.0 - th * th) * c.alpha / den;
  double gmr = iPlus * (c.ke * std::log(u) - p / (vp * u));
  if (denRaw > kMinBase)
    gmr += B * c.kg * V / den;
  d.gdr = iPlus * p * vge * c.gama / (vp * vp * u) + c.ss * th * up + B;
  d.gm = sigma * gmr;
  d.gmx = d.gm * dvgeDvgx;
  d.gds = d.gdr + sigma * dvgeDvd * gmr;
  return d;
}

MatFetCharge MatFetJunctionCharge(const MatFetConsts &c, double v, double c0, double k, double m, double cc) {
  if (k == 0.0)
    return {(cc + c0) * v, cc + c0, 0.0};
  const double F = c.fcc > 0.0 ? std::pow(1.0 - c.fcc, -m) : 1.0;
  const double b = Grading(m);
  const double w = std::max(1.0 - c.fcc, 1.0 - k * v);
  return {c0 * F * std::max(v - c.fcc / k, 0.0) + cc * v - c0 * std::pow(w, 1.0 - m) / (b * k),
          c0 * std::pow(w, -m) + cc, 0.0};
}

MatFetCharge MatFetSmoothCharge(const MatFetConsts &c, double vgs, double vgd) {
  const double s = vgs + vgd, dd = vgs - vgd;
  const double r = std::sqrt(1.0 / (MagFloor(c.alpha) * MagFloor(c.alpha)) + dd * dd);
  const double ve1 = (s + r) / 2.0, ve2 = (s - r) / 2.0;
  const double t1 = ve1 - c.vp0;
  const double h = std::sqrt(t1 * t1 + kKneeSmoothing);
  const double vnew = (c.vp0 + ve1 + h) / 2.0;
  const double vn = std::min(vnew, c.vmax);
  const double K = (1.0 + t1 / h) / 2.0;
  const double half = c.vbi / 2.0;
  double D = 0.0, dD = 0.0;
  if (vn <= half) {
    D = std::sqrt(std::max(1.0 - vn / c.vbi, 0.0));
    dD = -1.0 / (2.0 * c.vbi * MagFloor(D));
  } else {
    D = std::sqrt(0.5) * c.vbi / (vn + half);
    dD = -D / (vn + half);
  }
  D = MagFloor(D);
  double q = c.cgd0 * ve2 + c.cgs0 * 2.0 * c.vbi * (1.0 - D);
  double dqDvnew = -2.0 * c.vbi * c.cgs0 * dD;
  if (vnew >= c.vmax) {
    q += c.cgs0 * (vnew - c.vmax) / D;
    dqDvnew = c.cgs0 / D;
  }
  const double rs = dd / r;
  return {q, dqDvnew * K * (1.0 + rs) / 2.0 + c.cgd0 * (1.0 - rs) / 2.0,
          dqDvnew * K * (1.0 - rs) / 2.0 + c.cgd0 * (1.0 + rs) / 2.0};
}

MatFetGateDrain MatFetGateDrainAt(const MatFetConsts &c, double vgd, double vg, const MatFetJunction &j) {
  MatFetGateDrain r;
  if (!c.gateOn)
    return r;
  if (c.dlvl == 3) {
    const double e3 = MinExp((c.k1d + c.k2d * vg) * vg + c.k3d * (c.vbc - vgd), kExpClamp);
    r.i = -c.ib0 * e3;
    r.g = c.k3d * c.ib0 * e3;
    r.gx = -c.ib0 * e3 * (2.0 * c.k2d * vg + c.k1d);
    if (c.rgd < kMatFetNoLeak) {
      const double rl = std::max(c.rgd, kMinLeak);
      r.i -= vgd / rl;
      r.g -= 1.0 / rl;
    }
    return r;
  }
  const double ex = MinExp(c.afag * vgd, kExpClamp);
  r.i = -c.ig0 * (ex - 1.0);
  r.g = -c.ig0 * c.afag * ex;
  if (!(c.vbc < kMatFetNoBreakdown))
    return r;
  if (c.dlvl == 1) {
    const double ey = MinExp(-(c.vbc + vgd) * c.afab, kExpClamp);
    r.i += c.ib0 * ey;
    r.g -= c.ib0 * c.afab * ey;
  } else {
    const double d = c.vbc + vgd;
    const double th2 = Tanh(c.k1d * (j.vj - c.k2d));
    const double S = std::max(std::sqrt(std::max(d * d + c.k3d, 0.0)), kMinRoot);
    const double q = c.gmax / 4.0;
    r.i += q * (th2 - 1.0) * (d - S);
    r.g += q * (th2 - 1.0) * (1.0 - d / S);
    r.gx = q * (d - S) * (1.0 - th2 * th2) * c.k1d * j.dvj;
  }
  return r;
}

} // namespace qjeng
