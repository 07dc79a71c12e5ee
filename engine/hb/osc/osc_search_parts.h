// The pieces the oscillator search's files share, private to this folder, defined in
// osc_search_parts.cpp (the probe and the frequency, the engine's operations, the direct solve,
// the sweep's range and the starts again) and used by osc_search.cpp (the probe's search and its
// refinement), osc_first_pass.cpp (the first pass from the small-signal mode) and
// osc_stable_search.cpp (the answer checked for stability, and the search going on for a stable
// one). The first pass and the probe's search call into these, not into each other.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/options/run_options.h"
#include "engine/hb/osc/osc_search.h"
#include "engine/hb/osc/osc_stability.h"

namespace qjeng::oscsearch {

// Status words of the point solve.
inline constexpr int32_t kFailed = -1;
inline constexpr int32_t kNotConverged = -101;
inline constexpr int32_t kConvergedAtEntry = -102;
inline constexpr int32_t kStop = 1501;
// Linear-stage codes of the point solve: afresh, reuse YK as it stands, frequency unknown.
inline constexpr int32_t kLinearAfresh = 0;
inline constexpr int32_t kLinearReuse = -1;
inline constexpr int32_t kLinearFreqUnknown = 15;
// Step report codes.
inline constexpr int32_t kReportIteration = 0;
inline constexpr int32_t kReportAmplitude = 10;
inline constexpr int32_t kReportSweep = 11;
inline constexpr int32_t kReportBracket = 12;
// The sweep's frequency ratio unless oscfstep sets one; a probe amplitude (oscvext) above
// kVextGiven and a step count (fswpnum) above kFswpnumGiven count as set by the user; the sweep's
// step limit; the lowest frequency searched.
inline constexpr double kDefaultRatio = 1.02;
inline constexpr double kVextGiven = 0.9e-4;
inline constexpr int32_t kFswpnumGiven = 5;
inline constexpr int32_t kMaxSteps = 1001;
inline constexpr double kMinFrequency = 1.0;
// The probe's conductance in the sweep, siemens.
inline constexpr double kSweepConductance = 1.0;
// How far beyond each end of the range the search looks for a bracket when the range holds none:
// the probe brackets the oscillation at its small amplitude, and a strongly driven oscillator
// settles away from that small-signal frequency (a bipolar Colpitts some 10 % below it), so a
// range that holds the oscillation need not hold its bracket.
inline constexpr double kBeyondRange = 1.25;
// A step was made when the frequency moved by more than this ratio; a pass has reached its end
// when the next frequency lies past it by more than kEndSlack.
inline constexpr double kStepMade = 1.0000001;
inline constexpr double kEndSlack = 1.000000001;
inline constexpr double kSmallestRatio = 1.00000005;
// Two frequencies closer than this fraction are one.
inline constexpr double kSameFreq = 1e-9;

// ---- the probe and the frequency

HbCplx &Vp();
HbCplx &Ip();
double F1();
void SetF(double f);
HbCplx &RefV(int32_t line, int32_t state);
void SetReuse(bool on);
int32_t Trunc(double v);
// The reference line and state of the search lie within the spectrum and the ports.
bool RefValid();

// ---- the engine's operations unless bound (OscSearchOps)

// The operations bound in place of the engine's (BindOscSearchOps); empty ones are the engine's.
OscSearchOps &BoundOps();

void Solve(const OscArrays &a, int32_t &status, const RunOptions *options = nullptr);
void Report(int32_t code);
void InitGuess(int32_t &status);
// The state save copy 2 of the search's arrays.
bool SaveState(const OscArrays &a);
void RestoreState(const OscArrays &a);
// The step report that ends a solve with the frequency unknown.
void ReportSolved();

// ---- the sweep and the direct solve

// The sweep's words saved at its start and put back at its ends.
struct SavedWords {
  double ampRatio = 0.0;
  int32_t printState = 0;
  int32_t results = 0;
};
void RestoreWords(const SavedWords &saved, bool printState);
// The frequency range of the sweep and its step count.
void SweepRange(OscSweepArgs &s, int32_t fswpnum);
// OscDirectSolve with the options of its point solve given (null: the run's).
void DirectSolve(const OscArrays &a, double &fStart, int32_t &fallback, int32_t &code, int32_t &status,
                 const RunOptions *options);
// The results file's point of the present solution; failed non-zero where it could not be written.
void WritePoint(const OscArrays &a, int32_t &failed);
// The solve with the frequency unknown from the point the search hands to it, that point written
// as the results file's first.
void SolveFromSearchPoint(const OscArrays &a, double &fStart, int32_t &fallback, int32_t &code,
                          int32_t &status);
// Whether the solve with the frequency unknown that followed a bracket lost the oscillation: it
// failed, or it stopped with the error norm or a line above its tolerance (the run's verdict).
void NoteLost(OscSweepArgs &s, int32_t status);
// After an oscillation was found: one outside the range of the FREQ block is kept, and said.
void SayWhenOutsideRange();
// Another start is open at the run's first point of a one-tone search that is no design scan.
bool RetryOpen();
// A start of the search as the first started: its state and frequency, the probe at amplitude amp.
void StartAgain(const OscSweepArgs &fresh, OscSweepArgs &s, double amp, bool quiet);

// ---- the answer checked for stability (osc_stable_search.cpp)

// The band about an oscillation that is not stable which the further search leaves out, as a ratio
// on either side.
inline constexpr double kUnstableBand = 1.03;

// The oscillations of a search that are not stable limit cycles: where each lies, and the first
// one's state at the plan's order with the exponent that grows, kept where the search finds no
// stable one.
struct UnstableSeen {
  std::vector<double> f;
  PortSpectrumSet first;
  FloquetExponent grows;

  bool Apart(double at) const {
    return std::none_of(f.begin(), f.end(),
                        [&](double u) { return at < u * kUnstableBand && at > u / kUnstableBand; });
  }
};

// Whether the oscillation the solver left is the answer: a stable limit cycle, or one the check
// cannot judge. One that is not stable is said and noted in `unstable`; one met before is not
// checked again. The single point where a search accepts its answer.
bool StableAnswer(UnstableSeen &unstable, int32_t &status);
// After oscillations that are not stable: the parts of the range between them (each with a band
// about it left out) searched for a stable one; where none holds one, the first is solved again
// and kept, said so.
void SearchOnForStable(const OscArrays &a, OscCallerWords &words, const OscSweepArgs &fresh,
                       const PortSpectrumSet &firstState, UnstableSeen &unstable, int32_t &status);
// The oscillation the probe's search accepts, checked; where it is no stable limit cycle, the
// search goes on in the rest of the range.
void KeepStableOscillation(const OscArrays &a, OscCallerWords &words, const OscSweepArgs &fresh,
                           const PortSpectrumSet &firstState, int32_t &status);

// ---- the first pass (osc_first_pass.cpp)

// The first pass is open at the run's first point of a one-tone search that is no design scan and
// whose probe the user did not set (a probe amplitude, oscvext, or a step count, fswpnum: the
// probe's search as they set it).
bool FirstPassOpen();
// The first pass: the small-signal sweep at the first pass's order, then each candidate in turn
// until one gives a stable oscillation.
// Found: the oscillation solved at the order asked, status 0. Not found: the oscillations met that
// are not stable in `unstable`, and the search by the probe's refinement follows where there are
// none (status 0), or it ended (status set).
bool FirstPass(const OscArrays &a, const OscSweepArgs &fresh, UnstableSeen &unstable, int32_t &status);

} // namespace qjeng::oscsearch
