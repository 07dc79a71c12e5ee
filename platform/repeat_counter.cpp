// Counting of repeated messages by kind.
#include "platform/repeat_counter.h"

#include <algorithm>

namespace platform {

namespace {

// A summary names its kind by one message line of about this many characters.
constexpr std::size_t kSampleChars = 72;

} // namespace

bool RepeatCounter::HoldBack(int64_t kind, std::string_view text, bool repeat) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [kind](const Entry &e) { return e.kind == kind; });
  if (it == entries_.end()) {
    entries_.push_back({kind, 0, {kind, 0, {}}});
    it = entries_.end() - 1;
  }
  // A repeat held back at once takes none of the kind's shown messages.
  if (!repeat && ++it->seen <= kRepeatLimit)
    return false;
  if (it->held.count++ == 0) {
    // Its first line names the kind; the rest (an echoed input line) would break the summary.
    const std::string_view head = text.substr(0, text.find('\n'));
    it->held.sample.assign(head.substr(0, kSampleChars));
    if (head.size() < text.size() || head.size() > kSampleChars)
      it->held.sample.append("...");
  }
  return true;
}

std::vector<RepeatCounter::HeldBack> RepeatCounter::Take() {
  std::vector<HeldBack> held;
  for (Entry &e : entries_)
    if (e.held.count > 0)
      held.push_back(std::move(e.held));
  entries_.clear();
  return held;
}

} // namespace platform
