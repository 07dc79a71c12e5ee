// Fuzzes the line program's command entry: each input line is one command, as kezline feeds them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "kez/lineprog/line_calculators.h"
#include "kez/lineprog/line_program.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool ready = [] {
    common::MsgInit();
    common::msg_set_abort_mode(common::AbortMode::kThrow);
    kez::SesInit();
    kez::DesInit();
    kez::InstallLineCalculators();
    return true;
  }();
  (void)ready;
  kez::LinCmd("RES");
  std::string_view in(reinterpret_cast<const char *>(data), size);
  for (int lines = 0; !in.empty() && lines < 32; ++lines) {
    const size_t lf = in.find('\n');
    std::string_view line = in.substr(0, lf);
    // BATCH would read files and QUIT would close the session: both are left to the tests.
    if (line.find("BATCH") == std::string_view::npos && line.find("QUIT") == std::string_view::npos &&
        line.find("batch") == std::string_view::npos && line.find("quit") == std::string_view::npos) {
      try {
        kez::LinCmd(line);
      } catch (const common::EngineAbort &) {
      }
    }
    if (lf == std::string_view::npos)
      break;
    in.remove_prefix(lf + 1);
  }
  return 0;
}
