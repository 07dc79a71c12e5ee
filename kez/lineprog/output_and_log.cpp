// Output routing of the line program (screen callback and session log), the private log
// file, message reporting and the console input seam.
#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <iostream>
#include <span>
#include <string>

#include "common/files/file_block.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "common/reader/dialogue_answer.h"
#include "common/reader/line_reader.h"
#include "kez/lineprog/lineprog_internal.h"

namespace kez {

namespace {

struct OutputState {
  EngineLineCallback line;
  EngineResultCallback result;
  std::FILE *log = nullptr;
  std::deque<int32_t> recentKeys;
  int quiet = 0; // > 0 while a check calculation runs
  // The model-range messages a check calculation held back.
  struct HeldNote {
    int32_t key, severity;
    std::vector<std::string> texts;
  };
  std::vector<HeldNote> heldNotes;
  // The range notes said since BeginRangeNotes: a held note already said is not said again.
  std::vector<HeldNote> toldNotes;
  // The deck and line the command line in hand comes from (SetCommandSource); empty: none.
  std::string deck;
  int64_t deckLine = 0;
  bool heldBefore = false; // the messages were held already when BeginLineMessages began
};

OutputState &out() {
  static OutputState s;
  return s;
}

std::string_view trimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
    s.remove_suffix(1);
  return s;
}

void remember(int32_t key) {
  auto &keys = out().recentKeys;
  keys.push_back(key);
  if (keys.size() > 64)
    keys.pop_front();
}

} // namespace

void SetLineProgramCallbacks(EngineLineCallback line, EngineResultCallback result) {
  out().line = std::move(line);
  out().result = std::move(result);
}

namespace detail {

QuietCalculation::QuietCalculation() : libMode_(IsLibMode()) {
  ++out().quiet;
  out().heldNotes.clear();
  common::msg_discard_begin();
  // A check never asks the console for what is missing.
  SetLibMode(true);
}

QuietCalculation::~QuietCalculation() {
  SetLibMode(libMode_);
  common::msg_discard_end();
  --out().quiet;
}

void SendResult(std::string_view key, float value, std::string_view unit, int32_t flag) {
  if (out().quiet > 0)
    return;
  if (out().result)
    out().result(key, value, unit, flag);
}

std::vector<int32_t> RecentMessageKeys() { return {out().recentKeys.begin(), out().recentKeys.end()}; }
void ClearRecentMessageKeys() { out().recentKeys.clear(); }

void WriteMessage(int destination, std::string_view text) {
  if (out().quiet > 0)
    return;
  text = trimRight(text);
  const SessionCommon &ses = sessionCommon();
  bool prompt = !text.empty() && text.back() == ses.promptMarker;
  std::string_view body = prompt ? text.substr(0, text.size() - 1) : text;
  bool toScreen = (destination & 1) != 0 && !ses.batch;
  bool toLog = (destination & 2) != 0 || ses.batch;
  // Screen text takes the message layer's path; its sink (InstallScreenSink) hands it on.
  if (toScreen)
    common::WriteMessage(common::kDestScreen, text);
  if (toLog && out().log != nullptr) {
    std::size_t pos = 0;
    while (true) {
      std::size_t lf = body.find(ses.lineFeed, pos);
      std::string_view piece = body.substr(pos, lf == std::string_view::npos ? body.size() - pos : lf - pos);
      std::fputc(' ', out().log);
      std::fwrite(piece.data(), 1, piece.size(), out().log);
      std::fputc('\n', out().log);
      if (lf == std::string_view::npos)
        break;
      pos = lf + 1;
    }
  }
}

void InstallScreenSink() {
  common::SetScreenSink(
      [](bool noNewLine, std::string_view text) {
        if (!out().line)
          return;
        if (!noNewLine) {
          out().line(text);
          return;
        }
        std::string t(text);
        t += sessionCommon().promptMarker;
        out().line(t);
      },
      common::ScreenRule::kWholeText);
  common::SetScreenBatchMode(sessionCommon().batch);
}

void LogRaw(std::string_view text) {
  if (out().log == nullptr)
    return;
  std::fwrite(text.data(), 1, text.size(), out().log);
  std::fputc('\n', out().log);
}

void FlushLog() {
  if (out().log != nullptr)
    std::fflush(out().log);
}

bool LogIsOpen() { return out().log != nullptr; }

void CloseLog() {
  if (out().log != nullptr)
    std::fclose(out().log);
  out().log = nullptr;
  sessionCommon().logOpen = false;
}

bool OpenLogFile(const std::string &path, bool append) {
  CloseLog();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : 0), 0600);
  if (fd < 0)
    return false;
  struct stat st {};
  // Only the user's own regular file is written (and truncated); anything else is refused. A file
  // with a second name (a hard link to another of the user's files) counts as taken, and so does
  // a log another session holds its lock on: each session writes a log of its own.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1 ||
      ::flock(fd, LOCK_EX | LOCK_NB) != 0 || (!append && ::ftruncate(fd, 0) != 0)) {
    ::close(fd);
    return false;
  }
  std::FILE *f = ::fdopen(fd, append ? "a" : "w");
  if (f == nullptr) {
    ::close(fd);
    return false;
  }
  out().log = f;
  sessionCommon().logOpen = true;
  return true;
}

