// Recognition of the sentinel values of result data.
#include "engine/datamgr/vectors/special_value.h"

#include <cmath>
#include <limits>

namespace qjeng::dm {

namespace {

bool Near(double x, double b) {
  return (x == 0.0 && b == 0.0) || std::fabs(x - b) < kSpecialTolerance * (std::fabs(x) + std::fabs(b));
}

} // namespace

int32_t specialValueCode(double x) {
  if (std::isnan(x))
    return kSvNotANumber;
  if (std::isinf(x) || x >= std::numeric_limits<double>::max() || Near(x, kSpecialPolePlus))
    return kSvInfinite;
  struct Mark {
    double value;
    SpecialValue code;
  };
  static constexpr Mark kMarks[] = {{kSpecialNoValue, kSvNoValue},
                                    {kSpecialPole, kSvPole},
                                    {kSpecialMark8, kSvMark8},
                                    {kSpecialMark7, kSvMark7},
                                    {kSpecialMark6, kSvMark6}};
  for (const Mark &m : kMarks)
    if (Near(x, m.value))
      return m.code;
  return kSvOrdinary;
}

bool isZero(double x) { return x == 0.0 || std::isnan(x); }

} // namespace qjeng::dm
