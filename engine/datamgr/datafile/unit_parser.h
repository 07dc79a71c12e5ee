// The data/unit parser of tabulated data files: a field is a number, optionally followed by a unit
// ("2.4GHz", "10mil", "25C"), and is turned into one double. The unit language is read by a
// hand-written lexer and recursive-descent parser (docs/expressions.md, "Unit strings");
// errors of one data file are collected into one text and reported when the file is done.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qjeng::dm {

// Modes of unitParserSetup.
inline constexpr int32_t kUnitParserEnd = 0;
inline constexpr int32_t kUnitParserStart = 1;

// Longest field text that is converted; a longer one stores 0 and fails.
inline constexpr size_t kUnitFieldMax = 78;
// Collected errors written in full; the next one writes "More errors ..." and later ones are counted.
inline constexpr int32_t kUnitErrorsShown = 4;

// Starts (mode 1) or ends (mode 0) the error collection of one data file. Starting twice reports
// 8034115; ending while not started 8034116; other modes 8034117 (each answers 1). Ending reports
// the collected errors once with key 8034000. Answers 0 otherwise.
int32_t unitParserSetup(int32_t mode);

// Converts one field of data row `row` into `out`: 0 when stored, non-zero otherwise (then out is 0
// or the number before the unit, and the reason is collected). A number with a unit needs the
// collection started.
int32_t parseDataUnit(double &out, std::string_view text, int32_t row);

// Appends one error of data row `row` to the collected text.
void unitErrorList(std::string_view message, int32_t row);

// What has been collected since the last start; the number of collected errors.
const std::string &unitErrorText();
int32_t unitErrorCount();

} // namespace qjeng::dm