void Report(int32_t key, int32_t severity, int32_t mode, std::string_view text, std::optional<int32_t> i1,
            std::optional<int32_t> i2) {
  if (out().quiet > 0)
    return;
  // What the log holds so far reaches the disk before an error can end the run.
  if (severity >= common::kSevError)
    FlushLog();
  remember(key);
  designCommon().keyWord() = key;
  common::MsgRptI(key, severity, mode, text.empty() ? common::kAbsentText : text,
                  i1.value_or(common::kAbsentInt), i2.value_or(common::kAbsentInt));
}

void ReportTexts(int32_t key, int32_t severity, std::initializer_list<std::string_view> texts) {
  if (out().quiet > 0 || texts.size() == 0)
    return;
  // All but the last text go ahead of the report, which carries the last.
  const std::string_view *last = texts.end() - 1;
  for (const std::string_view *t = texts.begin(); t != last; ++t)
    common::MsgAddTxt(*t);
  Report(key, severity, common::kModeDeliver, *last);
}

void BeginRangeNotes() { out().toldNotes.clear(); }

void ReportRangeTexts(int32_t key, int32_t severity, std::initializer_list<std::string_view> texts) {
  if (out().quiet == 0) {
    constexpr std::size_t kToldMost = 16;
    if (out().toldNotes.size() < kToldMost)
      out().toldNotes.push_back({key, severity, std::vector<std::string>(texts.begin(), texts.end())});
    ReportTexts(key, severity, texts);
    return;
  }
  constexpr std::size_t kHeldMost = 8;
  if (out().heldNotes.size() < kHeldMost)
    out().heldNotes.push_back({key, severity, std::vector<std::string>(texts.begin(), texts.end())});
}

void ReplayHeldRangeNotes() {
  std::vector<OutputState::HeldNote> notes;
  notes.swap(out().heldNotes);
  for (const OutputState::HeldNote &n : notes) {
    std::vector<std::string_view> views(n.texts.begin(), n.texts.end());
    const auto same = [&n](const OutputState::HeldNote &t) { return t.key == n.key && t.texts == n.texts; };
    if (views.empty() || std::any_of(out().toldNotes.begin(), out().toldNotes.end(), same))
      continue;
    for (std::size_t k = 0; k + 1 < views.size(); ++k)
      common::MsgAddTxt(views[k]);
    Report(n.key, n.severity, common::kModeDeliver, views.back());
  }
}

bool LineTooLong(std::string_view line) {
  if (line.size() <= kCommandLineLimit)
    return false;
  NoteRefusedLine();
  BeginLineMessages(common::kSevWarning);
  Report(common::msgkey::kLineTooLong, common::kSevWarning, common::kModeDeliver, {},
         static_cast<int32_t>(kCommandLineLimit));
  EndLineMessages(common::kSevWarning, line, 0);
  return true;
}

