// The debug prints of the nonlinear report until the report writer lands: they print nothing.
#include "engine/core/seams/hb_report.h"

namespace qjeng {

void PrRMat(std::string_view, int32_t, std::span<const double>, int32_t, int32_t, int32_t, int32_t) {}
void PrCMat(std::string_view, int32_t, std::span<const std::complex<double>>, int32_t, int32_t, int32_t,
            int32_t) {}
void PrJacobian(std::span<const double>, int32_t) {}

} // namespace qjeng
