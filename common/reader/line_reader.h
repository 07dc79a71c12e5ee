// The free-format line reader: one logical line per call from the line buffer, the console or a
// numbered file unit, with comments dropped, continuation lines joined and the text split into
// fields whose numbers are converted and whose parenthesised expressions are broken into tokens.
// The results stay in two shared records, InputLine and FieldTable, which callers read directly.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace common {

// Capacities of the reader.
inline constexpr int32_t kLogicalLineMax = 20000;  // characters of a joined logical line
inline constexpr int32_t kPhysicalLineMax = 4500;  // characters of one physical line
inline constexpr int32_t kEngineConsoleMax = 80;   // characters the engine takes from a console line
inline constexpr int32_t kFieldMax = 500;          // entries of the field table
inline constexpr int32_t kPhysLineTableMax = 2000; // entries of the physical-line table

// Units with a meaning of their own to the reader; any other unit number is a file unit.
inline constexpr int32_t kLineBufferUnit = 0;
inline constexpr int32_t kConsoleUnit = 5;

// Modes selected by the count on entry to RdLine, and the unit that resets the reader.
inline constexpr int32_t kRdWholeLine = -999;   // one physical line, delivered whole as field 1
inline constexpr int32_t kRdResplit = -998;     // re-trim and re-split the line already held
inline constexpr int32_t kRdNoLookAhead = -997; // one logical line, no look-ahead for continuations
inline constexpr int32_t kRdResetUnit = -999;

// Field kinds (besides the text kinds n, -(n + 1), -(n + 100), and 100 + n for text tokens).
inline constexpr int32_t kKindNumber = 0;        // plain number
inline constexpr int32_t kKindOptNumber = -1;    // number between "?" marks
inline constexpr int32_t kKindStatNumber = -100; // number between "#" marks
inline constexpr int32_t kKindNumberToken = 100; // number token of an expression

// The current logical line. Positions are 1-based, as in the fields; line[pos - 1] is position pos.
struct InputLine {
  std::array<char, kLogicalLineMax> line{};
  int32_t length = 0;                            // position of the last non-blank character (0 when blank)
  int32_t start = 0;                             // position of the first non-blank character (0 when blank)
  std::array<char, kLogicalLineMax> lookAhead{}; // next physical line, read while seeking continuations
  int32_t lookLength = 0;
  int32_t lookStart = 0;
  int32_t pending = 0;  // 0 none held; 1 look-ahead line is next; 2 end of input met while looking ahead
  int32_t lastUnit = 0; // unit of the previous call
  int32_t overflow = 0; // 1 when a line was cut to fit; cleared only by the circuit-file reader
  char mark = '\0';     // the reader's one-character mark, set by SetMrkChr; no reader step reads it
  // Physical-line table of the logical line in hand: per joined physical line k (1-based), the
  // logical-line length after it was added and the blank or comment lines skipped after it.
  int32_t physCount = 0;
  std::array<int32_t, kPhysLineTableMax> physLength{};
  std::array<int32_t, kPhysLineTableMax> physSkipped{};

  // The character at a position; a blank outside 1..kLogicalLineMax.
  char at(int32_t pos) const;
  // Positions 1..length.
  std::string_view text() const;
  // Positions begin..end, clamped to the line; empty when begin > end.
  std::string_view slice(int32_t begin, int32_t end) const;
  // Replaces the whole line by the text (cut to kLogicalLineMax), blank-fills the rest and sets
  // length and start, for callers that split a text of their own with kRdResplit.
  void setText(std::string_view text);
};
InputLine &inputLine();

// One entry of the field table.
struct Field {
  int32_t kind = 0;
  int32_t begin = 0;   // first position in the line
  int32_t end = 0;     // last position in the line
  float value = 0.0f;  // numeric value, scaled by the unit factor (0 for text)
  float factor = 0.0f; // unit factor applied (0 when no unit; -1, -2 temperature scales)
  std::array<char, 4> unit{' ', ' ', ' ', ' '}; // unit suffix as written, blank-padded
};

// The fields of the current line, numbered 1 to kFieldMax; entries past the count are stale.
struct FieldTable {
  std::array<Field, kFieldMax> entries{};
  int32_t count = 0; // fields delivered by the last call (0 for none, blank, comment or end)
  Field spare{};     // absorbs a write through an index outside 1..kFieldMax

  // Entry k (1-based); k outside 1..kFieldMax gives a blank scratch entry.
  Field &at(int32_t k);
  const Field &at(int32_t k) const;
  int32_t kind(int32_t k) const { return at(k).kind; }
  int32_t begin(int32_t k) const { return at(k).begin; }
  int32_t end(int32_t k) const { return at(k).end; }
  float value(int32_t k) const { return at(k).value; }
  float factor(int32_t k) const { return at(k).factor; }
  std::string_view unitWord(int32_t k) const; // the 4-character unit word
  std::string_view text(int32_t k) const;     // the field's text in the current line
  // Numbers: plain, marked, or number tokens.
  bool isNumber(int32_t k) const;
};
FieldTable &fieldTable();

// Which program's rules the reader follows. Kez: no quoted fields, operators "+-/*^() " only,
// console lines taken whole (up to 4,500 characters), continuation overflow dropped silently.
enum class ReaderProfile { Engine, Kez };
void SetReaderProfile(ReaderProfile profile);
ReaderProfile readerProfile();

// Source of console lines (unit 5). The reader returns false at the end of the input, else
// leaves one line (without its line end) in the text. An empty reader restores standard input.
// Setting a reader starts its input afresh.
using ConsoleReader = std::function<bool(std::string &line)>;
void SetConsoleReader(ConsoleReader reader);
// The end of the console input is a state: once met, every later console read ends at once
// (count -1) without asking the source again, until a reader is set anew.
bool ConsoleInputEnded();

// Reads the next logical line of the unit and splits it (see the modes above). On return the
// count is -1 at the end of the input, 0 for a blank line, 1 for a comment line, else the number
// of fields. A unit of kRdResetUnit resets the reader and returns at once.
void RdLine(int32_t unit, int32_t &count);

} // namespace common
