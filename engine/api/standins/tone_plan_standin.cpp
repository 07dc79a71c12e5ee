// The spectrum plan until the harmonic-balance set-up lands: a nonlinear load stops at its FREQ
// block with the "not available" message.
#include "engine/api/standins/not_available.h"
#include "engine/core/seams/hbctl.h"

namespace qjeng {

void SetSpectrum(const SpectrumRequest &, int32_t &count, std::span<double>, int32_t &error) {
  ReportNotAvailable(kHbName);
  count = 0;
  error = 1;
}

} // namespace qjeng
