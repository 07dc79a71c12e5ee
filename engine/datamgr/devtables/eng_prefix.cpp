// Engineering prefixes.
#include "engine/datamgr/devtables/eng_prefix.h"

#include <array>
#include <cmath>

#include "engine/datamgr/catalog/unit_kind.h"

namespace qjeng::dm {

namespace {

constexpr int32_t kLowestExponent = -17;
constexpr int32_t kHighestExponent = 13;
constexpr int32_t kLowestGroup = -6; // floor(-17 / 3)
// Prefixes by group b, from -6 (atto) to 4 (tera).
constexpr std::array<std::string_view, 11> kPrefixes = {"a", "f", "p", "n", "u", "m", "", "k", "M", "G", "T"};

} // namespace

std::string_view engPrefix(int32_t unitKind, double &value) {
  if (!unitKindTakesPrefix(unitKind) || !std::isfinite(value))
    return {};
  const int32_t e = value == 0.0 ? 0 : static_cast<int32_t>(std::trunc(std::log10(std::fabs(value))));
  if (e < kLowestExponent || e > kHighestExponent)
    return {};
  const int32_t b = e >= 0 ? e / 3 : -((-e + 2) / 3);
  value /= std::pow(10.0, 3 * b);
  return kPrefixes[static_cast<size_t>(b - kLowestGroup)];
}

} // namespace qjeng::dm
