// Goal bands that hold no analysed frequency. A goal group whose band ("f 1.5ghz") holds none of
// the frequencies the run analyses has nothing to be evaluated at: the optimisation would run on
// the other goals alone, or on none. Before a run every such band is named at its line, with the
// analysed frequencies nearest to it, and the run does not start.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace qjeng {

// The linear goal groups of the goal list at `goalStart` against the frequency list of the
// circuit; true when every band holds an analysed point (a damaged record counts as none: the goal
// sweep reports it).
bool LinearGoalBandsAnalysed(int32_t goalStart);

// The nonlinear goals' bands as the sweep's points met them: per goal (from goal 1) -1 without a
// band, 1 when a point lay in every band of the goal, 0 otherwise; and the tone frequencies of the
// points, per tone.
struct NlBandsSeen {
  std::vector<int8_t> held;
  std::array<std::vector<double>, 3> tones;
  // Merges one point: the goals' answers at it and its tone frequencies.
  void Add(const std::vector<int8_t> &atPoint, const std::array<double, 3> &toneFreq);
};
// True when every goal with a band held a point.
bool NonlinearGoalBandsAnalysed(const NlBandsSeen &seen);

} // namespace qjeng
