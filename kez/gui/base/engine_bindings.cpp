// The engine entry points of the real program: the line program and the Lange coupler program,
// both linked into kez85.
#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "kez/gui/base/engine_connection.h"
#include "kez/lineprog/lange/lange.h"
#include "kez/lineprog/line_program.h"

namespace kez {

EngineEntries realEngineEntries() {
  EngineEntries e;
  e.MsgInit = [] { common::MsgInit(); };
  e.msg_add_client = [] {
    // Every view re-initialises the engine; one registration serves them all.
    if (!common::msg_has_client(&EngineMessageClient))
      common::msg_add_client(&EngineMessageClient);
    InstallEngineCallbacks();
  };
  e.SesInit = [] { SesInit(); };
  e.DesInit = [] { DesInit(); };
  e.SesLogOpen = [](std::string_view path) { SesLogOpen(path); };
  e.LinCmd = [](std::span<const int32_t> chars, int32_t count) { LinCmd(chars, count); };
  e.LngInit = [] { LngInit(); };
  e.LngReset = [] { LngReset(); };
  e.LngCmd = [](std::span<const int32_t> chars, int32_t count) { LngCmd(chars, count); };
  return e;
}

} // namespace kez
