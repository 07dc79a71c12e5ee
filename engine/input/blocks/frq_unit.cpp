// Frequency display units.
#include "engine/input/blocks/frq_unit.h"

#include <array>

#include "common/settings/settings.h"

namespace qjeng {

namespace {

struct UnitRow {
  int32_t fromExponent;
  float factor;
  const char *unit;
};

// Highest first; the last row takes everything below 1 kHz.
constexpr std::array<UnitRow, 5> kUnits{{
    {12, 1e12f, "THz "},
    {9, 1e9f, "GHz "},
    {6, 1e6f, "MHz "},
    {3, 1e3f, "KHz "},
    {0, 1.0f, "Hz  "},
}};

} // namespace

void FrqUnit(float frequency, float &factor, std::string &unit) {
  const int32_t e = frequency > 0.0f ? common::IExp10(frequency) : 0;
  for (const UnitRow &row : kUnits) {
    if (e >= row.fromExponent || row.fromExponent == 0) {
      factor = row.factor;
      unit = row.unit;
      return;
    }
  }
}

} // namespace qjeng
