// Named values, tolerance groups and equations: the readers that turn value fields of a circuit
// file into words of the compiled circuit.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qjeng {

// Defines the name of circuit-table entry `entry` (1-based) from field `field` on, of `count`
// fields: a number, a "?" group or an expression; errors go to the reader's error flag.
void DefValue(int32_t entry, int32_t field, int32_t count);

// Reads the "#" group that follows the field at the cursor: reader error 0 and the index of the
// record's position word, else the reader error. The cursor moves past the group.
void RdTolSpec(int32_t count, int32_t &error, int32_t &record);

// Compiles the expression whose first field is at the cursor to the low end of the compiled
// circuit: status 0, 1 name not defined, 2 name of another kind or an ill-formed expression, 4 a
// field that is no operator, 5 a function name without "(", 6 wrong number of arguments. The
// cursor moves past the expression; `position` is where its code begins (its 0 word).
void CompileExpr(int32_t &status, int32_t &position);

// Whether field k begins an expression (a parenthesised field, or a function name with its
// arguments).
bool StartsExpression(int32_t k);

// The range of a "?" group from field k: marker, minimum, nominal, maximum. One number v gives
// (2, factor v, v, 0) for v < 0 and (2, 0, v, factor v) otherwise; three numbers (16, min, v, max);
// v p % and p1 % v p2 % the percentage forms. Answers the reader error (0 none); next is the field
// after the group.
int32_t ReadRangeGroup(int32_t k, int32_t count, float factor, std::array<float, 4> &entry, int32_t &next);
// Whether field k is a word inside "?" marks.
bool IsOptWord(int32_t k);

// The per-load state of these readers: the variables and the tolerance records.
void ResetValueReaders();

// The code word of a 4-character text (blank-padded), as the compiled circuit holds it.
float CodeWord(std::string_view text);
// Whether the word is the code word of the text.
bool IsCodeWord(float word, std::string_view text);

} // namespace qjeng
