// The family rows as the rooms below the table read them, and what reads only them or the core
// blocks: the rows by number, the current-device ports and the FET evaluators' mode.
#include "engine/devices/dev_families.h"

#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/dev_eval.h"

namespace qjeng {

namespace {
std::span<const DevFamilySpec> gRows;
CurDevPorts gCurDev;
} // namespace

void SetDeviceFamilyRows(std::span<const DevFamilySpec> rows) { gRows = rows; }

std::span<const DevFamilySpec> DeviceFamilies() { return gRows; }

const DevFamilySpec *DeviceFamily(int32_t family) {
  if (family < 1 || family > static_cast<int32_t>(gRows.size()))
    return nullptr;
  return &gRows[static_cast<size_t>(family - 1)];
}

CurDevPorts &curDevPorts() { return gCurDev; }

void GetEvalMode(int32_t &mode) {
  const AnalysisFlags &flags = analysisFlags();
  if (!IsOn(flags.devNoisePass))
    mode = kEvalModePlain;
  else
    mode = IsOn(flags.pointFlag) ? kEvalModeNoisePoint : kEvalModeNoise;
}

} // namespace qjeng
