// What the engine frame uses of the harmonic-balance set-up and control: the nonlinear run
// entry, the optimisation entry, the control-option table and the run word. The
// harmonic-balance control fills these in; until it lands the stand-ins report that it is not
// available.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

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
  int32_t stateWord = 0;   // reset by each tuning run
  int32_t elabArrays = 0;  // logical: the elaboration arrays are sized by the set-up itself
  int32_t outputCount = 0; // outputs of the set-up (SetNlOutputs)
  // Both set when an optimisation changed variables of a nonlinear circuit: the run sequence then
  // offers to save them.
  int32_t varsChanged = 0;
  int32_t varsChangedNl = 0;
};
HbCtl &hbCtl();

// The sizes of the elaboration work arrays and the marker word that the elaboration sets.
struct HbDims {
  int32_t n = 0, m = 0, r = 0;
  int32_t marker = 0;
};
HbDims &hbDims();

// The names of the harmonic-balance ports: the device ports first, then the circuit ports and the
// bias ports; each blank-padded.
inline constexpr int32_t kMaxHbPorts = 20;
inline constexpr int32_t kPortNameChars = 80;
using PortName = std::array<char, kPortNameChars>;
std::array<PortName, kMaxHbPorts> &portNames();

// The terminations of the outer ports: an impedance, or an admittance when the flag is -1.
struct HbPortTerm {
  std::complex<double> value{50.0, 0.0};
  int32_t flag = 0;
};
std::array<HbPortTerm, kMaxHbPorts> &hbPorts();

// The set-up steps of a harmonic-balance run, in the order the elaboration calls them: each status
// 0 on success, 1501 when the host stopped it, any other value on failure.
void SetAnaFlags(int32_t &status);
void GetIterOpts(int32_t &status);
void SetHbUnknowns(int32_t &status);
void CheckDevices(int32_t &status);
void SetHbSources(int32_t &status);
void SetNlOutputs(int32_t &status);
void SamplePlan(int32_t &status);
void HbInitGuess(int32_t &status);
void ClrHbCount(int32_t &status);
void OrderSources(int32_t &status);
// The fundamental tones (f2, f3 0 for unused) with the spectrum rebuilt.
void SetFund(double f1, double f2, double f3);
// Sizes and allocates the harmonic-balance work arrays; status non-zero on failure.
void AllocHbArrays(int32_t &status);
// The DC operating-point pass for the host's annotation; status non-zero on failure.
void DCAnnot(int32_t &status);
// The name of the current circuit, blank-padded.
void GetCktName(std::span<char, kPortNameChars> text);

// The words of the harmonic-balance spectrum that the numerical library's band solver reads, and
// the harmonic numbers (k1, k2, k3) of each spectral line 0 .. H (line 0 is DC).
inline constexpr int32_t kMaxSpectralLines = 31;
struct HbSpectrum {
  int32_t lines = 0;        // spectral-line count H
  int32_t solverStatus = 0; // 2 or more: the band solver couples D and E
  int32_t pointIndex = 0;   // analysis point the set-up prepares (halved with half-points)
  std::array<std::array<int32_t, 3>, kMaxSpectralLines + 1> harmonics{};
};
HbSpectrum &hbSpectrum();

// The harmonic-balance state; bit 0 of its first word asks the band solver to reuse its factors.
// The tone frequencies, the number of solution points stored and the sweep step counter are read by
// the step reports.
struct HbState {
  int32_t word0 = 0;
  std::array<double, 3> toneFreq{}; // f1, f2, f3 in hertz
  int32_t storedPoints = 0;
  int32_t sweepStep = 0;
};
HbState &hbState();

// The sweep table: at most 6 entries, each a tone frequency (kind 1) or a source (kind 2); a
// source is a bias source (rfSource 0) or an RF source, given in one of four forms (1 volt, 2
// watt, 3 dBm, 4 ampere) and selected by its index (bias-source or RF source number). With the
// estimated-steps flag set the run controller's estimate is the expected number of points.
inline constexpr int32_t kMaxSweepEntries = 6;
struct SwpEntry {
  int32_t kind = 0;
  int32_t rfSource = 0;
  int32_t form = 0;
  int32_t index = 0;
};
struct SwpTab {
  int32_t count = 0;
  std::array<SwpEntry, kMaxSweepEntries> entries{};
  int32_t estimate = 0;
  int32_t estimatedSteps = 0;
};
SwpTab &swpTab();

// The solution path: the value of each sweep entry at each stored point p = 1 .. 1001.
inline constexpr int32_t kMaxPathPoints = 1001;
struct PathStore {
  std::array<std::array<double, kMaxSweepEntries>, kMaxPathPoints> value{};
  // Entry j (1-based) at point p; callers check both ranges first.
  double at(int32_t p, int32_t j) const {
    return value[static_cast<size_t>(p - 1)][static_cast<size_t>(j - 1)];
  }
};
PathStore &pathStore();

// The bias sources (at most 8) and the port each drives.
inline constexpr int32_t kMaxBiasSources = 8;
struct BiasSourceTable {
  int32_t count = 0;
  std::array<int32_t, kMaxBiasSources> port{};
};
BiasSourceTable &biasSourceTable();

// The RF excitation: per entry its external port and spectral line; per source its first entry
// (1-based numbers).
struct RfSourceTable {
  std::vector<int32_t> entryPort;
  std::vector<int32_t> entryLine;
  std::vector<int32_t> sourceFirst;
};
RfSourceTable &rfSourceTable();

// Analysis flags as logical words: true is -1 (all bits set); readers test bit 0.
struct AnalysisFlags {
  int32_t OPTIMFLAG = 0;
  int32_t circuitUpdate = 0; // the optimised values go back into the circuit after the run
  int32_t OSCFLAG = 0;
  int32_t OSCDESIGN = 0;
  int32_t freqSearch = 0; // the oscillation frequency is being searched
  int32_t NOISEFLAG = 0;
  int32_t SSMIXER = 0;
  int32_t LinSSAna = 0;
  int32_t Stability = 0;
  int32_t dcAnnotation = 0; // the DC operating-point pass for the host's annotation
  int32_t sourceHold = 0;   // source values are not to be reported
  int32_t pathPrint = 0;
};
AnalysisFlags &analysisFlags();
inline bool IsOn(int32_t flag) { return (flag & 1) != 0; }

// Points of the source-sweep grid: the product over its dimensions of the largest step count, at
// least 1.
int32_t SweepPoints();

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

// The spectrum plan of a harmonic-balance load, as the FREQ block gives it: the tone frequency
// lists one after the other (tone 1 first, `counts` values each), the analysis-type code, the
// harmonic orders, the number of tones, and per tone its deviation flag, direction (1 ascending,
// 2 descending), count and sign. `lines` receives the spectral-line frequencies (at most its size)
// and `count` their number; `error` is non-zero after the spectrum set-up has reported a failure.
struct SpectrumRequest {
  std::span<const double> toneLists;
  int32_t typeCode = 0;
  int32_t harmonics1 = 0;
  int32_t tones = 0;
  int32_t harmonics2 = 0;
  std::array<int32_t, 3> deviation{};
  std::array<int32_t, 3> direction{};
  std::array<int32_t, 3> counts{};
  std::array<double, 3> signs{1.0, 1.0, 1.0};
  int32_t swept = 0;
};
void SetSpectrum(const SpectrumRequest &request, int32_t &count, std::span<double> lines, int32_t &error);

double ctrlGetValue(int32_t id);
void ctrlStoreValue(int32_t id, double value);
void ctrlClearValues();

} // namespace qjeng
