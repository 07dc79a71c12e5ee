// The parts of a harmonic-balance run that no floor fills yet: the oscillator search and the
// single-tone switch report that they are not available and fail; the
// stability sweep's start reports so too, its switching refuses (the request dropped) and its
// Nyquist step control does nothing.
#include "engine/api/standins/not_available.h"
#include "engine/core/seams/run_services.h"

namespace qjeng {

namespace {
constexpr std::string_view kOscSearchName = "Oscillator search";
constexpr std::string_view kStabilityName = "Stability Analysis";
constexpr int32_t kSwitchRequest = 1000; // a code above it asks the switching to act
} // namespace

void OscSearch(const HbArrays &, std::span<double>, std::span<double>, int32_t &status) {
  ReportNotAvailable(kOscSearchName, status);
}
void ToOneTone(int32_t &status) { ReportNotAvailable(kOscSearchName, status); }
void RestoreTones(int32_t &status) { ReportNotAvailable(kOscSearchName, status); }
void StabInit(int32_t &status) { ReportNotAvailable(kStabilityName, status); }
void SWTMNG(int32_t &code) { code -= kSwitchRequest; }
void NyqStep(int32_t &) {}

} // namespace qjeng
