// ComplexQuotient against the division it stands for, bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "engine/linear/reduce/complex_quotient.h"

namespace qjeng {
namespace {

using C = std::complex<double>;

// The division as every other caller does it; kept out of line so that no constant is folded.
[[gnu::noinline]] C routineQuotient(C num, C den) { return num / den; }

bool sameBits(C a, C b) {
  return std::bit_cast<uint64_t>(a.real()) == std::bit_cast<uint64_t>(b.real()) &&
         std::bit_cast<uint64_t>(a.imag()) == std::bit_cast<uint64_t>(b.imag());
}

// Every pair of divisor parts against every pair of dividend parts, one ComplexQuotient a divisor
// as an elimination step uses it. The parts sit on each side of every threshold of the method
// (DBL_MIN for a subnormal ratio or dividend part, DBL_EPSILON for a small divisor, the scaling
// limit, half the range), with signed zeros, subnormals, infinities and NaNs of both signs.
TEST(ComplexQuotient, EdgePartsGiveTheRoutinesBits) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const double limit = DBL_MAX / 2 * DBL_EPSILON;
  const std::vector<double> parts = {0.0,          -0.0,
                                     5e-324,       -4e-320,
                                     DBL_MIN,      -DBL_MIN * 1.5,
                                     1e-300,       DBL_EPSILON / 2,
                                     -DBL_EPSILON, DBL_EPSILON * 1.25,
                                     1e-9,         1.0,
                                     -3.7,         7.389056098930650e9,
                                     -1e200,       limit * 0.75,
                                     -limit,       DBL_MAX / 2 * 0.999,
                                     DBL_MAX / 2,  -DBL_MAX,
                                     inf,          -inf,
                                     nan,          -nan};
  int64_t differ = 0, cases = 0;
  for (const double c : parts)
    for (const double d : parts) {
      const C den(c, d);
      const ComplexQuotient by(den);
      for (const double a : parts)
        for (const double b : parts) {
          const C num(a, b), want = routineQuotient(num, den), got = by(num);
          ++cases;
          if (!sameBits(got, want) && ++differ <= 5)
            ADD_FAILURE() << "(" << a << ", " << b << ") / (" << c << ", " << d << "): " << got << " against "
                          << want;
        }
    }
  EXPECT_EQ(differ, 0) << "of " << cases;
}

// Random values of ordinary size as the reduction meets them: magnitudes over forty decades, any
// signs, and parts that are exactly zero (lossless elements and pivots), divided by one divisor
// several at a time.
TEST(ComplexQuotient, RandomValuesGiveTheRoutinesBits) {
  std::mt19937_64 rng(150);
  std::uniform_real_distribution<double> decade(-20.0, 20.0), unit(0.0, 1.0);
  auto part = [&] {
    const double u = unit(rng);
    if (u < 0.15)
      return u < 0.075 ? 0.0 : -0.0;
    const double v = std::pow(10.0, decade(rng)) * (1.0 + unit(rng));
    return u < 0.575 ? v : -v;
  };
  int64_t differ = 0;
  for (int32_t k = 0; k < 40000; ++k) {
    const C den(part(), part());
    const ComplexQuotient by(den);
    for (int32_t j = 0; j < 6; ++j) {
      const C num(part(), part()), want = routineQuotient(num, den), got = by(num);
      if (!sameBits(got, want) && ++differ <= 5)
        ADD_FAILURE() << num << " / " << den << ": " << got << " against " << want;
    }
  }
  EXPECT_EQ(differ, 0);
}

} // namespace
} // namespace qjeng
