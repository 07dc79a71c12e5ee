// The operations of the harmonic-balance set-up and control that the frame, the circuit-file input,
// the linear run and the harmonic-balance solver call: the nonlinear run entry, the optimisation
// entry, the set-up steps, the spectrum plan, the source levels and the run word. The
// harmonic-balance control fills them in; the steps it does not fill yet have stand-ins that report
// that they are not available.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/core/nonlinear/hb_blocks.h"

namespace qjeng {

// Results of RunNonlinear.
inline constexpr int32_t kNlOk = 0;
inline constexpr int32_t kNlFailed = 1;
inline constexpr int32_t kNlStopped = 1501;
inline constexpr int32_t kNlAboveTolerance = -1; // finished, its error above hbtol

// Convergence verdicts of CheckConverged.
inline constexpr int32_t kVerdictConverged = 0;
inline constexpr int32_t kVerdictAboveTolerance = 1; // one point, its error above hbtol
inline constexpr int32_t kVerdictNoOscillation = 2;  // the oscillator search failed

// The values RunLinOpt takes by address, in its argument order.
struct LinOptRequest {
  int32_t kindInput = 1; // 2 sets the oscillator flag
  int32_t optSelector = 0;
  int32_t optKind = 0;
  int32_t iterations = 0;
  int32_t optSwitch = 0;
  int32_t reseed = 0;
  int32_t phaseShifter = 0; // bit 0
  std::array<int32_t, 7> phase{};
  int32_t libMarker = 1;
  int32_t noiseInput = 0; // 1 sets the noise flag
  int32_t mixerInput = 0; // 1 sets the small-signal mixer flag
};

// The set-up steps of a harmonic-balance run, in the order the elaboration calls them: each status
// 0 on success, 1501 when the host stopped it, any other value on failure.
void SetAnaFlags(int32_t &status);
void GetIterOpts(int32_t &status);
void SetHbUnknowns(int32_t &status);
void SetPortTerms(int32_t &status);
void SetHbSources(int32_t &status);
// The parameter checks of all nonlinear devices: 0, 1501 when the host stopped them, -1 for any
// other failure.
void CheckDevices(int32_t &status);
void SetNlOutputs(int32_t &status);
void SamplePlan(int32_t &status);
// The Jacobian plan with the mixing-row count, reduced order and extra exponent as the caller left
// them; status 0, or -1 after message 1062.
void SamplePlanRed(int32_t &status);
void HbInitGuess(int32_t &status);
void ClrHbCount(int32_t &status);
void OrderSources(int32_t &status);
// The fundamental tones with the spectrum rebuilt: f1 always; f2 and f3 when not 0 (absolute), else
// a tone given relative to f1 keeps its offset and another tone its frequency. The form with a
// status gives 0 or -1 (reported); the form without leaves a failure to its message.
void SetFund(double f1, double f2, double f3);
void SetFund(double f1, double f2, double f3, int32_t &status);
// The line (1..H, 0 for DC) of the mixing product k1 f1 + k2 f2 + k3 f3 in the present plan; -1
// when the plan does not hold it.
int32_t HrmIndex(int32_t k1, int32_t k2, int32_t k3);
// The level of RF source `source` in a form (1 voltage amplitude, 2 available power in watts, 3
// dBm, 4 current amplitude): (level, 0) for mode 1, (level, its phase in degrees) for mode 2.
void SourceValue(int32_t mode, int32_t form, int32_t source, std::complex<double> &out);
// Sets the level of RF source `source` from a value in a form and its phase (phaseUnit 1: degrees,
// -1: the source's own phase, any other value: radians).
void SetSourceValue(double value, int32_t form, double phase, int32_t phaseUnit, int32_t source);
// Rebuilds the output and goal tables of a nonlinear optimisation for the present point from the
// goal block: goalsPresent -1 when a response entered them, rangeCondition 1 once a source
// condition with a proper range was tested (else left alone). While the optimiser's goal-rebuild
// request (the goal-scale pass) is set, the relative-to-f1 multiplier of tone conditions counts
// 0, and each goal entered raises the optimiser's largest goal weight (OptSpec::goalScale) to its
// weight and adds one to its residual count (LmState::K). Status 0, a record's status, or -1.
void SetNlGoals(int32_t &goalsPresent, int32_t &rangeCondition, int32_t &status);
// The harmonic-balance goal evaluation behind the objective evaluation of a nonlinear load: the
// goals and one harmonic-balance run at the present variables, then the objective B(0), the goal
// terms from R(0) on and the gradient B(1..); a failed or stopped run leaves them as they were and
// its status in the error word.
void NlObjective();
// Sizes and allocates the harmonic-balance work arrays; status non-zero on failure.
void AllocHbArrays(int32_t &status);
// The DC operating-point pass for the host's annotation; status non-zero on failure.
void DCAnnot(int32_t &status);
// Device `device` (1-based) of the current circuit for the DC annotation: its family code (0 for a
// device outside the list) and the family's annotation entry count c (0 for the user-defined
// families); for a user-defined family (code above 24) also its model's voltage names and port
// names, one integer per character with a 0 after each name (empty when no model carries the
// family's element code). A built-in family leaves the lists as they are. Status 0.
void DcOpDevInfo(int32_t device, int32_t &family, int32_t &nameCount, std::vector<int32_t> &voltageNames,
                 std::vector<int32_t> &currentNames, int32_t &status);
// The name of the current circuit, blank-padded.
void GetCktName(std::span<char, kPortNameChars> text);

// The display file's vector records. WriteIntVec: the label and the count, each an integer record,
// then (count at least 1) one record of the first count values. WriteRealVec: one record of the
// first firstCount values of first followed by the first secondCount values of second. status 0,
// or -1 after a failed write (reported).
void WriteIntVec(int32_t unit, int32_t label, int32_t count, std::span<const int32_t> values,
                 int32_t &status);
void WriteRealVec(int32_t unit, std::span<const double> first, int32_t firstCount,
                  std::span<const double> second, int32_t secondCount, int32_t &status);

// A tone of the frequency block handed to the sweep table: registered as a swept tone when its
// list holds more than one value (count, sweep kind, first and last value, value-list position);
// status 0 or -1.
void AddExcitation(int32_t tone, int32_t count, int32_t sweepKind, double start, double stop,
                   int32_t position, int32_t &status);

// The previous solution that option "prevsol" loads from the variables file: groups of entries,
// each a state (1-based), the harmonic indices of a line and two values (magnitude and phase in
// degrees; the DC value first when all indices are 0), and the frequency it was solved at when the
// file holds one (frequencies > 0).
struct PrevSolEntry {
  int32_t state = 0;
  LineIndices k{};
  double first = 0.0;
  double second = 0.0;
};
struct PrevSolStore {
  std::vector<std::vector<PrevSolEntry>> groups;
  int32_t frequencies = 0;
  double frequency = 0.0;
};
// Reads the variables file of the run into the store; status 0, 1501 when the host stopped it,
// any other value on failure (reported).
void ReadVarFile(PrevSolStore &store, int32_t &status);

// Points of the source-sweep grid: the product over its dimensions of the largest step count, at
// least 1.
int32_t SweepPoints();

// Nonlinear run entry of an analysis kind 1..7 and its switches (each on only when 1): kNlOk,
// kNlStopped, kNlFailed (reported: a step that failed without a message is named), or
// kNlAboveTolerance; an oscillator design run that did not fail gives its convergence verdict.
int32_t RunNonlinear(int32_t kind, int32_t s1, int32_t s2, int32_t s3, int32_t s4, int32_t s5, int32_t s6,
                     int32_t s7);
// Optimisation entry through the command loop: 0, or -1 when the loop ended with a non-zero
// engine status or a failed circuit read.
int32_t RunLinOpt(LinOptRequest &request);
// The convergence verdict of a finished run (kVerdict...); with bit 0 of report set, a verdict
// kVerdictAboveTolerance is reported as a warning.
void CheckConverged(int32_t &verdict, int32_t report);
// The devices' DC characteristics into the display file (kept while it still describes them), the
// plan and the states restored; status 0, or 1501 when the host stopped it (other failures were
// reported and give 0).
void DcPreAnalysis(int32_t &status);
// Writes the variables file of the final solution; status non-zero on failure.
void WriteVarFile(int32_t &status);
// Stores 0 in the run word of the harmonic-balance control, whatever the switch.
void ClrRunWord(int32_t on);

// --- Sources, as the optimisation's variable placement reads them (the solution variables: hbsolve.h)
// Number of nonlinear sources: the entries of the source record 2100 and the element sources.
void GetNumSrc(int32_t &count);
// The kind of RF source i (1 sinusoid, 2 square-wave, 3 triangle-wave, 4 sawtooth-wave generator),
// its port and the harmonic indices of its line; kind 0 when there is none.
void GetSrcTab(int32_t i, int32_t &kind, int32_t &port, LineIndices &k);
// Element source k (a bias element) as a source: its port, value kind, unit kind, and its value
// with its lower and upper limits.
void GetElemSrc(int32_t k, int32_t &port, int32_t &valueKind, int32_t &unitKind, double &value, double &lower,
                double &upper);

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

} // namespace qjeng
