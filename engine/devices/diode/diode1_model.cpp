// The family-1 diode: the state mapped to the junction voltage beyond 1 S of forward or breakdown
// conductance (so the current stays linear in the state there), the power-law breakdown, the graded
// junction capacitance, the exponential diffusion capacitance and the series resistance that falls
// with the junction capacitance.
#include <algorithm>
#include <cmath>

#include "common/numeric/constants.h"
#include "common/numeric/mag_floor.h"
#include "engine/devices/diode/diode.h"
#include "engine/devices/diode/diode_model.h"
#include "engine/devices/records/dev_records.h"
#include "engine/devices/temp_scale.h"

namespace qjeng {

namespace {

using common::MagFloor;

// The forward exponent's limit: the junction voltage VL = 38.696 / ALFA.
constexpr double kForwardExponent = 38.696;
// |ALFA| at or below this takes the emission factor 1000.
constexpr double kSmallAlfa = 0.001;
constexpr double kSmallAlfaFactor = 1000.0;
// Breakdown needs VB above this.
constexpr double kBreakdownFloor = -1e20;
constexpr double kNoLimit = 1e300;
// The grading base b = 1 - vj / FI is held at this floor (vj beyond 0.8 FI).
constexpr double kGradingFloor = 0.2;
constexpr double kCapExponentLimit = 100.0;
// The diffusion exponent is kept below the overflow of a double.
constexpr double kDiffusionExponentLimit = 700.0;
constexpr double kMinR = 1e-10;
// The largest exponent of a state computed from a junction voltage.
constexpr double kExpLimit = 700.0;

} // namespace

Diode1Constants Diode1SetUp(const DevParamRec &r) {
  using namespace diode1;
  Diode1Constants d;
  const double TJ = r.slot(kSlotTj), TNOM = r.slot(kSlotTnom), dT = TJ - TNOM;
  d.a = MagFloor(r.slot(kAlfa));
  d.invA = 1.0 / d.a;
  d.nPrime = std::abs(r.slot(kAlfa)) <= kSmallAlfa
                 ? kSmallAlfaFactor
                 : common::kChargeDevice / MagFloor(r.slot(kAlfa) * common::kBoltzmannDevice * TJ);
  const double area = r.slot(kArea);
  d.JSa = TempSatCur(TJ, TNOM, r.slot(kJs), r.slot(kEg), r.slot(kXti), d.nPrime) * area;
  d.JBa = TempSatCur(TJ, TNOM, r.slot(kJb), r.slot(kEg), r.slot(kXti), 1.0) * area;
  d.FIt = TempJuncPot(TJ, TNOM, r.slot(kFi), r.slot(kEg));
  d.CTa = TempJuncCap(TJ, TNOM, r.slot(kCt0), r.slot(kM), d.FIt, r.slot(kFi)) * area;
  d.CDa = r.slot(kCd0) * area;
  d.VBt = r.slot(kVb) * (1.0 + dT * (r.slot(kAvb) + r.slot(kBvb) * dT));
  d.R0a = r.slot(kR0) * (1.0 + dT * (r.slot(kAr0) + r.slot(kBr0) * dT)) / MagFloor(area);
  d.VL = kForwardExponent / d.a;
  d.V1 = d.JSa > 0.0 ? std::log1p(1.0 / (d.a * d.JSa)) / d.a : kNoLimit;
  d.E = r.slot(kE);
  d.breakdown = d.JBa > 0.0 && d.VBt > kBreakdownFloor;
  if (d.breakdown) {
    const double e1 = MagFloor(d.E - 1.0);
    d.V2 = d.VBt + 1.0 - std::pow(d.JBa * d.E, -1.0 / e1);
    d.K = -d.JBa * std::pow(d.JBa * d.E, -d.E / e1);
  } else {
    d.V2 = -kNoLimit;
  }
  d.T = r.slot(kT);
  d.afac = r.slot(kAfac);
  d.gama = r.slot(kGama);
  d.gc1 = r.slot(kGc1);
  d.gc2 = r.slot(kGc2);
  d.gc3 = r.slot(kGc3);
  // The state of a junction voltage: itself up to V1, beyond it the forward mapping's inverse.
  const auto stateOf = [&](double vj) {
    return vj <= d.V1 ? vj : d.V1 - d.invA + d.JSa * std::expm1(std::min(d.a * vj, kExpLimit));
  };
  d.xHold = stateOf((1.0 - kGradingFloor) * d.FIt);
  d.xDiffusion = stateOf(d.VL);
  d.capacitance = d.CTa != 0.0 || d.CDa != 0.0;
  d.resistance = d.R0a != 0.0 || (d.CTa != 0.0 && d.T != 0.0);
  return d;
}

DiodeSample Diode1Sample(const Diode1Constants &d, double x, double xd) {
  DiodeSample s;
  double vj = x, c = 1.0, dcdx = 0.0;
  double ib = 0.0, dib = 0.0, ic = 0.0, dic = 0.0;
  bool linearForward = false, linearBreakdown = false;
  // 1. The junction voltage from the state.
  if (x > d.V1) {
    const double e = x - d.V1 + d.invA;
    vj = std::log1p(e / d.JSa) / d.a;
    c = 1.0 / (d.a * (e + d.JSa));
    dcdx = -d.a * c * c;
    ic = e;
    dic = 1.0;
    linearForward = true;
  } else if (d.breakdown && x < d.V2) {
    const double w = (d.V2 - d.K - x) / d.JBa;
    const double invE = 1.0 / d.E;
    vj = d.VBt + 1.0 - std::pow(w, invE);
    c = std::pow(w, invE - 1.0) / (d.E * d.JBa);
    dcdx = -(invE - 1.0) * std::pow(w, invE - 2.0) / (d.E * d.JBa * d.JBa);
    ib = x + d.K - d.V2;
    dib = 1.0;
    linearBreakdown = true;
  }
  s.mapped = linearForward || linearBreakdown;
  // 2. The power-law breakdown.
  if (d.breakdown && !linearBreakdown && vj < d.VBt + 1.0) {
    const double w = d.VBt + 1.0 - vj;
    ib = -d.JBa * std::pow(w, d.E);
    dib = d.JBa * d.E * std::pow(w, d.E - 1.0) * c;
  }
  // 3. Forward conduction, linear in vj above VL.
  if (!linearForward) {
    const double u = std::min(vj, d.VL);
    ic = d.JSa * std::expm1(d.a * u);
    const double g = d.a * (d.JSa + ic);
    if (vj >= d.VL)
      ic += (vj - d.VL) * g;
    dic = g * c;
  }
  // 4. The shot noise flows with the whole junction current, breakdown included.
  s.i = ib + ic;
  s.ic = ib + ic;
  s.gt = dib + dic;
  s.didx = s.gt;
  // 5. The graded junction capacitance, continued linearly in the state below the grading floor.
  double Cj = 0.0, dCj = 0.0;
  if (d.CTa != 0.0) {
    double b = 1.0 - vj / d.FIt;
    const bool held = b < kGradingFloor;
    if (held)
      b = kGradingFloor;
    const double gam = d.gama + vj * (d.gc1 + vj * (d.gc2 + vj * d.gc3));
    const double dgam = d.gc1 + vj * (2.0 * d.gc2 + 3.0 * d.gc3 * vj);
    const double lnb = std::log(b);
    const double expo = -gam * lnb;
    const bool clamped = expo > kCapExponentLimit;
    const double Cb = d.CTa * std::exp(std::min(expo, kCapExponentLimit));
    const double slopeFactor = gam / (d.FIt * b) - dgam * lnb;
    const double S = Cb * slopeFactor; // dCj/dvj
    if (!held) {
      Cj = Cb;
      dCj = clamped ? 0.0 : S * c;
    } else {
      const double d2gam = 2.0 * d.gc2 + 6.0 * d.gc3 * vj;
      const double dCb = clamped ? 0.0 : -Cb * dgam * lnb;
      const double dS = dCb * slopeFactor + Cb * (dgam / (d.FIt * b) - d2gam * lnb);
      const double over = x - d.xHold;
      Cj = Cb + over * S;
      dCj = dCb * c + S + over * dS * c;
    }
  }
  // 6. The diffusion capacitance, continued linearly in the state above VL.
  double Cd = 0.0, dCd = 0.0;
  if (d.CDa != 0.0) {
    const double u = std::min(vj, d.VL);
    const double expo = d.afac * u;
    const double Cd0 = d.CDa * std::exp(std::min(expo, kDiffusionExponentLimit));
    if (vj >= d.VL) {
      Cd = Cd0 + (x - d.xDiffusion) * d.afac * Cd0;
      dCd = d.afac * Cd0;
    } else {
      Cd = Cd0;
      dCd = expo < kDiffusionExponentLimit ? d.afac * Cd0 * c : 0.0;
    }
  }
  // 7. The capacitive current.
  const double C = Cj + Cd;
  s.cap = C;
  s.i += C * c * xd;
  s.didx += (dCj + dCd) * c * xd + C * dcdx * xd;
  s.didxd = C * c;
  // 8. The series resistance.
  double Rs = d.R0a, dRs = 0.0;
  if (d.CTa != 0.0 && d.T != 0.0) {
    const double R = std::max(d.R0a, kMinR);
    if (R * Cj > d.T) {
      Rs = d.R0a - d.T / Cj;
      dRs = d.T / (Cj * Cj) * dCj;
    } else {
      Rs = d.R0a - R;
    }
  }
  s.rs = Rs;
  s.v = vj + Rs * s.i;
  s.dvdx = Rs * s.didx + s.i * dRs + c;
  s.dvdxd = Rs * s.didxd;
  return s;
}

} // namespace qjeng
