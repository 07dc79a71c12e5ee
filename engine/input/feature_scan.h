// Whether a circuit file uses analysis-control keys, element parameters or model-card parameters
// of the older keyword set, and the tokens in which such lines are read (shared with the
// translator of old model files).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qjeng {

// Splits a line into tokens: blanks and tabs separate them; each of ( ) { } = , is a token of its
// own; a "+" in the first column is a token of its own.
std::vector<std::string> ModelTokens(std::string_view line);

// The lines of a text (line ends "\n" or "\r\n"; a last line without its end counts).
std::vector<std::string> SplitLines(std::string_view contents);

// The text before a ";" comment.
std::string_view BeforeComment(std::string_view line);

// True when the blank-trimmed text begins with the keyword (case-blind).
bool StartsWithKey(std::string_view text, std::string_view keyword);

// Scans the file: found 1 when it uses a listed feature, else 0; status 0 after a complete scan,
// 1 when the file is missing or cannot be opened, 2 when it cannot be read.
void ScanCktFeatures(std::string_view fileName, int32_t &found, int32_t &status);

// Checks one logical line (continuations joined); found is set to -1 when it uses a listed
// feature and left as it was otherwise.
void ScanCktLine(std::string_view line, bool controlSection, int32_t &found);

// The lines of a file read whole; false (with the status of the file operations: 1 missing or not
// openable, 2 unreadable or too large) when it cannot be read.
bool ReadWholeLines(std::string_view fileName, std::vector<std::string> &lines, int32_t &status);

} // namespace qjeng
