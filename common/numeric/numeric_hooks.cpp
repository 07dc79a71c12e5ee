// The hooks through which the numerical library reaches the engine's stop poll, its stop report
// and the harmonic-balance words.
#include "common/numeric/numeric_hooks.h"

namespace common {

namespace {

struct NumericHooks {
  StopPollFn poll = nullptr;
  StopMessageFn stopMessage = nullptr;
  HbWordsFn hbWords = nullptr;
};

NumericHooks &hooks() {
  static NumericHooks h;
  return h;
}

} // namespace

void SetStopPoll(StopPollFn fn) { hooks().poll = fn; }

int32_t PollStop() { return hooks().poll != nullptr ? hooks().poll() : 0; }

void SetStopMessage(StopMessageFn fn) { hooks().stopMessage = fn; }

void StopMessage() {
  if (hooks().stopMessage != nullptr)
    hooks().stopMessage();
}

bool StopRequested() {
  if (PollStop() != 1)
    return false;
  StopMessage();
  return true;
}

void SetHbWords(HbWordsFn fn) { hooks().hbWords = fn; }

HbWords hbWords() { return hooks().hbWords != nullptr ? hooks().hbWords() : HbWords{}; }

} // namespace common
