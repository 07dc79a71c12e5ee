// Connection of the engine to the numerical library's hooks. The long loops of the numerical
// library ask whether the host wants the run stopped; the engine answers through PollAbort.
// The stop report stays silent under a host. The library reads the harmonic-balance tone
// count, spectrum and state words through a hook rather than keeping copies, and keeps the
// trigonometric tables and work buffer of its transforms in the engine's array store.
#include "engine/core/services/stop_poll.h"

#include "common/numeric/numeric_hooks.h"
#include "common/transform/fft_store.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/services/array_store.h"
#include "engine/core/services/callbacks.h"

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

constexpr common::FftStoreOps kEngineFftStore{fft_twiddle_init, fft_twiddle_get,   fft_work_resize,
                                              fft_work_set,     fft_work_set_real, fft_work_get};

} // namespace

void ConnectStopPoll() {
  common::SetStopPoll(&PollAbort);
  common::SetHbWords(&EngineHbWords);
  common::SetFftStore(&kEngineFftStore);
}

} // namespace qjeng
