// The noise hooks of the device evaluation as a test sees them: each call is counted with what it
// was given.
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/testing/switches.h"

namespace qjeng {

namespace {
doubles::NoiseHookCalls gCalls;
} // namespace

doubles::NoiseHookCalls &doubles::noiseHookCalls() { return gCalls; }

void DevNoisePar(int32_t, std::span<double>, DevParamRec &) { ++gCalls.par; }

void DevNoiseSrc(int32_t family, int32_t voltPort3, DevParamRec &, std::span<double>, std::span<double>,
                 int32_t device, std::span<double> x, std::span<double> y, std::span<double>, int32_t &) {
  ++gCalls.src;
  gCalls.family = family;
  gCalls.device = device;
  gCalls.voltPort3 = voltPort3;
  gCalls.xSize = x.size();
  gCalls.ySize = y.size();
}

} // namespace qjeng
