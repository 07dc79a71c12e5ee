// The parts of a harmonic-balance run that no floor fills yet: the linearised analysis reports
// that it is not available and fails; the stability sweep's start reports so too, its switching
// refuses (the request dropped) and its Nyquist step control does nothing.
#include "engine/api/standins/not_available.h"
#include "engine/core/seams/run_services.h"

namespace qjeng {

namespace {
constexpr std::string_view kLinearisedName = "Linearised small-signal analysis";
constexpr std::string_view kStabilityName = "Stability Analysis";
constexpr int32_t kSwitchRequest = 1000; // a code above it asks the switching to act
} // namespace

void lin_yk_run(const HbArrays &, int32_t &status) { ReportNotAvailable(kLinearisedName, status); }
void StabInit(int32_t &status) { ReportNotAvailable(kStabilityName, status); }
void SWTMNG(int32_t &code) { code -= kSwitchRequest; }
void NyqStep(int32_t &) {}

} // namespace qjeng
