// The line reader's entry RdLine and its sources: logical lines of the line buffer and of file
// units (comments, continuation lines, look-ahead), console lines, and the shared records.
#include "common/reader/line_reader.h"

#include <algorithm>

#include "common/files/units.h"
#include "common/linebuf/line_buffer.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/reader/reader_steps.h"
#include "common/settings/settings.h"
#include "common/text/text.h"

namespace common {

namespace rd = reader_detail;

namespace {

// Characters blanked before a physical line is read, at the least.
constexpr int32_t kBlankAtLeast = kPhysicalLineMax;
// Longest physical file line of the line program's reader.
constexpr int32_t kKezPhysicalLineMax = kLogicalLineMax;

// The reader's own settings and work areas.
struct ReaderState {
  ReaderProfile profile = ReaderProfile::Engine;
  ConsoleReader console;
  rd::TokenArea tokens;
  rd::SplitInfo split;
  std::string record;        // one physical record as read from a file or the console
  bool consoleEnded = false; // the console input has ended: it is not read again
  // How far characters other than blanks may stand in the first kBlankAtLeast characters of the
  // line and of the look-ahead line: from there on those are blanks. Unknown at the start (the
  // arrays start as zeros); every write of the reader's into the arrays moves it.
  int32_t lineExtent = kBlankAtLeast;
  int32_t lookExtent = kBlankAtLeast;
};

ReaderState &readerState() {
  static ReaderState state;
  return state;
}

// Through the C stream: no C++ stream of the library is set up for the console (that set-up ran at
// every load of the library).
bool readStdinLine(std::string &line) { return UnitReadLine(kStdinUnit, line) == kIoStatOk; }

using LineArray = std::array<char, kLogicalLineMax>;

std::string_view view(const LineArray &a, int32_t length) {
  return {a.data(), static_cast<size_t>(std::clamp(length, 0, kLogicalLineMax))};
}

// The extent of possible non-blanks of one of the two line arrays of the input line.
int32_t &extentOf(const LineArray &a) {
  ReaderState &rs = readerState();
  return &a == &inputLine().line ? rs.lineExtent : rs.lookExtent;
}

// Notes that the characters before `end` of the array may have been written.
void noteWritten(const LineArray &a, int32_t end) {
  int32_t &extent = extentOf(a);
  extent = std::max(extent, std::min(end, kBlankAtLeast));
}

// Blanks what an earlier line may have left (the first kBlankAtLeast characters at the least, the
// previous line's length where longer), then copies the text (cut to `limit`). Characters the
// text covers are not blanked first, nor those already known to be blanks.
void fillLine(LineArray &dest, int32_t previousLength, std::string_view text, int32_t limit) {
  int32_t &extent = extentOf(dest);
  const int32_t blank = std::clamp(std::max(previousLength, kBlankAtLeast), 0, kLogicalLineMax);
  const size_t n = std::min(text.size(), static_cast<size_t>(limit));
  const auto from = static_cast<int32_t>(std::min(n, static_cast<size_t>(blank)));
  const int32_t to = blank > kBlankAtLeast ? blank : std::min(blank, extent);
  if (to > from)
    std::fill(dest.begin() + from, dest.begin() + to, ' ');
  std::copy_n(text.begin(), n, dest.begin());
  extent = static_cast<int32_t>(std::min(n, static_cast<size_t>(kBlankAtLeast)));
}

void trim(const LineArray &a, int32_t extent, int32_t &length, int32_t &start) {
  int32_t first = 0;
  length = TrimBnd(view(a, extent), first);
  start = first;
}

// Reads one physical line of a file or line-buffer unit into dest, blanking its braces. False at
// the end of the input (a read error ends the input too).
bool readPhysical(int32_t unit, LineArray &dest, int32_t &length, int32_t &start) {
  InputLine &in = inputLine();
  ReaderState &rs = readerState();
  const int32_t limit = rs.profile == ReaderProfile::Kez ? kKezPhysicalLineMax : kPhysicalLineMax;
  int32_t got = 0;
  if (unit == kLineBufferUnit) {
    fillLine(dest, length, {}, 0);
    BufGet(std::span<char>(dest.data(), static_cast<size_t>(limit)), got);
    if (got < 0)
      return false;
    noteWritten(dest, std::min(got, limit));
  } else {
    if (UnitReadLine(unit, rs.record) != kIoStatOk)
      return false;
    got = static_cast<int32_t>(std::min(rs.record.size(), static_cast<size_t>(kLogicalLineMax)));
    fillLine(dest, length, rs.record, limit);
  }
  if (got > limit) {
    in.overflow = 1; // the circuit-file reader reports the cut line
    got = limit;
  }
  for (int32_t i = 0; i < got; ++i) {
    char &c = dest[static_cast<size_t>(i)];
    if (c == '{' || c == '}')
      c = ' ';
  }
  trim(dest, got, length, start);
  return true;
}

bool isCommentStart(char c) { return c == '*' || c == ';'; }

// Blanks a ";" and everything after it from position `from` on, with the blanks before it.
void cutSemicolon(std::span<char> line, int32_t &length, int32_t from) {
  for (int32_t p = std::max(from, 1); p <= length; ++p) {
    if (line[static_cast<size_t>(p - 1)] != ';')
      continue;
    std::fill(line.begin() + (p - 1), line.begin() + length, ' ');
    length = LenTrm(std::string_view(line.data(), static_cast<size_t>(p - 1)));
    return;
  }
}

// Delivers the line as one field spanning its non-blank part (comment lines, whole-line mode).
void deliverWhole() {
  const InputLine &in = inputLine();
  FieldTable &t = fieldTable();
  Field &f = t.at(1);
  f = Field{};
  f.begin = in.start;
  f.end = in.length;
  f.kind = in.length > 0 ? in.length - in.start + 1 : 0;
  t.count = 1;
}

int32_t splitAndConvert() {
  ReaderState &rs = readerState();
  rd::SplitFld(rs.split);
  const int32_t count = rd::ConvertFields(rs.split);
  fieldTable().count = count;
  if (count > 0)
    inputLine().start = fieldTable().at(1).begin; // leading separators skipped
  return count;
}

void readConsole(int32_t mode, int32_t &count) {
  InputLine &in = inputLine();
  ReaderState &rs = readerState();
  rs.record.clear();
  // An input that has ended is not asked again: a terminal would wait for more after Ctrl-D.
  rs.consoleEnded = rs.consoleEnded || !(rs.console ? rs.console(rs.record) : readStdinLine(rs.record));
  if (rs.consoleEnded) {
    in.length = 0;
    in.start = 0;
    count = -1;
    return;
  }
  const int32_t limit = rs.profile == ReaderProfile::Kez ? kPhysicalLineMax : kEngineConsoleMax;
  fillLine(in.line, in.length, rs.record, limit);
  trim(in.line, std::min(static_cast<int32_t>(rs.record.size()), limit), in.length, in.start);
  if (mode == kRdWholeLine) {
    deliverWhole();
    return;
  }
  if (in.length > in.start && in.at(in.start) == '!') {
    // A shell command; the line has no fields and the count keeps its value.
    const std::string_view command = in.slice(in.start + 1, in.length);
    if (ShellCmd(command) != 0)
      MsgRptI(msgkey::kShellUnavailable, kSevWarning, kModeDeliver, command);
    return;
  }
  count = in.length == 0 ? 0 : splitAndConvert();
}

} // namespace

// --- shared records

char InputLine::at(int32_t pos) const {
  return (pos >= 1 && pos <= kLogicalLineMax) ? line[static_cast<size_t>(pos - 1)] : ' ';
}

std::string_view InputLine::text() const { return view(line, length); }

std::string_view InputLine::slice(int32_t begin, int32_t end) const {
  begin = std::max(begin, 1);
  end = std::min(end, kLogicalLineMax);
  if (begin > end)
    return {};
  return {line.data() + (begin - 1), static_cast<size_t>(end - begin + 1)};
}

void InputLine::setText(std::string_view text) {
  line.fill(' ');
  const size_t n = std::min(text.size(), line.size());
  std::copy_n(text.begin(), n, line.begin());
  if (this == &inputLine())
    extentOf(line) = static_cast<int32_t>(std::min(n, static_cast<size_t>(kBlankAtLeast)));
  int32_t first = 0;
  length = TrimBnd(view(line, static_cast<int32_t>(n)), first);
  start = first;
}

InputLine &inputLine() {
  static InputLine block;
  return block;
}

Field &FieldTable::at(int32_t k) {
  if (k >= 1 && k <= kFieldMax)
    return entries[static_cast<size_t>(k - 1)];
  spare = Field{};
  return spare;
}

const Field &FieldTable::at(int32_t k) const {
  static const Field blank;
  return (k >= 1 && k <= kFieldMax) ? entries[static_cast<size_t>(k - 1)] : blank;
}

std::string_view FieldTable::unitWord(int32_t k) const {
  const Field &f = at(k);
  return {f.unit.data(), f.unit.size()};
}

std::string_view FieldTable::text(int32_t k) const { return inputLine().slice(at(k).begin, at(k).end); }

bool FieldTable::isNumber(int32_t k) const {
  const int32_t kind = at(k).kind;
  return kind == kKindNumber || kind == kKindOptNumber || kind == kKindStatNumber || kind == kKindNumberToken;
}

FieldTable &fieldTable() {
  static FieldTable block;
  return block;
}

void SetReaderProfile(ReaderProfile profile) { readerState().profile = profile; }
ReaderProfile readerProfile() { return readerState().profile; }
void SetConsoleReader(ConsoleReader reader) {
  ReaderState &rs = readerState();
  rs.console = std::move(reader);
  rs.consoleEnded = false;
}

bool ConsoleInputEnded() { return readerState().consoleEnded; }

namespace reader_detail {

TokenArea &tokenArea() { return readerState().tokens; }

bool CutCmt(std::span<char> line, int32_t &length, int32_t start) {
  if (start < 1 || start > length)
    return false;
  if (isCommentStart(line[static_cast<size_t>(start - 1)]))
    return true;
  cutSemicolon(line, length, start);
  return false;
}

bool ContLine(std::span<char> line, int32_t &length, int32_t &start) {
  if (start < 1 || start > length || line[static_cast<size_t>(start - 1)] != '+')
    return false;
  line[static_cast<size_t>(start - 1)] = ' ';
  int32_t first = 0;
  length = TrimBnd(std::string_view(line.data(), static_cast<size_t>(length)), first);
  start = first;
  if (length == 0)
    return true;
  // A ";" comment is cut as on the first line; a ";" right after the "+" leaves nothing.
  cutSemicolon(line, length, start);
  if (length == 0)
    start = 0;
  return true;
}

LogLine RdLogLine(int32_t unit, int32_t mode) {
  InputLine &in = inputLine();
  const bool kez = readerState().profile == ReaderProfile::Kez;
  if (in.pending == 1) {
    fillLine(in.line, in.length, view(in.lookAhead, in.lookLength), kLogicalLineMax);
    in.length = in.lookLength;
    in.start = in.lookStart;
    in.pending = 0;
  } else if (in.pending == 2) {
    in.pending = 0;
    in.length = 0;
    in.start = 0;
    return LogLine::End;
  } else if (!readPhysical(unit, in.line, in.length, in.start)) {
    in.length = 0;
    in.start = 0;
    return LogLine::End;
  }
  if (mode == kRdWholeLine)
    return in.length == 0 ? LogLine::Blank : LogLine::Text;

  in.physCount = 1;
  in.physLength[0] = in.length;
  in.physSkipped[0] = 0;
  if (in.length == 0)
    return LogLine::Blank;
  if (CutCmt(in.line, in.length, in.start))
    return LogLine::Comment;
  in.physLength[0] = in.length;
  if (mode == kRdNoLookAhead)
    return LogLine::Text;

  for (;;) {
    if (!readPhysical(unit, in.lookAhead, in.lookLength, in.lookStart)) {
      in.pending = 2;
      break;
    }
    if (in.lookLength == 0 || isCommentStart(in.lookAhead[static_cast<size_t>(in.lookStart - 1)])) {
      for (int32_t k = 0; k < in.physCount; ++k)
        ++in.physSkipped[static_cast<size_t>(k)];
      continue;
    }
    if (!ContLine(in.lookAhead, in.lookLength, in.lookStart)) {
      in.pending = 1;
      break;
    }
    // The joined text begins with the blank before the continuation's first character.
    const int32_t from = in.lookLength > 0 ? in.lookStart - 1 : 1;
    const int32_t add = in.lookLength > 0 ? in.lookLength - from + 1 : 0;
    if (in.length + add > kLogicalLineMax) {
      if (!kez)
        in.overflow = 1;
      in.lookLength = 0;
      break;
    }
    std::copy_n(in.lookAhead.begin() + (from - 1), add, in.line.begin() + in.length);
    in.length += add;
    noteWritten(in.line, in.length);
    if (in.physCount < kPhysLineTableMax) {
      ++in.physCount;
      in.physSkipped[static_cast<size_t>(in.physCount - 1)] = 0;
    }
    in.physLength[static_cast<size_t>(in.physCount - 1)] = in.length;
  }
  return LogLine::Text;
}

} // namespace reader_detail

void RdLine(int32_t unit, int32_t &count) {
  InputLine &in = inputLine();
  if (unit == kRdResetUnit) {
    in.pending = 0;
    in.lastUnit = 0;
    return;
  }
  const int32_t mode = count;
  FieldTable &table = fieldTable();
  for (Field &f : table.entries)
    f.kind = 0;
  table.at(1).value = 0.0f;
  table.count = 0;

  if (mode == kRdResplit) {
    trim(in.line, kLogicalLineMax, in.length, in.start);
    count = in.length == 0 ? 0 : splitAndConvert();
    return;
  }
  if (unit == kConsoleUnit) {
    readConsole(mode, count);
    return;
  }
  if (unit != in.lastUnit)
    in.pending = 0; // a look-ahead line belongs to its own unit
  in.lastUnit = unit;

  switch (rd::RdLogLine(unit, mode)) {
  case rd::LogLine::End:
    count = -1;
    return;
  case rd::LogLine::Blank:
  case rd::LogLine::Text:
    if (mode == kRdWholeLine) {
      deliverWhole();
      return; // the count stays kRdWholeLine
    }
    break;
  case rd::LogLine::Comment:
    deliverWhole();
    count = 1;
    return;
  }
  count = in.length == 0 ? 0 : splitAndConvert();
}

} // namespace common
