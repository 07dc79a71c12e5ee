// The angle between two complex values.
#include "common/numeric/phase_angle.h"

#include <cmath>

#include "common/numeric/constants.h"

namespace common {

// Folds the arctangent of |cross / dot| into 0 to 90 degrees, then uses the sign of dot to pick
// the half.
float PhaseAngle(float re1, float im1, float re2, float im2) {
  const double dot = double{re1} * re2 + double{im1} * im2;
  const double cross = double{re1} * im2 - double{im1} * re2;
  // Keeps the divisor below from being zero; a zero value on either side also gives 90.
  if (std::fabs(dot) <= 1e-15)
    return 90.0f;
  const double a = std::fabs(std::atan(cross / dot)) * kDegPerRadSevenDigits;
  // For 1 and -1 + i, dot is -1 and cross 1, so a is about 45 and the result 135.
  return static_cast<float>(dot < 0.0 ? 180.0 - a : a);
}

} // namespace common
