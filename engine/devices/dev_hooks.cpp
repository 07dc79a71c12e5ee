// The hooks the family table fills in, and what reads only them or the core blocks: the family
// rows by number, the current-device ports, the FET evaluators' mode and the entry of one device's
// evaluation.
#include "engine/devices/dev_hooks.h"

#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/dev_eval.h"

namespace qjeng {

namespace {
DevHooks gHooks;
CurDevPorts gCurDev;
} // namespace

DevHooks &devHooks() { return gHooks; }

std::span<const DevFamilySpec> DeviceFamilies() { return gHooks.families; }

const DevFamilySpec *DeviceFamily(int32_t family) {
  if (family < 1 || family > static_cast<int32_t>(gHooks.families.size()))
    return nullptr;
  return &gHooks.families[static_cast<size_t>(family - 1)];
}

CurDevPorts &curDevPorts() { return gCurDev; }

void EvDev(int32_t d, std::span<double> x, std::span<double> y, int32_t &status) {
  gHooks.evDev(d, x, y, status);
}

void GetEvalMode(int32_t &mode) {
  const AnalysisFlags &flags = analysisFlags();
  if (!IsOn(flags.devNoisePass))
    mode = kEvalModePlain;
  else
    mode = IsOn(flags.pointFlag) ? kEvalModeNoisePoint : kEvalModeNoise;
}

} // namespace qjeng
