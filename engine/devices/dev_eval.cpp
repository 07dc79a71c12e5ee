// The dispatch of one device evaluation to its family's evaluator: one row per built-in family.
#include "engine/devices/dev_eval.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "common/numeric/hb_words.h"
#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/nonlinear/dev_spectra.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/devwave_slots.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/run_options.h"
#include "engine/core/seams/devices.h"
#include "engine/core/services/array_store.h"
#include "engine/devices/dev_models.h"
#include "engine/devices/dev_op_print.h"
#include "engine/devices/probes.h"
#include "engine/devices/records/dev_records.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr std::string_view kRoutine = "FNLModels";
constexpr int32_t kPrintVerbosity = 6;
// The family-5 record word that refuses the device when it holds exactly this value.
constexpr int32_t kFamily5RefuseWord = 111;
// The comparison with this value is exact, so a word merely close to -1 does not refuse the
// device.
constexpr double kRefuseMarker = -1.0;

// One global holds the ports and number of the device being evaluated, so evaluations must not
// overlap. ReferencesFit, the evaluator call and EvDev all read it.
CurDevPorts gCurDev;

// What an evaluator is called with.
struct DevCall {
  int32_t family;
  // The record and the ports are references, so a DevCall serves only for the length of the
  // evaluator call.
  const DevParamRec &rec;
  EvalWork work;
  const CurDevPorts &ports;
  DevStateColumn state;
  // Evaluators count ports from 1, the array from 0: v(1) reads volt[0].
  int32_t v(int32_t k) const { return ports.volt[static_cast<size_t>(k - 1)]; }
  int32_t i(int32_t k) const { return ports.curr[static_cast<size_t>(k - 1)]; }
};
using Evaluator = void (*)(const DevCall &);

// Per built-in family: its evaluator (none: the family is refused as not available here), the
// record word whose value -1 refuses the device (0: none) and whether the linearised analysis keeps
// the evaluator's average per device.
struct DispatchRow {
  // A null pointer marks a family that is refused with a message, unlike a number outside the
  // table, which is passed over silently.
  Evaluator evaluate;
  int32_t refuseWord;
  bool keepsAverage;
};

// The calling forms of the evaluators.
using OnePortForm = void (*)(const DevParamRec &, const EvalWork &, int32_t, int32_t);
using FetForm = void (*)(const DevParamRec &, const EvalWork &, int32_t, int32_t, int32_t, int32_t,
                         DevStateColumn);
using TwoPortForm = void (*)(const DevParamRec &, const EvalWork &, int32_t, int32_t, int32_t, int32_t);
using ProbeForm = void (*)(int32_t);
// The evaluator is a template argument, so each one yields a plain function of the common
// signature that fits the table and picks the ports its form needs.
template <OnePortForm Ev> void OnePort(const DevCall &c) { Ev(c.rec, c.work, c.v(1), c.i(1)); }
template <FetForm Ev> void Fet(const DevCall &c) {
  Ev(c.rec, c.work, c.v(1), c.v(2), c.i(1), c.i(2), c.state);
}
template <TwoPortForm Ev> void TwoPort(const DevCall &c) {
  Ev(c.rec, c.work, c.v(1), c.v(2), c.i(1), c.i(2));
}
template <ProbeForm Ev> void Probe(const DevCall &c) { Ev(c.i(1)); }
// Families 4 and 12 share this evaluator, so the family number goes along to tell them apart.
void Bipolar(const DevCall &c) {
  EvBip(c.family, c.rec, c.work, c.v(1), c.v(2), c.v(3), c.i(1), c.i(2), c.i(3));
}
void Mosfet(const DevCall &c) { EvMosFet(c.rec, c.work, c.v(1), c.v(2), c.v(3), c.i(1), c.i(2), c.i(3)); }

constexpr DispatchRow kNone = {nullptr, 0, false};

