// The parts of a harmonic-balance run that no floor fills yet: the stability sweep's start
// reports that it is not available, its switching refuses (the request dropped) and its Nyquist
// step control does nothing.
#include "engine/api/standins/not_available.h"
#include "engine/core/seams/run_services.h"

namespace qjeng {

namespace {
constexpr std::string_view kStabilityName = "Stability Analysis";
constexpr int32_t kSwitchRequest = 1000; // a code above it asks the switching to act
} // namespace

void StabInit(int32_t &status) { ReportNotAvailable(kStabilityName, status); }
void SWTMNG(int32_t &code) { code -= kSwitchRequest; }
void NyqStep(int32_t &) {}

} // namespace qjeng
