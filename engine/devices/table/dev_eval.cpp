// The dispatch of one device evaluation to its family's evaluator, as the family's row names it.
#include "engine/devices/dev_eval.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/devwave_slots.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/core/seams/devices.h"
#include "engine/core/seams/hb_devices.h"
#include "engine/core/services/array_store.h"
#include "engine/devices/dev_families.h"
#include "engine/devices/dev_op_print.h"
#include "engine/devices/records/dev_records.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr std::string_view kRoutine = "FNLModels";
constexpr int32_t kPrintVerbosity = 6;
constexpr double kRefuseMarker = -1.0;

// Raises the error flag and code and reports the message, but leaves the evaluation's status
// alone. A refused device therefore comes back from EvDev with status 0, and a caller has to look
// at ErrFlag to notice the refusal.
void Refuse(int32_t key, std::string_view what = common::kAbsentText, int32_t value = common::kAbsentInt) {
  common::SetRtn(kRoutine);
  common::SetErrFlag(1);
  common::errorWords().code = key;
  common::MsgRptI(key, common::kSevError, common::kModeDeliverNamed, what, value);
}

// The port numbers and plan sizes the evaluator will index by: every loaded port 1..10, at most 31
// lines and a grid of at most 240 lines. False after the refusal.
bool ReferencesFit(const DevFamilyRow &row) {
  const CurDevPorts &cur = curDevPorts();
  // Only the entries FNLModels has just loaded are tested. For a family with two unknowns, volt[2]
  // still holds an earlier device's port, and that number must not refuse this device.
  for (int32_t k = 1; k <= std::min(row.unknowns, 3); ++k)
    if (!IsNlPort(cur.volt[static_cast<size_t>(k - 1)])) {
      Refuse(mk::kDevTableRef, "port", cur.volt[static_cast<size_t>(k - 1)]);
      return false;
    }
  for (int32_t k = 1; k <= std::min(row.ports, 3); ++k)
    if (!IsNlPort(cur.curr[static_cast<size_t>(k - 1)])) {
      Refuse(mk::kDevTableRef, "port", cur.curr[static_cast<size_t>(k - 1)]);
      return false;
    }
  const common::SpectrumPlan &sp = common::spectrumPlan();
  if (sp.H < 0 || sp.H > kPortLines) {
    Refuse(mk::kDevTableRef, "spectral line count", sp.H);
    return false;
  }
  if (sp.G < 0 || sp.G > kDevWaveHalf) {
    Refuse(mk::kDevTableRef, "grid size", sp.G);
    return false;
  }
  return true;
}

bool PrintWanted() {
  return common::spectrumPlan().H >= 1 && IsOn(analysisFlags().LinSSAna) &&
         std::trunc(runOptions().verbose) >= kPrintVerbosity;
}

// The bench's stand-in, while one is set.
DeviceEvalStandIn gDeviceStandIn;

} // namespace

void KeepLinBlock(int32_t d, int32_t f) {
  const DevWave &w = devWave();
  for (int32_t slot : LinBlockSlots(devFamilyTable().row(f).group)) {
    // Slots count from 1, output by output: the quotient of slot - 1 by kDerivInputs gives the
    // output and the remainder gives the input.
    const int32_t k = slot - 1;
    const auto output = static_cast<DerivOutput>(k / kDerivInputs);
    const auto input = static_cast<DerivInput>(k % kDerivInputs);
    const int32_t s = DevWaveNumber(output, input);
    // A pair without a spectrum stores 0.0, which also clears any older value. Otherwise the real
    // part alone is kept.
    devLinValues().at(d, slot) = s == kNoDevWave ? 0.0 : w.at(s, 0).real();
  }
}

