// The message queue and its clients. A delivery detaches its queue before any client runs, so a
// message posted from inside a client is queued anew and delivered after the current list, and
// a client that registers or removes clients does not disturb the list being handed out.
#include "common/msg/messages.h"

#include "common/msg/message_args.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "platform/repeat_counter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace common {

static_assert(kRepeatLimit == platform::kRepeatLimit, "the queue counts repeats through the repeat counter");

namespace {

constexpr int32_t kSeverityMask = 63;
constexpr int32_t kFirstAbortSeverity = 16;
constexpr int32_t kSeverityInformation = 2;
constexpr int32_t kSeverityWarning = 4;

struct QueuedMessage {
  int32_t severity = 0;
  std::optional<std::string> context;
  std::string text;
  int32_t key = 0;
};

struct ClientEntry {
  MessageClientId id = 0;
  void *object = nullptr;
  MessageClientFn plain = nullptr; // registered without object
  MessageClientObjFn withObject = nullptr;
};

// Process-global state of the message system.
struct MessageSystem {
  std::vector<QueuedMessage> mainQueue;
  std::vector<QueuedMessage> heldQueue;
  std::vector<ClientEntry> clients;
  bool clientsEverRegistered = false;
  MessageClientId nextClientId = 1;
  int32_t defer = 0;
  bool hold = false;
  bool appendPending = false;
  AbortMode abortMode = AbortMode::kThrow;
  int32_t deliveryDepth = 0;       // > 0 while clients run
  bool redeliverMain = false;      // a post inside a delivery asked for the main queue to go out
  int32_t pendingAbort = 0;        // severity of a System/Fatal post made inside a delivery
  int32_t discard = 0;             // > 0 while a check calculation runs: its messages are not posted
  platform::RepeatCounter repeats; // the keyed messages since the last end of a repeat stretch
  // The warnings of the stretch without a position (key and text): one said again adds nothing.
  std::vector<std::pair<int32_t, std::string>> warnings;
  int32_t repeatScopes = 0;             // > 0 while a stretch counts repeats (a run, the reading of a file)
  std::vector<WordRepeats> wordRepeats; // per open stretch, innermost last
  bool droppingEchoes = false;          // the last keyed message was suppressed: its echo lines go too
};

MessageSystem &messageSystem() {
  static MessageSystem state;
  return state;
}

// The keys of a position line that the next message completes ("Line N of the circuit file: ", of
// a data file, of a deck): no message of their own, never counted as repeats.
bool isPositionKey(int32_t key) {
  return key == kAppendNextKey || key == msgkey::kDataFileLineTail || key == msgkey::kDeckLineTail;
}

void enqueue(int32_t severity, std::string_view context, std::string_view text, int32_t key) {
  MessageSystem &s = messageSystem();
  std::vector<QueuedMessage> &queue = s.hold ? s.heldQueue : s.mainQueue;
  if (s.hold && s.appendPending && !queue.empty()) {
    // The new message completes the text of the one that announced it, and gives it its key.
    queue.back().text.append(text);
    queue.back().key = key;
    s.appendPending = false;
    return;
  }
  QueuedMessage message;
  message.severity = severity;
  if (!context.empty())
    message.context.emplace(context);
  message.text.assign(text);
  message.key = key;
  queue.push_back(std::move(message));
}

// True when the same warning, with no position of its own, was posted before in the stretch.
bool warnedBefore(int32_t severity, int32_t key, std::string_view text) {
  MessageSystem &s = messageSystem();
  if ((severity & kSeverityMask) != kSeverityWarning || (s.hold && s.appendPending) ||
      (!s.wordRepeats.empty() && s.wordRepeats.back() == WordRepeats::kSayEach))
    return false;
  for (const auto &[k, t] : s.warnings)
    if (k == key && t == text)
      return true;
  s.warnings.emplace_back(key, std::string(text));
  return false;
}

// Hands one detached batch to the clients; the records live until the last client returns.
void deliverBatch(std::vector<QueuedMessage> batch) {
  std::vector<MessageRecord> records;
  records.reserve(batch.size());
  for (const QueuedMessage &m : batch) {
    records.push_back({m.severity, m.context ? m.context->c_str() : nullptr, m.text.c_str()});
  }
  std::vector<MessageRecord *> pointers;
  pointers.reserve(records.size());
  for (MessageRecord &r : records)
    pointers.push_back(&r);
  MessageList list{static_cast<int32_t>(pointers.size()), pointers.data()};

  MessageSystem &s = messageSystem();
  ++s.deliveryDepth;
  struct DepthGuard {
    MessageSystem &s;
    ~DepthGuard() { --s.deliveryDepth; }
  } guard{s};
  msg_notify_clients(&list);
}

void abortRun(int32_t severity);

// Delivers a queue, then whatever clients posted meanwhile that asked to go out.
void deliverQueue(bool held) {
  MessageSystem &s = messageSystem();
  std::vector<QueuedMessage> &queue = held ? s.heldQueue : s.mainQueue;
  if (queue.empty())
    return;
  std::vector<QueuedMessage> batch;
  batch.swap(queue);
  deliverBatch(std::move(batch));
  if (s.deliveryDepth > 0)
    return; // the outermost delivery finishes the work
  while (s.redeliverMain && !s.mainQueue.empty()) {
    s.redeliverMain = false;
    std::vector<QueuedMessage> more;
    more.swap(s.mainQueue);
    deliverBatch(std::move(more));
  }
  s.redeliverMain = false;
  if (s.pendingAbort != 0) {
    const int32_t severity = s.pendingAbort;
    s.pendingAbort = 0;
    abortRun(severity);
  }
}

// A System or Fatal message has gone out with the main queue: the held records follow, then the
// run ends. Within a library the run unwinds to the export boundary; only a console tool exits.
void abortRun(int32_t severity) {
  MessageSystem &s = messageSystem();
  s.pendingAbort = 0;
  deliverQueue(true);
  s.defer = 0;
  s.hold = false;
  s.appendPending = false;
  if (s.abortMode == AbortMode::kExit) {
    std::fputs("aborting\n", stderr);
    std::fflush(stderr);
    std::exit(1);
  }
  throw EngineAbort(severity);
}

void removeClient(void *object, MessageClientFn plain, MessageClientObjFn withObject) {
  MessageSystem &s = messageSystem();
  if (!s.clientsEverRegistered) {
    std::fputs("Client list is empty\n", stderr);
    return;
  }
  auto it = std::find_if(s.clients.begin(), s.clients.end(), [&](const ClientEntry &e) {
    return e.object == object && e.plain == plain && e.withObject == withObject;
  });
  if (it == s.clients.end()) {
    std::fputs("Client obj and disp not found in client list\n", stderr);
    return;
  }
  s.clients.erase(it);
}

MessageClientId addClient(void *object, MessageClientFn plain, MessageClientObjFn withObject) {
  MessageSystem &s = messageSystem();
  s.clientsEverRegistered = true;
  const MessageClientId id = s.nextClientId++;
  s.clients.push_back({id, object, plain, withObject});
  return id;
}

} // namespace

