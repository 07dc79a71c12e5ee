// The answers of the programs' dialogues. Every question a dialogue asks is a row of that
// dialogue's table, with the answer that quits it; the answer comes from the console unit, and
// at the end of the input the quit answer takes its place, so that every dialogue ends at the end
// of its input as its quit answer ends it, at whatever question the input ran out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace common {

// One question of a dialogue.
struct Question {
  std::string_view tag;  // the run-protocol tag of its prompt ("out007"); empty where none is kept
  std::string_view text; // the prompt as shown, or its fixed beginning where the rest varies
  std::string_view quit; // the answer that quits it; empty where none does: the end leaves it
};

// A dialogue's table: one question per enumerator of Q, counted from 0 up to Q::kCount.
template <class Q> struct QuestionTable {
  std::array<Question, static_cast<std::size_t>(Q::kCount)> rows;

  constexpr const Question &operator[](Q q) const { return rows[static_cast<std::size_t>(q)]; }
  // Every row holds its prompt: a row the initialiser left out would not.
  constexpr bool complete() const {
    for (const Question &row : rows)
      if (row.text.empty())
        return false;
    return true;
  }
};

// Questions answered after the end of the input before the dialogue is cut short: a dialogue that
// its quit answers do not end could otherwise ask for ever.
inline constexpr int32_t kMaxAnswersAfterEnd = 1000;

// Reads the answer to the question from the console unit into InputLine and FieldTable; mode is
// RdLine's on entry (0, or kRdWholeLine for the line whole as field 1). Returns the count: the
// fields of the answer, 0 for an empty line. At the end of the console input, met now or at an
// earlier question, the quit answer stands in the line as if typed and its count is returned, or
// -1 where the question has none; the first question that meets the end says so, naming it as
// shown (the row's text where `shown` is empty) and the answer taken. Past kMaxAnswersAfterEnd
// such answers the dialogue is cut short with a System message (an abort for the caller's frame).
int32_t RdAnswer(const Question &question, std::string_view shown = {}, int32_t mode = 0);

// A prompt's text (its last line) without its surrounding blanks, as messages name it.
std::string_view QuestionName(std::string_view prompt);

} // namespace common
