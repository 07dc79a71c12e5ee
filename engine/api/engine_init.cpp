// The engine's initialisation.
#include "engine/api/engine_init.h"

#include "engine/api/engine_bindings.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/services/stop_poll.h"
#include "engine/devices/dev_families.h"
#include "engine/elements/elm_lib.h"
#include "engine/hb/solver/stop_message.h"

namespace qjeng {

void InitEngine() {
  ConnectStopPoll();
  ConnectStopMessage();
  BindPivLog();
  BindElementModels();
  BindDeviceFamilies();
  BindEngineSeams();
}

} // namespace qjeng
