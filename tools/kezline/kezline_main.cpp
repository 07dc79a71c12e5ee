// kezline: console front end of the line program. Feeds command lines from files or stdin to
// the line program and prints its text, its result lines and its messages in arrival order;
// "--console" runs the interactive "Kez > " interpreter instead.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/file_block.h"
#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "common/msg/text_output.h"
#include "kez/lineprog/lange/lange.h"
#include "kez/lineprog/line_program.h"
#include "platform/byte_order_mark.h"
#include "tools/cli.h"
#include "tools/message_lines.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;
constexpr char kKeepOnLine = 11; // a prompt: the cursor stays on the line

bool gErrorSeen = false;

// Prints every delivered message through the one printer of our programs (after what stdout holds,
// so that a terminal shows both in arrival order): "Severity: text" on standard error, with
// "DECK:LINE: " in front of the messages about a line of a deck. Notes errors for the exit status.
void printClient(const MessageList *list) {
  if (list != nullptr && tools::PrintMessageLines(list))
    gErrorSeen = true;
}

void printText(std::string_view text) {
  bool prompt = !text.empty() && text.back() == kKeepOnLine;
  if (prompt)
    text.remove_suffix(1);
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Lines go through stdout's buffer and out once per command; a prompt must show at once.
  if (prompt)
    std::fflush(stdout);
  else
    std::fputc('\n', stdout);
}

void printResult(std::string_view key, float value, std::string_view unit, int32_t) {
  std::string line = kez::FormatResultLine(key, value, unit);
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
}

// Characters of an input line that are kept; the rest of a longer line is skipped as it is read
// (the line program refuses such a line whole), so input without line ends never fills memory.
constexpr std::size_t kLineKeep = 4096;

// One line of input, bounded; a trailing CR is dropped. False at the end of the input.
bool readLine(std::istream &in, std::string &line) {
  line.clear();
  std::streambuf *buf = in.rdbuf();
  if (buf == nullptr || !in.good())
    return false;
  bool any = false;
  for (int c = buf->sbumpc(); c != std::char_traits<char>::eof(); c = buf->sbumpc()) {
    any = true;
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      return true;
    }
    if (line.size() < kLineKeep)
      line += static_cast<char>(c);
  }
  in.setstate(std::ios::eofbit);
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return any;
}

// Console answers from stdin; when stdin is not a terminal the answer is echoed so that a
// transcript reads like the session.
bool readAnswer(std::string &line) {
  if (!readLine(std::cin, line))
    return false;
  if (!::isatty(STDIN_FILENO)) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  return true;
}

const tools::CommandLine
    kCommandLine("kezline",
                 "usage: kezline [FILE...]\n"
                 "       kezline --console\n"
                 "       kezline --coupler [FILE...]\n"
                 "       kezline --coupler --console\n"
                 "Feeds the command lines of the files (or of standard input) to the line program,\n"
                 "or with --coupler to the Lange coupler program (the Lange decks need it).\n",
                 {{"--console"}, {"--coupler"}});

void usage() { kCommandLine.Usage(); }

// Blank lines and "*" comment lines carry no command.
bool isCommand(const std::string &line) {
  std::size_t b = line.find_first_not_of(" \t\r");
  return b != std::string::npos && line[b] != '*';
}

// The command lines of a deck, each said to come from its line of the deck (`name`).
void feed(std::istream &in, const std::string &name) {
  platform::SkipByteOrderMark(in);
  std::string line;
  for (int64_t number = 1; readLine(in, line); ++number) {
    kez::SetCommandSource(name, number);
    if (isCommand(line))
      kez::LinCmd(line);
    std::fflush(stdout);
  }
  kez::SetCommandSource({}, 0);
}

// The coupler takes blank lines as answers; only "*" comment lines are skipped. Returns whether
// a run failed.
bool feedCoupler(std::istream &in) {
  platform::SkipByteOrderMark(in);
  bool failed = false;
  std::string line;
  while (readLine(in, line)) {
    std::size_t b = line.find_first_not_of(" \t");
    if (b != std::string::npos && line[b] == '*')
      continue;
    kez::LngCmd(line);
    std::fflush(stdout);
    failed = failed || kez::LngLastRunFailed();
  }
  return failed;
}

// At the console the programs ask their questions on the terminal and read the answers.
void takeConsole(bool console) {
  if (!console)
    return;
  common::SetLibMode(0);
  kez::SetConsoleInput(readAnswer);
}

// The coupler program set up as the desktop program's coupler connection does.
int runCoupler(bool console, std::vector<std::ifstream> &streams) {
  takeConsole(console);
  kez::LngInit();
  kez::LngReset();
  kez::SesLogOpen();
  kez::LngCmd("RES");
  bool failed = false;
  if (console) {
    kez::LngConsole();
    failed = kez::LngLastRunFailed();
  } else if (streams.empty()) {
    failed = feedCoupler(std::cin);
  } else {
    for (std::ifstream &s : streams)
      failed = feedCoupler(s) || failed;
  }
  kez::LngCmd("QUIT");
  return failed || gErrorSeen ? kExitError : kExitOk;
}

} // namespace

int main(int argc, char **argv) {
  if (int status = 0; !kCommandLine.Check(argc, argv, status))
    return status;
  bool console = false;
  bool coupler = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--console") {
      console = true;
    } else if (a == "--coupler") {
      coupler = true;
    } else if (a.size() > 1 && a.front() == '-') {
      return kCommandLine.UsageError("unknown option " + std::string(a));
    } else {
      files.emplace_back(a);
    }
  }
  if (console && !files.empty()) {
    usage();
    return kExitUsage;
  }
  std::vector<std::ifstream> streams;
  for (const std::string &f : files) {
    std::error_code ec;
    // A directory opens as a stream that reads nothing: it is no deck.
    if (std::filesystem::is_directory(f, ec)) {
      std::fprintf(stderr, "kezline: cannot open %s: it is a directory\n", f.c_str());
      return kExitError;
    }
    if (!kCommandLine.InputReadable(f))
      return kExitError;
    streams.emplace_back(f);
    if (!streams.back()) {
      tools::ReportCannotOpen("kezline", f);
      return kExitError;
    }
  }

  try {
    common::MsgInit();
    common::msg_add_client(printClient);
    common::msg_set_abort_mode(common::AbortMode::kExit);
    kez::SetLineProgramCallbacks(printText, printResult);
    // A deck of many bad lines shows the first few of each message and then how many more there
    // were; at the console every message is shown as it comes. A warning answers its own command:
    // the same words after another command are said again.
    std::optional<common::MessageRepeatScope> repeats;
    if (!console)
      repeats.emplace(common::WordRepeats::kSayEach);
    if (coupler)
      return runCoupler(console, streams);
    takeConsole(console);
    kez::SesInit();
    kez::DesInit();
    kez::SesLogOpen();
    kez::LinCmd("RES");
    if (console) {
      kez::ConMain();
    } else if (streams.empty()) {
      feed(std::cin, "<stdin>");
    } else {
      for (size_t i = 0; i < streams.size(); ++i)
        feed(streams[i], files[i]);
    }
    kez::LinCmd("QUIT");
  } catch (const common::EngineAbort &) {
    return kExitError;
  }
  // A refused command line is an error of the deck, though the line program only warns of it.
  return gErrorSeen || (!console && kez::RefusedCommandLines() > 0) ? kExitError : kExitOk;
}
