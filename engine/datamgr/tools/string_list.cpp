// The string lists handed to the host.
#include "engine/datamgr/tools/string_list.h"

#include <algorithm>
#include <cstring>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/datamgr/dm_report.h"
#include "engine/datamgr/tools/tool_services.h"

namespace qjeng::dm {

namespace {
// Builds, fills and releases lists of texts whose characters lie in one pool, with an array of
// slots pointing at the start of each text. newStringList sizes both blocks once and nothing grows
// later, so addString refuses a text that does not fit. Slot 0 keeps the start of the pool and the
// slot at count equals poolEnd, where the next text goes. freeStringList reaches the pool through
// slot 0, so that slot must keep its value.
constexpr std::string_view kModule = "strlist";
} // namespace

StringList *newStringList(int32_t n, int32_t b) {
  auto *list = n >= 0 && b >= 0 ? static_cast<StringList *>(GetMem(sizeof(StringList))) : nullptr;
  // One slot more than n, for the position after the last text: n = 3 gets four pointers.
  char **slots = list ? static_cast<char **>(GetMem((static_cast<size_t>(n) + 1) * sizeof(char *))) : nullptr;
  char *pool = slots ? static_cast<char *>(GetMem(static_cast<size_t>(b))) : nullptr;
  // Each block is requested only when the one before it was had, so a null pool covers every
  // failure, negative sizes included.
  if (pool == nullptr) {
    DmReport(kModule, __LINE__, common::kSevError, common::msgkey::kDmNoMemory);
    FreeMem(slots);
    FreeMem(list);
    return nullptr;
  }
  list->slots = slots;
  list->slots[0] = pool;
  list->poolEnd = pool;
  list->capacity = n;
  list->slotLimit = n;
  list->count = 0;
  list->poolSize = b;
  return list;
}

int32_t addString(StringList *list, const char *text) {
  if (list == nullptr || list->slots == nullptr || text == nullptr)
    return 0;
  const auto used = static_cast<size_t>(list->poolEnd - list->slots[0]);
  const auto size = static_cast<size_t>(list->poolSize);
  // strnlen keeps the length search within what could fit.
  const size_t s = ::strnlen(text, size - std::min(used, size)) + 1;
  // With 7 of 10 bytes used, "abcd" is measured up to 3 characters, s becomes 4, and 7 + 4 > 10
  // refuses it.
  if (used + s > size || list->count < 0 || list->count + 1 > list->slotLimit)
    return 0;
  char *at = list->slots[list->count];
  std::memcpy(at, text, s - 1);
  at[s - 1] = '\0';
  ++list->count;
  list->poolEnd = at + s;
  list->slots[list->count] = list->poolEnd;
  return 1;
}

int32_t freeStringList(StringList *list) {
  if (list == nullptr)
    return 0;
  // The pool goes first because its address is read from the slot array.
  if (list->slots != nullptr)
    FreeMem(list->slots[0]);
  FreeMem(list->slots);
  FreeMem(list);
  return 1;
}

int32_t charPos(const char *text, char c) {
  if (text == nullptr || c == '\0')
    return -1;
  const char *at = std::strchr(text, c);
  // Offset 1 of "a\nb" gives position 2, so 0 is never an answer.
  return at == nullptr ? -1 : static_cast<int32_t>(at - text) + 1;
}

} // namespace qjeng::dm
