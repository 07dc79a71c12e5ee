// The engine entry points of the real program: the line program linked into kez85, and the
// coupler program's entries, which say that it is not available until it is linked in.
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "kez/gui/engine_connection.h"
#include "kez/lineprog/line_program.h"

namespace kez {

namespace {

void reportNoCoupler() {
  common::MsgRptI(common::msgkey::kNotAvailable, common::kSevError, common::kModeDeliver,
                  "Lange coupler program");
}

} // namespace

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
  e.LngInit = reportNoCoupler;
  e.LngReset = [] {};
  e.LngCmd = [](std::span<const int32_t>, int32_t) { reportNoCoupler(); };
  return e;
}

} // namespace kez