void FNLModels(int32_t d, std::span<double> wave, std::span<double> deriv, std::span<double> x,
               std::span<double> y, std::span<double> scratch, std::span<double> work, int32_t &status) {
  status = 0;
  CurDevPorts &cur = curDevPorts();
  // Cleared first, so that each early return below leaves 0 here and EvDev does not take old
  // spectra for this device's.
  cur.evaluated = 0;
  const int32_t f = FamilyOfDevice(d);
  if (!HasFamilyRow(f))
    return;
  DevParamRec *rec = DeviceRecord(d);
  if (rec == nullptr) {
    Refuse(mk::kDevTableRef, "device", d);
    return;
  }
  const AnalysisFlags &flags = analysisFlags();
  const std::span<double> scratchColumn = DeviceColumn(scratch, d);
  // The noise parameters are set before the evaluator runs, and the same scratch column goes to
  // addNoiseSources after it.
  if (IsOn(flags.devNoisePass))
    hbDeviceSeam().setNoiseParameters(d, scratchColumn, *rec);

  const DevFamilyRow &row = devFamilyTable().row(f);
  const DevPorts ports = PortsOfDevice(d);
  for (int32_t k = 1; k <= std::min(row.unknowns, 3); ++k)
    cur.volt[static_cast<size_t>(k - 1)] = ports.volt[static_cast<size_t>(k - 1)];
  for (int32_t k = 1; k <= std::min(row.ports, 3); ++k)
    cur.curr[static_cast<size_t>(k - 1)] = ports.curr[static_cast<size_t>(k - 1)];

  const DevFamilySpec *spec = DeviceFamily(f);
  if (spec == nullptr)
    return; // user-defined families are evaluated through their own bridge
  // A refuseWord of 0 means the family has no such word. The match is exact: -1.0 refuses, -0.9999
  // is evaluated.
  if (spec->evaluate == nullptr || (spec->refuseWord != 0 && word(*rec, spec->refuseWord) == kRefuseMarker)) {
    Refuse(mk::kKezOneEngineKind);
    return;
  }
  // Must follow the loading of the ports above and precede the evaluator, which indexes by these
  // numbers.
  if (!ReferencesFit(row))
    return;
  const std::span<double> stateColumn = DeviceColumn(work, d);
  // The values-only evaluator is chosen only when no derivatives are wanted. EvDev then passes a
  // derivative array of one word, so an evaluator must not index further into it in that mode.
  const FamilyEvaluator evaluate =
      spec->evaluateValues != nullptr && !IsOn(flags.DeviceDerivMode) ? spec->evaluateValues : spec->evaluate;
  evaluate(DevCall{f, *rec, EvalWork{wave, deriv}, cur, stateColumn});
  // Set only once the evaluator has returned; EvDev compares it with d before it keeps the linear
  // block.
  cur.evaluated = d;

  if (IsOn(flags.keepFlag) && spec->keepsAverage)
    devKeptValues().baseRes[static_cast<size_t>(d - 1)] = devOut().baseResAverage;
  if (IsOn(flags.devNoisePass))
    hbDeviceSeam().addNoiseSources(f, cur.volt[2], *rec, scratchColumn, wave, d, x, y, stateColumn, status);
  if (PrintWanted())
    PrDevOP(d, f, *rec);
}

void SetDeviceEvalStandIn(DeviceEvalStandIn standIn) { gDeviceStandIn = std::move(standIn); }

void EvDev(int32_t d, std::span<double> x, std::span<double> y, int32_t &status) {
  status = 0;
  if (gDeviceStandIn)
    return gDeviceStandIn(d, x, y, status);
  // A plan with no samples counts as one, so the sizes below do not fall to zero.
  const int64_t n = std::max(common::spectrumPlan().N, 1);
  const int32_t f = FamilyOfDevice(d);
  // A device of no family evaluates nothing: one word each.
  int64_t sz1 = 0, sz2 = 0;
  if (HasFamilyRow(f)) {
    sz1 = devFamilyTable().row(f).derivCols;
    sz2 = devFamilyTable().row(f).waveCols;
  }
  const bool derivatives = IsOn(analysisFlags().DeviceDerivMode);
  // With 16 samples, family 1 (7 wave and 4 derivative columns) takes 112 wave words and 64
  // derivative words, or a single derivative word when no derivatives are wanted.
  const int64_t nWave = std::max<int64_t>(sz2 * n, 1);
  const int64_t nDeriv = derivatives ? std::max<int64_t>(sz1 * n, 1) : 1;
  eval_devices_with_temps(d, static_cast<int32_t>(nWave), static_cast<int32_t>(nDeriv), x, y, status);
  if (status == kStoreAllocFailed) {
    common::msg_report_key_plain(common::kSevError, mk::kWorkStorage);
    return;
  }
  // A refused device, or one without a built-in evaluator, leaves evaluated at 0 and so keeps its
  // earlier row.
  if (derivatives && curDevPorts().evaluated == d)
    KeepLinBlock(d, f);
}

void eval_devices_with_temps(int32_t device, int32_t p, int32_t q, std::span<double> caller1,
                             std::span<double> caller2, int32_t &status) {
  // A device is evaluated many times per Newton step (once per unknown for a differenced
  // Jacobian), so the two work arrays are kept between calls and zeroed as fresh ones would be;
  // an evaluation nested in another takes arrays of its own.
  struct Temps {
    std::vector<double> t1, t2;
    bool busy = false;
  };
  static Temps kept;
  Temps own;
  // The kept pair may still be in use by the outer evaluation, and zeroing it here would wipe that
  // evaluation's data.
  Temps &use = kept.busy ? own : kept;
  if (!ZeroedArray(use.t1, ArrayElements({std::max(p, 1)})) ||
      !ZeroedArray(use.t2, ArrayElements({std::max(q, 1)}))) {
    // Returns before busy is set, so a failed allocation does not block the kept arrays for later
    // calls.
    status = kStoreAllocFailed;
    return;
  }
  status = 0;
  const bool nested = kept.busy;
  kept.busy = true;
  FNLModels(device, use.t1, use.t2, caller1, caller2, modelScratch(), devWork().values, status);
  // Puts back the earlier value instead of clearing it. An inner call finds busy true and leaves
  // it true, so the outer call still owns the arrays; the outer call then restores false.
  kept.busy = nested;
}

} // namespace qjeng