EngineAbort::EngineAbort(int32_t severity)
    : std::runtime_error("run ended by a System or Fatal message"), severity_(severity) {}

bool msg_is_error(int32_t severity) {
  const int32_t masked = severity & kSeverityMask;
  return masked == 8 || masked == 16 || masked == 32;
}

void msg_post(int32_t severity, std::string_view context, std::string_view text) {
  msg_post_keyed(severity, context, text, 0);
}

void msg_post_keyed(int32_t severity, std::string_view context, std::string_view text, int32_t key) {
  MessageSystem &s = messageSystem();
  const int32_t masked = severity & kSeverityMask;
  if (s.discard > 0 && masked < kFirstAbortSeverity)
    return;
  if (masked < kFirstAbortSeverity) {
    if (key == kEchoKey) {
      if (s.droppingEchoes) {
        s.appendPending = false;
        return;
      }
    } else if (isPositionKey(key)) {
      s.droppingEchoes = false; // a new message begins
    } else {
      s.droppingEchoes = false;
      // A word-for-word repeat is held back at once, and counted in the stretch's summary.
      if (key != 0 && s.repeatScopes > 0 &&
          s.repeats.HoldBack(key, text, warnedBefore(severity, key, text))) {
        // The position line that waits for this message goes with it, and so do its echoes.
        std::vector<QueuedMessage> &queue = s.hold ? s.heldQueue : s.mainQueue;
        if (s.hold && s.appendPending && !queue.empty() && isPositionKey(queue.back().key))
          queue.pop_back();
        s.appendPending = false;
        s.droppingEchoes = true;
        return;
      }
    }
  }
  enqueue(severity, context, text, key);
  if (s.defer != 0 && masked < kFirstAbortSeverity)
    return;
  if (s.deliveryDepth > 0) {
    // Never into the list being delivered: the outermost delivery sends it afterwards.
    s.redeliverMain = true;
    if (masked >= kFirstAbortSeverity && s.pendingAbort == 0)
      s.pendingAbort = severity;
    return;
  }
  deliverQueue(false);
  if (masked >= kFirstAbortSeverity)
    abortRun(severity);
}

