// The output quantities, goals and sweep entries of a nonlinear run: the output and goal tables
// filled from the circuit file's output block (SetNlOutputs) and by the nonlinear goals, the check
// that gains and return loss have a source, the swept tones and sources and their sweep dimensions.
// A refused append reports its message, gives status -1 and leaves its count where it was: no count
// ever exceeds its table.
#pragma once

#include <cstdint>

#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"

namespace qjeng {

// Whether an output of this kind has a second port and line.
bool HasSecondLine(int32_t kind);

// Appends an output quantity with its lines looked up by harmonic indices.
void AddOutQty(int32_t kind, int32_t port, const LineIndices &k, int32_t port2, const LineIndices &kb,
               int32_t unit, int32_t &status);
// Checks output definition `number` before it is appended; in an oscillator analysis of two or more
// tones the indices of a line stored with the opposite signs are negated in place.
void ChkOutDef(int32_t kind, int32_t number, int32_t port, LineIndices &k, int32_t port2, LineIndices &kb,
               int32_t unit, int32_t &status);
// Return loss, transducer gain and power-added efficiency need a source at their port and line.
void ChkGainSrc(int32_t &status);
void AddGoal(int32_t quantity, int32_t type, const std::array<double, 2> &values, double weight,
             int32_t &status);
// A swept source: spacing code 2 difference steps, 3 ratio steps; status written only on failure.
void AddSrcSweep(int32_t target, int32_t subkind, int32_t spacingCode, double start, double stop,
                 int32_t points, int32_t form, int32_t position, int32_t &status);

void SetNlOutputs(int32_t &status);
void OrderSources(int32_t &status);
// A tone of the frequency block handed to the sweep table: registered as a swept tone when its
// list holds more than one value (count, sweep kind, first and last value, value-list position);
// status 0 or -1.
void AddExcitation(int32_t tone, int32_t count, int32_t sweepKind, double start, double stop,
                   int32_t position, int32_t &status);

} // namespace qjeng
