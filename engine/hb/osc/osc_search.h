// The oscillator search: the free-running frequency and amplitude of an oscillator analysis point.
// With a good start (a later point or run, a loaded previous solution) the point is solved at once
// with the frequency as an unknown. At the first point of a one-tone plan the search's first pass
// finds the circuit's small-signal mode (a probe far too small to limit it, swept over the range),
// scales it to a swing and solves it with the frequency unknown at a few harmonics, then carries
// the oscillation up to the order asked. Otherwise, and where the first pass finds none, an
// oscillator probe (a voltage Vp behind a conductance Gp on the reference state's fundamental) is
// swept in frequency until the imaginary part of its current Ip changes sign where the circuit
// shows gain; frequency and amplitude are refined in turn, a two-variable Newton iteration polishes
// them, the phases are aligned and the direct solve takes over. The oscillator-design scan only
// lists the frequency brackets.
#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "engine/core/nonlinear/hb_arrays.h"
#include "engine/hb/osc/tone_switch.h"

namespace qjeng {

// The point solve every trial of the search goes through: status 0, -101 not converged, -102
// converged at entry, 1501 on a stop, any other value a reported failure.
using OscPointSolver = std::function<void(const HbArrays &arrays, int32_t &status)>;

// What the search calls besides the point solve; an operation left empty is the engine's own
// (HbSolvePoint, PutStepRes, HbInitGuess, WriteHBOut over the run arrays).
struct OscSearchOps {
  OscPointSolver solvePoint;
  std::function<void(int32_t code)> stepReport;
  std::function<void(int32_t &status)> initGuess;
  std::function<void(int32_t &failed)> writePoint;
};
void BindOscSearchOps(const OscSearchOps &ops);

// The arrays of the search: the solver's (passed through to every point solve), those the
// spectrum switch rebuilds, the YK slot array (copy 1 in slot 1, copy 2 at planes H'+1..H'+H) and
// the caller's state save arrays: the DC values (copy 2 at entries NS+1..2 NS) and the spectra
// (lines x NS x 2, leading dimensions specLines and NS; copy 2 in plane 2).
struct OscArrays {
  HbArrays solver;
  SwitchArrays sw;
  YkSaveSlots slots;
  std::span<double> dcSave;
  std::span<HbCplx> specSave;
  int32_t specLines = 0;
};

// The run controller's words the search reads and writes: the continuation word (cleared at the
// first points, restored at the end), the sweep count word (below 1: no sweep ran) and the
// per-step tables of the scan (frequency, probe current).
struct OscCallerWords {
  int32_t continuation = 0;
  int32_t sweepCount = 0;
  std::span<double> stepFreq;
  std::span<HbCplx> stepResult;
};

// The search's own words: the circuit's automatic-search word (logical: a failed direct solve at
// the first point falls back to the probe search), the outer iteration word of the linear run, the
// one-tone and post-search words, the step count of the sweep, the plan kept while one tone runs,
// the brackets of the last scan and the frequency and amplitude at which the last direct solve
// started.
struct OscSearchWords {
  int32_t autoSearch = -1;
  int32_t outerIteration = 1;
  int32_t oneTone = 0;
  int32_t postSearch = 0;
  int64_t stepCount = 0;
  TonePlan plan;
  std::vector<double> brackets;
  double directStartFreq = 0.0;
  double directStartAmp = 0.0;
};
OscSearchWords &oscSearchWords();

// Result codes of the moves and of the direct solve.
inline constexpr int32_t kOscGoOn = 20;     // the move was made or refused; refinement goes on
inline constexpr int32_t kOscDone = 50;     // refinement done
inline constexpr int32_t kOscStalled = 55;  // refinement gave up: converged flag set
inline constexpr int32_t kOscFallBack = 80; // the direct solve failed: search with the probe

// The shared words of one refinement: the move kind, the signs of Re Ip and Im Ip, the amplitude
// ratio qA, the progress word P, the frequency-move count c, the amplitude-move count n, the stage
// S (0..13), the reversal counter r, the failure count e, the hard-step count h, the direction
// delta (+1 / -1), the frequency of YK copy 2 (fcache), the tolerance factor tau, the reference
// ratio qRef and the previous Re Ip.
struct OscRefine {
  bool amplitudeMode = false;
  int32_t sR = 1, sI = 1;
  double qA = 1.5;
  int32_t P = 2, c = 2, n = 0, S = 0, r = 0, e = 0, h = 0;
  int32_t delta = 1;
  double fcache = 0.0;
  double tau = 1.0;
  double qRef = 1.0;
  double prevRe = 0.0;
  double q1 = 1.0; // qA at the first failure of the amplitude move
};

// One oscillator analysis point. restart is set to 3 when a failed direct solve hands over to the
// probe search. status 0, -1 (reported), -101 (no oscillation found or not converged), 1501.
void OscSearch(const OscArrays &a, OscCallerWords &words, int32_t &restart, int32_t &status);
// The direct solve with the frequency unknown; fStart the frequency it started from; fallback and
// code as the search keeps them (code 80: fall back on the probe search).
void OscDirectSolve(const OscArrays &a, double &fStart, int32_t &fallback, int32_t &code, int32_t &status);
// The probe sweep with its refinement and end handling.
struct OscSweepArgs {
  bool searchMode = true;
  double q = 1.02;
  double qmin = 1.0002;
  double qFine = 1.002;
  double ampRatio = 1.5;
  double ampFloor = 1e-4;
  double fFound = 0.0;
  double fStart = 0.0;
  double fLow = 0.0;
  double fHigh = 0.0;
  bool converged = false;
  int32_t code = 0;
  double startAmp = 0.0;     // above 0: the one probe amplitude of the sweep, in place of oscvext
  bool quiet = false;        // a failure of the sweep's solves is left unsaid (another start follows)
  bool later = false;        // a later start: with quiet, an end without a bracket is left unsaid too
  bool lost = false;         // the search lost the oscillation after a bracket
  double lostAt = 0.0;       // where: the frequency of the solve with the frequency unknown
  bool solvesFailed = false; // the sweep's solves failed
  bool noBracket = false;    // the sweep ended without a bracket
  bool part = false;         // a search of a part of the range: an oscillation outside the part is not said
};
void OscFreqSweep(const OscArrays &a, OscCallerWords &words, OscSweepArgs &s, int32_t &status);
// One amplitude move and one frequency move of the refinement (q the frequency ratio, qmin its
// floor).
void OscAmpStep(const OscArrays &a, OscRefine &w, int32_t &code, int32_t &status);
void OscFreqStep(const OscArrays &a, OscRefine &w, double &q, double qmin, int32_t &code, int32_t &status);
// The two-variable Newton iteration on the probe amplitude and the frequency; status 0 also when
// it gave up (the starting point then stands).
void OscNewton(const OscArrays &a, double qmin, int32_t &status);
// The inverse M of the 2 x 2 Jacobian of (Re Ip, Im Ip) by (A, f) at (A, f) with current Ip0;
// status -101 when |det| < 1e-15.
void OscJacobian(const OscArrays &a, std::array<double, 4> &M, HbCplx Ip0, double A, double f,
                 int32_t &status);
// Turns the reference state's fundamental real and non-negative, every other entry of the
// reference line by the same angle and every other line as the line frequencies ask; magnitudes
// are kept. A zero reference fundamental leaves the state unchanged.
void OscPhaseAlign();

// The state save copy 2 (DC values at entries NS+s, spectra in plane 2) and the YK copy 2; false
// (nothing copied) when the arrays are too small for the present sizes.
bool SaveHbState2(std::span<double> dcArray, std::span<HbCplx> spectrumArray, int32_t lines);
bool RestoreHbState2(std::span<const double> dcArray, std::span<const HbCplx> spectrumArray, int32_t lines);
bool SaveLinY2(std::span<const HbCplx> YK, const YkSaveSlots &saved);
bool RestoreLinY2(std::span<HbCplx> YK, const YkSaveSlots &saved);

} // namespace qjeng
