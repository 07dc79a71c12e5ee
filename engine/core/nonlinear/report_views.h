// What the solution path report reads of the harmonic-balance control as views over the owners'
// blocks: the counts of the nonlinear optimisation's variables, the state-variable limits with the
// solved DC values, the run controller's failure flags of the point and the analysis-kind-7 flag.
#pragma once

#include <cstdint>
#include <vector>

namespace qjeng {

// The plain optimisation variables and the optimised RF sources of the nonlinear optimisation
// (the run keeps their sum within the four variable slots of the path store).
struct HbOptCounts {
  int32_t plain = 0;
  int32_t sources = 0;
};
HbOptCounts hbOptCounts();

// Per state variable: whether its DC component is checked, the limits and its DC value at the
// solved point.
struct SvLimit {
  bool enabled = false;
  double lower = 0.0, upper = 0.0;
  double dc = 0.0;
};
struct SvLimits {
  std::vector<SvLimit> states;
};
SvLimits svLimits();

// The point did not converge (the sweep step is halved, or the point is calculated once more from
// the run's start state); the point failed otherwise (no limit test follows).
struct PointFailFlags {
  bool notConverged = false;
  bool noLimitTest = false;
  bool retryFromStart = false;
};
PointFailFlags pointFailFlags();

// A run of analysis kind 7 (the stability analysis, which that kind alone starts).
bool analysisKind7();

} // namespace qjeng
