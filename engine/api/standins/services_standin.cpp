// Stand-ins of the device evaluation, the harmonic-balance solve and noise entries that the array
// store runs, and of the synthesis driver: each reports that its subsystem is not available and
// fails. Each subsystem replaces its part when it lands.
#include "engine/api/seams/devices.h"
#include "engine/api/seams/hb_arrays.h"
#include "engine/api/seams/synthesis.h"
#include "engine/api/standins/not_available.h"

namespace qjeng {

namespace {
constexpr int32_t kUnavailableStatus = 1230;
constexpr std::string_view kDevicesName = "Nonlinear device evaluation";
constexpr std::string_view kSolverName = "Harmonic-balance solver";
constexpr std::string_view kSynthesisName = "Matching-network synthesis";

void Unavailable(std::string_view name, int32_t &status) {
  ReportNotAvailable(name);
  status = kUnavailableStatus;
}
} // namespace

void FNLModels(int32_t, std::span<double>, std::span<double>, std::span<double>, std::span<double>,
               std::span<double>, std::span<double>, int32_t &status) {
  Unavailable(kDevicesName, status);
}
void ChkNLModel(int32_t, std::span<double>, int32_t &status) { Unavailable(kDevicesName, status); }
void UdmDevEval(int32_t, std::span<double>, int32_t, int32_t &status) { Unavailable(kDevicesName, status); }
void HbRun(const HbArrays &, std::span<double>, std::span<double>, int32_t &status) {
  Unavailable(kHbName, status);
}
void HbSolvePoint(const HbArrays &, int32_t &status) { Unavailable(kSolverName, status); }
void HbNoise(const HbNoiseTemps &, std::span<const std::span<double>, 6>, int32_t &status) {
  Unavailable(kSolverName, status);
}
void SynDriver() { ReportNotAvailable(kSynthesisName); }

} // namespace qjeng
