// The lock behind the exports' turns.
#include "engine/api/call_turn.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"

namespace qjeng {

namespace {

struct CallLock {
  std::mutex mutex;
  std::atomic<std::thread::id> owner{};
};

CallLock &callLock() {
  static CallLock lock;
  return lock;
}

} // namespace

CallTurn::CallTurn(const char *name) {
  CallLock &lock = callLock();
  if (lock.owner.load() == std::this_thread::get_id()) {
    try {
      common::msg_report_key_plain(common::kSevError, common::msgkey::kReentrantCall, name);
      common::msg_flush();
    } catch (...) {
    }
    return;
  }
  lock.mutex.lock();
  lock.owner.store(std::this_thread::get_id());
  held_ = true;
}

CallTurn::~CallTurn() {
  if (!held_)
    return;
  CallLock &lock = callLock();
  lock.owner.store(std::thread::id{});
  lock.mutex.unlock();
}

} // namespace qjeng
