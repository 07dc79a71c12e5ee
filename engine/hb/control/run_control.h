// The run controller of a harmonic-balance run (NlRunControl, hb_arrays.h): one point or a sweep
// of up to six entries in at most two dimensions, walked as a continuation. Per calculation it
// loads the target (LOADPT), solves it (the point solve with its two Newton retries, the mixer's
// LO pre-solve or the oscillator search), checks it (ChkPoint, EndCheck), runs the small-signal
// analysis the run asks for, reports and writes the point, records it in the solution path and
// predicts the next target (NEWPT). The run's words are HbState's; the termination code (above
// 100) and the entry that stopped the sweep stay there for the reports.
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/nonlinear/hb_arrays.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/hb/control/state_slots.h"
#include "engine/hb/minimise/stop_reasons.h"

namespace qjeng {

// Termination codes of a run (HbState::termination).
enum RunTermination : int32_t {
  kStopLimitReached = 101,   // the sweep reached its stop values
  kStopReductions = 102,     // the step towards a target was reduced too often
  kStopCalculations = 104,   // the budget of 3 calculations per point was spent
  kStopOptimisation = 105,   // an optimisation stopped
  kStopFirstFailed = 106,    // the first calculation failed
  kStopMaxPoints = 108,      // "maxnstep" points were accepted
  kStopWindow = 109,         // a stability value left its window
  kStopUnacceptable = 111,   // an entry's next value is unacceptable
  kStopSpectrumFailed = 120, // a tone became negative or the spectrum could not be rebuilt
};
// Rows of the solution path a run can fill.
inline constexpr int32_t kMaxRunPoints = kMaxPathPoints;
// The most calculations a run spends per point of the sweep.
inline constexpr int32_t kCalculationsPerPoint = 3;

// What the controller calls of the solver, the small-signal analyses and the reports. An operation
// left unbound is the engine's own; tests bind scripted ones.
struct RunControlOps {
  void (*solvePoint)(const HbArrays &arrays, int32_t &status) = nullptr;
  void (*oscSearch)(const HbArrays &arrays, std::span<double> work1, std::span<double> work2,
                    int32_t &status) = nullptr;
  void (*toOneTone)(int32_t &status) = nullptr;
  void (*restoreTones)(int32_t &status) = nullptr;
  void (*linearisedAlloc)(int32_t order, int32_t blocks, int32_t &status) = nullptr;
  void (*linearised)(const HbArrays &arrays, int32_t &status) = nullptr;
  void (*noise)(const HbArrays &arrays, std::span<double> work1, int32_t &status) = nullptr;
  void (*hbReport)(const HbArrays &arrays, int32_t &status) = nullptr;
  void (*pathReport)(int32_t mode, int32_t &status) = nullptr;
  void (*writeResults)(const HbArrays &arrays, int32_t &status) = nullptr;
  // Value i (1-based) of the value list at `position` of the compiled circuit.
  double (*listValue)(int32_t position, int32_t i) = nullptr;
};
void BindRunControlOps(const RunControlOps &ops);
// Gives the solver its production report sink (engine/hb/solver/hb_report_sink.h). The engine's
// initialisation calls it.
void BindHbReportSink();
// Gives the solver its production set-up and point sinks (engine/hb/solver/hb_setup_sink.h,
// hb_point_sink.h). The engine's initialisation calls them.
void BindHbSetupSink();
void BindHbPointSink();

// Value i (1-based) of the value list at `position`, through the ops in force.
double SweepListValue(int32_t position, int32_t i);

// Loads the target of calculation IPCALC (row step + 1 of the path), or with restore the last
// accepted point (row step): the state from its slot, the optimisation values and the entry
// values; may set code 120. status -1 after message 1114 (a row outside the path).
void LOADPT(int32_t IPCALC, const StateSlots &slots, bool restore, int32_t &status);
// The next target after a calculation (accepted or not) into row step + 1; may set code 11, 102
// or 1102.
void NEWPT(bool accepted);
// FAIL (and FAR) of the calculation just done, from the solve's status and error norm.
void ChkPoint(int32_t solveStatus);
// The verdict of a calculation: code 1 (and step + 1) for an accepted point with every entry at
// its stop value, 0 to go on, 5, 6 or 11; s for a failed target at the sweep's end. Returns
// whether the failure is one of the sweep's first calculation (reported and written).
bool EndCheck(int32_t &solveStatus);
// The mixer's single-tone solve of the LO alone before the first calculation; status 0 or the
// failure's.
void MixLoPresolve(const HbArrays &arrays, int32_t &status);

// The run controller: the points of the run, solved one after another; status 0 on a normal end.
void NlRunControl(const HbArrays &arrays, std::span<double> work1, std::span<double> work2, int32_t &status);

} // namespace qjeng
