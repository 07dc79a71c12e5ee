// The message list in the host's slot is the message system's own: the engine hands the list it
// was given (common/msg/message_list.h) to the host, which reads it as the public header declares
// it. The public header must stand alone for a host written in C, and common, below the engine,
// cannot include it, so the two declarations stay apart; this file holds them together at
// compile time. Both share one include guard (a file that includes both keeps the first), so the
// public header is read here a second time inside a namespace of its own. No code.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "common/msg/message_list.h"

#undef COMMON_MSG_MESSAGE_LIST_H
namespace qjeng::exported {
#include "qjeng.h"
} // namespace qjeng::exported

namespace qjeng {
namespace {

using HostRecord = exported::MessageRecord;
using HostList = exported::MessageList;

template <typename A, typename B>
constexpr bool kSameShape = sizeof(A) == sizeof(B) && alignof(A) == alignof(B);

static_assert(std::is_standard_layout_v<::MessageRecord> && std::is_standard_layout_v<HostRecord>);
static_assert(kSameShape<::MessageRecord, HostRecord>, "MessageRecord differs in size or alignment");
static_assert(offsetof(::MessageRecord, severity) == offsetof(HostRecord, severity),
              "MessageRecord.severity");
static_assert(offsetof(::MessageRecord, context) == offsetof(HostRecord, context), "MessageRecord.context");
static_assert(offsetof(::MessageRecord, text) == offsetof(HostRecord, text), "MessageRecord.text");
static_assert(std::is_same_v<decltype(::MessageRecord::severity), decltype(HostRecord::severity)> &&
              std::is_same_v<decltype(::MessageRecord::context), decltype(HostRecord::context)> &&
              std::is_same_v<decltype(::MessageRecord::text), decltype(HostRecord::text)>);

static_assert(std::is_standard_layout_v<::MessageList> && std::is_standard_layout_v<HostList>);
static_assert(kSameShape<::MessageList, HostList>, "MessageList differs in size or alignment");
static_assert(offsetof(::MessageList, count) == offsetof(HostList, count), "MessageList.count");
static_assert(offsetof(::MessageList, records) == offsetof(HostList, records), "MessageList.records");
static_assert(std::is_same_v<decltype(::MessageList::count), decltype(HostList::count)>);
static_assert(std::is_same_v<decltype(::MessageList::records), ::MessageRecord **> &&
              std::is_same_v<decltype(HostList::records), HostRecord **>);

// The client callbacks take the list each declares.
static_assert(std::is_same_v<::MessageClientFn, void (*)(const ::MessageList *)> &&
              std::is_same_v<exported::MessageClientFn, void (*)(const HostList *)>);
static_assert(std::is_same_v<::MessageClientObjFn, void (*)(void *, const ::MessageList *)> &&
              std::is_same_v<exported::MessageClientObjFn, void (*)(void *, const HostList *)>);

} // namespace
} // namespace qjeng