void ReportR(int32_t key, int32_t severity, int32_t mode, std::string_view text, std::optional<float> r1,
             std::string_view leadText) {
  if (out().quiet > 0)
    return;
  if (severity >= common::kSevError)
    FlushLog();
  remember(key);
  if (!leadText.empty())
    common::MsgAddTxt(leadText);
  designCommon().keyWord() = key;
  common::MsgRptR(key, severity, mode, text.empty() ? common::kAbsentText : text, common::kAbsentInt,
                  r1.value_or(common::kAbsentReal));
}

bool ReadConsoleLine(const common::Question &question, std::string_view shown, std::string &line) {
  line.clear();
  // Console lines are taken whole, as long as the calculator's lines.
  common::SetReaderProfile(common::ReaderProfile::Kez);
  if (common::RdAnswer(question, shown, common::kRdWholeLine) < 0)
    return false;
  line = common::inputLine().text();
  return true;
}

bool IsLibMode() { return common::IsLibMode() != 0; }
void SetLibMode(bool on) { common::SetLibMode(on ? 1 : 0); }

void BeginLineMessages(int32_t severity) {
  OutputState &o = out();
  o.heldBefore = common::msg_hold_mode();
  common::SetMsgHold(1);
  if (o.quiet > 0 || o.deck.empty())
    return;
  const common::MessageArg where[] = {common::MessageArg::Int(o.deckLine), common::MessageArg::Text(o.deck)};
  common::msg_report_key_list({}, severity, common::msgkey::kDeckLineTail, where);
  common::msg_set_append_pending(); // the message itself completes the position
}

DeckPlace CommandSource() { return {out().deck, out().deckLine}; }

void EndLineMessages(int32_t severity, std::string_view line, int column) {
  OutputState &o = out();
  if (o.quiet == 0 && !o.deck.empty() && column >= 1) {
    std::string echo(line);
    std::replace(echo.begin(), echo.end(), '\t', ' ');
    for (const std::string &text : {echo, std::string(static_cast<size_t>(column - 1), ' ') + '^'}) {
      const common::MessageArg arg = common::MessageArg::Text(text);
      common::msg_report_key_list({}, severity, common::msgkey::kCircuitLineEcho, std::span(&arg, 1));
    }
  }
  if (o.heldBefore)
    return;
  common::SetMsgHold(0);
  common::FlushHeldMsgs();
}

} // namespace detail

void SetCommandSource(std::string_view deck, int64_t line) {
  out().deck.assign(deck);
  out().deckLine = line;
}

void WriteReport(int destination) { detail::WriteMessage(destination, reportBuffer().text()); }

void WriteText(std::string_view text, int destination) { detail::WriteMessage(destination, text); }

void SetConsoleInput(ConsoleInput reader) { common::SetConsoleReader(std::move(reader)); }

std::string LogDirectory() {
  std::string dir;
  if (const char *k = std::getenv("KEZ_LOG_DIR"); k != nullptr && *k != '\0') {
    dir = k;
  } else if (const char *x = std::getenv("XDG_STATE_HOME"); x != nullptr && *x == '/') {
    dir = std::string(x) + "/kez85";
  } else if (const char *h = std::getenv("HOME"); h != nullptr && *h == '/') {
    dir = std::string(h) + "/.local/state/kez85";
  } else {
    return {};
  }
  // Create missing parents; only the last level is made private.
  for (std::size_t p = dir.find('/', 1); p != std::string::npos; p = dir.find('/', p + 1))
    ::mkdir(dir.substr(0, p).c_str(), 0700);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return {};
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return {};
  return dir;
}

std::string FormatResultLine(std::string_view key, float value, std::string_view unit) {
  std::string s = "#";
  auto addChars = [&s](std::string_view t) {
    for (std::size_t i = 0; i < t.size() && i < 3; ++i) {
      char c = t[i];
      if (c == ' ' || c == '\n' || c == '\0')
        continue;
      s += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  };
  addChars(key);
  s += '=';
  char buf[32];
  // "%g" without the C library's locale: a result line always carries ".".
  const auto res =
      std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::general, 6);
  s.append(buf, res.ptr);
  addChars(unit);
  return s;
}

} // namespace kez
