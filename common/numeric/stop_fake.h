// A stop poll for tests: answers "stop" on its k-th call (never when k is 0) and counts calls.
// It installs itself for its lifetime and restores "never stop" afterwards.
#pragma once

#include <cstdint>

#include "common/numeric/numeric_hooks.h"

namespace common {

class StopAfter {
public:
  explicit StopAfter(int32_t k) {
    state().stopAt = k;
    state().calls = 0;
    SetStopPoll(&poll);
  }
  ~StopAfter() { SetStopPoll(nullptr); }
  StopAfter(const StopAfter &) = delete;
  StopAfter &operator=(const StopAfter &) = delete;

  int32_t calls() const { return state().calls; }

private:
  struct State {
    int32_t stopAt = 0;
    int32_t calls = 0;
  };
  static State &state() {
    static State s;
    return s;
  }
  static int32_t poll() {
    ++state().calls;
    return state().stopAt > 0 && state().calls >= state().stopAt ? 1 : 0;
  }
};

} // namespace common
