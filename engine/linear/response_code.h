// The responses the engine answers by number: per code its keyword in the response catalogue,
// the port-matrix kind the circuit's matrix is converted to before the response is formed, how
// it depends on the port count, and how many output slots it fills.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/network/matrix_kind.h"

namespace qjeng {

using ResponseCode = int32_t;

// How a response depends on the port count: any count; a two-port figure when the circuit has
// exactly two ports (else the matrix element); defined for two ports only (else key 20056).
enum class PortMark : int32_t { kAny = 0, kTwoPortFigure = 1, kTwoPortOnly = 2 };

struct ResponseCodeRow {
  ResponseCode code;
  std::string_view keyword; // empty: no catalogue entry of its own
  int32_t kind;             // MatrixKind of the converted matrix
  PortMark mark;
  int32_t slots; // output slots filled from the response's own slot on
};

// The circuit index that stands for measured instrument data.
inline constexpr int32_t kInstrumentCircuit = -1000;

// The whole table, in code order.
std::span<const ResponseCodeRow> responseCodes();
// The row of a code, or nullptr for a code without an evaluation.
const ResponseCodeRow *findResponseCode(ResponseCode code);

} // namespace qjeng
