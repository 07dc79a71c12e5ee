// Fuzzes the matching-network synthesis as qjsynth runs it from scratch: the input is the user's
// answers, one per line. Whatever they are, the dialogue must end (its answer cap), nothing may be
// read or written beyond a table, and a value no circuit line can hold is refused, not written.
// The answers' slashes become underscores, so that a file name given as an answer stays
// inside the private directory, which is current while the dialogue runs.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "common/msg/text_output.h"
#include "common/reader/line_reader.h"
#include "engine/api/drivers.h"
#include "engine/core/services/api_state.h"
#include "engine/core/services/run_names.h"
#include "fuzz_engine.h"
#include "fuzz_files.h"

namespace {

std::deque<std::string> &answers() {
  static std::deque<std::string> a;
  return a;
}

// The directory that was current, put back however the run ends.
class InWorkDir {
public:
  InWorkDir() : saved_(qjeng::CurrentDirectory()) { entered_ = ::chdir(fuzzing::WorkDir().c_str()) == 0; }
  ~InWorkDir() { qjeng::ChangeDirectory(saved_); }
  bool entered() const { return entered_; }

private:
  std::string saved_;
  bool entered_ = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool ready = [] {
    fuzzing::StartEngine();
    common::SetScreenSink([](bool, std::string_view) {});
    // The end of the answers answers empty lines, as qjsynth's end of input does.
    common::SetConsoleReader([](std::string &line) {
      if (answers().empty()) {
        line.clear();
      } else {
        line = answers().front();
        answers().pop_front();
      }
      return true;
    });
    // A network from scratch takes the circuit file for its directory and names, but the run
    // still asks that the file be there: without it the dialogue would never start.
    return !fuzzing::WorkDir().empty() && !fuzzing::WriteInput("fz.ckt", nullptr, 0).empty();
  }();
  if (!ready)
    return 0;
  answers().clear();
  std::string text(reinterpret_cast<const char *>(data), size);
  for (char &c : text)
    if (c == '/' || c == '\\' || c == '\0')
      c = '_';
  fuzzing::ForEachLine(text, [](std::string_view l) { answers().emplace_back(l); });
  const InWorkDir dir;
  if (!dir.entered())
    return 0;
  try {
    qjeng::apiState().errorFlag = 0;
    qjeng::RunNames names;
    if (qjeng::DeriveAndCheckRunNames((fuzzing::WorkDir() + "/fz.ckt").c_str(), names))
      qjeng::SynRunDrv(names, 1);
  } catch (const common::EngineAbort &) {
    qjeng::CloseRunUnits();
  }
  common::msg_flush();
  return 0;
}
