// The responses of a circuit (or of measured instrument data) at every analysed frequency, from
// the stored points of the last linear sweep: the request of the data manager.
#pragma once

#include <cstdint>
#include <span>

#include "engine/linear/responses/response_code.h"

namespace qjeng {

class CircuitWalk;

// The value a response slot gets at a point where the response does not exist (Z of a series
// element, an available gain that would be negative): the data manager's undefined point.
inline constexpr float kResponseNoValue = 4e36f;

// n responses at m frequencies. Per response i (from 1): its code, ports, circuit (index into the
// circuit table, or kInstrumentCircuit), termRef[2i - 2] termination records from record
// termRef[2i - 1] on; record r is (port, kind, value index) at termRecords[3r - 3 ..], kind 1 an
// impedance (two values), kind 2 a circuit index. Response i at point k goes to element
// (k - 1) n + i of out1 and out2 (first and second value). freq is written when the request
// covers every analysed point. Every index is checked against the counts given and the arrays'
// sizes; a failing response leaves its slots as they were and key 20062 closes the report.
// Returns 0; status is 1 when the request was refused before any point (a request of no shape, or
// one no held point can answer, such as after a run that stopped early), else 0.
int32_t DMGetData(int32_t n, int32_t m, int32_t termValueCount, int32_t termRecordCount,
                  std::span<const int32_t> code, std::span<const int32_t> portI,
                  std::span<const int32_t> portJ, std::span<const int32_t> circuit,
                  std::span<const int32_t> termRef, std::span<const int32_t> termRecords,
                  std::span<const float> termValues, std::span<float> param1, std::span<float> param2,
                  std::span<const float> param3, std::span<const float> param4, std::span<float> freq,
                  std::span<float> out1, std::span<float> out2, int32_t &status);

// The same with the walk that solves the probe points again.
int32_t DMGetData(int32_t n, int32_t m, int32_t termValueCount, int32_t termRecordCount,
                  std::span<const int32_t> code, std::span<const int32_t> portI,
                  std::span<const int32_t> portJ, std::span<const int32_t> circuit,
                  std::span<const int32_t> termRef, std::span<const int32_t> termRecords,
                  std::span<const float> termValues, std::span<float> param1, std::span<float> param2,
                  std::span<const float> param3, std::span<const float> param4, std::span<float> freq,
                  std::span<float> out1, std::span<float> out2, int32_t &status, CircuitWalk &walk);

} // namespace qjeng
