// The tools layer of the results side.
#include "engine/datamgr/tools/tool_services.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/core/services/api_state.h"
#include "engine/datamgr/dm_report.h"

namespace qjeng::dm {

namespace {

// Provides the small services shared on the results side: zero-filled C heap memory, texts
// reported as messages, prefix factors and the conversion of complex parts to magnitude and phase.
// The functions keep no state of their own; ISLinearMode copies its answer from the API state.
// Both vector conversions take their length from Reach and write only that many points.
constexpr std::string_view kModule = "engine/datamgr/tools/tool_services.cpp";

// Factors of the prefix indices 1 to 8.
constexpr std::array<double, 9> kPrefixFactors = {1.0, 1e-15, 1e-12, 1e-9, 1e-6, 1e-3, 1e3, 1e6, 1e9};

// A negative count is raised to 0 before the cast, which would otherwise make it a huge size. Five
// points with an out of two give 2.
size_t Reach(std::span<const double> re, std::span<const double> im, int32_t count, std::span<double> out) {
  return std::min({static_cast<size_t>(std::max(count, 0)), re.size(), im.size(), out.size()});
}

} // namespace

// At least one byte is requested because calloc may answer null for a size of zero, which a caller
// would take for lack of memory.
void *GetMem(size_t bytes) { return std::calloc(std::max<size_t>(bytes, 1), 1); }

void FreeMem(void *block) { std::free(block); }

void ErrorBox(std::string_view text) {
  DmReport(kModule, __LINE__, common::kSevError, common::msgkey::kDmText, text);
}

void WarningBox(std::string_view text) {
  DmReport(kModule, __LINE__, common::kSevWarning, common::msgkey::kDmText, text);
}

double UnitScalingFactor(int32_t index, int32_t /*unused*/) {
  // Entry 0 of the table only keeps the indices aligned, so index 6 reads 1e3; the range test
  // keeps every other index away from the table.
  return index >= kPrefixFemto && index <= kPrefixGiga ? kPrefixFactors[static_cast<size_t>(index)] : 1.0;
}

void ComplexToMagnitudeVector(std::span<const double> re, std::span<const double> im, int32_t count,
                              std::span<double> out) {
  for (size_t k = 0, n = Reach(re, im, count, out); k < n; ++k)
    out[k] = std::hypot(re[k], im[k]);
}

void ComplexToPhaseVector(std::span<const double> re, std::span<const double> im, int32_t count,
                          std::span<double> out) {
  // Zero is tested first because atan2 looks at the signs of zeros and would give 180 degrees for
  // a real part of -0.0 with an imaginary part of +0.0.
  for (size_t k = 0, n = Reach(re, im, count, out); k < n; ++k)
    out[k] = re[k] == 0.0 && im[k] == 0.0 ? 0.0 : std::atan2(im[k], re[k]) * common::kDegPerRad;
}

} // namespace qjeng::dm

namespace qjeng::dm {

void ISLinearMode(int32_t &mode) { mode = apiState().linearMode; }

} // namespace qjeng::dm
