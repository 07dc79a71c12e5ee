// What the text of a field is when it has to be a number: a number the reader holds, a number
// beyond what it holds (so no finite value can stand for it), a number spoilt by a stray character,
// or a word. The data readers refuse the second and third with their own messages instead of
// taking the field for the end of the data or for text.
#pragma once

#include <string_view>

namespace common {

enum class NumberSyntax {
  kNumber,    // RdNum reads it (with or without a unit)
  kNotFinite, // the syntax of a number whose value the reader cannot hold (1e999, 1e39), or inf, nan
  kMalformed, // begins as a number and is none (1..2, 1e, 3.0x)
  kWord,      // anything else
};

NumberSyntax ClassifyNumberText(std::string_view text);

} // namespace common