// Families 1..24 in order; kNone: no evaluator in this engine.
const std::array<DispatchRow, kBuiltinFamilies> kDispatch = {{
    {OnePort<EvDiod>, 0, false},
    {Fet<EvMatFet>, 0, false},
    {Fet<EvCurFet>, 0, false},
    {Bipolar, 0, true},
    {Fet<EvRayFet>, kFamily5RefuseWord, false},
    {TwoPort<EvLd>, 0, false},
    {TwoPort<EvLed>, 0, false},
    {OnePort<EvPin>, 0, false},
    {Mosfet, 0, false},
    kNone, // 10
    kNone, // 11
    {Bipolar, 0, true},
    {OnePort<EvDiod13>, 0, false},
    {OnePort<EvDiod14>, 0, false},
    kNone, // 15
    {Fet<EvPhysMesFet>, 0, false},
    {Fet<EvJfet>, 0, false},
    {Probe<EvVprb>, 0, false},
    {Probe<EvIprb>, 0, false},
    kNone, // 20
    kNone, // 21
    kNone, // 22
    kNone, // 23
    {Probe<EvOscPtr>, 0, false},
}};

// Null means that the number lies outside the built-in range; a family inside it without an
// evaluator still gets a row.
const DispatchRow *DispatchOf(int32_t f) {
  return f >= 1 && f <= kBuiltinFamilies ? &kDispatch[static_cast<size_t>(f - 1)] : nullptr;
}

// The refusal is recorded in the error flag and code and reported as a message. It does not touch
// the status of FNLModels, which therefore stays 0 after a refusal.
void Refuse(int32_t key, std::string_view what = common::kAbsentText, int32_t value = common::kAbsentInt) {
  common::SetRtn(kRoutine);
  common::SetErrFlag(1);
  common::errorWords().code = key;
  common::MsgRptI(key, common::kSevError, common::kModeDeliverNamed, what, value);
}

// The port numbers and plan sizes the evaluator will index by: every loaded port 1..10, at most 31
// lines and a grid of at most 240 lines. False after the refusal.
bool ReferencesFit(const DevFamilyRow &row) {
  // The ports are read from the global, so FNLModels must copy them there before this check.
  const CurDevPorts &cur = gCurDev;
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
  // The grid is checked apart from the lines because derivative spectra reach further: a one-tone
  // plan of H lines has G = 2H.
  if (sp.G < 0 || sp.G > kDevWaveHalf) {
    Refuse(mk::kDevTableRef, "grid size", sp.G);
    return false;
  }
  return true;
}

// The verbosity is truncated first, so 5.9 counts as 5 and prints nothing, while 6 prints.
bool PrintWanted() {
  return common::spectrumPlan().H >= 1 && IsOn(analysisFlags().LinSSAna) &&
         std::trunc(runOptions().verbose) >= kPrintVerbosity;
}

} // namespace

CurDevPorts &curDevPorts() { return gCurDev; }

// Keeps the DC part of each derivative that the family's group lists, which is its average over
// the samples. Slots count from 1 with the input running fastest, so quotient and remainder of
// slot - 1 give output and input; slot 1 is output 0 with input 0.
void KeepLinBlock(int32_t d, int32_t f) {
  const DevWave &w = devWave();
  for (int32_t slot : LinBlockSlots(devFamilyTable().row(f).group)) {
    const int32_t k = slot - 1;
    const auto output = static_cast<DerivOutput>(k / kDerivInputs);
    const auto input = static_cast<DerivInput>(k % kDerivInputs);
    // A pair without an array is stored as 0, so no value of an earlier evaluation stays in the
    // block.
    const int32_t s = DevWaveNumber(output, input);
    devLinValues().at(d, slot) = s == kNoDevWave ? 0.0 : w.at(s, 0).real();
  }
}

