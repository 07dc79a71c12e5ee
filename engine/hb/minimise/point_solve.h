// The solve of one harmonic-balance analysis point: the reference frequency, the layout of the
// unknown vector, one start evaluation with a fresh linear subnetwork (and the bipolar fold), the
// start reports, the quasi-Newton minimiser with its Newton hand-over (in a nonlinear
// optimisation run staged between the state alone and every unknown, then a state-only polish)
// and the final norms and output quantities.
//
// The arrays are the run's (engine/core/nonlinear/hb_arrays.h unpacks them): H the minimiser's packed
// matrix; Y0, YK, YKn the linear subnetwork and Y0Slots, YKSlots its saved copies; W nine columns
// of N real values (X, the residual at column 2, the minimiser's work at columns 5, 6-8 and 9);
// IW eight columns of N integers (column 1 the position list L, which is the minimiser's index
// list); DW2 and DW1 the device work arrays. X may be W's first column and L IW's: nothing here
// assumes them apart.
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/nonlinear/hb_arrays.h"
#include "engine/hb/minimise/stage_ops.h"

namespace qjeng {

// The real and integer work columns of a point: W holds 9, IW 8 of N values each.
inline constexpr int32_t kPointRealColumns = 9;
inline constexpr int32_t kPointIntColumns = 8;
// A start objective beyond this (or not a number) ends the point with status 2.
inline constexpr double kStartObjectiveLimit = 1e48;
inline constexpr int32_t kStartOverflowStatus = 2;

// On return X holds the best point found, the state the matching spectra, and F, the error norm
// and the outputs are up to date. status: 0 converged or not (the caller compares F with hbtol
// and reads SolveStopReason); 2 a start objective beyond 1e48 (message 1112); 1501 a stop; -1 a
// linear-subnetwork failure; else the minimiser's status passed through (-101, -2). Every way out
// leaves the goal count, NOptVar, NExtraVar, NActive as they came and the term selector cleared.
void HbSolvePoint(std::span<double> H, std::span<double> Y0, std::span<HbCplx> YK, std::span<HbCplx> YKn,
                  std::span<double> Y0Slots, std::span<HbCplx> YKSlots, std::span<double> W,
                  const HbEvalWork &IW, std::span<double> X, std::span<int32_t> L, std::span<double> DW2,
                  std::span<double> DW1, int32_t &status);

// One harmonic-balance analysis point over the run arrays, with the run's options or with those
// given (a caller that bounds its solves more tightly than the run).
void HbSolvePoint(const HbArrays &arrays, int32_t &status);
void HbSolvePoint(const HbArrays &arrays, const RunOptions &options, int32_t &status);

} // namespace qjeng
