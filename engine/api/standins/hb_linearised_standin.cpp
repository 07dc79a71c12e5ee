// The linearised port matrices of the harmonic-balance solver until it provides them: the
// per-harmonic subnetwork admittance and the device blocks report that they are not available.
#include "engine/api/standins/not_available.h"
#include "engine/core/seams/hbsolve.h"

namespace qjeng {

void LINCALC(int32_t, std::span<std::complex<double>>, int32_t, int32_t &status) {
  ReportNotAvailable(kSolverName, status);
}
void DevLinAdmit(double, int32_t, std::span<const double>, std::span<std::complex<double>>, int32_t &size,
                 int32_t &status) {
  size = 0;
  ReportNotAvailable(kSolverName, status);
}

} // namespace qjeng
