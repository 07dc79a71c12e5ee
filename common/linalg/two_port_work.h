// The working port matrix of the reports, responses and goals: up to four ports, stored row by
// row with row length N (a two-port as S11, S12, S21, S22 or A, B, C, D), with one reference
// impedance per port (the source termination Zs and the load termination ZL first). CPolarList
// converts its values in this position order.
#pragma once

#include <array>
#include <complex>
#include <cstdint>

namespace common {

struct TwoPortWork {
  int32_t N = 2;
  std::array<std::complex<float>, 16> m{};
  std::array<std::complex<float>, 4> z{};

  // Entry (i, j), counted from 1.
  std::complex<float> &at(int32_t i, int32_t j) { return m[static_cast<size_t>((i - 1) * N + (j - 1))]; }
};

} // namespace common
