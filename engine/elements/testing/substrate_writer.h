// Test support: substrate records written into the compiled circuit in the layout the substrate
// reader takes (kind word, then per field a form word and its value, the roughness word and the
// metallization), so that the line models find them by position.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "engine/core/blocks/circuit_blocks.h"

namespace qjeng::test {

inline int32_t putWords(int32_t at, std::initializer_list<float> values) {
  for (float v : values)
    circuit().at(at++) = v;
  return at;
}

// Microstrip (kind 1) at pos: height h, permittivity er, cover hu (0 none), loss tangent, no metal.
inline void writeMicrostrip(int32_t pos, float h, float er, float hu = 0.0F, float tand = 0.0F) {
  const int32_t p = putWords(pos, {1.0F, 0.0F, h, 0.0F, er, hu, 0.0F, tand});
  putWords(p, {0.0F, 0, 0, 0, 0, 0, 0, 0.0F, 0.0F, 0.0F, 0});
}

// Stripline (kind 2) at pos: ground-plane spacing b, permittivity er, loss tangent, no metal.
inline void writeStripline(int32_t pos, float b, float er, float tand = 0.0F) {
  const int32_t p = putWords(pos, {2.0F, 0.0F, b, 0.0F, er, 0.0F, tand});
  putWords(p, {0.0F, 0, 0, 0, 0, 0, 0, 0, 0, 0});
}

} // namespace qjeng::test
