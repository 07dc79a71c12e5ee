// The evaluators of the three diode families: the state and its time derivative sampled from the
// port, the diode's equations at every sample, then the shared output forms.
#include <cstdint>

#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/contract/port_waves.h"
#include "engine/devices/diode/diode.h"
#include "engine/devices/diode/diode_model.h"

namespace qjeng {

namespace {

// The small-signal junction resistance of a conductance at or below this floor.
constexpr double kMinConductance = 1e-18;
constexpr double kMaxJunctionRes = 1e18;

void Evaluate(const DevParamRec &rec, const EvalWork &work, int32_t v1, int32_t i1, bool family14) {
  DiodeColumns c;
  if (!IsNlPort(v1) || !IsNlPort(i1) || !DiodeColumnsOf(work, family14 ? 4 : 2, c))
    return;
  const Diode13Constants d = Diode13SetUp(rec, family14);
  GetPortV(v1, c.x);
  // Without capacitance the state's time derivative enters only times a zero capacitance: its
  // transform is skipped and its column stays zero, which gives the same sums.
  if (d.depletion || d.transit)
    GetPortdVdt(v1, c.xd);
  Diode13Samples(d, c, family14, IsOn(analysisFlags().devNoisePass));
  FinishDiode(c, i1, {d.depletion || d.transit, !d.resistance, family14, rec.slot(diode13::kRs)});
}

} // namespace

void EvDiod(const DevParamRec &rec, const EvalWork &work, int32_t v1, int32_t i1) {
  DiodeColumns c;
  if (!IsNlPort(v1) || !IsNlPort(i1) || !DiodeColumnsOf(work, 4, c))
    return;
  const Diode1Constants d = Diode1SetUp(rec);
  GetPortV(v1, c.x);
  if (d.capacitance) // as in Evaluate
    GetPortdVdt(v1, c.xd);
  const bool noise = IsOn(analysisFlags().devNoisePass);
  bool mapped = false;
  DiodeSample s;
  for (size_t k = 0; k < static_cast<size_t>(c.n); ++k) {
    s = Diode1Sample(d, c.x[k], c.xd[k]);
    mapped = mapped || s.mapped;
    c.v[k] = s.v;
    c.i[k] = s.i;
    if (c.derivatives) {
      c.didx[k] = s.didx;
      c.didxd[k] = s.didxd;
      c.dvdx[k] = s.dvdx;
      c.dvdxd[k] = s.dvdxd;
    }
    if (noise) {
      c.ic[k] = s.ic;
      c.rs[k] = s.rs;
    }
  }
  // Without series resistance the voltage is the state wherever the state is not mapped.
  FinishDiode(c, i1, {d.capacitance, !d.resistance && !mapped, true, 0.0});
  if (IsOn(analysisFlags().LinSSAna) && common::spectrumPlan().H >= 1) {
    DevOut &o = devOut();
    o.junctionCap = s.cap;
    o.junctionRes = s.gt > kMinConductance ? 1.0 / s.gt : kMaxJunctionRes;
    o.seriesRes = s.rs;
  }
}

void EvDiod13(const DevParamRec &rec, const EvalWork &work, int32_t v1, int32_t i1) {
  Evaluate(rec, work, v1, i1, false);
}
void EvDiod14(const DevParamRec &rec, const EvalWork &work, int32_t v1, int32_t i1) {
  Evaluate(rec, work, v1, i1, true);
}

} // namespace qjeng
