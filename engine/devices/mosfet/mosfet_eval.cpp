// The MOSFET evaluator: per sample the gate, drain and bulk currents (channel, shunt, bulk junction
// diodes, junction and gate capacitances) and their 19 partial derivatives; then the current
// spectra, the derivative spectra and, in the DC pre-analysis, the operating point through the
// series resistances.
#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/devwave_slots.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/contract/dev_outputs.h"
#include "engine/devices/contract/port_waves.h"
#include "engine/devices/dev_models.h"
#include "engine/devices/fet/fet_arrays.h"
#include "engine/devices/mosfet/mosfet.h"
#include "engine/devices/mosfet/mosfet_channel.h"
#include "engine/devices/mosfet/mosfet_levels.h"

namespace qjeng {

namespace {

using Out = DerivOutput;
using In = DerivInput;

// W1: the inputs, the three terminal currents and, in a noise pass, gm of the delayed vgs and ids.
enum Wave : int32_t {
  kVgs,
  kVds,
  kVbs,
  kDvgs,
  kDvds,
  kDvbs,
  kVgsDelayed,
  kIg,
  kId,
  kIb,
  kNoiseGm,
  kNoiseIds,
  kWaveColumns
};

// W2: the partial derivatives, each with the output and input that name its derivative spectrum.
struct DerivColumn {
  Out output;
  In input;
};
constexpr std::array<DerivColumn, 19> kDerivColumns = {{
    {Out::kI1, In::kV1},    {Out::kI1, In::kV2},    {Out::kI1, In::kV3},    {Out::kI2, In::kV1},
    {Out::kI2, In::kV2},    {Out::kI2, In::kV3},    {Out::kI3, In::kV1},    {Out::kI3, In::kV2},
    {Out::kI3, In::kV3},    {Out::kI1, In::kV1Dot}, {Out::kI1, In::kV2Dot}, {Out::kI1, In::kV3Dot},
    {Out::kI2, In::kV1Dot}, {Out::kI2, In::kV2Dot}, {Out::kI2, In::kV3Dot}, {Out::kI2, In::kV1Delayed},
    {Out::kI3, In::kV1Dot}, {Out::kI3, In::kV2Dot}, {Out::kI3, In::kV3Dot},
}};
enum Deriv : int32_t {
  kGgVg,
  kGgVd,
  kGgVb,
  kGdVg,
  kGdVd,
  kGdVb,
  kGbVg,
  kGbVd,
  kGbVb,
  kCgG,
  kCgD,
  kCgB,
  kCdG,
  kCdD,
  kCdB,
  kGmDelayed,
  kCbG,
  kCbD,
  kCbB,
  kDerivCount
};
// The arrays this family never fills, and the three that stand for the factor 1 of its identity
// ports (the state is the port voltage).
constexpr std::array<int32_t, 19> kZeroArrays = {10, 11, 12, 13, 14, 15, 16, 17, 19, 21,
                                                 22, 23, 25, 31, 32, 33, 34, 35, 43};
constexpr std::array<int32_t, 3> kUnitArrays = {34, 19, 22};

constexpr double kExpLow = -5000.0, kExpHigh = 40.0;

// A depletion capacitance factor and its slope: (1 - v/p)^-m up to the switch-over voltage, the
// straight continuation above it (and wherever the power's base is not positive).
struct Factor {
  double f = 0.0, df = 0.0;
};
Factor Depletion(double v, double p, double m, double fc, double switchOver) {
  const double base = 1.0 - v / p;
  if (v <= switchOver && base > 0.0) {
    const double f = std::pow(base, -m);
    return {f, m / p * f / base};
  }
  const double den = std::pow(1.0 - fc, 1.0 + m);
  return {(1.0 - fc * (1.0 + m) + m * v / p) / den, m / (p * den)};
}

// A bulk junction diode: current and conductance, the exponent limited to [-5000, 40].
Factor Junction(double v, double is, double vt) {
  const double x = v / vt;
  const double e = std::exp(std::clamp(x, kExpLow, kExpHigh));
  const double i = is * (e - 1.0);
  return {i, x < kExpLow || x > kExpHigh ? 0.0 : (is + i) / vt};
}

// A junction capacitance and its slope in its voltage: bottom over area (or the given zero-bias
// value) plus sidewall over perimeter.
Factor JunctionCap(const MosConsts &c, double v, double zeroBias, double area, double perimeter) {
  const double switchOver = c.fc * c.pbT;
  const Factor bottom = Depletion(v, c.pbT, c.mj, c.fc, switchOver);
  const Factor side = Depletion(v, c.pbswT, c.mjsw, c.fc, switchOver);
  const double cb = c.cbsT == 0.0 && c.cbdT == 0.0 ? c.cjT * area : zeroBias;
  const double cs = c.cjswT * perimeter;
  return {cb * bottom.f + cs * side.f, cb * bottom.df + cs * side.df};
}

struct Sample {
  double ig = 0.0, id = 0.0, ib = 0.0, ids = 0.0;
  std::array<double, kDerivCount> d{};
};

// The charge partition's terms (zero outside it): Ib -= (dvgs/dt - dvbs/dt) (T2 - Cgb) and
// Id += T5 dvds/dt - (T1 - Cgd) dvgs/dt - (T4 - T3) dvbs/dt, with the intrinsic Cgb and Cgd.
void AddPartition(const MosGateCaps &k, std::array<double, 3> dv, Sample &r) {
  const double dg = dv[0], dd = dv[1], db = dv[2];
  const auto &t = k.t;
  const auto &tD = k.tD;
  const double bulk = t[1] - k.cgb, gate = t[0] - k.cgd, back = t[3] - t[2];
  r.ib -= (dg - db) * bulk;
  r.id += t[4] * dd - gate * dg - back * db;
  const std::array<double, 3> cgbD = {k.cgbDg, k.cgbDd, k.cgbDb}, cgdD = {k.cgdDg, k.cgdDd, k.cgdDb};
  constexpr std::array<int32_t, 3> bulkRow = {kGbVg, kGbVd, kGbVb}, drainRow = {kGdVg, kGdVd, kGdVb};
  for (size_t i = 0; i < 3; ++i) {
    r.d[static_cast<size_t>(bulkRow[i])] -= (dg - db) * (tD[1][i] - cgbD[i]);
    r.d[static_cast<size_t>(drainRow[i])] +=
        tD[4][i] * dd - (tD[0][i] - cgdD[i]) * dg - (tD[3][i] - tD[2][i]) * db;
  }
  r.d[kCbG] -= bulk;
  r.d[kCbB] += bulk;
  r.d[kCdD] += t[4];
  r.d[kCdG] -= gate;
  r.d[kCdB] -= back;
}

// The intrinsic device of one sample in its conducting frame (drain at or above source): the
// channel, the intrinsic gate capacitances and the charge partition. v = (vgs, vds >= 0, vbs), dv
// their time derivatives, vgsd the delayed gate voltage of the frame.
Sample Intrinsic(const MosConsts &c, bool capsOn, std::array<double, 3> v, std::array<double, 3> dv,
                 double vgsd) {
  const double vgs = v[0], vds = v[1], vbs = v[2];
  const double dg = dv[0], dd = dv[1], db = dv[2];
  const MosChannel ch = MosChannelCurrent(c, vgsd, vbs, vds);
  MosGateCaps k;
  if (capsOn)
    k = c.partition ? MosChargePartition(c, vgs, vds, vbs)
                    : MosPiecewiseCaps(c.coxTotal, c.phiT, vgs, vds, ch.von, ch.vonDV, ch.vonDVbs);
  const double gb = dg - db, gd = dg - dd;

  Sample r;
  r.ids = ch.ids;
  r.ig = k.cgb * gb + k.cgs * dg + k.cgd * gd;
  r.id = ch.ids - k.cgd * gd;
  r.ib = -k.cgb * gb;

  auto &d = r.d;
  d[kGgVg] = k.cgbDg * gb + k.cgsDg * dg + k.cgdDg * gd;
  d[kGgVd] = k.cgbDd * gb + k.cgsDd * dg + k.cgdDd * gd;
  d[kGgVb] = k.cgbDb * gb + k.cgsDb * dg + k.cgdDb * gd;
  d[kGdVg] = -k.cgdDg * gd;
  d[kGdVd] = ch.dV - k.cgdDd * gd;
  d[kGdVb] = ch.dVbs - k.cgdDb * gd;
  d[kGbVg] = -k.cgbDg * gb;
  d[kGbVd] = -k.cgbDd * gb;
  d[kGbVb] = -k.cgbDb * gb;
  d[kCgG] = k.cgb + k.cgs + k.cgd;
  d[kCgD] = -k.cgd;
  d[kCgB] = -k.cgb;
  d[kCdG] = -k.cgd;
  d[kCdD] = k.cgd;
  d[kGmDelayed] = ch.dVgs;
  d[kCbG] = -k.cgb;
  d[kCbB] = k.cgb;
  // The partition's terms replace the drain's and bulk's share of the intrinsic charge only in
  // the charge-partition model; the piecewise model's charges flow as their capacitances say.
  if (capsOn && c.partition)
    AddPartition(k, {dg, dd, db}, r);
  return r;
}

// The intrinsic sample of a device whose drain is below its source: the frame's source is the
// drain, so the frame's inputs are (vgd, -vds, vbd) (the delayed gate voltage less vds) and the
// drain current is what the frame's source takes, -(Ig + Id + Ib) of the frame. The partials follow
// by the chain rule: d/dvgs and d/dvbs are the frame's, d/dvds is minus the sum of the frame's
// gate, drain, bulk (and delayed gate) partials; the same for the time derivatives.
Sample Exchanged(const MosConsts &c, bool capsOn, std::array<double, 3> v, std::array<double, 3> dv,
                 double vgsd) {
  const double vds = v[1], dvds = dv[1];
  const Sample f =
      Intrinsic(c, capsOn, {v[0] - vds, -vds, v[2] - vds}, {dv[0] - dvds, -dvds, dv[2] - dvds}, vgsd - vds);
  Sample r;
  r.ig = f.ig;
  r.ib = f.ib;
  r.id = -(f.ig + f.id + f.ib);
  r.ids = -f.ids;
  // Rows (gate, drain, bulk) by columns (g, d, b) of the conductances and of the capacitances.
  constexpr std::array<std::array<Deriv, 3>, 3> kG = {
      {{kGgVg, kGgVd, kGgVb}, {kGdVg, kGdVd, kGdVb}, {kGbVg, kGbVd, kGbVb}}};
  constexpr std::array<std::array<Deriv, 3>, 3> kC = {
      {{kCgG, kCgD, kCgB}, {kCdG, kCdD, kCdB}, {kCbG, kCbD, kCbB}}};
  const auto d = [&f](Deriv k) { return f.d[static_cast<size_t>(k)]; };
  for (const auto *table : {&kG, &kC}) {
    const auto &t = *table;
    const bool conductance = table == &kG;
    std::array<std::array<double, 3>, 3> m{}; // the frame's rows, physical columns
    for (size_t row = 0; row < 3; ++row) {
      const double delayed = conductance && row == 1 ? d(kGmDelayed) : 0.0;
      m[row] = {d(t[row][0]), -(d(t[row][0]) + d(t[row][1]) + d(t[row][2]) + delayed), d(t[row][2])};
    }
    for (size_t col = 0; col < 3; ++col) {
      r.d[static_cast<size_t>(t[0][col])] = m[0][col];
      r.d[static_cast<size_t>(t[2][col])] = m[2][col];
      r.d[static_cast<size_t>(t[1][col])] = -(m[0][col] + m[1][col] + m[2][col]);
    }
  }
  r.d[kGmDelayed] = -d(kGmDelayed);
  return r;
}

// One sample in the n-type frame: v = (vgs, vds, vbs), dv their time derivatives. The intrinsic
// device conducts from the higher of drain and source; the junctions, the shunt and the overlap
// capacitances stay on their own terminals.
Sample Evaluate(const MosConsts &c, bool capsOn, std::array<double, 3> v, std::array<double, 3> dv,
                double vgsd) {
  const double vds = v[1], vbs = v[2], vbd = vbs - vds;
  const double dg = dv[0], dd = dv[1], db = dv[2];
  Sample r = vds >= 0.0 ? Intrinsic(c, capsOn, v, dv, vgsd) : Exchanged(c, capsOn, v, dv, vgsd);

  const Factor cbs = JunctionCap(c, vbs, c.cbsT, c.as, c.ps);
  const Factor cbd = JunctionCap(c, vbd, c.cbdT, c.ad, c.pd);
  const double iCbs = cbs.f * db, iCbd = cbd.f * (db - dd);
  const Factor bs = Junction(vbs, c.isS, c.vt), bd = Junction(vbd, c.isD, c.vt);
  const double grds = c.rds != 0.0 ? 1.0 / c.rds : 0.0;
  const double irds = vds * grds;
  const double CGS = c.cgso, CGD = c.cgdo, CGB = c.cgbo;
  const double gb = dg - db, gd = dg - dd;

  r.ig += CGB * gb + CGS * dg + CGD * gd;
  r.id += irds - (iCbd + CGD * gd + bd.f);
  r.ib += iCbd - CGB * gb + bd.f + bs.f + iCbs;

  auto &d = r.d;
  d[kGdVd] += grds + cbd.df * (db - dd) + bd.df;
  d[kGdVb] += -cbd.df * (db - dd) - bd.df;
  d[kGbVd] += -cbd.df * (db - dd) - bd.df;
  d[kGbVb] += cbd.df * (db - dd) + bd.df + bs.df + cbs.df * db;
  d[kCgG] += CGB + CGS + CGD;
  d[kCgD] -= CGD;
  d[kCgB] -= CGB;
  d[kCdG] -= CGD;
  d[kCdD] += cbd.f + CGD;
  d[kCdB] -= cbd.f;
  d[kCbG] -= CGB;
  d[kCbD] -= cbd.f;
  d[kCbB] += cbd.f + CGB + cbs.f;
  return r;
}

// The DC operating point through the series resistances: terminal voltages first, the currents
// second, and with derivatives the matrix of the terminal voltages in the states.
void StoreOperatingPoint(const DevParamRec &rec, std::array<int32_t, 3> v, std::array<int32_t, 3> i,
                         bool derivatives) {
  const MosResistances res = MosSeriesRes(rec);
  const std::array<double, 3> r = {res.rg, res.rd, res.rb};
  std::array<double, 3> I{}, V{};
  for (size_t k = 0; k < 3; ++k) {
    I[k] = portCurrent().at(i[k]).dc;
    V[k] = portState().at(v[k]).dc;
  }
  const double us = res.rs * (I[0] + I[1] + I[2]);
  DevEval &e = devEval();
  for (size_t k = 0; k < 3; ++k) {
    e.first[k] = r[k] * I[k] + V[k] + us;
    e.second[k] = I[k];
  }
  if (!derivatives)
    return;
  const DevWave &w = devWave();
  auto G = [&w](Out o, In x) { return w.at(DevWaveNumber(o, x), 0).real(); };
  constexpr std::array<Out, 3> rows = {Out::kI1, Out::kI2, Out::kI3};
  constexpr std::array<In, 3> cols = {In::kV1, In::kV2, In::kV3};
  for (size_t col = 0; col < 3; ++col) {
    std::array<double, 3> g{};
    for (size_t row = 0; row < 3; ++row)
      g[row] = G(rows[row], cols[col]);
    if (col == 0)
      g[1] += G(Out::kI2, In::kV1Delayed);
    for (size_t row = 0; row < 3; ++row)
      e.dcMatrix[col][row] = r[row] * g[row] + res.rs * (g[0] + g[1] + g[2]) + (row == col ? 1.0 : 0.0);
  }
}

} // namespace

void EvMosFet(const DevParamRec &rec, const EvalWork &work, int32_t v1, int32_t v2, int32_t v3, int32_t i1,
              int32_t i2, int32_t i3) {
  const AnalysisFlags &flags = analysisFlags();
  FetArrays a;
  if (!OpenFetArrays(work, kWaveColumns, kDerivColumns.size(), {v1, v2, v3, i1, i2, i3}, a))
    return;
  const bool derivatives = a.derivatives;
  const size_t n = a.n;
  const std::span<double> W1 = a.W1, W2 = a.W2;
  const std::array<int32_t, 3> vPorts = {v1, v2, v3}, iPorts = {i1, i2, i3};
  for (int32_t k = 0; k < 3; ++k) {
    GetPortV(vPorts[static_cast<size_t>(k)], Col(W1, kVgs + k, n));
    GetPortdVdt(vPorts[static_cast<size_t>(k)], Col(W1, kDvgs + k, n));
  }
  LoadDelayedGate(v1, Col(W1, kVgs, n), Col(W1, kVgsDelayed, n));

  const MosConsts c = MosCallConsts(rec);
  const double p = c.polarity;
  const bool dcPre = IsOn(flags.DcPreMode);
  const bool capsOn = ChargesCount() && !dcPre;
  const bool noiseColumns = derivatives && IsOn(flags.devNoisePass);
  Sample last;
  for (size_t t = 0; t < n; ++t) {
    auto at = [&W1, n, t](int32_t col) -> double & { return W1[static_cast<size_t>(col) * n + t]; };
    const Sample s = Evaluate(c, capsOn, {p * at(kVgs), p * at(kVds), p * at(kVbs)},
                              {p * at(kDvgs), p * at(kDvds), p * at(kDvbs)}, p * at(kVgsDelayed));
    at(kIg) = p * s.ig;
    at(kId) = p * s.id;
    at(kIb) = p * s.ib;
    if (derivatives)
      for (size_t k = 0; k < kDerivColumns.size(); ++k)
        W2[k * n + t] = s.d[k];
    if (noiseColumns) {
      at(kNoiseGm) = s.d[kGmDelayed];
      at(kNoiseIds) = p * s.ids;
    }
    last = s;
  }

  if (derivatives) {
    for (size_t k = 0; k < kDerivColumns.size(); ++k)
      ColumnToArray(Col(W2, static_cast<int32_t>(k), n),
                    DevWaveNumber(kDerivColumns[k].output, kDerivColumns[k].input));
    for (int32_t a : kZeroArrays)
      ZeroDeriv(a);
    for (int32_t a : kUnitArrays)
      UnitDeriv(a);
  }
  for (int32_t k = 0; k < 3; ++k)
    ColumnToSpectra(Col(W1, kIg + k, n), portCurrent().at(iPorts[static_cast<size_t>(k)]));
  if (dcPre) {
    StoreOperatingPoint(rec, vPorts, iPorts, derivatives);
    if (derivatives && IsOn(flags.NoiseSrcFlag)) {
      devEval().delayedGm = last.d[kGmDelayed];
      devEval().noiseCurrent = p * last.ids;
    }
  }
  for (int32_t c3 : iPorts)
    NegateCurrent(c3);
}

} // namespace qjeng
