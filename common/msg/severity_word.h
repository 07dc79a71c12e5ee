// The word a message line begins with for a severity, shared by the message queue and by the
// hosts that print the records a library delivers to them.
#pragma once

#include <cstdint>
#include <string_view>

namespace common {

// Chosen by the exact value masked with 63; anything that is not a single known bit is
// "Information".
constexpr std::string_view msg_severity_word(int32_t severity) {
  switch (severity & 63) {
  case 1:
    return "Debug";
  case 4:
    return "Warning";
  case 8:
    return "Error";
  case 16:
    return "System";
  case 32:
    return "Fatal";
  default:
    return "Information";
  }
}

} // namespace common
