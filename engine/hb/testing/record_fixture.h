// Nonlinear records written straight into the compiled circuit, in the layouts their accessors
// read: a test places a record's words at a position of its choice and enters the record's code in
// the block directory.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "engine/core/circuit_blocks.h"
#include "engine/input/reader.h"

namespace qjeng::testing {

class RecordFixture {
public:
  RecordFixture() { ResetCompiledCircuitWords(); }
  // Enters record `code` starting at word `start`.
  void record(int32_t code, int32_t start) { AddDirEntry(code, start); }
  // Words from position pos on.
  void put(int32_t pos, std::initializer_list<double> values) {
    for (double v : values)
      circuit().at(pos++) = static_cast<float>(v);
  }
  // A tone record at s: deviation marker, sweep kind, count and the values.
  void tone(int32_t tone, int32_t s, bool deviation, std::initializer_list<double> values) {
    record(2000 + 10 * tone, s);
    put(s, {deviation ? 1.0 : 0.0, values.size() > 1 ? 2.0 : 0.0, static_cast<double>(values.size())});
    int32_t p = s + 3;
    for (double v : values)
      circuit().at(p++) = static_cast<float>(v);
  }
};

} // namespace qjeng::testing
