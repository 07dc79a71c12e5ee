// The line writer of the harmonic-balance text report: records formatted by the report layouts
// (an Aw text padded on the right, a list that runs out starting again at its last group) and
// written to the report unit, one record per line, without trailing blanks.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "common/fmt/edit_format.h"

namespace qjeng {

// One record of a report layout; "/" in it starts a new line.
std::string reportRecord(std::string_view layout, std::span<const common::FmtArg> values);
std::string reportRecord(std::string_view layout, std::initializer_list<common::FmtArg> values = {});
// Writes a formatted text to the report unit: each line (split at "\n") as one record.
void putReport(std::string_view text);
// Writes one record as it is, trailing blanks included (the report's full-width lines).
void putReportFull(std::string_view line);
// Formats and writes one record.
void putRecord(std::string_view layout, std::span<const common::FmtArg> values);
void putRecord(std::string_view layout, std::initializer_list<common::FmtArg> values = {});

// A table's heading block: five empty lines, a rule of ruleLength "-" after one blank, the title
// starting in `column` and the rule again.
void putHeading(int32_t ruleLength, int32_t column, std::string_view title);

// Writes the key's message about a count that does not fit the arrays it indexes and gives the
// report's status for it.
int32_t reportCountBeyond(std::string_view table, std::string_view count, int64_t value, int64_t limit);

} // namespace qjeng
