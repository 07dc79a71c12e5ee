// The passive noise of an element given as S at 50 ohms. Kept apart from the admittance form's
// noise routines, which test doubles of the report side stand in for.
#include <algorithm>
#include <complex>

#include "engine/network/element_matrix.h"
#include "engine/network/noise.h"

namespace qjeng {

void PasNoiS50(float temperature) {
  auto &em = elementMatrix();
  const int32_t nt = std::clamp(em.nTerm, 0, kMatDim);
  const double t = temperature;
  for (int32_t j = 1; j <= nt; ++j)
    for (int32_t i = 1; i <= nt; ++i) {
      std::complex<double> ssh = 0.0;
      for (int32_t l = 1; l <= nt; ++l)
        ssh += em.Y(i, l) * std::conj(em.Y(j, l));
      em.C(i, j) = t * ((i == j ? 1.0 : 0.0) - ssh) / 4.0;
    }
}

} // namespace qjeng