void FNLModels(int32_t d, std::span<double> wave, std::span<double> deriv, std::span<double> x,
               std::span<double> y, std::span<double> scratch, std::span<double> work, int32_t &status) {
  status = 0;
  CurDevPorts &cur = gCurDev;
  // Cleared before the first early return, so that a device which is skipped or refused is not
  // taken for an evaluated one.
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
  // The noise parameters are prepared before the evaluation. DevNoiseSrc gets the same scratch
  // column afterwards, so nothing in between may overwrite it.
  if (IsOn(flags.devNoisePass))
    DevNoisePar(d, scratchColumn, *rec);

  const DevFamilyRow &row = devFamilyTable().row(f);
  const DevPorts ports = PortsOfDevice(d);
  // Only the family's own ports are copied, voltages by its unknowns and currents by its ports, at
  // most three of each.
  for (int32_t k = 1; k <= std::min(row.unknowns, 3); ++k)
    cur.volt[static_cast<size_t>(k - 1)] = ports.volt[static_cast<size_t>(k - 1)];
  for (int32_t k = 1; k <= std::min(row.ports, 3); ++k)
    cur.curr[static_cast<size_t>(k - 1)] = ports.curr[static_cast<size_t>(k - 1)];

  const DispatchRow *dispatch = DispatchOf(f);
  if (dispatch == nullptr)
    return; // user-defined families are evaluated through their own bridge
  // A refuse word of 0 ends the test before the record is read. For family 5 the device is refused
  // when word 111 holds -1.
  if (dispatch->evaluate == nullptr ||
      (dispatch->refuseWord != 0 && word(*rec, dispatch->refuseWord) == kRefuseMarker)) {
    Refuse(mk::kKezOneEngineKind);
    return;
  }
  // Checked after the dispatch, so that a family without an evaluator gets its own message, and
  // before the evaluator, which indexes by these numbers.
  if (!ReferencesFit(row))
    return;
  const std::span<double> stateColumn = DeviceColumn(work, d);
  dispatch->evaluate(DevCall{f, *rec, EvalWork{wave, deriv}, cur, stateColumn});
  // Set only once the evaluator has run; EvDev compares it with d before it keeps any derivatives.
  cur.evaluated = d;

  // The evaluator leaves a single average, so it is copied into the device's own entry at once, at
  // index d - 1.
  if (IsOn(flags.keepFlag) && dispatch->keepsAverage)
    devKeptValues().baseRes[static_cast<size_t>(d - 1)] = devOut().baseResAverage;
  // The noise sources take the waveforms the evaluator has just written, so this call cannot move
  // ahead of it.
  if (IsOn(flags.devNoisePass))
    DevNoiseSrc(f, cur.volt[2], *rec, scratchColumn, wave, d, x, y, stateColumn, status);
  if (PrintWanted())
    PrDevOP(d, f, *rec);
}

// Sizes the work arrays from the family's column counts, has the device evaluated with them and
// then keeps its derivative averages. Four waveform columns over 16 samples need 64 words.
void EvDev(int32_t d, std::span<double> x, std::span<double> y, int32_t &status) {
  status = 0;
  const int64_t n = std::max(common::spectrumPlan().N, 1);
  const int32_t f = FamilyOfDevice(d);
  // A device of no family evaluates nothing: one word each.
  int64_t sz1 = 0, sz2 = 0;
  if (HasFamilyRow(f)) {
    sz1 = devFamilyTable().row(f).derivCols;
    sz2 = devFamilyTable().row(f).waveCols;
  }
  // Outside derivative mode one word stands in for the derivative columns, so nothing may then be
  // read from them as a result.
  const bool derivatives = IsOn(analysisFlags().DeviceDerivMode);
  // The product is formed in 64 bits and raised to at least 1, so a family without columns still
  // asks for one word.
  const int64_t nWave = std::max<int64_t>(sz2 * n, 1);
  const int64_t nDeriv = derivatives ? std::max<int64_t>(sz1 * n, 1) : 1;
  eval_devices_with_temps(d, static_cast<int32_t>(nWave), static_cast<int32_t>(nDeriv), x, y, status);
  // A failed allocation is reported here and leaves status non-zero for the caller. No derivatives
  // are kept, since nothing was evaluated.
  if (status == kStoreAllocFailed) {
    common::msg_report_key_plain(common::kSevError, mk::kWorkStorage);
    return;
  }
  // A match with d also means that FNLModels found a family row for f, which KeepLinBlock relies
  // on.
  if (derivatives && gCurDev.evaluated == d)
    KeepLinBlock(d, f);
}

// The point flag counts only within a noise pass; outside one the mode is plain whatever that flag
// holds.
void GetEvalMode(int32_t &mode) {
  const AnalysisFlags &flags = analysisFlags();
  if (!IsOn(flags.devNoisePass))
    mode = kEvalModePlain;
  else
    mode = IsOn(flags.pointFlag) ? kEvalModeNoisePoint : kEvalModeNoise;
}

} // namespace qjeng
