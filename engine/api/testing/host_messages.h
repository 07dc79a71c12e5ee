// Test support for programs that drive the library as a host does: the texts its message client
// receives, in order.
#pragma once

#include <string>
#include <vector>

#include "qjeng.h"

namespace hosttest {

inline std::vector<std::string> &texts() {
  static std::vector<std::string> t;
  return t;
}

inline void CollectTexts(const MessageList *list) {
  for (int32_t i = 0; i < list->count; ++i)
    texts().emplace_back(list->records[i]->text != nullptr ? list->records[i]->text : "");
}

// Every text so far, one per line.
inline std::string all() {
  std::string s;
  for (const std::string &t : texts())
    s += t + "\n";
  return s;
}

inline bool said(const std::string &part) {
  for (const std::string &t : texts())
    if (t.find(part) != std::string::npos)
      return true;
  return false;
}

} // namespace hosttest
