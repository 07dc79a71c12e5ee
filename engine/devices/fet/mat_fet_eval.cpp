// The power-law GaAs FET evaluator. Per sample the gate junction with breakdown, the charging
// resistance, the gate charge and the drain current of the delayed gate state; the charge currents
// are formed in the spectral domain; then the gate-drain current and charge between the gate port
// voltage and the drain. Every derivative array is the derivative of the currents and the gate port
// voltage the evaluation gives: each quantity carries its small-signal coefficients per input
// (x1, x1', x1'', x2, x2', x2'', delayed x1) as waveforms, and the time derivative of a charge turns
// the coefficient of an input into that of the input's time derivative.
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <span>
#include <vector>

#include "common/transform/hb_fft.h"
#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/devwave_slots.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/contract/dev_outputs.h"
#include "engine/devices/contract/port_waves.h"
#include "engine/devices/dev_eval.h"
#include "engine/devices/dev_models.h"
#include "engine/devices/fet/fet_frame.h"
#include "engine/devices/fet/mat_fet.h"

namespace qjeng {

namespace {

using Out = DerivOutput;
using In = DerivInput;

// W1 columns.
enum Wave : int32_t {
  kX1,
  kX2,
  kX1Delayed,
  kVc,
  kIgs,
  kIds,
  kVjIgd,
  kCharge,
  kNoiseGm,
  kNoiseCg,
  kNoiseVc,
  kNoiseIg,
  kNoiseId,
  kNoiseRatio,
  kNoiseIds,
  kWaveColumns
};
// W2 columns: the per-sample slopes of the main loop.
enum Deriv : int32_t {
  kD0VcX1,     // dvc/dx1 without the charge current
  kD1VcX1Dot,  // Ri Cg dvj/dx1
  kD2IgX1,     // the junction, breakdown and leakage conductance in x1
  kD3GdVgd,    // dIGD/dvgd
  kD4GdX1,     // dIGD/dx1 through vc and vj, without the charge current
  kD5IdX2,     // gds
  kD6QgX1,     // dQg/dx1
  kD7QgX2,     // dQg/dx2
  kD8QgdVgd,   // dQgd/dvgd
  kD9QgdX1,    // dQgd/dvj dvj/dx1
  kD10IdDelay, // gm of the delayed x1
  kDerivColumns
};

// The inputs of the small-signal coefficients.
enum Input : int32_t { kInX1, kInX1Dot, kInX1Dot2, kInX2, kInX2Dot, kInX2Dot2, kInX1Delayed, kInputs };
constexpr std::array<In, kInputs> kInputOf = {In::kV1,    In::kV1Dot,  In::kV1Dot2,   In::kV2,
                                              In::kV2Dot, In::kV2Dot2, In::kV1Delayed};
// The input whose coefficient a time derivative moves a coefficient to (kInputs: none there).
constexpr std::array<int32_t, kInputs> kNextInput = {kInX1Dot,  kInX1Dot2, kInputs, kInX2Dot,
                                                     kInX2Dot2, kInputs,   kInputs};

constexpr double kMinLeak = 1e-12;
constexpr double kBreakdownClamp = 60.0;
// Entries of the device's column of the second device work array.
constexpr size_t kWorkCg = 7, kWorkGm = 8, kWorkGig = 10, kWorkRi = 11, kWorkCgd = 12, kWorkGgd = 13,
                 kWorkGdr = 14;

using Wavef = std::vector<double>;

// The spectral time derivative of a waveform over the grid lines.
void TimeDerivative(std::span<const double> w, std::span<double> out) {
  common::TwoSidedSpectrum s{};
  common::WaveToSpec2(w, s);
  const int32_t G = std::clamp(common::spectrumPlan().G, 0, common::kHbMaxGrid);
  for (int32_t m = -common::kHbMaxGrid; m <= common::kHbMaxGrid; ++m) {
    std::complex<double> &v = s[static_cast<size_t>(m + common::kTwoSidedCentre)];
    if (m == 0 || std::abs(m) > G) {
      v = 0.0;
      continue;
    }
    const double w0 = LineAngularFrequency(std::abs(m));
    v *= std::complex<double>(0.0, m > 0 ? w0 : -w0);
  }
  common::WaveToSpec3(out, s);
}

// A quantity's small-signal coefficients: per input a waveform (empty while it is zero).
struct Lin {
  std::array<Wavef, kInputs> c;
  Wavef &at(int32_t i, size_t n) {
    Wavef &w = c[static_cast<size_t>(i)];
    if (w.empty())
      w.assign(n, 0.0);
    return w;
  }
  // this += f(t) * o per sample (f empty: 1).
  void Add(const Lin &o, std::span<const double> f, double sign, size_t n) {
    for (int32_t i = 0; i < kInputs; ++i) {
      const Wavef &src = o.c[static_cast<size_t>(i)];
      if (src.empty())
        continue;
      Wavef &dst = at(i, n);
      for (size_t t = 0; t < n; ++t)
        dst[t] += sign * (f.empty() ? 1.0 : f[t]) * src[t];
    }
  }
  // The coefficients of the time derivative of the quantity.
  Lin Derivative(size_t n) const {
    Lin d;
    Wavef tmp(n);
    for (int32_t i = 0; i < kInputs; ++i) {
      const Wavef &src = c[static_cast<size_t>(i)];
      if (src.empty())
        continue;
      TimeDerivative(src, tmp);
      Wavef &dst = d.at(i, n);
      for (size_t t = 0; t < n; ++t)
        dst[t] += tmp[t];
      const int32_t next = kNextInput[static_cast<size_t>(i)];
      if (next < kInputs) {
        Wavef &up = d.at(next, n);
        for (size_t t = 0; t < n; ++t)
          up[t] += src[t];
      }
    }
    return d;
  }
};

// A quantity that moves with x1 alone.
Lin OnX1(const Wavef &w) {
  Lin l;
  l.c[kInX1] = w;
  return l;
}

// Each coefficient of an output into its derivative array; arrays of no coefficient are zero.
void StoreArrays(const Lin &l, Out out) {
  for (int32_t i = 0; i < kInputs; ++i) {
    const int32_t a = DevWaveNumber(out, kInputOf[static_cast<size_t>(i)]);
    if (a == kNoDevWave)
      continue;
    const Wavef &w = l.c[static_cast<size_t>(i)];
    if (w.empty())
      ZeroDeriv(a);
    else
      ColumnToArray(w, a);
  }
}

// What one sample of the static laws gives.
struct Sample {
  MatFetJunction j;
  double ri = 0.0, dri = 0.0; // the charging resistance and its slope in vj
  double vcStatic = 0.0;      // vj + Ri IG (vj for the third gate-drain form)
  MatFetDrain d;
  double cg = 0.0;                       // the gate-source capacitance of the operating point
  double qg = 0.0, cq1 = 0.0, cq2 = 0.0; // the gate charge and its slopes in x1 and x2
};

Sample Static(const MatFetConsts &c, double vg, double vd, double vgx) {
  Sample s;
  s.j = MatFetJunctionAt(c, vg);
  if (c.dlvl != 3 && c.vbc < kMatFetNoBreakdown) {
    const double ey = std::exp(std::min(-(c.vbc + s.j.vj) * c.afab, kBreakdownClamp));
    s.j.ig -= c.ib0 * ey;
    s.j.g += c.ib0 * c.afab * ey;
  }
  if (c.clvl == 1) {
    const MatFetCharge q = MatFetJunctionCharge(c, s.j.vj, c.c10, c.k1, c.mgs, c.c1s);
    s.cg = c.c10 != 0.0 || c.c1s != 0.0 ? q.q1 : c.c1s;
    if (c.qgOn) {
      s.qg = q.q;
      s.cq1 = q.q1 * s.j.dvj;
    }
  } else if (c.qgOn) {
    const MatFetCharge q = MatFetSmoothCharge(c, s.j.vj, s.j.vj - vd);
    s.cg = q.q1;
    s.qg = q.q;
    s.cq1 = (q.q1 + q.q2) * s.j.dvj;
    s.cq2 = -q.q2;
  }
  const double base = 1.0 - c.kr * s.j.vj;
  s.ri = c.r10 * std::max(base, 0.0);
  s.dri = base > 0.0 ? -c.kr * c.r10 : 0.0;
  s.vcStatic = c.dlvl == 3 ? s.j.vj : s.j.vj + s.ri * s.j.ig;
  s.d = MatFetDrainAt(c, vgx, vd);
  return s;
}

// The gate-drain charge at vgd with the gate-source junction j: Qgd and its slopes in vgd and vj.
MatFetCharge GateDrainCharge(const MatFetConsts &c, double vgd, const MatFetJunction &j) {
  if (!c.qgdOn)
    return {};
  if (c.clvl == 1)
    return MatFetJunctionCharge(c, vgd, c.cf0, c.kf, c.mgd, 0.0);
  const MatFetCharge q = MatFetSmoothCharge(c, j.vj, vgd);
  return {q.q, q.q2, q.q1};
}

double Leak(double r) { return r < kMatFetNoLeak ? 1.0 / std::max(r, kMinLeak) : 0.0; }

} // namespace

void EvMatFet(const DevParamRec &rec, const EvalWork &work, int32_t v1, int32_t v2, int32_t i1, int32_t i2,
              DevStateColumn state) {
  const AnalysisFlags &flags = analysisFlags();
  FetArrays a;
  if (!OpenTwoPortFet(work, kWaveColumns, kDerivColumns, {v1, v2, i1, i2}, {kX1, kX2, kX1Delayed}, false, a))
    return;
  const bool derivatives = a.derivatives;
  const size_t n = a.n;
  const std::span<double> W2 = a.W2;
  auto col = [&a](int32_t c) { return a.col(c); };

  const MatFetConsts c = MatFetCallConsts(rec);
  const bool noise = IsOn(flags.devNoisePass);
  const bool noiseSrc = IsOn(flags.NoiseSrcFlag);
  const bool dcPre = IsOn(flags.DcPreMode);
  int32_t mode = kEvalModePlain;
  GetEvalMode(mode);
  DevOut &out = devOut();
  const double rgsLeak = c.dlvl == 3 ? Leak(c.rgs) : 0.0;

  // The DC point of a noise pass at the ports' DC values.
  if (mode == kEvalModeNoisePoint) {
    const double vg = portState().at(v1).dc, vd = portState().at(v2).dc;
    const Sample s = Static(c, vg, vd, vg);
    out.vcOp = s.vcStatic;
    out.vdOp = vd;
    out.igOp = s.j.ig;
    out.idOp = s.d.ids;
    if (noiseSrc)
      out.idsRatio = std::abs(s.d.ids / s.d.iref);
    const MatFetGateDrain g = MatFetGateDrainAt(c, out.vcOp - out.vdOp, vg, s.j);
    out.igOp -= g.i;
    out.idOp += g.i;
  }
  // The undelayed pass of the noise analysis.
  if (mode == kEvalModeNoisePoint || mode == kEvalModeNoise) {
    for (size_t t = 0; t < n; ++t) {
      const double vg = col(kX1)[t], vd = col(kX2)[t];
      const Sample s = Static(c, vg, vd, vg);
      col(kNoiseCg)[t] = s.cg;
      col(kNoiseVc)[t] = s.vcStatic;
      col(kNoiseIg)[t] = s.j.ig;
      col(kNoiseId)[t] = s.d.ids;
      if (noiseSrc)
        col(kNoiseRatio)[t] = std::abs(s.d.ids / s.d.iref);
      const MatFetGateDrain g = MatFetGateDrainAt(c, s.vcStatic - vd, vg, s.j);
      col(kNoiseIg)[t] -= g.i;
      col(kNoiseId)[t] += g.i;
    }
  }

  // The main pass.
  Wavef dvj(n), gIg(n), ri(n), dri(n), cq1(n), cq2(n), igs(n);
  Sample last;
  for (size_t t = 0; t < n; ++t) {
    const double vg = col(kX1)[t], vd = col(kX2)[t];
    const Sample s = Static(c, vg, vd, col(kX1Delayed)[t]);
    col(kVjIgd)[t] = s.j.vj;
    col(kCharge)[t] = s.qg;
    col(kIds)[t] = s.d.ids;
    igs[t] = s.j.ig;
    dvj[t] = s.j.dvj;
    gIg[t] = s.j.g;
    ri[t] = s.ri;
    dri[t] = s.dri;
    cq1[t] = s.cq1;
    cq2[t] = s.cq2;
    if (derivatives) {
      auto D = [&W2, n, t](int32_t k) -> double & { return W2[static_cast<size_t>(k) * n + t]; };
      D(kD0VcX1) = c.dlvl == 3 ? s.j.dvj : (1.0 + s.j.ig * s.dri + s.ri * s.j.g) * s.j.dvj;
      D(kD1VcX1Dot) = s.ri * s.cq1;
      D(kD2IgX1) = (s.j.g + rgsLeak) * s.j.dvj;
      D(kD5IdX2) = s.d.gds;
      D(kD6QgX1) = s.cq1;
      D(kD7QgX2) = s.cq2;
      D(kD10IdDelay) = s.d.gmx;
      if (noise) {
        col(kNoiseIds)[t] = s.d.ids;
        col(kNoiseGm)[t] = std::abs(s.d.gm);
      }
    }
    last = s;
  }

  // The gate charge current, spectral.
  const bool charging = c.qgOn && ChargesCount();
  Wavef qdot(n, 0.0);
  if (charging)
    TimeDerivative(col(kCharge), qdot);
  // The current through the charging resistance and the gate port voltage.
  Wavef through(n);
  for (size_t t = 0; t < n; ++t) {
    const double vj = col(kVjIgd)[t];
    through[t] = (c.dlvl == 3 ? 0.0 : igs[t]) + qdot[t];
    col(kVc)[t] = c.riOn ? vj + ri[t] * through[t] : vj;
    igs[t] += qdot[t] + rgsLeak * vj;
    col(kIgs)[t] = igs[t];
  }

  // Small-signal coefficients of the gate charge, the gate port voltage and the gate current.
  Lin qg, vc, ig, id;
  if (derivatives) {
    if (c.qgOn) {
      qg.at(kInX1, n) = cq1;
      if (c.clvl != 1)
        qg.at(kInX2, n) = cq2;
    }
    const Lin qgDot = charging ? qg.Derivative(n) : Lin{};
    Wavef &v = vc.at(kInX1, n);
    Wavef &g = ig.at(kInX1, n);
    for (size_t t = 0; t < n; ++t) {
      const double resistive = c.dlvl == 3 ? 0.0 : ri[t] * gIg[t];
      v[t] = c.riOn ? (1.0 + dri[t] * through[t] + resistive) * dvj[t] : dvj[t];
      g[t] = (gIg[t] + rgsLeak) * dvj[t];
    }
    if (c.riOn)
      vc.Add(qgDot, ri, 1.0, n);
    ig.Add(qgDot, {}, 1.0, n);
    Wavef &dl = id.at(kInX1Delayed, n);
    Wavef &dd = id.at(kInX2, n);
    for (size_t t = 0; t < n; ++t) {
      dl[t] = W2[static_cast<size_t>(kD10IdDelay) * n + t];
      dd[t] = W2[static_cast<size_t>(kD5IdX2) * n + t];
    }
  }

  // The gate-drain current and charge between the gate port and the drain.
  Wavef igd(n, 0.0), qgdDot(n, 0.0);
  double cgdLast = 0.0;
  MatFetGateDrain gdLast;
  if (c.gateOn || c.qgdOn) {
    Wavef ggd(n), gx(n), cgd(n), cqgdVj(n);
    for (size_t t = 0; t < n; ++t) {
      const double vd = col(kX2)[t];
      const double vgd = col(kVc)[t] - vd;
      MatFetJunction j;
      j.vj = col(kVjIgd)[t];
      j.dvj = dvj[t];
      const MatFetGateDrain g = MatFetGateDrainAt(c, vgd, col(kX1)[t], j);
      const MatFetCharge q = GateDrainCharge(c, vgd, j);
      igd[t] = g.i;
      ggd[t] = g.g;
      gx[t] = g.gx;
      cgd[t] = q.q1;
      cqgdVj[t] = q.q2 * j.dvj;
      col(kVjIgd)[t] = g.i;
      col(kCharge)[t] = q.q;
      if (derivatives) {
        W2[static_cast<size_t>(kD3GdVgd) * n + t] = g.g;
        W2[static_cast<size_t>(kD4GdX1) * n + t] = g.g * W2[static_cast<size_t>(kD0VcX1) * n + t] + g.gx;
        W2[static_cast<size_t>(kD8QgdVgd) * n + t] = q.q1;
        W2[static_cast<size_t>(kD9QgdX1) * n + t] = q.q2 * j.dvj;
      }
      gdLast = g;
      cgdLast = q.q1;
    }
    if (c.qgdOn && ChargesCount())
      TimeDerivative(col(kCharge), qgdDot);
    if (derivatives) {
      Lin vgd;
      vgd.Add(vc, {}, 1.0, n);
      Wavef &x2 = vgd.at(kInX2, n);
      for (double &x : x2)
        x -= 1.0;
      Lin igdLin;
      igdLin.Add(vgd, ggd, 1.0, n);
      igdLin.Add(OnX1(gx), {}, 1.0, n);
      Lin qgd;
      if (c.qgdOn) {
        qgd.Add(vgd, cgd, 1.0, n);
        qgd.Add(OnX1(cqgdVj), {}, 1.0, n);
      }
      const Lin qgdDotLin = c.qgdOn && ChargesCount() ? qgd.Derivative(n) : Lin{};
      ig.Add(igdLin, {}, -1.0, n);
      ig.Add(qgdDotLin, {}, -1.0, n);
      id.Add(igdLin, {}, 1.0, n);
      id.Add(qgdDotLin, {}, 1.0, n);
    }
  }

  // The spectra: gate port voltage, gate and drain currents into the device.
  Wavef igTotal(n), idTotal(n);
  for (size_t t = 0; t < n; ++t) {
    igTotal[t] = igs[t] - igd[t] - qgdDot[t];
    idTotal[t] = col(kIds)[t] + igd[t] + qgdDot[t];
  }
  ColumnToSpectra(col(kVc), portAux().at(i1));
  ColumnToSpectra(igTotal, portCurrent().at(i1));
  ColumnToSpectra(idTotal, portCurrent().at(i2));

  if (derivatives) {
    StoreArrays(vc, Out::kR1);
    StoreArrays(ig, Out::kI1);
    StoreArrays(id, Out::kI2);
    // The drain port's voltage is its state.
    UnitDeriv(DevWaveNumber(Out::kR2, In::kV2));
    ZeroDeriv(DevWaveNumber(Out::kR2, In::kV2Dot));
  }

  if (dcPre) {
    const MatFetResistances r = MatFetSeriesRes(rec);
    const double Ig = portCurrent().at(i1).dc, Id = portCurrent().at(i2).dc;
    DevEval &e = devEval();
    const double us = r.rs * (Ig + Id);
    e.first[0] = r.rg * Ig + portAux().at(i1).dc + us;
    e.first[1] = r.rd * Id + portState().at(v2).dc + us;
    e.second[0] = Ig;
    e.second[1] = Id;
    if (derivatives) {
      auto a = [](int32_t s) { return devWave().at(s, 0).real(); };
      const double a38 = a(DevWaveNumber(Out::kI2, In::kV1)) + a(DevWaveNumber(Out::kI2, In::kV1Delayed));
      const double a34 = a(DevWaveNumber(Out::kR1, In::kV1)), a17 = a(DevWaveNumber(Out::kR1, In::kV2));
      const double a36 = a(DevWaveNumber(Out::kI1, In::kV1)), a37 = a(DevWaveNumber(Out::kI1, In::kV2));
      const double a39 = a(DevWaveNumber(Out::kI2, In::kV2));
      e.dcMatrix[0][0] = a34 + (r.rg + r.rs) * a36 + r.rs * a38;
      e.dcMatrix[1][0] = a17 + (r.rg + r.rs) * a37 + r.rs * a39;
      e.dcMatrix[0][1] = r.rs * a36 + (r.rs + r.rd) * a38;
      e.dcMatrix[1][1] = r.rs * a37 + (r.rs + r.rd) * a39 + 1.0;
    }
  }

  // The small-signal values of the operating point.
  const bool opWords = FetLinearisedOpValues(noise) || (dcPre && noiseSrc && derivatives);
  if (opWords) {
    const double gm = std::abs(last.d.gm) + (c.dlvl == 3 ? gdLast.gx : 0.0);
    const double gig = last.j.g + (c.dlvl == 3 ? rgsLeak - gdLast.gx : 0.0);
    const double ggd = gdLast.g + (c.dlvl == 3 ? Leak(c.rgd) : 0.0);
    out.gm = gm;
    out.cgs = last.cg;
    out.ggs = gig;
    out.ri = last.ri;
    out.cdg = cgdLast;
    out.gdg = ggd;
    out.gds = std::abs(last.d.gdr);
    if (noiseSrc) {
      out.idsRatio = std::abs(last.d.ids / last.d.iref);
      devEval().noiseCurrent = last.d.ids;
    }
    if (IsOn(flags.LinSSAna) && noise && state.size() > kWorkGdr) {
      state[kWorkCg] = last.cg;
      state[kWorkGm] = gm;
      state[kWorkGig] = gig;
      state[kWorkRi] = last.ri;
      state[kWorkCgd] = cgdLast;
      state[kWorkGgd] = ggd;
      state[kWorkGdr] = std::abs(last.d.gdr);
    }
  }

  NegateCurrent(i1);
  NegateCurrent(i2);
}

} // namespace qjeng
