// The first point reached through its drive: the levels, the state kept at each, the sources put
// back.
#include "engine/hb/control/drive_steps.h"

#include <algorithm>
#include <complex>
#include <vector>

#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/run_options.h"
#include "engine/hb/minimise/newton.h"
#include "engine/hb/minimise/stop_reasons.h"

namespace qjeng {

namespace {

// The levels tried from the start state: the drive halved until one converges, down to 1/8.
constexpr double kFirstLevel = 0.5;
constexpr double kLowestLevel = 1.0 / 8.0;
// Raising the level: the step doubles after a success and halves after a failure; a step below
// this share of the level reached ends the steps, and so does this many solves in all.
constexpr double kSmallestStep = 1.0 / 32.0;
constexpr int32_t kMostSolves = 10;

bool Converged() { return hbResid().error <= runOptions().hbtol; }

// The RF sources at a fraction of their full values, and back at them when it goes out of scope.
class ScaledSources {
public:
  ScaledSources() {
    for (const RfSourceValue &s : rfSourceValues().sources)
      full_.push_back(s.E);
  }
  ~ScaledSources() { Set(1.0); }
  ScaledSources(const ScaledSources &) = delete;
  ScaledSources &operator=(const ScaledSources &) = delete;
  void Set(double level) {
    std::vector<RfSourceValue> &sources = rfSourceValues().sources;
    for (size_t i = 0; i < full_.size() && i < sources.size(); ++i)
      sources[i].E = level * full_[i];
  }

private:
  std::vector<std::complex<double>> full_;
};

} // namespace

bool DriveStepsWanted(bool firstPlainCalculation) {
  if (!firstPlainCalculation || Converged() || SolveStopReason() != kReasonNotReduced)
    return false;
  const std::vector<RfSourceValue> &sources = rfSourceValues().sources;
  return std::any_of(sources.begin(), sources.end(),
                     [](const RfSourceValue &s) { return std::abs(s.E) > 0.0; });
}

DriveSteps ReachThroughDrive(const std::function<int32_t()> &solve, const PortSpectrumSet &start,
                             int32_t &status) {
  DriveSteps done;
  ScaledSources sources;
  HbState &st = hbState();
  // One solve at a level from a state; true when it converged.
  auto at = [&](double level, const PortSpectrumSet &from) {
    sources.Set(level);
    portState() = from;
    ClearJacobianReuse(st);
    ++done.solves;
    return solve() == 0 && status == 0 && Converged();
  };
  double level = kFirstLevel;
  while (!at(level, start)) {
    level /= 2.0;
    if (status != 0 || level < kLowestLevel) {
      portState() = start;
      return done;
    }
  }
  done.firstLevel = level;
  PortSpectrumSet reached = portState();
  double step = level;
  while (level < 1.0 && status == 0 && done.solves < kMostSolves) {
    const double next = std::min(level + step, 1.0);
    if (at(next, reached)) {
      level = next;
      reached = portState();
      step *= 2.0;
    } else if ((step /= 2.0) < kSmallestStep * level) {
      break;
    }
  }
  done.reached = level >= 1.0 && status == 0;
  if (!done.reached)
    portState() = start;
  return done;
}

} // namespace qjeng
