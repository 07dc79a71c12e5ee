// The sweep entries' start and present values, the probe amplitude of a stability sweep and the
// optimisation values saved along the solution path.
#include <algorithm>
#include <cmath>
#include <complex>

#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/seams/optim.h"
#include "engine/hb/setup/source_values.h"
#include "engine/hb/setup/tone_lines.h"

namespace qjeng {

namespace {

constexpr int32_t kLoadStart = 0;
constexpr int32_t kLoadPresent = -1;
constexpr int32_t kLoadAfterFailure = 1;

int32_t Entries() { return std::clamp(swpTab().count, 0, kMaxSweepEntries); }

bool IsTone(int32_t t) { return t >= 1 && t <= kMaxToneSweeps; }

// Tones 2 and 3 given relative to f1 as offsets from it, and back (false after a negative tone).
void TonesToOffsets() {
  std::array<double, 3> &f = hbState().toneFreq;
  for (int32_t c = 2; c <= 3; ++c)
    AbsToDev(c, f[static_cast<size_t>(c - 1)]);
}
bool TonesToAbsolute(int32_t &status) {
  std::array<double, 3> &f = hbState().toneFreq;
  for (int32_t c = 2; c <= 3; ++c) {
    DevToAbs(c, f[static_cast<size_t>(c - 1)], status);
    if (status != 0)
      return false;
  }
  return true;
}

} // namespace

void SwpStart(int32_t &status) {
  status = 0;
  TonesToOffsets();
  bool moved = false;
  SwpTab &sw = swpTab();
  for (int32_t j = 0; j < Entries(); ++j) {
    SwpEntry &e = sw.entries[static_cast<size_t>(j)];
    e.step = 1;
    e.runWord = 0;
    if (e.kind == kToneEntry && IsTone(e.index)) {
      hbState().toneFreq[static_cast<size_t>(e.index - 1)] = e.start;
      moved = true;
    } else if (e.kind == kSourceEntry && e.rfSource == 0) {
      if (e.index >= 1 && e.index <= kMaxBiasSources)
        BiasSourceValue(e.index - 1) = e.start;
    } else if (e.kind == kSourceEntry) {
      SetSourceValue(e.start, e.form, 0.0, kPhaseOwn, e.index);
    }
  }
  if (!TonesToAbsolute(status))
    return;
  if (moved && hbState().pointCounter >= 2)
    BuildSpectrum(status);
}

void RecordSwpValues() {
  const int32_t step = hbState().sweepStep;
  if (!PathStore::HasRow(step))
    return;
  PathStore &path = pathStore();
  PathStore::Row &row = path.row(step);
  const SwpTab &sw = swpTab();
  for (int32_t j = 0; j < Entries(); ++j) {
    const SwpEntry &e = sw.entries[static_cast<size_t>(j)];
    double &out = row[static_cast<size_t>(j)];
    if (e.kind == kToneEntry && IsTone(e.index)) {
      double f = hbState().toneFreq[static_cast<size_t>(e.index - 1)];
      AbsToDev(e.index, f);
      out = f;
    } else if (e.kind == kSourceEntry && e.rfSource == 0) {
      out = e.index >= 1 && e.index <= kMaxBiasSources ? BiasSourceValue(e.index - 1) : 0.0;
    } else if (e.kind == kSourceEntry) {
      std::complex<double> level{};
      SourceValue(1, e.form, e.index, level);
      out = level.real();
    } else if (step > 0) {
      out = path.row(step - 1)[static_cast<size_t>(j)];
    }
  }
}

void SetProbeAmp(int32_t line, int32_t port, double value) {
  if (port < 1 || port > kMaxHbPorts)
    return;
  if (line == 0) {
    hbPorts()[static_cast<size_t>(port - 1)].dc = value;
    return;
  }
  for (RfSourceValue &s : rfSourceValues().sources) {
    if (s.port != port || s.line != line)
      continue;
    s.E = std::abs(s.E) == 0.0 ? std::complex<double>{value, 0.0} : std::polar(value, std::arg(s.E));
    s.PAV = PowerOfAmplitude(std::abs(s.E), hbPorts()[static_cast<size_t>(port - 1)].value.real());
    return;
  }
}

void LoadOptVars(int32_t sel) {
  const HbState &st = hbState();
  int32_t row = 0;
  if (sel == kLoadStart)
    row = 0;
  else if (sel == kLoadPresent ||
           (sel == kLoadAfterFailure && (IsOn(st.pointFailed) || IsOn(st.pointTooFar))))
    row = st.sweepStep;
  else
    return;
  if (!PathStore::HasRow(row))
    return;
  const auto &slots = pathStore().optVars[static_cast<size_t>(row)];
  const int32_t V = std::clamp(PlainOptVars(), 0, kMaxPathOptVars);
  for (int32_t v = 1; v <= V; ++v)
    SetParVal(slots[static_cast<size_t>(v - 1)].real(), optimSeam().variablePosition(v));
  const RfSourceTable &rf = rfSourceTable();
  int32_t k = V;
  for (size_t i = 0; i < rf.optimised.size() && k < kMaxPathOptVars; ++i) {
    if (!IsOn(rf.optimised[i]))
      continue;
    const double value = slots[static_cast<size_t>(k++)].real();
    NexcSource src;
    int32_t status = 0;
    const auto source = static_cast<int32_t>(i + 1);
    if (!FindSource(source, src, status) || src.port < 1 || src.port > kMaxHbPorts)
      continue;
    const int32_t kind = hbPorts()[static_cast<size_t>(src.port - 1)].flag;
    if (kind == kVoltageSourcePort)
      SetSourceValue(value, kLevelVolts, 0.0, kPhaseOwn, source);
    else if (kind == kCurrentSourcePort)
      SetSourceValue(value, kLevelAmperes, 0.0, kPhaseOwn, source);
  }
}

} // namespace qjeng
