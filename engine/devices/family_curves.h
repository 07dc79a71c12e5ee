// The DC characteristic curves a device family describes: the sweep its characteristic routine
// fills (the bias grid of up to three swept ports and the way to reach each point) and the routine's
// form. The DC characteristic (dc/dc_sweep.h) drives the routines and shares its grid routines with
// them.
#pragma once

#include <array>
#include <cstdint>

namespace qjeng {

inline constexpr int32_t kMaxSweepAxes = 3;
inline constexpr int32_t kMaxCurvePoints = 100;
// The step limit of each state before the family routine sets its own.
inline constexpr double kDefaultStepLimit = 1000.0;

// How a point is reached: Newton iterations on the states until the first DevEval vector equals
// the grid values, or the states taken from the start grid and evaluated once.
enum class SweepMode : int32_t { kSolve = 0, kDirect = 1 };

// The sweep of one device. Port i (0-based here) has count[i] grid values grid[i][0..count-1];
// level[i] is the loop level of port i (1 innermost .. 3 outermost).
struct DcSweep {
  bool noCurve = false;
  int32_t axisCount = 1;
  std::array<int32_t, kMaxSweepAxes> count{1, 1, 1};
  std::array<std::array<double, kMaxCurvePoints>, kMaxSweepAxes> grid{};
  std::array<int32_t, kMaxSweepAxes> level{1, 2, 3};
  SweepMode mode = SweepMode::kSolve;
  std::array<std::array<double, kMaxCurvePoints>, kMaxSweepAxes> start{};
  std::array<double, kMaxSweepAxes> x0{};
  double damping = 1.0;
  std::array<double, kMaxSweepAxes> stepLimit{kDefaultStepLimit, kDefaultStepLimit, kDefaultStepLimit};
  bool swap = false;
};

// A family's characteristic routine: fills the sweep of the device; status non-zero on failure.
using IvRoutine = void (*)(int32_t device, DcSweep &sweep, int32_t &status);

} // namespace qjeng
