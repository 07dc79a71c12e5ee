// Placement of the harmonic-balance solution's variables into the compiled circuit and the
// source tables. Every value is taken from the solution vector in turn, and every position,
// source number and table entry is checked before it is written.
#include "engine/optim/var_place.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/services/array_store.h"
#include "engine/devices/drivers/chk_nl_model.h"
#include "engine/hb/setup/hb_unknowns.h"
#include "engine/hb/setup/source_values.h"
#include "engine/hb/solver/unknown_vector.h"
#include "engine/input/reader.h"
#include "engine/optim/var_transform.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr int32_t kSourceRecord = 2100; // the circuit's nonlinear source record
constexpr int32_t kCodeParameter = 0;
constexpr int32_t kCodePhase = 2;
constexpr int32_t kCodeTableEntry = 3;
constexpr int32_t kUnitVoltage = 1; // a source unit word of 1: the amplitude is a voltage
constexpr int32_t kFormVoltage = 1;
constexpr int32_t kFormCurrent = 4;
constexpr int32_t kTensPower = 1;
constexpr int32_t kTensDbm = 2;

int32_t Count() { return std::clamp(varTab().count, 0, kMaxVariables); }
int32_t CodeOf(int32_t v) { return TruncWord(varTab().kindCode[static_cast<size_t>(v - 1)]); }
int32_t SourceOf(int32_t v) { return TruncWord(varTab().ordinal[static_cast<size_t>(v - 1)]); }
bool IsAmplitude(int32_t code) { return code > 0 && code % 10 == 1; }

// The solution values in placement order.
class Solution {
public:
  explicit Solution(std::span<const double> values) : values_(values) {}
  bool take(double &x) {
    if (next_ >= values_.size()) {
      common::msg_report_key_plain(common::kSevError, mk::kLookupOutside, std::string("solution value"),
                                   static_cast<int32_t>(next_ + 1));
      return false;
    }
    x = values_[next_++];
    return true;
  }

private:
  std::span<const double> values_;
  size_t next_ = 0;
};

template <class T> bool SourceEntry(std::span<T> table, int32_t source) {
  if (source >= 1 && static_cast<size_t>(source) <= table.size())
    return true;
  common::msg_report_key_plain(common::kSevError, mk::kLookupOutside, std::string("source number"), source);
  return false;
}

// The circuit parameters, then the devices that depend on them and the device check.
int32_t PlaceParameters(const HbSolVarView &sv, Solution &values) {
  for (int32_t v = 1; v <= Count(); ++v) {
    if (CodeOf(v) != kCodeParameter)
      continue;
    double x = 0.0;
    if (!values.take(x))
      return 1;
    SetParVal(x, OptVarPar(v));
  }
  {
    const NoiseFlagOff noiseOff; // the device parameters are processed again without noise
    for (int32_t device : sv.varDevices) {
      int32_t status = 0;
      device_params_with_scratch(device, status);
      if (status != 0)
        return status;
    }
  }
  int32_t status = 0;
  CheckDevices(status);
  if (status != 0)
    return status;
  RefreshElemSrc();
  return 0;
}

// An amplitude variable: the source is set from the amplitude, and the variable takes the value in
// its own unit (volts, watts or dBm from V = sqrt(8 R P)).
int32_t PlaceAmplitude(const HbSolVarView &sv, int32_t v, double x) {
  const int32_t source = SourceOf(v);
  if (!SourceEntry(sv.sourceUnit, source) || !SourceEntry(sv.sourceR, source))
    return 1;
  const auto s = static_cast<size_t>(source - 1);
  const int32_t tens = CodeOf(v) / 10 % 10;
  double placed = x;
  if (tens == kTensPower || tens == kTensDbm) {
    const double r = sv.sourceR[s];
    if (!(r > 0.0)) {
      common::msg_report_key_plain(common::kSevError, mk::kSourcePowerR, source, r);
      return 1;
    }
    const double watts = x * x / (8.0 * r);
    placed = tens == kTensPower ? watts : 10.0 * std::log10(1000.0 * watts);
  }
  SetSourceValue(x, sv.sourceUnit[s] == kUnitVoltage ? kFormVoltage : kFormCurrent, 0.0, 0, source);
  SetParVal(placed, OptVarPar(v));
  return 0;
}

} // namespace

int32_t OptVarIdx(int32_t v) {
  if (v < 1 || v > Count())
    return 0;
  return TruncWord(varTab().location[static_cast<size_t>(v - 1)]);
}

int32_t OptVarPar(int32_t v) {
  const int32_t p = OptVarIdx(v);
  const int32_t kind = VarKind(v);
  return kind == 3 || kind == 4 ? CircuitIntWord(p) : p;
}

void RefreshElemSrc() {
  int32_t count = 0;
  GetNumSrc(count);
  int32_t entries = 0;
  if (const int32_t d = FindBlk(kSourceRecord); d > 0)
    entries = CircuitIntWord(CircuitIntWord(d + 1) - 1);
  const HbSolVarView sv = HbSolVar();
  for (int32_t k = 1; k <= count - entries; ++k) {
    int32_t port = 0, valueKind = 0, unitKind = 0;
    double value = 0.0, lower = 0.0, upper = 0.0;
    GetElemSrc(k, port, valueKind, unitKind, value, lower, upper);
    const int32_t source = entries + k;
    if (SourceEntry(sv.sourceValues, source))
      sv.sourceValues[static_cast<size_t>(source - 1)] = value;
  }
}

void HbOptVars(std::vector<HbOptVar> &vars) {
  vars.clear();
  for (int32_t v = 1; v <= Count(); ++v) {
    const int32_t p = OptVarPar(v);
    float lower = 0.0f, upper = 0.0f;
    if (!InCompiledCircuit(p) || !VarLimits(v, lower, upper))
      continue;
    vars.push_back(
        {static_cast<double>(circuit().at(p)), static_cast<double>(lower), static_cast<double>(upper)});
  }
}

void PutOptVar(int32_t mode, int32_t &status) {
  status = 0;
  if (mode != 1)
    return;
  const HbSolVarView sv = HbSolVar();
  Solution values(sv.values);
  if (sv.paramCount > 0 && (status = PlaceParameters(sv, values)) != 0)
    return;
  for (int32_t v = 1; v <= Count(); ++v) {
    double x = 0.0;
    if (!IsAmplitude(CodeOf(v)))
      continue;
    if (!values.take(x) || (status = PlaceAmplitude(sv, v, x)) != 0) {
      status = status != 0 ? status : 1;
      return;
    }
  }
  for (int32_t v = 1; v <= Count(); ++v) {
    double x = 0.0;
    if (CodeOf(v) != kCodePhase)
      continue;
    if (!values.take(x)) {
      status = 1;
      return;
    }
    SetSourceValue(0.0, 0, x, kPhaseDegrees, SourceOf(v));
    SetParVal(x, OptVarPar(v));
  }
  for (int32_t v = 1; v <= Count(); ++v) {
    double x = 0.0;
    if (CodeOf(v) != kCodeTableEntry)
      continue;
    const int32_t source = SourceOf(v);
    if (!values.take(x) || !SourceEntry(sv.sourceValues, source)) {
      status = 1;
      return;
    }
    sv.sourceValues[static_cast<size_t>(source - 1)] = x;
    SetParVal(x, OptVarPar(v));
  }
}

} // namespace qjeng
