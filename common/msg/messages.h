// The message queue: messages with a severity, an optional context and a text are queued and
// delivered as lists to registered clients, at once, when a deferred group is complete, or, in
// hold mode, when the caller flushes the held messages.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "common/msg/message_list.h"
#include "common/msg/severity_word.h"

namespace common {

// Key whose message, reported in hold mode, takes the next message's text as its tail.
inline constexpr int32_t kAppendNextKey = 1019998;
// Key of a line shown verbatim under a message (the circuit line it concerns, its marker).
inline constexpr int32_t kEchoKey = 1019999;
// Messages of one key beyond this many (between two ends of a repeat scope) are counted, not
// delivered; the position line before such a message and the echo lines after it go with it.
inline constexpr int32_t kRepeatLimit = 10;

// What happens after a System or Fatal message has been delivered.
enum class AbortMode {
  kThrow, // raise EngineAbort; the library's C boundary catches it (the default)
  kExit,  // write "aborting\n" to stderr and end the process with code 1 (console tools only)
};

// Raised after delivery of a System or Fatal message in AbortMode::kThrow. Only the export
// boundary of a library (or a console tool's main) should catch it.
class EngineAbort : public std::runtime_error {
public:
  explicit EngineAbort(int32_t severity);
  int32_t severity() const noexcept { return severity_; }

private:
  int32_t severity_;
};

// True for masked severities 8, 16 and 32.
bool msg_is_error(int32_t severity);

// Queues a message and delivers as the defer flag, hold mode and severity say. An empty context
// counts as absent.
void msg_post(int32_t severity, std::string_view context, std::string_view text);
void msg_post(int32_t severity, std::string_view text);
// The same for the text of a message key, which the repeat limit counts (severities below System).
void msg_post_keyed(int32_t severity, std::string_view context, std::string_view text, int32_t key);

// A stretch of counting repeats (a run, the reading of a circuit file); outside any stretch no
// message is held back, so that a program posting one message many times over is not silenced.
// Inside a run's stretch, a warning that names no line of the file and repeats one of the stretch
// word for word is said once, the repeats counted in the summary; a session whose warnings each
// answer a command of their own says each of them.
// Its end posts one Information line per key that went over the limit, saying how many of its
// messages were suppressed, and the counts start again. Stretches nest; a scope object is one.
enum class WordRepeats { kSayOnce, kSayEach };
void msg_repeat_begin(WordRepeats repeats = WordRepeats::kSayOnce);
void msg_repeat_end();
class MessageRepeatScope {
public:
  explicit MessageRepeatScope(WordRepeats repeats = WordRepeats::kSayOnce);
  ~MessageRepeatScope();
  MessageRepeatScope(const MessageRepeatScope &) = delete;
  MessageRepeatScope &operator=(const MessageRepeatScope &) = delete;
};

void msg_set_defer(int32_t value); // 0 delivers the waiting group
int32_t msg_defer();
void msg_flush(); // delivers the main queue when it holds a record

// A calculation run only to check another (a synthesis re-analysed) posts nothing below the abort
// severities between these two calls; they nest.
void msg_discard_begin();
void msg_discard_end();

void SetMsgHold(int32_t flag); // hold mode := the flag's low byte is non-zero
bool msg_hold_mode();
void FlushHeldMsgs(); // delivers the held queue when it holds a record
void DropHeldMsgs();  // discards the held queue (a position line whose message never came)

// Set by the keyed reporter for key kAppendNextKey in hold mode: the next held message is
// joined to the last held record.
void msg_set_append_pending();

void msg_set_abort_mode(AbortMode mode);
AbortMode msg_abort_mode();

// Client registration. A client is identified by its (object, callback) pair; a callback
// registered twice is called twice. Removing writes "Client list is empty\n" or
// "Client obj and disp not found in client list\n" to stderr when nothing matches.
using MessageClientId = uint64_t;
MessageClientId msg_add_client(MessageClientFn callback);
MessageClientId msg_add_client_obj(void *object, MessageClientObjFn callback);
void msg_remove_client(MessageClientFn callback);
void msg_remove_client_obj(void *object, MessageClientObjFn callback);
void MsgAddClient(MessageClientFn callback);
void MsgRemoveClient(MessageClientFn callback);
// True when the callback (without object) is registered at least once.
bool msg_has_client(MessageClientFn callback);
int32_t msg_client_count();

// Calls every client registered when the delivery starts, in registration order; a client
// removed by an earlier client of the same delivery is skipped. Null list: nothing.
void msg_notify_clients(const MessageList *list);

// Empties both queues and the client list and restores every flag and the abort mode (tests and
// a fresh library state).
void msg_reset();

} // namespace common
