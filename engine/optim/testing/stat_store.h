// Test support of the statistics: a statistics store laid out as the circuit-file reader lays it
// out (records from element 101, then the further parameters' positions, the nominal and the
// sample areas) over values at chosen positions of the compiled circuit, and the text a message
// key gives with its arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/msg/message_args.h"
#include "common/msg/message_files.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/input/blocks/dist_block.h"

namespace qjeng::testing {

inline constexpr int32_t kFirstValue = 1001;   // record t's value is at kFirstValue + t - 1
inline constexpr int32_t kFirstFurther = 2001; // further parameter f's at kFirstFurther + f
inline constexpr int32_t kFirstRecordElement = 101;

// One toleranced parameter: its kind, nominal (the circuit's value), a, scale, b and column; a
// position of 0 leaves the record unplaced (as the data items' records are).
struct TolSpec {
  int32_t kind = 1;
  float nominal = 0.0f;
  float a = -1.0f;
  float scale = 1.0f;
  float b = 1.0f;
  float column = 0.0f;
  bool placed = true;
};

// Fresh blocks, then the records and further parameters planted.
inline void PlantStore(const std::vector<TolSpec> &records, const std::vector<float> &further = {}) {
  ResetStatForInit();
  ResetRandState();
  ResetDistTable();
  circuit() = CompiledCircuit{};
  StatOpt &so = statOpt();
  const auto m = static_cast<int32_t>(records.size());
  const auto m2 = static_cast<int32_t>(further.size());
  so.recordCount() = static_cast<float>(m);
  so.furtherCount() = static_cast<float>(m2);
  so.recordBase() = static_cast<float>(kFirstRecordElement);
  int32_t placed = 0;
  for (int32_t t = 1; t <= m; ++t) {
    const TolSpec &r = records[static_cast<size_t>(t - 1)];
    const int32_t first = so.recordFirst(t);
    so.at(first) = static_cast<float>(r.kind);
    so.at(first + 1) = r.placed ? static_cast<float>(kFirstValue + t - 1) : 0.0f;
    so.at(first + 3) = r.a;
    so.at(first + 4) = r.scale;
    so.at(first + 5) = r.b;
    so.at(first + 6) = r.column;
    circuit().at(kFirstValue + t - 1) = r.nominal;
    placed += r.placed ? 1 : 0;
  }
  const int32_t list = kFirstRecordElement + kStatRecordWords * m;
  so.furtherList() = static_cast<float>(list);
  for (int32_t f = 0; f < m2; ++f) {
    so.at(list + f) = static_cast<float>(kFirstFurther + f);
    circuit().at(kFirstFurther + f) = further[static_cast<size_t>(f)];
  }
  so.nominalArea() = static_cast<float>(list + m2);
  so.sampleArea() = static_cast<float>(list + m2 + placed + m2);
  so.modelParams() = static_cast<float>(placed + m2);
  so.fill = list + m2 + 2 * (placed + m2);
}

inline float Value(int32_t t) { return circuit().at(kFirstValue + t - 1); }
inline float Further(int32_t f) { return circuit().at(kFirstFurther + f); }
inline int32_t RecordFirst(int32_t t) { return statOpt().recordFirst(t); }

// The message a key gives with these arguments.
template <common::MessageArgValue... A> std::string KeyText(int32_t key, const A &...args) {
  return common::msg_fmt_context(common::errmsg_text(key), args...);
}

} // namespace qjeng::testing
