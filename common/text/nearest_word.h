// The known word nearest to a mistyped one, for messages that offer a correction ("did you mean
// res?"): the fewest single-letter insertions, deletions, replacements and swaps of two
// neighbours, compared without regard to case.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace common {

// The number of edits between a and b (case-blind), counting a swap of two neighbouring letters
// as one edit.
int EditDistance(std::string_view a, std::string_view b);

// The word of `known` nearest to `word`, or "" when none is near enough to be a likely typing
// mistake: at most one edit for words of up to five letters, two for longer ones, and never the
// word itself. The first of equally near words wins.
std::string NearestWord(std::string_view word, std::span<const std::string_view> known);

} // namespace common