void msg_post(int32_t severity, std::string_view text) { msg_post(severity, {}, text); }

void msg_set_defer(int32_t value) {
  messageSystem().defer = value;
  if (value == 0)
    msg_flush();
}

int32_t msg_defer() { return messageSystem().defer; }

void msg_flush() {
  MessageSystem &s = messageSystem();
  if (s.mainQueue.empty())
    return;
  if (s.deliveryDepth > 0) {
    s.redeliverMain = true;
    return;
  }
  deliverQueue(false);
}

void msg_discard_begin() { ++messageSystem().discard; }
void msg_discard_end() {
  MessageSystem &s = messageSystem();
  if (s.discard > 0)
    --s.discard;
}

void SetMsgHold(int32_t flag) { messageSystem().hold = (flag & 0xFF) != 0; }

bool msg_hold_mode() { return messageSystem().hold; }

void FlushHeldMsgs() { deliverQueue(true); }

void DropHeldMsgs() {
  MessageSystem &s = messageSystem();
  s.heldQueue.clear();
  s.appendPending = false;
}

void msg_set_append_pending() {
  MessageSystem &s = messageSystem();
  if (!s.droppingEchoes)
    s.appendPending = true;
}

void msg_repeat_begin(WordRepeats repeats) {
  MessageSystem &s = messageSystem();
  ++s.repeatScopes;
  s.wordRepeats.push_back(repeats);
}

void msg_repeat_end() {
  MessageSystem &s = messageSystem();
  if (s.repeatScopes == 0)
    return;
  --s.repeatScopes;
  if (!s.wordRepeats.empty())
    s.wordRepeats.pop_back();
  s.warnings.clear();
  s.droppingEchoes = false;
  for (const platform::RepeatCounter::HeldBack &r : s.repeats.Take()) {
    // Posted without its key: a summary is never counted as a repeat itself.
    const MessageArg args[] = {MessageArg::Int(r.count), MessageArg::Text(r.sample)};
    msg_post(kSeverityInformation, msgfmt_expand_positional(errmsg_text(msgkey::kRepeatsSuppressed), args,
                                                            kMsgVarargMax, msgkey::kRepeatsSuppressed));
  }
}

MessageRepeatScope::MessageRepeatScope(WordRepeats repeats) { msg_repeat_begin(repeats); }

MessageRepeatScope::~MessageRepeatScope() {
  try {
    msg_repeat_end();
    msg_flush();
  } catch (...) {
    // Information is never an abort; nothing else can come of the summary.
  }
}

void msg_set_abort_mode(AbortMode mode) { messageSystem().abortMode = mode; }

AbortMode msg_abort_mode() { return messageSystem().abortMode; }

MessageClientId msg_add_client(MessageClientFn callback) { return addClient(nullptr, callback, nullptr); }

MessageClientId msg_add_client_obj(void *object, MessageClientObjFn callback) {
  return addClient(object, nullptr, callback);
}

void msg_remove_client(MessageClientFn callback) { removeClient(nullptr, callback, nullptr); }

void msg_remove_client_obj(void *object, MessageClientObjFn callback) {
  removeClient(object, nullptr, callback);
}

void MsgAddClient(MessageClientFn callback) { msg_add_client(callback); }

void MsgRemoveClient(MessageClientFn callback) { msg_remove_client(callback); }

bool msg_has_client(MessageClientFn callback) {
  const MessageSystem &s = messageSystem();
  return std::any_of(s.clients.begin(), s.clients.end(),
                     [&](const ClientEntry &e) { return e.object == nullptr && e.plain == callback; });
}

int32_t msg_client_count() { return static_cast<int32_t>(messageSystem().clients.size()); }

void msg_notify_clients(const MessageList *list) {
  MessageSystem &s = messageSystem();
  if (list == nullptr || !s.clientsEverRegistered)
    return;
  const std::vector<ClientEntry> snapshot = s.clients;
  for (const ClientEntry &entry : snapshot) {
    const bool stillRegistered = std::any_of(s.clients.begin(), s.clients.end(),
                                             [&](const ClientEntry &e) { return e.id == entry.id; });
    if (!stillRegistered)
      continue;
    if (entry.withObject != nullptr) {
      entry.withObject(entry.object, list);
    } else if (entry.plain != nullptr) {
      entry.plain(list);
    }
  }
}

void msg_reset() {
  MessageSystem &s = messageSystem();
  s = MessageSystem{};
}

} // namespace common
