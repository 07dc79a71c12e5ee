// The Statz and TOM FET evaluator: two gate diodes with breakdown, the smoothed gate capacitances
// and the drain current with its cubic saturation, per sample with their partial derivatives.
#include <algorithm>
#include <cmath>

#include "engine/devices/dev_models.h"
#include "engine/devices/fet/fet_families.h"
#include "engine/devices/fet/fet_frame.h"
#include "engine/devices/temp_scale.h"

namespace qjeng {

namespace {

using namespace fetslot;
using namespace ray;

constexpr double kNoBreakdown = 1e9; // VBD at or above: no breakdown term
constexpr double kDelta2 = 0.04;     // the capacitance smoothing's delta squared
constexpr double kRootFloor = 1e-6;  // the breakdown root and the TOM denominator
constexpr double kVmaxGiven = 1e-6;

double Exp(double x) { return std::exp(std::min(x, kFetExpMax)); }

int32_t Selector(double x) {
  return std::isfinite(x) && std::abs(x) < 1e9 ? static_cast<int32_t>(std::trunc(x)) : 0;
}

struct Consts {
  bool statz = true, charge = false;
  int32_t dlvl = 1;
  double nVt = 0.0, nrVt = 0.0;
  double vt0 = 0.0, beta = 0.0, fac = 1.0, vbi = 0.0, cgs0 = 0.0, cgd0 = 0.0, alfa = 0.0, u = 0.0, vbd = 0.0;
  double vmax = 0.0, b = 0.0, lamb = 0.0, gama = 0.0, q = 0.0, delt = 0.0;
  double is = 0.0, ib0 = 0.0, gmax = 0.0, k1d = 0.0, k2d = 0.0, k3d = 0.0;
  FetSeries series;
};

Consts Scale(const DevParamRec &r) {
  Consts c;
  const double tj = r.slot(kSlotTj), tnom = r.slot(kSlotTnom), dT = tj - tnom;
  const double vt = ThermalVoltage(tj);
  c.statz = r.slot(kForm) == 1.0;
  c.charge = r.slot(kCgs0) != 0.0 || r.slot(kCgd0) != 0.0;
  c.dlvl = Selector(r.slot(kDlvl));
  c.nVt = r.slot(kN) * vt;
  c.nrVt = r.slot(kNr) * vt;
  auto lin = [dT](double p, double a) { return p * (1.0 + a * dT); };
  if (Selector(r.slot(kTmod)) == 1) {
    c.vt0 = TempQuadCoef(tj, tnom, r.slot(kVt0), r.slot(kAvt0), r.slot(kBvt0));
    c.beta = TempExpCoef(tj, tnom, r.slot(kBeta), r.slot(kTbet));
    c.fac = TempPowFactor(tj, tnom, r.slot(kTm), r.slot(kTme));
    c.vbi = TempJuncPot(tj, tnom, r.slot(kVbi), r.slot(kEg));
    c.cgs0 = TempJuncCap(tj, tnom, r.slot(kCgs0), r.slot(kM), c.vbi, r.slot(kVbi));
    c.cgd0 = TempJuncCap(tj, tnom, r.slot(kCgd0), r.slot(kM), c.vbi, r.slot(kVbi));
    c.alfa = r.slot(kAlfa);
    c.u = r.slot(kU);
    c.vbd = r.slot(kVbd);
    c.b = r.slot(kB);
    c.lamb = r.slot(kLamb);
    c.gama = r.slot(kGama);
    c.q = r.slot(kQ);
    c.delt = r.slot(kDelt);
    c.series = {r.slot(kRg) * TempPoly(dT, r.slot(kArg), r.slot(kBrg)),
                r.slot(kRd) * TempPoly(dT, r.slot(kArd), r.slot(kBrd)),
                r.slot(kRs) * TempPoly(dT, r.slot(kArs), r.slot(kBrs))};
  } else {
    c.vt0 = lin(r.slot(kVt0), r.slot(kAvt0));
    c.beta = lin(r.slot(kBeta), r.slot(kAbet));
    c.vbi = lin(r.slot(kVbi), r.slot(kAvbi));
    c.cgs0 = lin(r.slot(kCgs0), r.slot(kAcgs));
    c.cgd0 = lin(r.slot(kCgd0), r.slot(kAcgd));
    c.alfa = lin(r.slot(kAlfa), r.slot(kAalf));
    c.u = lin(r.slot(kU), r.slot(kAu));
    c.vbd = lin(r.slot(kVbd), r.slot(kAvbd));
    c.b = lin(r.slot(kB), r.slot(kAb));
    c.lamb = lin(r.slot(kLamb), r.slot(kAlam));
    c.gama = lin(r.slot(kGama), r.slot(kAgam));
    c.q = lin(r.slot(kQ), r.slot(kAq));
    c.delt = lin(r.slot(kDelt), r.slot(kAdel));
    c.series = {lin(r.slot(kRg), r.slot(kArg)), lin(r.slot(kRd), r.slot(kArd)),
                lin(r.slot(kRs), r.slot(kArs))};
  }
  c.vmax = r.slot(kVmax);
  if (std::abs(c.vmax) >= kVmaxGiven)
    c.vmax += r.slot(kVbi) * r.slot(kAvbi) * dT;
  c.is = TempSatCur(tj, tnom, r.slot(kIs), r.slot(kEg), r.slot(kXti), r.slot(kN));
  c.ib0 = TempSatCur(tj, tnom, r.slot(kIb0), r.slot(kEg), r.slot(kXti), r.slot(kN));
  if (c.dlvl == 2)
    c.gmax = lin(r.slot(kGmax), r.slot(kAgmx));
  c.k1d = r.slot(kK1d);
  c.k2d = r.slot(kK2d);
  c.k3d = r.slot(kK3d);
  const double a = r.slot(kArea);
  c.beta *= a;
  c.is *= a;
  c.ib0 *= a;
  c.gmax *= a;
  c.cgs0 *= a;
  c.cgd0 *= a;
  c.delt /= a;
  c.series.rg /= a;
  c.series.rd /= a;
  c.series.rs /= a;
  return c;
}

// A value with its partial derivatives in vgs and vds.
struct D2 {
  double v = 0.0, g = 0.0, d = 0.0;
};

// The drain current before orientation and its derivatives in the gate drive Vg and in Vd.
struct Channel {
  double ids = 0.0, dVg = 0.0, dVd = 0.0;
};

class RayFet final : public FetModel {
public:
  explicit RayFet(const Consts &c) : c_(c) {}

