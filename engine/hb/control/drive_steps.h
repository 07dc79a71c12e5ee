// A first point reached through its drive. Newton starts the first point of a run from the start
// state (the DC values, small harmonics); a stage driven hard (a bipolar junction swung by volts)
// can leave it where Newton cannot lower the error any further, although a sweep of the drive
// level reaches the same point from an easier one. The steps here are that sweep, made by the run:
// every RF source scaled down until a level converges from the start state, then raised to its
// full value from each solution.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/core/nonlinear/dev_lines.h"

namespace qjeng {

// What the steps did: the solves they made, the first level that converged (a fraction of the
// drive, 0 when none did) and whether the full drive converged through them.
struct DriveSteps {
  int32_t solves = 0;
  double firstLevel = 0.0;
  bool reached = false;
};

// Whether the point just solved is one the steps may reach: the first calculation of a plain run
// (the caller says so), stopped above hbtol because Newton could not lower the error, with an RF
// source that drives it.
bool DriveStepsWanted(bool firstPlainCalculation);

// The steps. solve solves the point from the present state and returns its status (0 or -101;
// another value also goes to status and ends the steps). The RF sources are at their full values
// again on every way out; when the full drive was not reached the state is back at start, for
// the caller's solve at the full drive to give the point its verdict.
DriveSteps ReachThroughDrive(const std::function<int32_t()> &solve, const PortSpectrumSet &start,
                             int32_t &status);

} // namespace qjeng
