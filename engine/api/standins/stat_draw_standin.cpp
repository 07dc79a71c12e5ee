// The statistical draws until the statistics subsystem lands: no statistical run (flag 0.0), a
// plain congruential uniform deviate on the statistics seed, and no tabulated distributions.
#include <cmath>
#include <cstdint>

#include "engine/api/seams/optim.h"
#include "engine/api/standins/not_available.h"

namespace qjeng {

namespace {
StatSettings gStatSettings;
} // namespace

StatSettings &statSettings() { return gStatSettings; }

double StatUniform() {
  // Park-Miller minimal standard generator on the first seed word.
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

void StatDraw(int32_t /*record*/, int32_t /*sample*/, double &value, int32_t &status) {
  value = 0.0;
  status = 1;
  ReportNotAvailable(kOptimName);
}

} // namespace qjeng
