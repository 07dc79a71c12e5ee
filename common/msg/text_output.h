// Screen and log lines: WriteMessage and its relatives send text to the log unit and to the
// screen sink, the buffered writer behind the printing client, and the message clients that print
// or draw delivered message lists.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string_view>

#include "common/msg/message_list.h"

namespace common {

// Split and line-mark characters of WriteMessage: a text is cut into lines at LineFeedChar; a
// KeepOnLineChar as the last non-blank character leaves the output line open.
inline constexpr char LineFeedChar = 10;
inline constexpr char KeepOnLineChar = 11;

// WriteMessage destinations.
inline constexpr int32_t kDestScreen = 1;
inline constexpr int32_t kDestLog = 2;
inline constexpr int32_t kDestBoth = 3;

inline constexpr size_t kOutBufSize = 20000;
inline constexpr size_t kPrtLineMax = 1024;  // characters PrtLine passes on
inline constexpr size_t kWrtUnitWidth = 78;  // characters of a WrtUnit record
inline constexpr size_t kBufWriteMax = 4499; // characters the buffered writer holds
inline constexpr size_t kHostLineMax = 256;  // characters of one screen line
inline constexpr size_t kPlotLineMax = 40;   // characters of one plot-client line

// The report buffer into which report and screen lines are formatted before WriteMessage;
// blank-filled at start.
struct OutBufBlock {
  std::array<char, kOutBufSize> text;
};
OutBufBlock &OutBuf();

// The screen: a sink receives each screen line with its no-new-line flag. The default writes to
// stdout. The engine installs the host's line slot; KEZ85 installs its GUI line callback with
// ScreenRule::kWholeText.
using ScreenSink = std::function<void(bool noNewLine, std::string_view text)>;
enum class ScreenRule {
  kSplitLines, // the engine's rule: the text is cut at LineFeedChar
  kWholeText,  // KEZ85's rule: the whole text (trailing blanks removed) as one screen line
};
// Installs a sink (an empty one restores stdout) and returns the previous one.
ScreenSink SetScreenSink(ScreenSink sink, ScreenRule rule = ScreenRule::kSplitLines);
// Under kWholeText: in batch mode every destination becomes the log.
void SetScreenBatchMode(bool on);
bool ScreenBatchMode();

// Writers. Texts are blank-padded; trailing blanks are not written.
void WriteMessage(int32_t destination, std::string_view text);
void WrtLog(std::string_view text);
void WrtUnit(int32_t unit, std::string_view text);
void HostLine(bool noNewLine, std::string_view text);
void c_print_line(std::string_view text);
void PrtLine(std::span<const int32_t> itext); // one character per integer, ended by 0
void BufWrite(std::string_view text, int32_t unit);
void flush_std_streams();

// Message clients.
void msg_print_client(const MessageList *list);  // " text" lines to the log through PrtLine
void msg_stderr_client(const MessageList *list); // "Severity: text" to stderr
void msg_stdout_client(const MessageList *list); // "Severity: text" to stdout (console tools)
void msg_draw_client(const MessageList *list);   // up to two plot-text lines per record
// "Severity: text\n" or "Severity: in <context> text\n", then flushes the stream.
void msg_print_record(int32_t severity, const char *context, const char *text, std::FILE *stream);

// Trace label; kept for callers, has no effect.
void TrcMark(std::string_view label, int32_t length);

// Plot placeholders: the engine has no plot driver.
void PlotTextI(float x, float y, int32_t word1, int32_t word2, int32_t count, std::span<const int32_t> itext);
void PlotText(float x, float y, int32_t word1, int32_t word2, int32_t count, std::string_view text);
void PlotInput(int32_t position, int32_t w1, int32_t w2, int32_t w3, int32_t w4, std::span<char> answer);
void PlotColour(int32_t colour);
void PlotFlush();

} // namespace common
