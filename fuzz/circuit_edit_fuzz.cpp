// Fuzzes the circuit editor's command stream: the first lines up to a line "%%" are the circuit
// text in the line buffer, the rest are the editor's commands read from the console, as cktedit
// feeds them (lines with "!", shell commands, are left out). The end of the input ends the
// editor without saving.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/linebuf/line_buffer.h"
#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "common/reader/line_reader.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/tune/ckt_edit.h"
#include "fuzz_engine.h"
#include "fuzz_files.h"

namespace {

std::deque<std::string> gCommands;
// Commands of one input; the editor may ask again after the last (the end of the input ends it).
constexpr size_t kMaxCommands = 64;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool ready = [] {
    fuzzing::StartEngine();
    common::SetConsoleReader([](std::string &line) {
      if (gCommands.empty())
        return false;
      line = gCommands.front();
      gCommands.pop_front();
      return true;
    });
    return !fuzzing::WorkDir().empty();
  }();
  if (!ready)
    return 0;
  gCommands.clear();
  common::BufClr();
  bool commands = false;
  fuzzing::ForEachLine(std::string_view(reinterpret_cast<const char *>(data), size),
                       [&](std::string_view line) {
                         if (!commands && line == "%%") {
                           commands = true;
                         } else if (commands) {
                           // A line with "!" would be a shell command (run only from a terminal, but never
                           // here).
                           if (gCommands.size() < kMaxCommands && line.find('!') == std::string_view::npos)
                             gCommands.emplace_back(line);
                         } else {
                           common::BufPut(line);
                         }
                       });
  common::BufGo(1);
  common::FileBlk &fb = common::fileBlk();
  fb.workName = "fz.ckt";
  fb.directory = fuzzing::WorkDir() + "/";
  qjeng::ResetTuneState();
  try {
    qjeng::CktEdit(0);
  } catch (const common::EngineAbort &) {
  }
  common::msg_flush();
  common::UnitCloseAll();
  return 0;
}
