// The per-harmonic subnetwork admittance of the results side until the harmonic-balance solver
// provides it: it reports that it is not available.
#include "engine/api/standins/not_available.h"
#include "engine/core/seams/hbsolve.h"

namespace qjeng {

void LINCALC(int32_t, std::span<std::complex<double>>, int32_t, int32_t &status) {
  ReportNotAvailable(kSolverName, status);
}

} // namespace qjeng
