// Collects the message records delivered while it lives, so that a caller (a test, a tool) can
// look at what was reported without printing it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/msg/message_list.h"
#include "common/msg/messages.h"

namespace common {

class MessageCapture {
public:
  struct Record {
    int32_t severity = 0;
    std::string context;
    std::string text;
  };

  MessageCapture() { msg_add_client_obj(this, &MessageCapture::deliver); }
  ~MessageCapture() { msg_remove_client_obj(this, &MessageCapture::deliver); }
  MessageCapture(const MessageCapture &) = delete;
  MessageCapture &operator=(const MessageCapture &) = delete;

  const std::vector<Record> &records() const { return records_; }
  void clear() { records_.clear(); }

  // Whether a record of this severity (any when 0) holds the given part of a text.
  bool contains(std::string_view part, int32_t severity = 0) const {
    for (const Record &r : records_)
      if ((severity == 0 || r.severity == severity) && r.text.find(part) != std::string::npos)
        return true;
    return false;
  }

  // Every text delivered so far, one per line.
  std::string texts() const {
    std::string all;
    for (const Record &r : records_)
      all += r.text + "\n";
    return all;
  }

private:
  static void deliver(void *self, const MessageList *list) {
    auto &records = static_cast<MessageCapture *>(self)->records_;
    for (int32_t i = 0; i < list->count; ++i) {
      const MessageRecord *r = list->records[i];
      records.push_back({r->severity, r->context ? r->context : "", r->text ? r->text : ""});
    }
  }

  std::vector<Record> records_;
};

} // namespace common
