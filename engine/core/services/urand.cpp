// URAND and the polar method. The generator works on the seed's 32 bits as an unsigned word, so the
// wrap of the multiplication and of the corrections is the modular arithmetic the method relies on
// and never a signed overflow.
#include "engine/core/services/urand.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "common/numeric/constants.h"
#include "engine/core/blocks/optim_blocks.h"

namespace qjeng {

namespace {

// M2 = 2^30, the largest power of two that doubling keeps positive in a 32-bit word; the
// multiplier and increment follow from it as the method prescribes (843314861 and 453816693).
void SetConstants(RandState &r) {
  const int32_t m2 = std::numeric_limits<int32_t>::max() / 2 + 1;
  const double half = static_cast<double>(m2);
  r.ia = 8 * static_cast<int32_t>(half * (common::kPi / 4.0) / 8.0) + 5;
  r.ic = 2 * static_cast<int32_t>(half * (0.5 - std::numbers::sqrt3 / 6.0)) + 1;
  r.mic = (m2 - r.ic) + m2;
  r.scale = 0.5 / half;
  r.m2 = m2;
}

} // namespace

float Urand(int32_t &seed) {
  RandState &r = randState();
  if (r.m2 == 0)
    SetConstants(r);
  const uint32_t twoM2 = 2u * static_cast<uint32_t>(r.m2);
  uint32_t s = static_cast<uint32_t>(seed) * static_cast<uint32_t>(r.ia);
  if (static_cast<int32_t>(s) > r.mic)
    s -= twoM2;
  s += static_cast<uint32_t>(r.ic);
  if (static_cast<int32_t>(s) / 2 > r.m2)
    s -= twoM2;
  if (static_cast<int32_t>(s) < 0)
    s += twoM2;
  seed = static_cast<int32_t>(s);
  return static_cast<float>(static_cast<double>(seed) * r.scale);
}

void NormalPair(int32_t &seed, double &first, double &second) {
  for (;;) {
    const float u1 = 2.0f * Urand(seed) - 1.0f;
    const float u2 = 2.0f * Urand(seed) - 1.0f;
    const float s = u1 * u1 + u2 * u2;
    // s = 0 would take the logarithm of 0, s = 1 gives no deviate: both draw again.
    if (s > 1.0f || s <= 0.0f)
      continue;
    const double f = -2.0 * std::log(static_cast<double>(s)) / static_cast<double>(s);
    if (f <= 0.0)
      continue;
    const double root = std::sqrt(f);
    first = root * static_cast<double>(u1);
    second = root * static_cast<double>(u2);
    return;
  }
}

double StatUniform() { return static_cast<double>(Urand(statOpt().statSeed)); }

void NormalPairOpt(double &first, double &second) { NormalPair(randState().searchSeed, first, second); }

} // namespace qjeng
