// The element matrix: the admittance matrix Y of the element being evaluated and its
// noise-correlation matrix C (kelvin-weighted), with the kind word that says how Y is to be read
// and the terminal count. The linear analysis uses the same pair as the dense work area of every
// reduction and conversion.
#pragma once

#include <cstdint>

#include "engine/network/mat23.h"

namespace qjeng {

struct ElementMatrix {
  Mat23 Y;
  Mat23 C;
  int32_t kind = 0;  // MatrixKind of Y: 0 plain terminal admittance matrix
  int32_t nTerm = 0; // terminal count, at most 23
};

// One block for the whole library (an inline function's static is shared by every user).
inline ElementMatrix &elementMatrix() {
  static ElementMatrix block;
  return block;
}

} // namespace qjeng
