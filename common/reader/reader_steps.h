// Steps of the line reader shared by its own files and its tests: reading and joining one logical
// line, comment and continuation handling, the field splitter and the token area of expressions.
// Not for use outside common/reader.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/reader/line_reader.h"

namespace common::reader_detail {

// How a field was marked when the splitter delimited it.
enum class FieldMark : uint8_t { None, Question, Hash };

// What the splitter knows of each field beyond the table entry, indexed like the fields it made.
struct SplitInfo {
  std::array<FieldMark, kFieldMax> mark{};
  std::array<bool, kFieldMax> quoted{};
  std::array<bool, kFieldMax> paren{};
  int32_t count = 0;
  bool tooMany = false; // a field beyond kFieldMax was met and dropped
};

// The splitter's state between characters.
struct SplitState {
  int32_t depth = 0;
  bool question = false;
  bool hash = false;
};

// The separator test: whether c ends or skips a field when `fieldNo` fields have begun, updating
// the marks and the parenthesis depth as the character demands.
bool IsSep(char c, int32_t fieldNo, SplitState &state);

// What RdLogLine took in.
enum class LogLine { End, Blank, Comment, Text };
// Reads and joins one logical line of a file or line-buffer unit into the input line. The mode is
// the count on entry to RdLine: kRdWholeLine takes one physical line as it is, kRdNoLookAhead
// takes no continuation lines.
LogLine RdLogLine(int32_t unit, int32_t mode);
// True when the text of the line is a comment line ("*" or ";" first); otherwise cuts a ";" comment
// and the blanks before it, updating the length.
bool CutCmt(std::span<char> line, int32_t &length, int32_t start);
// True when the physical line is a continuation ("+" first); the "+" becomes a blank and a ";"
// comment is cut.
bool ContLine(std::span<char> line, int32_t &length, int32_t &start);
// Splits positions start..length of the input line into the field table.
void SplitFld(SplitInfo &info);
// Converts the split fields: numbers with their suffixes, expressions into tokens. Returns the
// final field count.
int32_t ConvertFields(const SplitInfo &info);
// Reports a line with more fields than the table holds (once per line).
void ReportTooManyFields();

// The token area of TokExpr: tokens of one expression before they are moved into the table.
struct TokenArea {
  std::array<Field, kFieldMax> tokens{};
  int32_t count = 0;
};
TokenArea &tokenArea();
// Appends one token; false when the area is full.
bool PushTok(TokenArea &area, const Field &token);

} // namespace common::reader_detail
