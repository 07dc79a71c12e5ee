// The shared blocks of a harmonic-balance run: the control words, the elaboration's sizes, the
// port names and terminations, the spectrum and state words, the sweep table and solution path,
// the source tables, the analysis flags, and what the reports read of the solver, the oscillator
// search and the stability analysis. The harmonic-balance set-up, control and solver fill them.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

namespace qjeng {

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
  // Read by the device evaluation.
  int32_t DeviceDerivMode = 0; // derivatives wanted (Newton, linearised analysis, all-device pass)
  int32_t devNoisePass = 0;    // noise evaluation of the current device
  int32_t keepFlag = 0;        // keep the bipolar average per device (linearised analysis)
  int32_t pointFlag = 0;       // the run controller's point flag
};
AnalysisFlags &analysisFlags();
inline bool IsOn(int32_t flag) { return (flag & 1) != 0; }

// The solver's error (objective) value and its iteration count.
struct HbResid {
  double error = 0.0;
  int32_t iterations = 0;
  int32_t evaluations = 0;
};
HbResid &hbResid();

// The oscillator search: trial oscillation frequency (hertz), probe voltage amplitude, probe
// current and the search step counter.
struct OscSearchState {
  double trialFreq = 0.0;
  double probeVoltage = 0.0;
  double probeCurrentRe = 0.0;
  double probeCurrentIm = 0.0;
  int32_t step = 0;
};
OscSearchState &oscSearchState();

// The stability analysis: its accumulated measure and the count of points it marked.
struct StabilityMeasure {
  double measure = 0.0;
  int32_t count = 0;
};
StabilityMeasure &stabilityMeasure();

} // namespace qjeng