  Channel Drain(double Vg, double Vd) const {
    double H = 1.0, dH = 0.0;
    if (Vd < 3.0 / c_.alfa) {
      const double k = 1.0 - c_.alfa * Vd / 3.0;
      H = 1.0 - k * k * k;
      dH = c_.alfa * k * k;
    }
    Channel ch;
    if (c_.statz) {
      const double vgst = Vg - c_.vt0;
      if (!(vgst > 0.0))
        return ch;
      const double du = 1.0 + c_.u * vgst, db = 1.0 + c_.b * vgst;
      const double bu = c_.beta / du;
      const double F = vgst * vgst / db;
      const double dF = vgst * (2.0 + c_.b * vgst) / (db * db);
      const double L = 1.0 + c_.lamb * Vd;
      ch.ids = L * bu * c_.fac * F * H;
      ch.dVg = L * bu * c_.fac * H * dF - ch.ids * c_.u / du;
      ch.dVd = bu * c_.fac * F * (c_.lamb * H + L * dH);
      return ch;
    }
    const double vgst = Vg - c_.vt0 + c_.gama * Vd;
    if (!(vgst > 0.0))
      return ch;
    const double du = 1.0 + c_.u * vgst;
    const double bu = c_.beta / du;
    const double lnV = std::log(vgst);
    const double P = Exp(c_.q * lnV), dP = c_.q * Exp((c_.q - 1.0) * lnV);
    const double ids0 = H * bu * P;
    const double i0Vgst = H * bu * (dP - c_.u * P / du);
    const double i0Vg = i0Vgst, i0Vd = dH * bu * P + c_.gama * i0Vgst;
    const double rawD = 1.0 + ids0 * Vd * c_.delt;
    const bool floored = !(rawD > kRootFloor);
    const double D = floored ? kRootFloor : rawD;
    const double dDg = floored ? 0.0 : c_.delt * i0Vg * Vd;
    const double dDd = floored ? 0.0 : c_.delt * (i0Vd * Vd + ids0);
    ch.ids = ids0 * c_.fac / D;
    ch.dVg = c_.fac * (i0Vg * D - ids0 * dDg) / (D * D);
    ch.dVd = c_.fac * (i0Vd * D - ids0 * dDd) / (D * D);
    return ch;
  }

