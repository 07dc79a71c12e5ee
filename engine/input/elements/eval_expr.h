// The token tests of the compiled-equation evaluator (EvalExpr itself is in block_readers.h).
#pragma once

#include <cstdint>
#include <string_view>

namespace qjeng {

// 1 when the four bytes of the word spell the text, letters compared without regard to case and
// the bytes past the text blank or zero; 0 otherwise and for an empty text.
int32_t TokEq(float word, std::string_view text);
// Whether the word's bytes are exactly "$$$$", the mark of a parameter given by an equation.
bool IsExprMark(float word);

} // namespace qjeng
