// The DATA reader's copies of the current input line to the scratch data unit, folded into records
// that the line reader joins again ("+" continuation records).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qjeng {

inline constexpr int32_t kScratchDataUnit = 21;

// The records of a line: one when it has at most 75 characters, else pieces cut at blanks (the
// first up to column 74, then "+" and up to 74 more); a stretch without a blank is never split.
std::vector<std::string> FoldDataLine(std::string_view line);
// The records of a labelled line: label and line when the line has fewer than 66 characters, else
// the label with the text up to the last blank at or before column 64, then "+" and the rest.
std::vector<std::string> FoldLabelLine(std::string_view label, std::string_view line);

// Write the current input line so to the scratch data unit; the unit layer's status (0 written).
int32_t CopyDataLine();
int32_t CopyLabelLine(std::string_view label);

} // namespace qjeng
