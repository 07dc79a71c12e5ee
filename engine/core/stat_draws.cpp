// The statistics draws that the element models take for a statistical run: a uniform deviate on
// the statistics seed (Park-Miller minimal standard generator) and pairs of normal deviates (the
// polar method).
#include <cmath>
#include <cstdint>

#include "engine/core/optim_blocks.h"
#include "engine/core/seams/optim.h"

namespace qjeng {

double StatUniform() {
  int64_t s = randState().seed1;
  if (s <= 0)
    s = 1;
  s = (s * 48271) % 2147483647;
  randState().seed1 = static_cast<int32_t>(s);
  return static_cast<double>(s - 1) / 2147483646.0;
}

void NormalPair(int32_t & /*seed*/, double &first, double &second) {
  double u = 0.0, v = 0.0, r = 0.0;
  do {
    u = 2.0 * StatUniform() - 1.0;
    v = 2.0 * StatUniform() - 1.0;
    r = u * u + v * v;
  } while (r >= 1.0 || r == 0.0);
  const double m = std::sqrt(-2.0 * std::log(r) / r);
  first = u * m;
  second = v * m;
}

} // namespace qjeng
