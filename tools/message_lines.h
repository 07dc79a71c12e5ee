// The developer tools' message client: every delivered message on stdout as "Severity: text",
// the form their transcripts show.
#pragma once

#include <cstdio>
#include <string>

#include "common/msg/error_report.h"
#include "common/msg/message_list.h"
#include "common/msg/messages.h"

namespace tools {

// Prints the list; true when any of its messages was an error or worse.
inline bool PrintMessageLines(const MessageList *list) {
  bool errorSeen = false;
  for (int32_t i = 0; i < list->count; ++i) {
    const MessageRecord *r = list->records[i];
    if ((r->severity & 63) >= common::kSevError)
      errorSeen = true;
    std::printf("%s: %s\n", std::string(common::msg_severity_word(r->severity)).c_str(),
                r->text ? r->text : "");
  }
  return errorSeen;
}

} // namespace tools
