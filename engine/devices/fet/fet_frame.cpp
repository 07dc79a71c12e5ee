// The evaluation frame of the two-port FETs: inputs, passes, outputs, DC operating point.
#include "engine/devices/fet/fet_frame.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/devwave_slots.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/contract/dev_outputs.h"
#include "engine/devices/contract/port_waves.h"
#include "engine/devices/dev_eval.h"

namespace qjeng {

namespace {

using Out = DerivOutput;
using In = DerivInput;

enum Wave : int32_t {
  kVgs,
  kVds,
  kVgsDelayed,
  kDvgs,
  kDvds,
  kIg,
  kId,
  kNoiseGm,
  kNoiseCgs,
  kNoiseIgDc,
  kNoiseIdDc,
  kNoiseNorm,
  kNoiseIds,
};

// Where each derivative column goes.
constexpr std::array<int32_t, kFetDerivs> kDerivArrays = {
    DevWaveNumber(Out::kI1, In::kV1),    DevWaveNumber(Out::kI1, In::kV2),
    DevWaveNumber(Out::kI2, In::kV1),    DevWaveNumber(Out::kI2, In::kV2),
    DevWaveNumber(Out::kI1, In::kV1Dot), DevWaveNumber(Out::kI1, In::kV2Dot),
    DevWaveNumber(Out::kI2, In::kV1Dot), DevWaveNumber(Out::kI2, In::kV1Delayed)};
// The port voltages are the states themselves; the second-order terms are absent.
constexpr std::array<int32_t, 2> kUnitArrays = {DevWaveNumber(Out::kR1, In::kV1),
                                                DevWaveNumber(Out::kR2, In::kV2)};
constexpr std::array<int32_t, 8> kZeroArrays = {
    DevWaveNumber(Out::kR1, In::kV1Dot),  DevWaveNumber(Out::kI1, In::kV1Dot2),
    DevWaveNumber(Out::kR1, In::kV2),     DevWaveNumber(Out::kR1, In::kV2Dot),
    DevWaveNumber(Out::kR2, In::kV1),     DevWaveNumber(Out::kR2, In::kV2Dot),
    DevWaveNumber(Out::kI1, In::kV2Dot2), DevWaveNumber(Out::kI2, In::kV2Dot2)};
constexpr int32_t kIdVdDot = DevWaveNumber(Out::kI2, In::kV2Dot);
constexpr int32_t kIdVgDot2 = DevWaveNumber(Out::kI2, In::kV1Dot2);
constexpr int32_t kIgVdDot = DevWaveNumber(Out::kI1, In::kV2Dot);
constexpr int32_t kIgVgDot2 = DevWaveNumber(Out::kI1, In::kV1Dot2);

// The state column's doubles of the noise analysis.
enum StateWord : size_t {
  kStCgs = 7,
  kStGm = 8,
  kStGgs = 10,
  kStRi = 11,
  kStCgd = 12,
  kStGdg = 13,
  kStGds = 14
};

// The DC operating point: the external voltages, the currents and, with derivatives, the matrix
// of the external voltages in the states. The drain current's dependence on the delayed gate
// voltage counts as the undelayed one's: at DC the two are the same voltage.
void StoreOperatingPoint(const FetSeries &r, int32_t v1, int32_t v2, int32_t i1, int32_t i2,
                         bool derivatives) {
  const double ig = portCurrent().at(i1).dc, id = portCurrent().at(i2).dc;
  const double vgs = portState().at(v1).dc, vds = portState().at(v2).dc;
  DevEval &e = devEval();
  e.first[0] = vgs + r.rg * ig + r.rs * (ig + id);
  e.first[1] = vds + r.rd * id + r.rs * (ig + id);
  e.second[0] = ig;
  e.second[1] = id;
  if (!derivatives)
    return;
  const DevWave &w = devWave();
  auto at = [&w](int32_t k) { return w.at(kDerivArrays[static_cast<size_t>(k)], 0).real(); };
  const double d0 = at(kDIgVg), d1 = at(kDIgVd), d2 = at(kDIdVg) + at(kGmDelayed), d3 = at(kDIdVd);
  e.dcMatrix[0][0] = 1.0 + (r.rs + r.rg) * d0 + r.rs * d2;
  e.dcMatrix[1][0] = (r.rs + r.rg) * d1 + r.rs * d3;
  e.dcMatrix[0][1] = (r.rs + r.rd) * d2 + r.rs * d0;
  e.dcMatrix[1][1] = 1.0 + (r.rs + r.rd) * d3 + r.rs * d1;
}

} // namespace

std::span<const int32_t> FetPasses(int32_t mode) {
  static constexpr std::array<int32_t, 3> kAll = {kEvalModeNoisePoint, kEvalModeNoise, kEvalModePlain};
  if (mode == kEvalModeNoisePoint)
    return kAll;
  if (mode == kEvalModeNoise)
    return std::span<const int32_t>(kAll).subspan(1);
  return std::span<const int32_t>(kAll).subspan(2);
}

void NegatedDeriv(int32_t a, int32_t b) {
  DevWave &w = devWave();
  const int32_t G = common::spectrumPlan().G;
  for (int32_t m = -G; m <= G; ++m)
    w.at(a, m) = -w.at(b, m);
}

void StoreFetOpValues(const FetOpValues &v, DevStateColumn state, bool toState) {
  DevOut &o = devOut();
  o.gm = v.gm;
  o.cgs = v.cgs;
  o.ggs = v.ggs;
  o.ri = v.ri;
  o.cdg = v.cgd;
  o.gdg = v.gdg;
  o.gds = v.gds;
  if (!toState || state.size() <= kStGds)
    return;
  state[kStCgs] = v.cgs;
  state[kStGm] = v.gm;
  state[kStGgs] = v.ggs;
  state[kStRi] = v.ri;
  state[kStCgd] = v.cgd;
  state[kStGdg] = v.gdg;
  state[kStGds] = v.gds;
}

bool FetLinearisedOpValues(bool noisePass) {
  return IsOn(analysisFlags().LinSSAna) && (common::spectrumPlan().H >= 1 || noisePass);
}

double FloorNorm(double i0) {
  if (std::abs(i0) >= kFetNormFloor)
    return i0;
  return i0 < 0.0 ? -kFetNormFloor : kFetNormFloor;
}

void RunFetFrame(const FetModel &model, const FetSeries &series, const EvalWork &work, int32_t v1, int32_t v2,
                 int32_t i1, int32_t i2, DevStateColumn state) {
  const AnalysisFlags &flags = analysisFlags();
  FetArrays a;
  if (!OpenFetArrays(work, kFetWaveColumns, kFetDerivs, {v1, v2, i1, i2}, a))
    return;
  const bool derivatives = a.derivatives;
  const size_t n = a.n;
  const std::span<double> W1 = a.W1, W2 = a.W2;
  GetPortV(v1, Col(W1, kVgs, n));
  GetPortV(v2, Col(W1, kVds, n));
  LoadDelayedGate(v1, Col(W1, kVgs, n), Col(W1, kVgsDelayed, n));
  GetPortdVdt(v1, Col(W1, kDvgs, n));
  GetPortdVdt(v2, Col(W1, kDvds, n));

  int32_t mode = kEvalModePlain;
  if (derivatives)
    GetEvalMode(mode);
  const bool norm = IsOn(flags.NoiseSrcFlag);
  const bool noisePass = IsOn(flags.devNoisePass);
  FetSample last;
  for (const int32_t pass : FetPasses(mode)) {
    for (size_t t = 0; t < n; ++t) {
      auto at = [&W1, n, t](int32_t col) -> double & { return W1[static_cast<size_t>(col) * n + t]; };
      FetInputs in{at(kVgs), at(kVds), at(kVgsDelayed), at(kDvgs), at(kDvds)};
      if (pass == kEvalModeNoise) {
        in.vgsDelayed = in.vgs;
      } else if (pass == kEvalModeNoisePoint) {
        in.vgs = in.vgsDelayed = portState().at(v1).dc;
        in.vds = portState().at(v2).dc;
        in.dvgs = in.dvds = 0.0;
      }
      const FetSample s = model.Sample(in, derivatives && pass == kEvalModePlain, norm);
      at(kIg) = s.ig;
      at(kId) = s.id;
      last = s;
      if (pass == kEvalModeNoisePoint) {
        DevEval &e = devEval();
        e.first[0] = s.opVgs;
        e.first[1] = s.opVds;
        e.second[0] = s.igDc;
        e.second[1] = s.idDc;
        if (norm)
          e.noiseCurrent = s.ids;
        break;
      }
      if (pass == kEvalModeNoise) {
        at(kNoiseIgDc) = s.igDc;
        at(kNoiseIdDc) = s.idDc;
        if (norm)
          at(kNoiseNorm) = s.norm;
        continue;
      }
      if (!derivatives)
        continue;
      if (noisePass) {
        at(kNoiseGm) = s.gm;
        at(kNoiseCgs) = s.cgs;
        at(kNoiseIds) = s.ids;
      }
      for (size_t k = 0; k < kFetDerivs; ++k)
        W2[k * n + t] = s.d[k];
    }
  }

  if (derivatives) {
    for (size_t k = 0; k < kFetDerivs; ++k)
      ColumnToArray(Col(W2, static_cast<int32_t>(k), n), kDerivArrays[k]);
    for (int32_t a : kUnitArrays)
      UnitDeriv(a);
    for (int32_t a : kZeroArrays)
      ZeroDeriv(a);
    NegatedDeriv(kIdVdDot, kIgVdDot);
    NegatedDeriv(kIdVgDot2, kIgVgDot2);
  }
  ColumnToSpectra(Col(W1, kIg, n), portCurrent().at(i1));
  ColumnToSpectra(Col(W1, kId, n), portCurrent().at(i2));
  const bool dcPre = IsOn(flags.DcPreMode);
  if (dcPre)
    StoreOperatingPoint(series, v1, v2, i1, i2, derivatives);
  const bool opValues = FetLinearisedOpValues(noisePass);
  if (opValues || (derivatives && dcPre && norm)) {
    StoreFetOpValues({last.gm, last.cgs, last.ggs, 0.0, last.cgd, last.gdg, last.gds}, state,
                     opValues && noisePass);
    if (norm) {
      devEval().noiseCurrent = last.ids;
      devEval().delayedGm = last.d[kGmDelayed];
    }
  }
  NegateCurrent(i1);
  NegateCurrent(i2);
}

} // namespace qjeng