  FetSample Sample(const FetInputs &in, bool derivatives, bool norm) const override {
    const double vgs = in.vgs, vds = in.vds, vgd = vgs - vds;
    const double dgd = in.dvgs - in.dvds;
    const bool breakdown = c_.vbd < kNoBreakdown;
    // Gate-source diode.
    const double es = Exp(vgs / c_.nVt);
    double igs = c_.is * (es - 1.0), gIgs = c_.is * es / c_.nVt;
    if (breakdown) {
      const double eb = Exp(-(vgs + c_.vbd) / c_.nrVt);
      igs -= c_.ib0 * eb;
      gIgs += c_.ib0 * eb / c_.nrVt;
    }
    // Gate-drain diode.
    const double ed = Exp(vgd / c_.nVt);
    D2 igd{c_.is * (ed - 1.0), c_.is * ed / c_.nVt, -c_.is * ed / c_.nVt};
    if (breakdown && c_.dlvl == 1) {
      const double eb = Exp(-(vgd + c_.vbd) / c_.nrVt);
      igd.v -= c_.ib0 * eb;
      igd.g += c_.ib0 * eb / c_.nrVt;
      igd.d -= c_.ib0 * eb / c_.nrVt;
    } else if (breakdown && c_.dlvl == 2) {
      const double x = c_.vbd + vgd;
      const double th = std::tanh(c_.k1d * (vgs - c_.k2d));
      const double s = std::max(std::sqrt(std::max(x * x + c_.k3d, 0.0)), kRootFloor);
      const double G = c_.gmax / 4.0;
      igd.v -= G * (th - 1.0) * (x - s);
      igd.g -= G * ((1.0 - th * th) * c_.k1d * (x - s) + (th - 1.0) * (1.0 - x / s));
      igd.d -= G * (th - 1.0) * (x / s - 1.0);
    }
    // Gate capacitances.
    D2 cgs, cgd;
    if (c_.charge)
      Capacitances(vgs, vds, cgs, cgd);
    // Drain current, oriented.
    const bool forward = vds >= 0.0;
    const double Vg = forward ? in.vgsDelayed : in.vgsDelayed - vds;
    const double Vd = forward ? vds : -vds;
    const double sigma = forward ? 1.0 : -1.0;
    const Channel ch = Drain(Vg, Vd);
    const double ids = sigma * ch.ids, gm = sigma * ch.dVg;
    const double gds = forward ? sigma * ch.dVd : sigma * (-ch.dVg - ch.dVd);

    FetSample s;
    SetFetCurrents(s, igs, igd.v, ids, cgs.v, in.dvgs, cgd.v, dgd, vgs, vds);
    if (norm) {
      const Channel c0 = Drain(0.0, Vd);
      const double vgst0 = c_.statz ? -c_.vt0 : c_.gama * Vd - c_.vt0;
      const double i0 = FloorNorm(vgst0 > 0.0 ? c0.ids : kFetNormFloor);
      s.norm = std::abs(ids / i0);
    }
    SetFetSmallSignal(s, gm, cgs.v, gIgs, cgd.v, igd.g, ch.dVd);
    if (!derivatives)
      return s;
    auto &d = s.d;
    d[kDIgVg] = gIgs + igd.g + in.dvgs * cgs.g + dgd * cgd.g;
    d[kDIgVd] = igd.d + in.dvgs * cgs.d + dgd * cgd.d;
    d[kDIdVg] = -igd.g - dgd * cgd.g;
    d[kDIdVd] = gds - igd.d - dgd * cgd.d;
    SetFetCapacitanceColumns(d, cgs.v, cgd.v, gm);
    return s;
  }

private:
  // The smoothed gate capacitances and their derivatives in vgs and vds.
  void Capacitances(double vgs, double vds, D2 &cgs, D2 &cgd) const {
    const double r = std::sqrt(1.0 / (c_.alfa * c_.alfa) + vds * vds);
    const double ve = (2.0 * vgs - vds + r) / 2.0;
    const D2 Ve{ve, 1.0, (vds / r - 1.0) / 2.0};
    const double k2 = (1.0 + vds / r) / 2.0, k3 = (1.0 - vds / r) / 2.0;
    const double dK2 = (1.0 - vds * vds / (r * r)) / (2.0 * r);
    const double vth = c_.statz ? c_.vt0 : c_.vt0 - c_.gama * vds;
    const double dVth = c_.statz ? 0.0 : -c_.gama;
    const D2 P{Ve.v - vth, Ve.g, Ve.d - dVth};
    const double sq = std::sqrt(P.v * P.v + kDelta2);
    const double vnew = (Ve.v + vth + sq) / 2.0;
    const double k1 = (1.0 + P.v / sq) / 2.0;
    const double k1f = 0.5 * kDelta2 / (sq * sq * sq); // dK1 / dP
    const D2 K1{k1, k1f * P.g, k1f * P.d};
    D2 Vn{c_.vmax, 0.0, 0.0};
    if (vnew < c_.vmax)
      Vn = {vnew, (Ve.g + P.v / sq * P.g) / 2.0, (Ve.d + dVth + P.v / sq * P.d) / 2.0};
    double den = 0.0, dDen = 0.0;
    if (Vn.v <= c_.vbi / 2.0) {
      den = std::sqrt(1.0 - Vn.v / c_.vbi);
      dDen = -1.0 / (2.0 * c_.vbi * den);
    } else {
      const double w = Vn.v + c_.vbi / 2.0;
      den = std::sqrt(0.5) * c_.vbi / w;
      dDen = -std::sqrt(0.5) * c_.vbi / (w * w);
    }
    const double f = K1.v / den;
    const D2 F{f, K1.g / den - K1.v * dDen * Vn.g / (den * den),
               K1.d / den - K1.v * dDen * Vn.d / (den * den)};
    cgs = {k2 * c_.cgs0 * f + k3 * c_.cgd0, k2 * c_.cgs0 * F.g,
           dK2 * c_.cgs0 * f + k2 * c_.cgs0 * F.d - dK2 * c_.cgd0};
    cgd = {k3 * c_.cgs0 * f + k2 * c_.cgd0, k3 * c_.cgs0 * F.g,
           -dK2 * c_.cgs0 * f + k3 * c_.cgs0 * F.d + dK2 * c_.cgd0};
  }

  Consts c_;
};

} // namespace

void EvRayFet(const DevParamRec &rec, const EvalWork &work, int32_t v1, int32_t v2, int32_t i1, int32_t i2,
              DevStateColumn state) {
  const Consts c = Scale(rec);
  RunFetFrame(RayFet(c), c.series, work, v1, v2, i1, i2, state);
}

} // namespace qjeng
