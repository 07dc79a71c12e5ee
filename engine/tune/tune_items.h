// Tunable items of the circuit text: which value of a circuit-text line the host may tune, with
// the columns of the value and of its whole item and the texts that describe it. The check
// itself, ChkTune, is declared in the tuning seam.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qjeng {

// The class of field k of the line in the reader's field table (count fields): 1 a number, 2 a
// number in a "?" group, 3 in a "#" group, 4 a field of kind 100, 11 and 12 texts in "?" and "#"
// groups, 13 an expression, 14 an element word, 15 a label, 16 another circuit name, 17 another
// word, 0 no field.
int32_t TuneFieldClass(int32_t k, int32_t count);

// The circuit-table entry whose name equals the word (blank-trimmed, case-blind), -1 when none.
int32_t CircuitEntry(std::string_view word);

// The first word of the logical line that the continuation line `line` belongs to (empty when
// there is none); the line buffer's pointer is kept.
std::string FirstLineWord(int32_t line);

// The compiled-circuit index of the header word of the circuit block whose element list holds
// the record position, 0 when none does.
int32_t BlockOfRecord(int32_t position);

} // namespace qjeng
