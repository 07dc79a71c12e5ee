// What the engine frame uses of the harmonic-balance set-up and control: the nonlinear run
// entry, the optimisation entry, the control-option table and the run word. The
// harmonic-balance control fills these in; until it lands the stand-ins report that it is not
// available.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace qjeng {

// Option ids of the control-option table used by the engine frame.
inline constexpr int32_t kOptDcInit = 3031;
inline constexpr int32_t kOptPrevSol = 3030;
inline constexpr int32_t kOptHReset = 3024;
inline constexpr int32_t kOptHbTol = 3001;
inline constexpr int32_t kOptMaxIter = 3005;
inline constexpr int32_t kOptCfNewt = 3004;
inline constexpr int32_t kOptVerbose = 3025;
inline constexpr int32_t kOptItQMin = 3002;
inline constexpr int32_t kOptQnMax = 3003;
inline constexpr int32_t kOptOscFStep = 3039;
inline constexpr int32_t kOptFSwpNum = 3047;
inline constexpr int32_t kOptQuickDc = 3059;
inline constexpr int32_t kOptMaxNStep = 3066;
inline constexpr int32_t kOptAnaDer = 3018;

// Results of RunNonlinear.
inline constexpr int32_t kNlOk = 0;
inline constexpr int32_t kNlFailed = 1;
inline constexpr int32_t kNlStopped = 1501;

// The values RunLinOpt takes by address, in its argument order.
struct LinOptRequest {
  int32_t mixerInput = 1; // 2 sets the small-signal mixer flag
  int32_t optSelector = 0;
  int32_t optKind = 0;
  int32_t iterations = 0;
  int32_t optSwitch = 0;
  int32_t reseed = 0;
  int32_t phaseShifter = 0;
  std::array<int32_t, 7> phase{};
  int32_t libMarker = 1;
  int32_t noiseInput = 0;
  int32_t oscInput = 0;
};

struct HbCtl {
  int32_t tones = 1;
  int32_t stateWord = 0; // reset by each tuning run
};
HbCtl &hbCtl();

// The words of the harmonic-balance spectrum that the numerical library's band solver reads.
struct HbSpectrum {
  int32_t lines = 0;        // spectral-line count H
  int32_t solverStatus = 0; // 2 or more: the band solver couples D and E
};
HbSpectrum &hbSpectrum();

// The harmonic-balance state; bit 0 of its first word asks the band solver to reuse its factors.
struct HbState {
  int32_t word0 = 0;
};
HbState &hbState();

// Nonlinear run entry: 0 success, 1 failure, 1501 stopped by the host.
int32_t RunNonlinear(int32_t kind, int32_t s1, int32_t s2, int32_t s3, int32_t s4, int32_t s5, int32_t s6,
                     int32_t s7);
// Optimisation entry: true when the run ended with a command sub-code or a stopped or failed
// reader, else false.
bool RunLinOpt(LinOptRequest &request);
void DcPreAnalysis(int32_t &status);
void HbRun(std::span<double> work1, std::span<double> work2, int32_t &status);
// Announces the rewritten circuit file in the host's circuit-saved slot.
void HostStatusText(std::string_view text);
void ClrRunWord(int32_t on);

double ctrlGetValue(int32_t id);
void ctrlStoreValue(int32_t id, double value);
void ctrlClearValues();

} // namespace qjeng
