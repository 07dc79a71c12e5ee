// Connection of the engine to the numerical library's hooks. The long loops of the numerical
// library ask whether the host wants the run stopped; the engine answers through PollAbort.
// The stop report stays silent under a host. The library reads the harmonic-balance tone
// count, spectrum and state words through a hook rather than keeping copies.
#include "engine/api/stop_poll.h"

#include "common/numeric/numeric_hooks.h"
#include "engine/api/callbacks.h"
#include "engine/api/seams/hbctl.h"

namespace qjeng {

namespace {

common::HbWords EngineHbWords() {
  common::HbWords w;
  w.tones = hbCtl().tones;
  w.lines = hbSpectrum().lines;
  w.solverStatus = hbSpectrum().solverStatus;
  w.stateWord = hbState().word0;
  return w;
}

// The library's hooks are bound when the engine library loads, and again by every export.
__attribute__((constructor)) void BindAtLoad() { ConnectStopPoll(); }

} // namespace

void ConnectStopPoll() {
  common::SetStopPoll(&PollAbort);
  common::SetHbWords(&EngineHbWords);
}

} // namespace qjeng
