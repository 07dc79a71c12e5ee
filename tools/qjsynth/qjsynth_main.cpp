// qjsynth FILE [STANDALONE]: the interactive matching-network synthesis of the engine (linked
// statically: the synthesis has no export). It runs as the engine's run exports run a circuit:
// the circuit's directory is current for the run, messages and screen lines print as qjeng
// prints them, and the answers come from standard input (its end quits the question it meets). With
// STANDALONE 0 (the default) the circuit is loaded and its matching-network requests are served;
// with another number one network is asked for from scratch, FILE then naming only the run's
// directory, audit file and work file. Ends with "result: 10", or "result: 30" after an error.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/api/drivers.h"
#include "engine/api/engine_init.h"
#include "engine/core/services/api_state.h"
#include "engine/core/services/callbacks.h"
#include "engine/core/services/run_names.h"
#include "tools/cli.h"
#include "tools/message_lines.h"
#include "tools/number_text.h"

namespace {

constexpr int kUsage = 2;
constexpr int kFailed = 1;
constexpr double kLargestArgument = 1e9;

const char *const kUsageText = "usage: qjsynth FILE [STANDALONE]\n"
                               "  STANDALONE  0 (default): serve the circuit's matching-network requests;\n"
                               "              another number: one network asked for from scratch\n";

// The host slots of the run, served on the console as qjeng serves them.
extern "C" void PrintMessages(MessageList *list) {
  if (list != nullptr)
    tools::PrintMessageLines(list);
  std::fflush(stdout);
}

extern "C" void WriteLine(int noNewLine, const char *text) {
  std::fputs(text != nullptr ? text : "", stdout);
  if (noNewLine == 0)
    std::fputc('\n', stdout);
  std::fflush(stdout);
}

extern "C" void ReadLine(char *buffer, int size) {
  if (buffer == nullptr || size <= 0)
    return;
  if (std::fgets(buffer, size, stdin) == nullptr) {
    std::snprintf(buffer, static_cast<size_t>(size), "%s", QJENG_END_OF_INPUT);
    return;
  }
  const size_t end = std::strcspn(buffer, "\r\n");
  if (buffer[end] == '\0') // a line longer than the slot: the rest of it is not a further answer
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
    }
  buffer[end] = '\0';
}

// The engine's side of the host, for the span of the run: the callback table, the message client,
// the screen and the console; and the directory that was current before, put back at the end.
class RunFrame {
public:
  RunFrame() {
    qjeng::ApiState &s = qjeng::apiState();
    s.callbacks = EngineCallbacks{};
    s.callbacks.messages = PrintMessages;
    s.callbacks.readLine = ReadLine;
    s.callbacks.writeLine = WriteLine;
    s.stopFlag = 0;
    s.errorFlag = 0;
    common::msg_set_abort_mode(common::AbortMode::kThrow);
    common::msg_add_client(qjeng::OnEngineMessages);
    common::SetScreenSink(
        [](bool noNewLine, std::string_view text) { qjeng::HostWriteLine(noNewLine ? 1 : 0, text); });
    common::SetConsoleReader(qjeng::HostConsoleReader());
  }
  RunFrame(const RunFrame &) = delete;
  RunFrame &operator=(const RunFrame &) = delete;
  ~RunFrame() {
    common::msg_remove_client(qjeng::OnEngineMessages);
    common::SetScreenSink({});
    common::SetConsoleReader({});
    if (saved_)
      qjeng::ChangeDirectory(*saved_);
  }

  // Makes the circuit's directory current.
  bool Enter(const qjeng::RunNames &names) {
    saved_ = qjeng::CurrentDirectory();
    if (qjeng::ChangeDirectory(qjeng::FsDirectory(names.directory)))
      return true;
    common::msg_report_key_plain(common::kSevError, common::msgkey::kCircuitNotFound, names.path);
    return false;
  }

private:
  std::optional<std::string> saved_;
};

int Usage(std::FILE *stream, int status) {
  std::fputs(kUsageText, stream);
  return status;
}

int Run(const char *path, int32_t standalone) {
  int32_t result = kRunError;
  {
    RunFrame frame;
    try {
      qjeng::RunNames names;
      if (qjeng::DeriveAndCheckRunNames(path, names) && frame.Enter(names))
        qjeng::SynRunDrv(names, standalone);
      common::msg_flush();
      common::FlushHeldMsgs();
      result = qjeng::RunResultFromFlags();
    } catch (const common::EngineAbort &) {
      qjeng::CloseRunUnits();
      result = kRunError;
    }
  }
  std::printf("result: %d\n", result);
  std::fflush(stdout);
  return result == kRunCompleted ? 0 : kFailed;
}

// Why FILE cannot name the files of a network from scratch: it is a directory, or its directory
// is none; null when it can.
const char *StandaloneFileFault(const std::string &file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return "it is a directory";
  if (!file.empty() && file.back() == '/')
    return "it names a directory";
  const std::filesystem::path dir = std::filesystem::path(file).parent_path();
  if (dir.empty())
    return nullptr;
  if (::stat(dir.c_str(), &st) != 0)
    return std::strerror(errno);
  return S_ISDIR(st.st_mode) ? nullptr : std::strerror(ENOTDIR);
}

} // namespace

int main(int argc, char **argv) {
  const tools::CommandLine cli("qjsynth", kUsageText);
  if (int status = 0; !cli.Check(argc, argv, status))
    return status;
  qjeng::InitEngine();
  if (argc < 2 || argc > 3)
    return Usage(stderr, kUsage);
  int32_t standalone = 0;
  if (argc == 3 && !tools::ParseWhole(argv[2], kLargestArgument, standalone))
    return Usage(stderr, kUsage);
  // A network from scratch takes FILE for its directory and names only; a load needs the file.
  if (standalone == 0 && !cli.InputReadable(argv[1]))
    return kFailed;
  if (const char *reason = StandaloneFileFault(argv[1]); standalone != 0 && reason != nullptr) {
    tools::ReportCannotOpen("qjsynth", argv[1], reason);
    return kFailed;
  }
  tools::MessagePrinter::SetFile(argv[1]);
  return Run(argv[1], standalone);
}
