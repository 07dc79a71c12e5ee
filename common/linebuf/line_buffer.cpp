// The line buffer's records and operations. Every operation checks room before it writes, so a
// refused line leaves the buffer exactly as it was.
#include "common/linebuf/line_buffer.h"

#include <algorithm>
#include <cstring>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"

namespace common {

namespace {

// A record's cost beyond its characters: the two length marks.
constexpr int32_t kMarkCost = 2;

LineBuffer &buf() { return lineBuffer(); }

uint16_t &cell(int32_t pos) { return buf().data[static_cast<size_t>(pos - 1)]; }

// Length mark of the record at pos, or 0 when no valid record starts there (which ends a walk
// instead of letting a damaged mark send it outside the used part).
int32_t recordAt(int32_t pos) {
  const LineBuffer &b = buf();
  if (pos < 1 || pos > b.lastByte)
    return 0;
  const int32_t mark = cell(pos);
  if (mark < kMarkCost || pos + mark - 1 > b.lastByte)
    return 0;
  return mark;
}

// Length mark of the record that ends just before pos, or 0 when there is none.
int32_t recordBefore(int32_t pos) {
  if (pos <= 1 || pos - 1 > buf().lastByte)
    return 0;
  const int32_t mark = cell(pos - 1);
  if (mark < kMarkCost || pos - mark < 1)
    return 0;
  return mark;
}

// Applies the line-length rule of the buffer: a "*" comment is cut to fit, any other over-long
// line is refused with 2009. Returns false on a refusal.
bool acceptLength(std::string_view &text) {
  if (static_cast<int32_t>(text.size()) <= kBufLineMax)
    return true;
  if (text.front() == '*') {
    text = text.substr(0, kBufLineMax);
    return true;
  }
  errorWords().code = msgkey::kBufLineTooLong;
  MsgRptI(msgkey::kBufLineTooLong, kSevError, kModeDeliver, text);
  return false;
}

void reportFull(std::string_view text) {
  errorWords().code = msgkey::kBufFull;
  MsgRptI(msgkey::kBufFull, kSevError, kModeDeliver, text);
}

// Writes the record of text at pos; the caller has made room for text.size() + 2 positions.
void writeRecord(int32_t pos, std::string_view text) {
  const auto mark = static_cast<uint16_t>(text.size() + kMarkCost);
  cell(pos) = mark;
  for (size_t i = 0; i < text.size(); ++i)
    cell(pos + 1 + static_cast<int32_t>(i)) = static_cast<unsigned char>(text[i]);
  cell(pos + mark - 1) = mark;
}

void moveCells(int32_t from, int32_t to, int32_t count) {
  if (count <= 0)
    return;
  std::memmove(&cell(to), &cell(from), static_cast<size_t>(count) * sizeof(uint16_t));
}

} // namespace

LineBuffer &lineBuffer() {
  static LineBuffer block;
  return block;
}

void BufClr() {
  LineBuffer &b = buf();
  b.position = 1;
  b.currentLine = 1;
  b.lastByte = 0;
  b.lineCount = 0;
}

bool BufFits(std::string_view text) {
  if (static_cast<int32_t>(text.size()) > kBufLineMax) {
    if (text.front() != '*')
      return false;
    text = text.substr(0, kBufLineMax);
  }
  return buf().position - 1 + static_cast<int32_t>(text.size()) + kMarkCost <= kLineBufferSize;
}

void BufPut(std::string_view text) {
  if (!acceptLength(text))
    return;
  LineBuffer &b = buf();
  const int32_t mark = static_cast<int32_t>(text.size()) + kMarkCost;
  if (b.position - 1 + mark > kLineBufferSize) {
    reportFull(text);
    return;
  }
  writeRecord(b.position, text);
  b.lineCount = b.currentLine;
  b.lastByte = b.position + mark - 1;
  b.position += mark;
  ++b.currentLine;
}

void BufGet(std::span<char> text, int32_t &length) {
  LineBuffer &b = buf();
  const int32_t mark = recordAt(b.position);
  if (mark == 0) {
    length = -1;
    return;
  }
  length = mark - kMarkCost;
  const size_t copied = std::min(text.size(), static_cast<size_t>(length));
  for (size_t i = 0; i < copied; ++i)
    text[i] = static_cast<char>(cell(b.position + 1 + static_cast<int32_t>(i)));
  b.position += mark;
  ++b.currentLine;
}

void BufRepl(std::string_view text) {
  LineBuffer &b = buf();
  const int32_t oldMark = recordAt(b.position);
  if (oldMark == 0) {
    BufPut(text);
    return;
  }
  if (!acceptLength(text))
    return;
  const int32_t mark = static_cast<int32_t>(text.size()) + kMarkCost;
  if (mark > oldMark && b.lastByte + (mark - oldMark) > kLineBufferSize) {
    reportFull(text);
    return;
  }
  if (mark < oldMark) {
    BufCut(oldMark - mark);
  } else if (mark > oldMark) {
    int32_t status = 0;
    BufGap(mark - oldMark, status);
    if (status != 0)
      return;
  }
  writeRecord(b.position, text);
  b.position += mark;
  ++b.currentLine;
}

void BufIns(std::string_view text) {
  LineBuffer &b = buf();
  if (recordAt(b.position) == 0) {
    BufPut(text);
    return;
  }
  if (!acceptLength(text))
    return;
  const int32_t mark = static_cast<int32_t>(text.size()) + kMarkCost;
  if (b.lastByte + mark > kLineBufferSize) {
    reportFull(text);
    return;
  }
  int32_t status = 0;
  BufGap(mark, status);
  if (status != 0)
    return;
  writeRecord(b.position, text);
  b.position += mark;
  ++b.currentLine;
  ++b.lineCount;
}

int32_t BufDel(int32_t &n) {
  LineBuffer &b = buf();
  int32_t deleted = 0;
  int32_t bytes = 0;
  while (deleted < n) {
    const int32_t mark = recordAt(b.position + bytes);
    if (mark == 0)
      break;
    bytes += mark;
    ++deleted;
  }
  BufCut(bytes);
  b.lineCount = std::max(0, b.lineCount - deleted);
  if (b.currentLine > b.lineCount)
    b.currentLine = b.lineCount + 1;
  n = deleted;
  return deleted;
}

void BufGo(int32_t n) {
  LineBuffer &b = buf();
  b.position = 1;
  b.currentLine = 1;
  while (b.currentLine < n) {
    const int32_t mark = recordAt(b.position);
    if (mark == 0)
      break;
    b.position += mark;
    ++b.currentLine;
  }
}

void BufSkip(int32_t n) {
  LineBuffer &b = buf();
  for (; n > 0; --n) {
    // Forward only while another record follows the current one: the walk stops at the last line.
    const int32_t mark = recordAt(b.position);
    if (mark == 0 || recordAt(b.position + mark) == 0)
      break;
    b.position += mark;
    ++b.currentLine;
  }
  for (; n < 0; ++n) {
    const int32_t mark = recordBefore(b.position);
    if (mark == 0)
      break;
    b.position -= mark;
    --b.currentLine;
  }
}

void BufPos(int32_t &count, int32_t &current) {
  count = buf().lineCount;
  current = buf().currentLine;
}

void BufGap(int32_t n, int32_t &status) {
  status = 0;
  if (n <= 0)
    return;
  LineBuffer &b = buf();
  if (b.position > b.lastByte + 1)
    b.position = b.lastByte + 1;
  // Widened: any n must give a true excess, never a wrapped one.
  const int64_t excess = static_cast<int64_t>(b.lastByte) + n - kLineBufferSize;
  if (excess > 0) {
    MsgRptI(msgkey::kBufOverflow, kSevError, kModeDeliver, kAbsentText, static_cast<int32_t>(excess));
    status = 1;
    return;
  }
  moveCells(b.position, b.position + n, b.lastByte - b.position + 1);
  std::fill_n(&cell(b.position), n, uint16_t{0});
  b.lastByte += n;
}

void BufCut(int32_t n) {
  LineBuffer &b = buf();
  if (b.position > b.lastByte + 1)
    b.position = b.lastByte + 1;
  if (n <= 0)
    return;
  const int32_t remaining = b.lastByte - b.position + 1;
  if (n >= remaining) {
    b.lastByte = b.position - 1;
    return;
  }
  moveCells(b.position + n, b.position, remaining - n);
  b.lastByte -= n;
}

int32_t BufCap(int32_t n) {
  if (n <= kLineBufferSize)
    return n;
  MsgRptI(msgkey::kBufOverflow, kSevError, kModeDeliver, kAbsentText, n - kLineBufferSize);
  return kLineBufferSize;
}

} // namespace common
