// Test helper: whether captured message texts hold the message of a key.
#pragma once

#include <cstdint>
#include <string>

#include "common/msg/message_files.h"

namespace qjeng::testing {

// Matches the longest literal part of the key's text, between its arguments.
inline bool Reported(const std::string &texts, int32_t key) {
  const std::string t = common::errmsg_text(key);
  std::string best;
  for (size_t at = 0; at <= t.size();) {
    const size_t pct = t.find('%', at);
    const std::string part = t.substr(at, pct == std::string::npos ? std::string::npos : pct - at);
    if (part.size() > best.size())
      best = part;
    if (pct == std::string::npos)
      break;
    at = pct + 2;
  }
  return !best.empty() && texts.find(best) != std::string::npos;
}

} // namespace qjeng::testing
