// One engine call at a time. The engine's state is one set of blocks, so every export that reads or
// writes it takes the call's turn first: calls from several host threads wait for each other, and
// a call made from a callback of the running call (the same thread) cannot wait for it and is
// refused with a message to the running call's host instead. The exports that only release or clear
// a record the host hands in (the free functions, ClearEngineCallbacks) and GetEngStamp touch no
// engine state and take no turn, so that a host may call them anywhere.
#pragma once

namespace qjeng {

// This call's turn: waits for the running call of another thread; refused when the running call
// is this thread's own.
class CallTurn {
public:
  explicit CallTurn(const char *name);
  ~CallTurn();
  CallTurn(const CallTurn &) = delete;
  CallTurn &operator=(const CallTurn &) = delete;
  bool refused() const { return !held_; }

private:
  bool held_ = false;
};

// Runs body in the call's turn. failResult answers a refused call and a body that throws: nothing
// thrown crosses the C boundary.
template <class R, class Body> R InTurn(const char *name, R failResult, Body body) noexcept {
  const CallTurn turn(name);
  if (turn.refused())
    return failResult;
  try {
    return body();
  } catch (...) {
    return failResult;
  }
}

// The same for an export without a result.
template <class Body> void InTurn(const char *name, Body body) noexcept {
  const CallTurn turn(name);
  if (turn.refused())
    return;
  try {
    body();
  } catch (...) {
  }
}

} // namespace qjeng
