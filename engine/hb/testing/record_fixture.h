// Nonlinear records written straight into the compiled circuit, in the layouts their accessors
// read: a test places a record's words at a position of its choice and enters the record's code in
// the block directory.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "engine/core/blocks/circuit_blocks.h"
#include "engine/input/reader.h"

namespace qjeng::testing {

// One entry of the source record (NEXC): a fixed level (value kind 1), a swept list (2 or 3, its
// values in `list`) or an optimised level (-1 with the default range, -2 between lower and upper).
struct NexcEntry {
  int32_t kind = 1; // a sinusoid
  int32_t port = 1;
  std::array<int32_t, 3> k{1, 0, 0};
  int32_t unit = 1; // volts
  double value = 1.0;
  double phase = 0.0; // degrees, or a generator's delay in periods
  double duty = 0.5;
  int32_t valueKind = 1;
  std::vector<double> list{};
  double lower = 0.0, upper = 0.0;
};

class RecordFixture {
public:
  static constexpr int32_t kSourceRecord = 2100;
  static constexpr int32_t kSourceStart = 5000;
  RecordFixture() { ResetCompiledCircuitWords(); }
  // Enters record `code` starting at word `start`.
  void record(int32_t code, int32_t start) { AddDirEntry(code, start); }
  // Words from position pos on.
  void put(int32_t pos, std::initializer_list<double> values) {
    for (double v : values)
      circuit().at(pos++) = static_cast<float>(v);
  }
  // The source record with these entries, at 5000 (its entries from 5140 on, 40 words apart).
  void sources(const std::vector<NexcEntry> &list) {
    record(kSourceRecord, kSourceStart);
    put(kSourceStart - 1, {static_cast<double>(list.size())});
    int32_t i = 1;
    for (const NexcEntry &s : list) {
      const int32_t at = kSourceStart + 100 + 40 * i;
      put(kSourceStart - 1 - i, {static_cast<double>(at)});
      put(at, {static_cast<double>(s.kind), static_cast<double>(s.valueKind), static_cast<double>(s.port),
               static_cast<double>(s.k[0]), static_cast<double>(s.k[1]), static_cast<double>(s.k[2]),
               static_cast<double>(s.unit), 0});
      int32_t tail = at + 13;
      if (s.valueKind == 1) {
        put(at + 11, {1, s.value});
      } else if (s.valueKind == 2 || s.valueKind == 3) {
        put(at + 11, {static_cast<double>(s.list.size())});
        tail = at + 12;
        for (double v : s.list)
          put(tail++, {v});
      } else {
        // As the block reader writes it: the limits around the value, the value again in the list.
        put(at + 7, {2, s.lower, s.value, s.upper, 1, s.value});
      }
      put(tail, {s.phase, s.duty, 0, 0, 0});
      ++i;
    }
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
