// What the engine's fuzz targets share: the message system and the engine started once, with a
// fatal message thrown (and caught by the target) rather than ending the process.
#pragma once

#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "engine/api/engine_init.h"

namespace fuzzing {

inline void StartEngine() {
  common::MsgInit();
  common::msg_set_abort_mode(common::AbortMode::kThrow);
  qjeng::InitEngine();
}

} // namespace fuzzing
