// The harmonic-balance unknown vector: the one real vector the minimisers work on, its layout
// over the harmonic-balance state (the spectra and DC values of the states, portState()), and
// the moves between the two: GatherState once per analysis point, ScatterState before every
// error evaluation.
//
// Layout: the spectral entries (real and imaginary part of each state at each line; line by line
// when LineMajorOrder is on, device by device otherwise), then one DC entry per state scaled into
// its DC box (lo maps to 1, hi to 2), then the optimisation and further variables. In an
// oscillator analysis the imaginary entry of the reference state's fundamental holds the
// frequency over FreqRef; under switched continuation the controlling entry's two positions hold
// the swept quantity and the entry's phase.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine/core/nonlinear/hb_blocks.h"

namespace qjeng {

inline constexpr int32_t kMaxStateEntries = 2 * kMaxSpectralLines + 1;

// The switched continuation's controlling kind that puts its unknowns into the vector (a line of
// a state), and its swept quantities (SwitchedContinuation::sweptKind): a tone frequency, a
// source value.
inline constexpr int32_t kControlByLine = 4;
inline constexpr int32_t kSweptFrequency = 1;
inline constexpr int32_t kSweptSource = 2;

// What the gather leaves for the scatter and the Jacobian: per state s the vector position of its
// entry e (2i-1 and 2i the real and imaginary part at layout position i, 2H+1 its DC entry; 0 for
// none), the entries counted per state, where each state's group starts in the position list, the
// count of spectral entries, and KPERM (the line at each layout position, a permutation of 1..H).
struct UnknownIndexTable {
  std::array<std::array<int32_t, kMaxStateEntries>, kMaxHbStates> position{};
  std::array<int32_t, kMaxHbStates> entries{};
  std::array<int32_t, kMaxHbStates> groupStart{};
  int32_t spectralEntries = 0;
  std::array<int32_t, kMaxSpectralLines> KPERM{};
  std::span<double> vector; // the vector laid out last: HbSolVar's view

  // 1-based; callers check the ranges first.
  int32_t &at(int32_t s, int32_t e) {
    return position[static_cast<size_t>(s - 1)][static_cast<size_t>(e - 1)];
  }
  int32_t &kperm(int32_t i) { return KPERM[static_cast<size_t>(i - 1)]; }
};
UnknownIndexTable &unknownIndexTable();

// Lays the state out into X. L (the positions of each state's entries 1..2H+1, state after state)
// is written at the first point and whenever the force-refresh word is on. A vector shorter than
// its layout is left unwritten and the table empty.
void GatherState(std::span<double> X, std::span<int32_t> L);
// The state from X; P returns the penalty of the limited DC values outside their box. SetFreq 1
// applies the oscillator frequency. status is 0.
void ScatterState(std::span<const double> X, double &P, int32_t SetFreq, int32_t &status);
// KPERM for the present spectrum plan.
void HarmIndex();
// The run frame forgets the vector before it releases the arrays (HbSolVar is then empty).
void ReleaseUnknownVector();

// The DC-limit penalty of one limited state's DC entry x and its exact derivative; and the
// derivative of the whole penalty added into g at each limited DC entry of the last layout.
double DcPenalty(double x);
double DcPenaltySlope(double x);
void DcPenaltyGradient(std::span<const double> X, std::span<double> g);

// Smooth scalar maps the unknown vector and the Jacobian's frequency columns share: they keep
// limited quantities positive or bounded while staying differentiable everywhere.
double SmoothRamp(double x);    // (x + sqrt(x^2 + 0.004)) / 2: positive, tends to x
double InvSmoothRamp(double v); // v - 0.001 / v, its inverse for v > 0
double SmoothStep(double x);    // x^2 / (x^2 + 0.001)

// atan2(y, x) in (-pi, pi], 0 at the origin.
double Atan2Zero(double y, double x);

// The length of the state part of the unknown vector: states x (2H + 1).
int32_t HbVarCount();

// The optimisation variables of the unknown vector: a view (no copy) of the NOptVar entries after
// the state part of the vector the solver laid out last, with their count; empty while no vector
// is laid out. With them, for placing the variables: the number of circuit-parameter variables
// among them, the devices whose parameters depend on a variable (numbers from 1), and per source
// (numbers from 1) its resistance, its unit word and its entry of the source-value table (empty
// until the harmonic-balance sources are set up).
struct HbSolVarView {
  std::span<double> values;
  int32_t count = 0;
  int32_t paramCount = 0;
  std::span<const int32_t> varDevices;
  std::span<const double> sourceR;
  std::span<const int32_t> sourceUnit;
  std::span<double> sourceValues;
};
HbSolVarView HbSolVar();

} // namespace qjeng
