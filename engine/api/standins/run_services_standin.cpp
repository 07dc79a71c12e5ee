// The parts of a harmonic-balance run that no floor fills yet: the oscillator search, the
// single-tone switch and the linearised analysis report that they are not available and fail.
#include "engine/api/standins/not_available.h"
#include "engine/core/seams/run_services.h"

namespace qjeng {

namespace {
constexpr std::string_view kOscSearchName = "Oscillator search";
constexpr std::string_view kLinearisedName = "Linearised small-signal analysis";
} // namespace

void OscSearch(const HbArrays &, std::span<double>, std::span<double>, int32_t &status) {
  ReportNotAvailable(kOscSearchName, status);
}
void ToOneTone(int32_t &status) { ReportNotAvailable(kOscSearchName, status); }
void RestoreTones(int32_t &status) { ReportNotAvailable(kOscSearchName, status); }
void lin_yk_run(const HbArrays &, int32_t &status) { ReportNotAvailable(kLinearisedName, status); }

} // namespace qjeng
