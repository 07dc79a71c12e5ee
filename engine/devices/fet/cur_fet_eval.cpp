// The cubic and quadratic MESFET evaluator. The gate state x1 is the voltage across the gate-source
// capacitance, reached from the gate port through the charging resistance; the gate port voltage,
// the gate and drain currents and their partial derivatives are formed per sample, every charge
// current as C(v) dv/dt from the time-derivative waveforms of the states.
#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "common/numeric/mag_floor.h"
#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/devwave_slots.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/contract/dev_outputs.h"
#include "engine/devices/contract/lim_exp.h"
#include "engine/devices/contract/port_waves.h"
#include "engine/devices/dev_eval.h"
#include "engine/devices/dev_models.h"
#include "engine/devices/fet/fet_families.h"
#include "engine/devices/fet/fet_frame.h"
#include "engine/devices/temp_scale.h"

namespace qjeng {

namespace {

using namespace fetslot;
using namespace curfet;
using common::MagFloor;
using Out = DerivOutput;
using In = DerivInput;

// W1 columns.
enum Wave : int32_t {
  kX1,
  kX2,
  kDx1,
  kDx2,
  kD2x1,
  kX1Delayed,
  kVc,
  kIg,
  kId,
  kNoiseGm,
  kNoiseCgs,
  kNoiseVc,
  kNoiseIgDc,
  kNoiseIdDc,
  kNoiseRatio,
  kNoiseIds,
  kWaveColumns
};

// W2 columns and the derivative arrays they go to.
enum Deriv : int32_t {
  kVcX1,      // dvc/dx1
  kVcX1Dot,   // dvc/dx1'
  kIgX1,      // gate current by x1
  kIgX2,      // gate current by x2
  kIdX1,      // drain current by x1, the transconductance apart
  kIdX2,      // drain current by x2
  kIgX1Dot,   // gate current by x1'
  kIgX2Dot,   // gate current by x2'
  kIdX1Dot,   // drain current by x1'
  kIgX1Dot2,  // gate current by x1''
  kIdDelayed, // gm, the drain current by the delayed x1
  kDerivColumns
};
constexpr std::array<int32_t, kDerivColumns> kDerivArrays = {
    DevWaveNumber(Out::kR1, In::kV1),       DevWaveNumber(Out::kR1, In::kV1Dot),
    DevWaveNumber(Out::kI1, In::kV1),       DevWaveNumber(Out::kI1, In::kV2),
    DevWaveNumber(Out::kI2, In::kV1),       DevWaveNumber(Out::kI2, In::kV2),
    DevWaveNumber(Out::kI1, In::kV1Dot),    DevWaveNumber(Out::kI1, In::kV2Dot),
    DevWaveNumber(Out::kI2, In::kV1Dot),    DevWaveNumber(Out::kI1, In::kV1Dot2),
    DevWaveNumber(Out::kI2, In::kV1Delayed)};
// The gate port voltage does not move with the drain state; the drain port voltage is its state;
// no output moves with x2''.
constexpr std::array<int32_t, 5> kZeroArrays = {
    DevWaveNumber(Out::kR1, In::kV2), DevWaveNumber(Out::kR1, In::kV2Dot),
    DevWaveNumber(Out::kR2, In::kV2Dot), DevWaveNumber(Out::kI1, In::kV2Dot2),
    DevWaveNumber(Out::kI2, In::kV2Dot2)};
constexpr int32_t kUnitArray = DevWaveNumber(Out::kR2, In::kV2);

constexpr double kNoBreakdown = 1e9; // VBDT at or above: no breakdown term
constexpr double kKneeFloor = 1e-6;  // the capacitance voltage term, the quadratic denominator
constexpr double kRootFloor = 1e-6;  // the soft-breakdown root
constexpr double kOverdriveOn = 1e-6;

double Exp(double x) { return MinExp(x, kFetExpMax); }

// The values of one evaluation at the device temperature and area.
struct Consts {
  bool cubic = true, junction = true;
  int32_t dlvl = 1;
  std::array<double, 4> A{};
  double vds0 = 0.0, beta = 0.0, vt0 = 0.0, lamb = 0.0, alfa = 0.0, u = 0.0, e = 0.0, gama = 0.0;
  double fe = 1.0, vbi = 0.0, vbd = 0.0, ri = 0.0;
  double c0s = 0.0, c0d = 0.0, mgs = 0.0, mgd = 0.0, fcc = 0.0, vk = 0.0;
  double rf = 0.0, r1 = 0.0, r2 = 0.0;
  double is = 0.0, ib0 = 0.0, gmax = 0.0, nVt = 0.0, nrVt = 0.0, k1d = 0.0, k2d = 0.0, k3d = 0.0;
};

Consts Scale(const DevParamRec &r) {
  Consts c;
  const double tj = r.slot(kSlotTj), tnom = r.slot(kSlotTnom), dT = tj - tnom;
  const double vt = ThermalVoltage(tj);
  auto at = [&r](int32_t s) { return r.slot(s); };
  auto lin = [dT, &at](int32_t p, int32_t a) { return at(p) * (1.0 + at(a) * dT); };
  c.cubic = FetSelector(at(kForm)) == 0;
  c.junction = FetSelector(at(kAsym)) == 0;
  c.dlvl = FetSelector(at(kDlvl));
  double cs = 0.0, cd = 0.0;
  const int32_t csSlot = c.junction ? kCgs0 : kCgs1, cdSlot = c.junction ? kCgd0 : kCgd1;
  if (FetSelector(at(kTmod)) == 1) {
    for (int32_t j = 0; j < 4; ++j)
      c.A[static_cast<size_t>(j)] = at(kA0 + j);
    c.vds0 = at(kVds0);
    c.beta = c.cubic ? at(kBeta) : TempExpCoef(tj, tnom, at(kBeta), at(kTbet));
    c.lamb = at(kLamb);
    c.alfa = at(kAlfa);
    c.u = at(kU);
    c.e = at(kE);
    c.vt0 = TempQuadCoef(tj, tnom, at(kVt0), at(kAvt0), at(kBvt0));
    c.fe = TempPowFactor(tj, tnom, at(kTm), at(kTme));
    c.vbi = TempJuncPot(tj, tnom, at(kVbi), at(kEg));
    c.vbd = at(kVbd);
    c.gama = at(kGama);
    c.ri = at(kRi) * TempPoly(dT, at(kAri), at(kBri));
    cs = TempJuncCap(tj, tnom, at(csSlot), at(kM), c.vbi, at(kVbi));
    cd = TempJuncCap(tj, tnom, at(cdSlot), at(kM), c.vbi, at(kVbi));
    c.rf = at(kRf);
    c.r1 = at(kR1);
    c.r2 = at(kR2);
  } else {
    for (int32_t j = 0; j < 4; ++j)
      c.A[static_cast<size_t>(j)] = lin(kA0 + j, kAa0 + j);
    c.vds0 = lin(kVds0, kAvds);
    c.lamb = lin(kLamb, kAlam);
    c.alfa = lin(kAlfa, kAalf);
    c.u = lin(kU, kAu);
    c.e = lin(kE, kAe);
    c.beta = lin(kBeta, kAbet);
    c.vt0 = lin(kVt0, kAvt0);
    c.vbi = lin(kVbi, kAvbi);
    c.vbd = lin(kVbd, kAvbd);
    c.gama = lin(kGama, kAgam);
    c.ri = lin(kRi, kAri);
    cs = lin(csSlot, kAcgs);
    cd = lin(cdSlot, kAcgd);
    c.rf = lin(kRf, kArf);
    c.r1 = lin(kR1, kAr1);
    c.r2 = lin(kR2, kAr2);
  }
  const double area = at(kArea);
  const double areaDiv = MagFloor(area);
  c.fe *= area;
  c.ri /= areaDiv;
  c.c0s = cs * area;
  c.c0d = cd * area;
  c.rf /= areaDiv;
  c.r1 /= areaDiv;
  c.is = TempSatCur(tj, tnom, at(kIs), at(kEg), at(kXti), at(kN)) * area;
  c.ib0 = TempSatCur(tj, tnom, at(kIb0), at(kEg), at(kXti), at(kNr)) * area;
  if (c.dlvl == 2)
    c.gmax = lin(kGmax, kAgmx) * area;
  c.nVt = MagFloor(at(kN) * vt);
  c.nrVt = MagFloor(at(kNr) * vt);
  c.mgs = at(kMgs);
  c.mgd = at(kMgd);
  c.fcc = at(kFcc);
  c.vk = c.fcc * c.vbi;
  c.k1d = at(kK1d);
  c.k2d = at(kK2d);
  c.k3d = at(kK3d);
  return c;
}

// A capacitance and its first and second derivatives in its voltage.
struct Cap {
  double c = 0.0, d1 = 0.0, d2 = 0.0;
};

// The junction capacitance at v, continued along its tangent above the knee fcc VBI.
Cap Junction(const Consts &k, double v, double c0, double mg) {
  if (c0 == 0.0)
    return {};
  if (!k.junction)
    return {c0, 0.0, 0.0};
  const double vbi = MagFloor(k.vbi);
  if (v > k.vk) {
    const double t = std::max(1.0 - k.fcc, kKneeFloor);
    const double ck = c0 / Exp(mg * std::log(t));
    const double tv = MagFloor(t * vbi);
    return {ck * (1.0 + mg * (v - k.vk) / tv), mg * ck / tv, 0.0};
  }
  const double t = 1.0 - v / vbi;
  if (!(t >= kKneeFloor))
    return {c0 / Exp(mg * std::log(kKneeFloor)), 0.0, 0.0};
  const double c = c0 / Exp(mg * std::log(t));
  const double tv = t * vbi;
  return {c, c * mg / tv, c * mg * (mg + 1.0) / (tv * tv)};
}

// The inputs of one sample.
struct Inputs {
  double x1 = 0.0, x2 = 0.0, dx1 = 0.0, dx2 = 0.0, d2x1 = 0.0, xd = 0.0;
};

// The drain current and its slopes: gm by the delayed gate state, gdr the drain-voltage slope of
// the current's magnitude, gx2 by the drain state; iref the noise reference current.
struct Drain {
  double ids = 0.0, gm = 0.0, gdr = 0.0, gx2 = 0.0, iref = kFetNormFloor;
};

// Orientation of the channel: drain and source exchange roles for a negative drain voltage.
struct Orient {
  double V = 0.0, sigma = 1.0, dV = 0.0, dAbs = 1.0, absVd = 0.0;
};
Orient Oriented(double xd, double vd) {
  if (vd < 0.0)
    return {xd - vd, -1.0, -1.0, -1.0, -vd};
  return {xd, 1.0, 0.0, 1.0, vd};
}

Drain CubicDrain(const Consts &k, double xd, double vd) {
  const Orient o = Oriented(xd, vd);
  Drain d;
  const double th = std::tanh(k.gama * o.absVd);
  d.iref = FloorNorm(k.fe * o.sigma * k.A[0] * th);
  if (!(o.V > k.vt0))
    return d;
  const double f = 1.0 + k.beta * (k.vds0 - o.absVd);
  const double v1 = f * o.V;
  const double P = k.A[0] + v1 * (k.A[1] + v1 * (k.A[2] + v1 * k.A[3]));
  const double dP = k.A[1] + v1 * (2.0 * k.A[2] + 3.0 * v1 * k.A[3]);
  // The polynomial turned negative cuts the current; at vd = 0 the current is zero but its drain
  // slope is not.
  if (!(P > 0.0))
    return d;
  d.ids = k.fe * o.sigma * P * th;
  d.gm = k.fe * o.sigma * f * dP * th;
  d.gdr = k.fe * ((1.0 - th * th) * P * k.gama - th * dP * k.beta * o.V);
  d.gx2 = o.sigma * d.gdr * o.dAbs + d.gm * o.dV;
  return d;
}

Drain QuadraticDrain(const Consts &k, double xd, double vd) {
  Drain d;
  if (vd == 0.0)
    return d;
  const Orient o = Oriented(xd, vd);
  const double vov = o.V - k.vt0 - k.gama * o.absVd;
  const double th = std::tanh(k.alfa * o.absVd);
  const double rawL = 1.0 + k.lamb * o.absVd;
  const double L = std::max(rawL, 0.0), dL = rawL > 0.0 ? k.lamb : 0.0;
  if (!(vov > kOverdriveOn))
    return d;
  const double rawDen = 1.0 + k.u * vov;
  const bool denHeld = !(rawDen > kKneeFloor);
  const double den = denHeld ? kKneeFloor : rawDen;
  const double B = k.beta / den;
  const double dB = denHeld ? 0.0 : -k.beta * k.u / (den * den); // by the overdrive
  const double lnV = std::log(vov);
  const double Pw = Exp(k.e * lnV), dPw = k.e * Exp((k.e - 1.0) * lnV);
  d.ids = k.fe * o.sigma * B * L * Pw * th;
  d.gm = k.fe * o.sigma * L * th * (B * dPw + dB * Pw);
  d.gdr = k.fe * (B * L * Pw * (1.0 - th * th) * k.alfa - B * L * dPw * k.gama * th + B * Pw * th * dL -
                  L * Pw * th * dB * k.gama);
  d.gx2 = o.sigma * d.gdr * o.dAbs + d.gm * o.dV;
  // The reference: the same current at zero gate voltage.
  const double vov0 = -(k.vt0 + k.gama * o.absVd);
  if (vov0 > 0.0) {
    const double den0 = std::max(1.0 + k.u * vov0, kKneeFloor);
    d.iref = FloorNorm(k.fe * o.sigma * (k.beta / den0) * L * Exp(k.e * std::log(vov0)) * th);
  }
  return d;
}

// One sample: the currents and port voltage, the derivative columns and the small-signal values.
struct Sample {
  double vc = 0.0, ig = 0.0, id = 0.0, igDc = 0.0, idDc = 0.0;
  Drain drain;
  double cgs = 0.0, cgd = 0.0, gIgs = 0.0, gIgd = 0.0;
  std::array<double, kDerivColumns> D{};
};

Sample Evaluate(const Consts &k, const Inputs &in) {
  Sample s;
  const double ri = k.ri;
  // Gate-source capacitance, charging current and gate port voltage.
  const Cap cgs = Junction(k, in.x1, k.c0s, k.mgs);
  const double igsc = cgs.c * in.dx1;
  const double vc = in.x1 + ri * igsc;
  const double vcX1 = 1.0 + ri * in.dx1 * cgs.d1, vcX1Dot = ri * cgs.c;
  // Gate-drain voltage and its rate.
  const double vgd = vc - in.x2;
  const double rate = in.dx1 + ri * (cgs.d1 * in.dx1 * in.dx1 + cgs.c * in.d2x1) - in.dx2;
  const double rX1 = ri * (in.d2x1 * cgs.d1 + in.dx1 * in.dx1 * cgs.d2);
  const double rX1Dot = 1.0 + 2.0 * ri * in.dx1 * cgs.d1, rX1Dot2 = ri * cgs.c;
  const bool breakdown = k.vbd < kNoBreakdown;
  // Gate-source conduction.
  double igs = 0.0, gS = 0.0;
  if (k.junction) {
    const double es = Exp(vc / k.nVt);
    igs = k.is * (es - 1.0);
    gS = k.is * es / k.nVt;
    if (breakdown) {
      const double eb = Exp(-(vc + k.vbd) / k.nrVt);
      igs -= k.ib0 * eb;
      gS += k.ib0 * eb / k.nrVt;
    }
  } else if (vc >= k.vbi) {
    const double rf = MagFloor(k.rf);
    igs = (vc - k.vbi) / rf;
    gS = 1.0 / rf;
  }
  const double igsX1 = gS * vcX1, igsX1Dot = gS * vcX1Dot;
  // Gate-drain capacitance and its charging current.
  const Cap cgd = Junction(k, vgd, k.c0d, k.mgd);
  const double igdc = cgd.c * rate;
  const double igdcX1 = cgd.c * rX1 + rate * cgd.d1 * vcX1;
  const double igdcX2 = -rate * cgd.d1;
  const double igdcX1Dot = cgd.c * rX1Dot + rate * cgd.d1 * vcX1Dot;
  const double igdcX2Dot = -cgd.c, igdcX1Dot2 = cgd.c * rX1Dot2;
  // Drain current.
  const Drain d = k.cubic ? CubicDrain(k, in.xd, in.x2) : QuadraticDrain(k, in.xd, in.x2);
  // Gate-drain conduction.
  double igd = 0.0, igdX1 = 0.0, igdX2 = 0.0, igdX1Dot = 0.0;
  if (!k.junction) {
    const double vb = k.vbd + k.r2 * d.ids;
    if (!(vgd > -vb)) {
      const double r1 = MagFloor(k.r1);
      igd = (vgd + vb) / r1;
      // The threshold's drain-current term counts on the gate state at its DC value.
      igdX1 = (k.r2 * d.gm + vcX1) / r1;
      igdX2 = (k.r2 * d.gx2 - 1.0) / r1;
      igdX1Dot = vcX1Dot / r1;
    }
  } else {
    const double ed = Exp(vgd / k.nVt);
    igd = k.is * (ed - 1.0);
    double gD = k.is * ed / k.nVt, extra = 0.0;
    if (breakdown && k.dlvl == 1) {
      const double eb = Exp(-(vgd + k.vbd) / k.nrVt);
      igd -= k.ib0 * eb;
      gD += k.ib0 * eb / k.nrVt;
    } else if (breakdown) {
      const double x = k.vbd + vgd;
      const double th2 = std::tanh(k.k1d * (in.x1 - k.k2d));
      const double root = std::max(std::sqrt(std::max(x * x + k.k3d, 0.0)), kRootFloor);
      const double G = k.gmax / 4.0;
      igd -= G * (th2 - 1.0) * (x - root);
      gD -= G * (th2 - 1.0) * (1.0 - x / root);
      extra = -G * (x - root) * (1.0 - th2 * th2) * k.k1d;
    }
    igdX1 = gD * vcX1 + extra;
    igdX2 = -gD;
    igdX1Dot = gD * vcX1Dot;
  }
  s.vc = vc;
  s.ig = igsc + igs + igd + igdc;
  s.id = d.ids - igd - igdc;
  s.igDc = igs + igd;
  s.idDc = d.ids - igd;
  s.drain = d;
  s.cgs = cgs.c;
  s.cgd = cgd.c;
  s.gIgs = igsX1;
  s.gIgd = igdX1;
  auto &D = s.D;
  D[kVcX1] = vcX1;
  D[kVcX1Dot] = vcX1Dot;
  D[kIgX1] = in.dx1 * cgs.d1 + igsX1 + igdX1 + igdcX1;
  D[kIgX2] = igdX2 + igdcX2;
  D[kIdX1] = -igdX1 - igdcX1;
  D[kIdX2] = d.gx2 - igdX2 - igdcX2;
  D[kIgX1Dot] = cgs.c + igsX1Dot + igdX1Dot + igdcX1Dot;
  D[kIgX2Dot] = igdcX2Dot;
  D[kIdX1Dot] = -igdX1Dot - igdcX1Dot;
  D[kIgX1Dot2] = igdcX1Dot2;
  D[kIdDelayed] = d.gm;
  return s;
}

} // namespace

void EvCurFet(const DevParamRec &rec, const EvalWork &work, int32_t v1, int32_t v2, int32_t i1, int32_t i2,
              DevStateColumn state) {
  FetArrays a;
  if (!OpenTwoPortFet(work, kWaveColumns, kDerivColumns, {v1, v2, i1, i2}, {kX1, kX2, kX1Delayed}, true, a))
    return;
  const size_t n = a.n;
  const bool derivatives = a.derivatives;
  const std::span<double> W1 = a.W1, W2 = a.W2;
  auto col = [&a](int32_t c) { return a.col(c); };
  GetPortdVdt(v1, col(kDx1));
  GetPortdVdt(v2, col(kDx2));
  GetPortd2Vdt2(v1, col(kD2x1));

  const Consts k = Scale(rec);
  int32_t mode = kEvalModePlain;
  if (derivatives)
    GetEvalMode(mode);
  const AnalysisFlags &flags = analysisFlags();
  const bool noiseSrc = IsOn(flags.NoiseSrcFlag);
  const bool noisePass = IsOn(flags.devNoisePass);
  const bool dcPre = IsOn(flags.DcPreMode);
  DevOut &out = devOut();
  Sample last;
  for (const int32_t pass : FetPasses(mode)) {
    if (pass == kEvalModeNoisePoint) {
      // The DC point at the ports' DC values, no time derivatives.
      Inputs in;
      in.x1 = in.xd = portState().at(v1).dc;
      in.x2 = portState().at(v2).dc;
      const Sample s = Evaluate(k, in);
      out.vcOp = s.vc;
      out.vdOp = in.x2;
      out.igOp = s.igDc;
      out.idOp = s.idDc;
      if (noiseSrc)
        out.idsRatio = std::abs(s.drain.ids / s.drain.iref);
      continue;
    }
    for (size_t t = 0; t < n; ++t) {
      auto at = [&W1, n, t](int32_t c) -> double & { return W1[static_cast<size_t>(c) * n + t]; };
      Inputs in{at(kX1), at(kX2), at(kDx1), at(kDx2), at(kD2x1), at(kX1Delayed)};
      if (pass == kEvalModeNoise) {
        in.xd = in.x1;
        const Sample s = Evaluate(k, in);
        at(kNoiseVc) = s.vc;
        at(kNoiseIgDc) = s.igDc;
        at(kNoiseIdDc) = s.idDc;
        if (noiseSrc)
          at(kNoiseRatio) = std::abs(s.drain.ids / s.drain.iref);
        continue;
      }
      const Sample s = Evaluate(k, in);
      at(kVc) = s.vc;
      at(kIg) = s.ig;
      at(kId) = s.id;
      if (noisePass) {
        at(kNoiseGm) = std::abs(s.drain.gm);
        at(kNoiseCgs) = s.cgs;
        at(kNoiseIds) = s.drain.ids;
      }
      if (derivatives)
        for (size_t j = 0; j < kDerivColumns; ++j)
          W2[j * n + t] = s.D[j];
      last = s;
    }
  }

  if (derivatives)
    for (size_t j = 0; j < kDerivColumns; ++j)
      ColumnToArray(Col(W2, static_cast<int32_t>(j), n), kDerivArrays[j]);
  ColumnToSpectra(col(kVc), portAux().at(i1));
  ColumnToSpectra(col(kIg), portCurrent().at(i1));
  ColumnToSpectra(col(kId), portCurrent().at(i2));

  if (dcPre) {
    const double area = MagFloor(rec.slot(kArea));
    const double rg = rec.slot(kRg) / area, rs = rec.slot(kRs) / area, rd = rec.slot(kRd) / area;
    const double Ig = portCurrent().at(i1).dc, Id = portCurrent().at(i2).dc;
    DevEval &e = devEval();
    const double us = rs * (Ig + Id);
    e.first[0] = rg * Ig + portAux().at(i1).dc + us;
    e.first[1] = rd * Id + portState().at(v2).dc + us;
    e.second[0] = Ig;
    e.second[1] = Id;
    if (derivatives) {
      auto d = [&W2, n](int32_t j) { return W2[static_cast<size_t>(j) * n]; };
      // At DC the delayed gate state is the gate state: the drain current by x1 takes gm.
      const double idX1 = d(kIdX1) + d(kIdDelayed);
      e.dcMatrix[0][0] = d(kVcX1) + (rg + rs) * d(kIgX1) + rs * idX1;
      e.dcMatrix[1][0] = (rg + rs) * d(kIgX2) + rs * d(kIdX2);
      e.dcMatrix[0][1] = rs * d(kIgX1) + (rs + rd) * idX1;
      e.dcMatrix[1][1] = rs * d(kIgX2) + (rs + rd) * d(kIdX2) + 1.0;
    }
  }

  const bool opFlag = FetLinearisedOpValues(noisePass);
  if (opFlag || (dcPre && noiseSrc && derivatives)) {
    StoreFetOpValues(
        {std::abs(last.drain.gm), last.cgs, last.gIgs, k.ri, last.cgd, last.gIgd, std::abs(last.drain.gdr)},
        state, opFlag && noisePass);
    if (noiseSrc) {
      out.idsRatio = std::abs(last.drain.ids / last.drain.iref);
      devEval().noiseCurrent = last.drain.ids;
    }
  }

  NegateCurrent(i1);
  NegateCurrent(i2);
  if (derivatives) {
    for (const int32_t a : kZeroArrays)
      ZeroDeriv(a);
    UnitDeriv(kUnitArray);
    NegatedDeriv(DevWaveNumber(Out::kI2, In::kV2Dot), DevWaveNumber(Out::kI1, In::kV2Dot));
    NegatedDeriv(DevWaveNumber(Out::kI2, In::kV1Dot2), DevWaveNumber(Out::kI1, In::kV1Dot2));
  }
}

} // namespace qjeng
