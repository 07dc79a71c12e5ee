// Screen and log lines, the buffered writer behind the printing client, and the clients that
// print or draw message lists. The screen is a sink so that the engine can route it to the
// host's line slot and KEZ85 to its GUI; the log is unit 8 of the numbered-unit layer.
#include "common/msg/text_output.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/msg/messages.h"
#include "common/text/text.h"

namespace common {

namespace {

constexpr size_t kPlotBlankText = 260;
constexpr float kPlotX = 1.22f;
constexpr float kPlotFirstY = 6.41f;
constexpr float kPlotSecondY = 3.21f;
constexpr int32_t kPlotHighlight = 2;
constexpr int32_t kPlotNormal = 1;

struct ScreenState {
  ScreenSink sink;
  ScreenRule rule = ScreenRule::kSplitLines;
  bool batch = false;
};

ScreenState &screenState() {
  static ScreenState state;
  return state;
}

// Characters of the buffered writer not yet ended by a line feed.
struct BufWriteBlock {
  std::string line;
};

BufWriteBlock &bufWriteBlock() {
  static BufWriteBlock block;
  return block;
}

std::string_view trimRight(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ')
    --n;
  return text.substr(0, n);
}

// The log is the run's audit unit: 8, or 6 when the audit file is "stdout", or 99 when it
// could not be opened.
int32_t logUnit() { return cnstblk().auditUnit; }

void writeLog(std::string_view text, bool endRecord) {
  std::string record = " ";
  record.append(text);
  UnitWriteText(logUnit(), record, endRecord);
}

// The 1-based position of the first occurrence of a character, -1 when it does not occur.
int32_t charPos(std::string_view text, char c) {
  const size_t p = text.find(c);
  return p == std::string_view::npos ? -1 : static_cast<int32_t>(p) + 1;
}

std::vector<int32_t> toChars(std::string_view text) {
  std::vector<int32_t> chars;
  chars.reserve(text.size() + 1);
  for (char c : text)
    chars.push_back(static_cast<unsigned char>(c));
  chars.push_back(0);
  return chars;
}

std::string recordLine(int32_t severity, const char *context, const char *text) {
  std::string line(msg_severity_word(severity));
  line += ": ";
  if (context != nullptr) {
    line += "in <";
    line += context;
    line += "> ";
  }
  line += text != nullptr ? text : "";
  return line;
}

} // namespace

OutBufBlock &OutBuf() {
  static OutBufBlock block = [] {
    OutBufBlock b;
    b.text.fill(' ');
    return b;
  }();
  return block;
}

ScreenSink SetScreenSink(ScreenSink sink, ScreenRule rule) {
  ScreenState &s = screenState();
  ScreenSink previous = std::move(s.sink);
  s.sink = std::move(sink);
  s.rule = rule;
  return previous;
}

void SetScreenBatchMode(bool on) { screenState().batch = on; }

bool ScreenBatchMode() { return screenState().batch; }

void HostLine(bool noNewLine, std::string_view text) {
  // The host receives the text without its trailing blanks (as the integer-array form of the
  // line, Txt2IChrH, would give it back).
  std::string_view line = text;
  while (!line.empty() && line.back() == ' ')
    line.remove_suffix(1);
  const ScreenState &s = screenState();
  if (s.sink) {
    s.sink(noNewLine, line);
  } else {
    UnitWriteText(kStdoutUnit, line, !noNewLine);
  }
}

void WriteMessage(int32_t destination, std::string_view text) {
  const ScreenState &s = screenState();
  if (s.rule == ScreenRule::kWholeText) {
    if (s.batch)
      destination = kDestLog;
    // Every destination but the log alone shows the whole text.
    if (destination != kDestLog)
      HostLine(false, trimRight(text));
    if (destination == kDestScreen)
      return;
    if (destination == kDestBoth)
      destination = kDestLog;
  }
  if (destination != kDestScreen && destination != kDestLog && destination != kDestBoth)
    return;
  const bool toLog = destination != kDestScreen;
  const bool toScreen = destination != kDestLog;

  std::string_view body = trimRight(text);
  bool noNewLine = false;
  if (!body.empty() && body.back() == KeepOnLineChar) {
    noNewLine = true;
    body.remove_suffix(1);
  }
  if (body.find(LineFeedChar) == std::string_view::npos) {
    if (toLog)
      writeLog(body, !noNewLine);
    if (toScreen)
      HostLine(noNewLine, body);
    return;
  }
  size_t start = 0;
  while (true) {
    const size_t end = std::min(body.find(LineFeedChar, start), body.size());
    std::string_view segment = body.substr(start, end - start);
    if (segment.empty())
      segment = " ";
    if (toLog)
      writeLog(segment, true);
    if (toScreen)
      HostLine(noNewLine, segment);
    if (end >= body.size())
      break;
    start = end + 1;
  }
}

void WrtLog(std::string_view text) { WriteMessage(kDestLog, text); }

void WrtUnit(int32_t unit, std::string_view text) {
  if (unit == kStdoutUnit) {
    WriteMessage(kDestBoth, text);
    return;
  }
  if (unit == logUnit()) {
    WriteMessage(kDestLog, text);
    return;
  }
  const size_t first = text.find_first_not_of(' ');
  std::string_view rest = first == std::string_view::npos ? std::string_view{} : text.substr(first);
  std::string record = " ";
  record.append(rest.substr(0, kWrtUnitWidth));
  record.resize(1 + kWrtUnitWidth, ' ');
  UnitWriteText(unit, record, true);
  WriteMessage(kDestLog, text);
}

void BufWrite(std::string_view text, int32_t unit) {
  if (unit == 0)
    return;
  std::string &line = bufWriteBlock().line;
  for (char c : text) {
    if (c == '\0')
      return;
    if (c == '\n') {
      UnitWriteText(unit, line, true);
      line.clear();
      continue;
    }
    if (line.size() >= kBufWriteMax) {
      UnitWriteText(unit, line, true);
      line.clear();
    }
    line.push_back(c);
  }
}

void PrtLine(std::span<const int32_t> itext) {
  if (!UnitIsOpen(logUnit()))
    return;
  std::string text;
  for (int32_t c : itext) {
    if (c == 0 || text.size() >= kPrtLineMax)
      break;
    text.push_back(static_cast<char>(c & 0xFF));
  }
  BufWrite(text, logUnit());
}

void c_print_line(std::string_view text) {
  const std::vector<int32_t> chars = toChars(text.substr(0, text.find('\0')));
  PrtLine(chars);
}

void flush_std_streams() {
  std::fflush(stdout);
  std::fflush(stderr);
  UnitFlush(kStdoutUnit);
}

void msg_print_client(const MessageList *list) {
  if (list == nullptr)
    return;
  for (int32_t i = 0; i < list->count; ++i) {
    const MessageRecord *r = list->records[i];
    std::string line = " ";
    line += r->text != nullptr ? r->text : "";
    // PrtLine keeps 1024 characters: cut before that so that the line feed ending the record
    // survives and a long text does not run into the next record.
    if (line.size() > kPrtLineMax - 1)
      line.resize(kPrtLineMax - 1);
    line += '\n';
    c_print_line(line);
  }
}

void msg_print_record(int32_t severity, const char *context, const char *text, std::FILE *stream) {
  if (stream == nullptr)
    return;
  const std::string line = recordLine(severity, context, text) + "\n";
  std::fputs(line.c_str(), stream);
  std::fflush(stream);
}

void msg_stderr_client(const MessageList *list) {
  if (list == nullptr)
    return;
  for (int32_t i = 0; i < list->count; ++i) {
    const MessageRecord *r = list->records[i];
    msg_print_record(r->severity, r->context, r->text, stderr);
  }
}

void msg_stdout_client(const MessageList *list) {
  if (list == nullptr)
    return;
  for (int32_t i = 0; i < list->count; ++i) {
    const MessageRecord *r = list->records[i];
    UnitWriteText(kStdoutUnit, recordLine(r->severity, r->context, r->text), true);
  }
}

void msg_draw_client(const MessageList *list) {
  if (list == nullptr)
    return;
  for (int32_t i = 0; i < list->count; ++i) {
    const std::string_view text = list->records[i]->text != nullptr ? list->records[i]->text : "";
    std::string_view first = text;
    std::string_view second;
    const int32_t feed = charPos(text, '\n');
    if (feed > 0 && static_cast<size_t>(feed) < text.size()) {
      first = text.substr(0, static_cast<size_t>(feed - 1));
      second = text.substr(static_cast<size_t>(feed));
      second = second.substr(0, second.find('\n'));
    }
    PlotColour(kPlotHighlight);
    const std::vector<int32_t> line1 = toChars(first.substr(0, kPlotLineMax));
    PlotTextI(kPlotX, kPlotFirstY, 0, 0, static_cast<int32_t>(line1.size() - 1), line1);
    if (!second.empty()) {
      const std::vector<int32_t> line2 = toChars(second.substr(0, kPlotLineMax));
      PlotTextI(kPlotX, kPlotSecondY, 0, 0, static_cast<int32_t>(line2.size() - 1), line2);
    }
    PlotColour(kPlotNormal);
    PlotFlush();
  }
}

void TrcMark(std::string_view, int32_t) {}

void PlotTextI(float x, float y, int32_t word1, int32_t word2, int32_t count, std::span<const int32_t>) {
  // Without a plot driver the text itself is not shown; only the blank stand-in line is written.
  const std::string blank(kPlotBlankText, ' ');
  PlotText(x, y, word1, word2, count, blank);
}

void PlotText(float, float, int32_t, int32_t, int32_t count, std::string_view text) {
  if (count <= 0)
    return;
  std::string record = " ";
  record.append(text.substr(0, static_cast<size_t>(count)));
  record.push_back('\0');
  UnitWriteText(kStdoutUnit, record, true);
}

void PlotInput(int32_t, int32_t, int32_t, int32_t, int32_t, std::span<char>) {}

void PlotColour(int32_t) {}

void PlotFlush() {}

} // namespace common
