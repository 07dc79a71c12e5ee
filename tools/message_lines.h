// The developer tools' message client: every delivered message through the one printer of our
// programs, on standard error as "[FILE:LINE: ]Severity: text", and whether an error came by, for
// the exit status.
#pragma once

#include <cstdio>
#include <string>

#include "common/msg/error_report.h"
#include "common/msg/message_list.h"
#include "common/msg/messages.h"
#include "tools/message_printer.h"

namespace tools {

// Prints the list; true when any of its messages was an error or worse.
inline bool PrintMessageLines(const MessageList *list) {
  bool errorSeen = false;
  std::fflush(stdout); // what the tool printed before the messages comes first on a terminal
  MessagePrinter::BeginDelivery();
  for (int32_t i = 0; i < list->count; ++i) {
    const MessageRecord *r = list->records[i];
    if ((r->severity & 63) >= common::kSevError)
      errorSeen = true;
    MessagePrinter::Print(common::msg_severity_word(r->severity), r->text ? r->text : "");
  }
  return errorSeen;
}

namespace detail {
inline bool &errorSeenFlag() {
  static bool seen = false;
  return seen;
}
} // namespace detail

// Whether PrintMessages met an error or worse (or the tool noted one of its own) since the start or
// the last ClearErrorSeen.
inline bool ErrorSeen() { return detail::errorSeenFlag(); }
inline void NoteError() { detail::errorSeenFlag() = true; }
inline void ClearErrorSeen() { detail::errorSeenFlag() = false; }

// The message client of a tool: prints every delivery and notes an error or worse.
inline void PrintMessages(const MessageList *list) {
  if (PrintMessageLines(list))
    NoteError();
}

} // namespace tools
