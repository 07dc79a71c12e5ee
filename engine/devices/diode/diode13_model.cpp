// The junction diodes of families 13 and 14: the forward exponential with its emission coefficient
// (linear above N volts), the exponential breakdown (linear beyond one volt past BV), the depletion
// capacitance with its forward-bias coefficient and graded exponent, the transit-time capacitance,
// and for family 14 the series resistance that falls with the forward current.
#include <algorithm>
#include <cmath>

#include "common/numeric/mag_floor.h"
#include "engine/devices/diode/diode.h"
#include "engine/devices/diode/diode_model.h"
#include "engine/devices/records/dev_records.h"
#include "engine/devices/temp_scale.h"

namespace qjeng {

namespace {

using common::MagFloor;

constexpr double kCapExponentLimit = 100.0;
constexpr double kTinyBase = 1e-36;
// The breakdown exponent grows up to one volt past BV, then the current continues linearly.
constexpr double kBreakdownSpan = 1.0;

} // namespace

Diode13Constants Diode13SetUp(const DevParamRec &r, bool family14) {
  using namespace diode13;
  Diode13Constants d;
  const double TJ = r.slot(kSlotTj), TNOM = r.slot(kSlotTnom);
  const double area = r.slot(kArea);
  d.VT = ThermalVoltage(TJ);
  d.N = r.slot(kN);
  d.ISa = TempSatCur(TJ, TNOM, r.slot(kIs), r.slot(kEg), r.slot(kXti), d.N) * area;
  d.IBVa = TempSatCur(TJ, TNOM, r.slot(kIbv), r.slot(kEg), r.slot(kXti), family14 ? 1.0 : d.N) * area;
  d.VJt = TempJuncPot(TJ, TNOM, r.slot(kVj), r.slot(kEg));
  d.CJa = TempJuncCap(TJ, TNOM, r.slot(kCj0), r.slot(kM), d.VJt, r.slot(kVj)) * area;
  d.BV = r.slot(kBv);
  d.TT = r.slot(kTt);
  d.FC = r.slot(kFc);
  d.m = r.slot(kM);
  d.gc1 = r.slot(kGc1);
  d.gc2 = r.slot(kGc2);
  d.gc3 = r.slot(kGc3);
  d.depletion = d.CJa != 0.0;
  d.transit = d.TT != 0.0;
  d.breakdown = d.BV < kBreakdownBelow && d.IBVa > 0.0;
  d.nVT = MagFloor(d.N * d.VT);
  d.gBVT = d.IBVa / d.VT;
  if (family14) {
    d.Rm = r.slot(kRmax) / MagFloor(area);
    d.K1 = r.slot(kK1);
    d.K2 = r.slot(kK2);
    d.resistance = d.Rm != 0.0 && d.K1 != 0.0;
    d.forward = d.ISa > 0.0;
  }
  return d;
}

namespace {

// Inlined into the sample loop, where the stores of what the loop does not keep fall away.
[[gnu::always_inline]] inline DiodeSample Sample(const Diode13Constants &d, double x, double xd) {
  DiodeSample s;
  // 1. Forward current.
  double iF = 0.0, gF = 0.0, dgF = 0.0;
  if (d.forward) {
    const double nvt = d.nVT;
    const double u = std::min(x, d.N);
    const double ex = std::exp(u / nvt);
    iF = d.ISa * (ex - 1.0);
    gF = d.ISa * ex / nvt;
    if (x >= d.N)
      iF += (x - d.N) * gF;
    else
      dgF = gF / nvt;
  }
  // 2. Breakdown current.
  double iB = 0.0, gB = 0.0;
  if (d.breakdown) {
    const double w = -d.BV - x;
    const double eB = std::exp(std::min(w, kBreakdownSpan) / d.VT);
    iB = -d.IBVa * eB;
    gB = d.gBVT * eB;
    if (w > kBreakdownSpan)
      iB -= (w - kBreakdownSpan) * gB;
  }
  // 3. The shot noise flows with the whole junction current, breakdown included.
  s.i = iF + iB;
  s.ic = iF + iB;
  s.gt = gF + gB;
  s.didx = s.gt;
  // 4. Depletion capacitance.
  double Cj = 0.0, dCj = 0.0;
  if (d.depletion) {
    const double gam = d.m + x * (d.gc1 + x * (d.gc2 + x * d.gc3));
    const double dgam = d.gc1 + x * (2.0 * d.gc2 + 3.0 * d.gc3 * x);
    const double f1 = std::max(1.0 - d.FC, kTinyBase);
    if (x >= d.FC * d.VJt) {
      const double lnf1 = std::log(f1);
      const double expo = gam * lnf1;
      const bool clamped = expo > kCapExponentLimit;
      const double F = MagFloor(f1 * std::exp(std::min(expo, kCapExponentLimit)));
      const double dF = clamped ? 0.0 : F * lnf1 * dgam;
      const double num = 1.0 - (1.0 + gam) * d.FC + gam * x / d.VJt;
      const double dnum = -dgam * d.FC + dgam * x / d.VJt + gam / d.VJt;
      Cj = d.CJa * num / F;
      dCj = d.CJa * (dnum * F - num * dF) / (F * F);
    } else {
      const double raw = 1.0 - x / d.VJt;
      const bool floored = raw < kTinyBase;
      const double b = floored ? kTinyBase : raw;
      const double lnb = std::log(b);
      const double expo = -gam * lnb;
      Cj = d.CJa * std::exp(std::min(expo, kCapExponentLimit));
      if (expo <= kCapExponentLimit)
        dCj = Cj * (-dgam * lnb + (floored ? 0.0 : gam / (d.VJt * b)));
    }
  }
  // 5, 6. Transit-time capacitance and the capacitive current.
  const double C = Cj + d.TT * gF;
  s.cap = C;
  s.i += C * xd;
  s.didx += (dCj + d.TT * dgF) * xd;
  s.didxd = C;
  // 7. Family 14's series resistance.
  s.v = x;
  s.dvdx = 1.0;
  if (d.resistance) {
    double Rs = d.Rm, dRs = 0.0;
    if (iF > 0.0) {
      const double p = std::pow(iF, d.K2);
      const double D = 1.0 / MagFloor(d.Rm) + p / MagFloor(d.K1);
      Rs = 1.0 / MagFloor(D);
      dRs = -Rs * Rs * d.K2 * (p / iF) * gF / MagFloor(d.K1);
    }
    s.rs = Rs;
    s.v = x + Rs * s.i;
    s.dvdx = 1.0 + Rs * s.didx + s.i * dRs;
    s.dvdxd = Rs * s.didxd;
  }
  return s;
}

} // namespace

DiodeSample Diode13Sample(const Diode13Constants &d, double x, double xd) { return Sample(d, x, xd); }

void Diode13Samples(const Diode13Constants &d, const DiodeColumns &c, bool family14, bool noise) {
  for (size_t k = 0; k < static_cast<size_t>(c.n); ++k) {
    const DiodeSample s = Sample(d, c.x[k], c.xd[k]);
    c.v[k] = s.v;
    c.i[k] = s.i;
    if (c.derivatives) {
      c.didx[k] = s.didx;
      c.didxd[k] = s.didxd;
      if (family14) {
        c.dvdx[k] = s.dvdx;
        c.dvdxd[k] = s.dvdxd;
      }
    }
    if (noise) {
      c.ic[k] = s.ic;
      c.rs[k] = s.rs;
    }
  }
}

} // namespace qjeng
