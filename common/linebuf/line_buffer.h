// The line buffer: the circuit text of a run held in memory as a sequence of line records with a
// current position, so that lines can be read, replaced, inserted and deleted in place.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace common {

inline constexpr int32_t kLineBufferSize = 250000; // positions of the buffer
inline constexpr int32_t kBufLineMax = 4500;       // characters of one stored line

// One shared record. Each position of `data` holds one character of a line or one whole length
// mark, so a record costs its line length + 2 positions: a mark (line length + 2), the characters,
// and the same mark again. The leading mark walks forwards, the trailing mark backwards.
struct LineBuffer {
  std::array<uint16_t, kLineBufferSize> data{};
  int32_t position = 1;    // position of the current record; lastByte + 1 after the last line
  int32_t lastByte = 0;    // last used position (0 when empty)
  int32_t currentLine = 1; // number of the current line (1 = first)
  int32_t lineCount = 0;
};
LineBuffer &lineBuffer();

// Empties the buffer.
void BufClr();
// Whether BufPut would store the line (within the length rule, with room for it).
bool BufFits(std::string_view text);
// Writes the line at the current position as the new last line (anything after it is dropped).
// Refuses a line over kBufLineMax characters (key 2009) unless it is a "*" comment, which is cut,
// and a record that does not fit (key 2003); a refusal stores nothing.
void BufPut(std::string_view text);
// Copies the current line into the text (what fits) and moves to the next line. The length is the
// line's true length, or -1 at the end of the buffer.
void BufGet(std::span<char> text, int32_t &length);
// Replaces the current line and moves past it; at the end of the buffer it acts as BufPut.
// Refuses with key 2003 and changes nothing when the buffer would overflow.
void BufRepl(std::string_view text);
// Inserts the line before the current one and moves past it; at the end it acts as BufPut.
// Refuses with key 2003 and changes nothing when the buffer would overflow.
void BufIns(std::string_view text);
// Deletes up to n lines from the current one; n and the result are the number deleted.
int32_t BufDel(int32_t &n);
// Makes line n current (n <= 1 the first line; beyond the count, the position after the last).
void BufGo(int32_t n);
// Moves the current line by n, stopping at the first or the last line.
void BufSkip(int32_t n);
// The line count and the current line number.
void BufPos(int32_t &count, int32_t &current);
// Opens n positions at the current position. Status 0, or 1 with key 2010058 when the buffer
// would overflow (nothing is moved).
void BufGap(int32_t n, int32_t &status);
// Removes n positions at the current position.
void BufCut(int32_t n);
// n, or kLineBufferSize with key 2010058 when n is larger.
int32_t BufCap(int32_t n);

} // namespace common
