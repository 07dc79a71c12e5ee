// Counting of repeated messages: past a limit, the messages of one kind are held back and only
// counted, so that an input of many bad lines cannot flood the screen; a summary per kind then
// says how many were held back, named by the first of them. The engine's message queue and the
// parameter compiler's parser both count through it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Messages of one kind shown before the rest are only counted.
inline constexpr int32_t kRepeatLimit = 10;

class RepeatCounter {
public:
  // A kind that went over the limit: how many of its messages were held back, and the first of
  // them (its first line, cut to a readable length) to name it.
  struct HeldBack {
    int64_t kind = 0;
    int32_t count = 0;
    std::string sample;
  };

  // Counts one message of the kind; true when it is one too many and is to be held back. A message
  // the caller knows to repeat one already shown (`repeat`) is held back whatever the count.
  bool HoldBack(int64_t kind, std::string_view text, bool repeat = false);
  // The kinds that went over the limit, in the order they were first met; the counts start again.
  std::vector<HeldBack> Take();

private:
  struct Entry {
    int64_t kind = 0;
    int32_t seen = 0;
    HeldBack held;
  };
  std::vector<Entry> entries_;
};

} // namespace platform
