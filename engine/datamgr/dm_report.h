// The data manager's message reports: the context names the module and the place ("matrix:120"),
// never the build path, and the key's text takes the arguments.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/msg/message_args.h"

namespace qjeng::dm {

template <common::MessageArgValue... A>
void DmReport(std::string_view module, int32_t line, int32_t severity, int32_t key, const A &...args) {
  common::msg_report_key(common::msg_fmt_context("%s:%d", module, line), severity, key, args...);
}

} // namespace qjeng::dm
