// The numerical library's view of the engine above it: the host's stop request, the stop
// report, and the harmonic-balance words the solvers and the FFT length rounding read. The
// engine binds these hooks when it loads; until then the library never stops, reports nothing
// and sees a one-tone plan with no spectrum.
#pragma once

#include <cstdint>

namespace common {

// Status of a routine that the host's stop request interrupted.
inline constexpr int32_t kStopStatus = 1501;

// The host's stop poll: 1 when the host asked the run to stop.
using StopPollFn = int32_t (*)();
// nullptr restores "never stop".
void SetStopPoll(StopPollFn fn);
int32_t PollStop();

// Called right after a stop has been seen and 1501 set. Silent under a host.
using StopMessageFn = void (*)();
// nullptr restores the silent default.
void SetStopMessage(StopMessageFn fn);
void StopMessage();

// Polls the host and, on a stop, calls StopMessage: true when the caller must return 1501.
bool StopRequested();

// The harmonic-balance words the numerical library reads. Their owners are the
// harmonic-balance control (tone count), spectrum (line count, solver status word) and state
// (reuse bit in bit 0 of its first word); the library keeps no copy.
struct HbWords {
  int32_t tones = 1;        // tone count of the harmonic-balance control
  int32_t lines = 0;        // spectral-line count H of the harmonic-balance spectrum
  int32_t solverStatus = 0; // 2 or more: the band solver couples D and E through B and C
  int32_t stateWord = 0;    // first word of the harmonic-balance state; odd: reuse the factors
};
using HbWordsFn = HbWords (*)();
// nullptr restores the defaults above.
void SetHbWords(HbWordsFn fn);
HbWords hbWords();

} // namespace common
