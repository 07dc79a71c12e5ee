// The two saved copies of the harmonic-balance state that let every point of a run start from a
// nearby solution (slot 1: the start of the present innermost sweep line, slot 2: the latest
// accepted solution), the record of an accepted point in the solution path, the state norms, the
// decibel form of the recorded power quantities and the folding of coincident spectral lines.
// The current state is the DC value and lines 1..H of every state variable (portState()).
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>

#include "engine/core/nonlinear/hb_arrays.h"
#include "engine/core/nonlinear/hb_blocks.h"

namespace qjeng {

// The slots as the run arrays carry them: DcSlots (n x 2) and SpecSlots (m x n x 2), column-major
// (lines fastest, then states, then the slot). n and m follow from the arrays' extents: n is half
// of the DC array, m what the spectral array holds per state and slot. Only the states and lines
// that also exist in the current state (at most 10 states, lines 1..min(H, m, 31)) are copied.
struct StateSlots {
  std::span<double> dc;
  std::span<std::complex<double>> spec;
  int32_t n = 0;
  int32_t m = 0;

  static StateSlots Of(const HbArrays &arrays);
  // The states and lines a copy covers.
  int32_t States() const;
  int32_t Lines() const;
  // Slot s (1, 2) of state i (1..n) and line h (1..m); callers keep them in range.
  double &Dc(int32_t i, int32_t s) const { return dc[static_cast<size_t>((i - 1) + (s - 1) * n)]; }
  std::complex<double> &Spec(int32_t h, int32_t i, int32_t s) const {
    return spec[static_cast<size_t>((h - 1) + (i - 1) * m + (s - 1) * m * n)];
  }
};

// Selectors of LoadState and of the state norm.
inline constexpr int32_t kSlotStart = 1;
inline constexpr int32_t kSlotLatest = 2;
inline constexpr int32_t kLoadFromStart = 0; // LoadState: slot 1
inline constexpr int32_t kNormWithDc = 0;    // StateNorm: all lines and the DC values
inline constexpr int32_t kNormLines = 1;     // StateNorm: all lines

// The current state into slot 1 (restart set, or fewer than two accepted points) and, unless an
// oscillator analysis is optimised or searched, into slot 2; f1 with each.
void SaveState(const StateSlots &slots, bool restart);
// sel 0: the current state from slot 1; any other sel: from slot 2, only after a failed or too
// far calculation. In an oscillator analysis f1 comes back with the slot (status of SetFund).
void LoadState(int32_t sel, const StateSlots &slots, int32_t &status);
// The current state from slot 2 (after the lines were folded for the outputs).
void RestoreState(const StateSlots &slots);
// The record of an accepted point (and of the run's start): the slots, the optimisation values,
// and for step > 0 the output quantities and the state norm into the solution path's row step.
void SavePoint(const StateSlots &slots, bool restart);
// The optimisation variables' values as the circuit holds them now, then the complex levels of
// the optimised sources, in the path's slot order (at most four slots): count slots are filled.
struct OptVarSlots {
  int32_t count = 0;
  std::array<std::complex<double>, kMaxPathOptVars> values{};
};
OptVarSlots CurrentOptVarSlots();
// The optimisation variables, then the amplitudes of the optimised sources, into the path's
// optimisation row step (at most four slots).
void SAVEVR();
// The root of a sum of squared magnitudes: sel -t over the lines of tone t alone; sel 1 over all
// states and lines 1..H; sel 0 adds the squared DC values (a stability analysis: the probe
// quantity alone, sel 0 or 1).
double StateNorm(int32_t sel);
// The recorded power quantities of row step in dB (dBm for the kinds that ask for it).
void OutToDb();
// Coincident lines added into their representative and copied back from it, the DC supply powers
// recomputed and the outputs evaluated afresh; the state before the folding is kept in slot 2.
// status 0 or the output evaluation's.
void FoldLines(const StateSlots &slots, int32_t &status);

// The output evaluation FoldLines runs: the outputs 2..count and the objective. Tests bind their
// own; nullptr restores the solver's.
using OutputEvaluation = void (*)(int32_t &status);
void BindOutputEvaluation(OutputEvaluation evaluate);

} // namespace qjeng
