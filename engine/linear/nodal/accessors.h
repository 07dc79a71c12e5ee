// Small accessors through which the record-based parts of the engine (the nonlinear circuit
// store, the node-voltage probes, the random search) reach words of the engine's blocks. Their
// indices count from 0; anything outside a block reads as nothing and writes nothing.
#pragma once

#include <complex>
#include <cstdint>
#include <span>

namespace qjeng {

inline constexpr int32_t kCodeLimCount = 15;

// The node-voltage-probe switch (1 on, 0 off).
int32_t VPOnFlag();
// The raw 32 bits of compiled-circuit word i; 0 outside the 50,000 words.
void GetCktWord(int32_t i, uint32_t &word);
// Character code at position b of the name of circuit-table entry a + 1; 32 outside the table.
int32_t CktNamChr(int32_t a, int32_t b);
// 1115, 1115, 23, 2, 50, 310527, 200, 200, 201, 223, 224, 225, 247, 20, 4.
void GetCodeLims(std::span<int32_t, kCodeLimCount> limits);
// The element matrix's kind word and its admittance matrix in single precision, row-major 23 x 23,
// over the terminal count plus kind - 49 internal terminals for kinds 50..99 (at most 23).
void GetYeM(int32_t &kind, std::span<std::complex<float>, 23 * 23> matrix);
// Sets the kind word and copies the matrix over the terminal count (at most 23).
void PutYeM(int32_t kind, std::span<const std::complex<float>, 23 * 23> matrix);
// The calendar time in whole seconds since 1970: the seed of the random search.
int32_t GetTimeSeed();

} // namespace qjeng
