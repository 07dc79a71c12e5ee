// The report's line writer.
#include "engine/report/report_lines.h"

#include <algorithm>

#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "common/text/text.h"

namespace qjeng {

namespace {
constexpr int32_t kCountBeyondStatus = 1;
} // namespace

std::string reportRecord(std::string_view layout, std::span<const common::FmtArg> values) {
  return common::formatRecord(common::FmtRules::kReport, layout, values);
}

std::string reportRecord(std::string_view layout, std::initializer_list<common::FmtArg> values) {
  return common::formatRecord(common::FmtRules::kReport, layout, values);
}

// An empty text still writes one empty record, because the loop also runs when start equals the
// size. For the same reason "a\n" gives two records, "a" and an empty one.
void putReport(std::string_view text) {
  const int32_t unit = common::cnstblk().auditUnit;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos)
      end = text.size();
    common::UnitWriteText(unit, common::trimmedRight(text.substr(start, end - start)));
    start = end + 1;
  }
}

void putReportFull(std::string_view line) { common::UnitWriteText(common::cnstblk().auditUnit, line); }

void putRecord(std::string_view layout, std::span<const common::FmtArg> values) {
  putReport(reportRecord(layout, values));
}

void putRecord(std::string_view layout, std::initializer_list<common::FmtArg> values) {
  putReport(reportRecord(layout, values));
}

void putHeading(int32_t ruleLength, int32_t column, std::string_view title) {
  constexpr int32_t kEmptyLines = 5;
  // A negative ruleLength counts as zero, since the cast would otherwise ask for a huge string.
  // The rule is then a single blank, which putReport trims to an empty record.
  const std::string rule = " " + std::string(static_cast<size_t>(std::max(ruleLength, 0)), '-');
  for (int32_t i = 0; i < kEmptyLines; ++i)
    putReport("");
  putReport(rule);
  // Columns count from 1, so column 5 puts four blanks before the title. A column of 1 or less
  // puts none.
  putReport(std::string(static_cast<size_t>(std::max(column - 1, 0)), ' ') + std::string(title));
  putReport(rule);
}

// Reports the message and returns normally. The status of 1 is for the caller to act on; nothing
// stops here.
int32_t reportCountBeyond(std::string_view table, std::string_view count, int64_t value, int64_t limit) {
  common::msg_report_key_plain(common::kSevError, common::msgkey::kReportCountBeyond, std::string(table),
                               std::string(count), value, limit);
  return kCountBeyondStatus;
}

} // namespace qjeng
