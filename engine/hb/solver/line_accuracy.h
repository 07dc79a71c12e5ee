// How near every spectral line of a harmonic-balance state is to its converged value, relative to
// its own magnitude (option hbreltol): the measure of convergence that scales with the signal,
// beside the absolute error norm that hbtol bounds. A line of a device port current is judged by
// its Kirchhoff mismatch (the device's current against the linear subnetwork's), a line of a state
// (a device port voltage) by the full Newton correction of the last step. A line passes when its
// deviation is at most reltol (|line| + kLineFloor x the largest line of the same port): lines more
// than 120 dB below their port's largest are held to that floor rather than to round-off. A port
// whose largest line lies more than 120 dB below the largest line of all the ports (of currents,
// or of states) counts that level as its largest.
#pragma once

#include <cstdint>

#include "engine/core/nonlinear/dev_lines.h"

namespace qjeng {

inline constexpr double kLineFloor = 1e-6;

// The worst line: its deviation over its bound (at most 1 when every line passes, 0 with the test
// off), and where it is.
struct LineAccuracy {
  double ratio = 0.0;
  int32_t port = 0;     // a device port (current) or a state (voltage), from 1
  int32_t line = 0;     // 0 the DC value
  bool voltage = false; // a state's line, else a port current's
  bool met() const { return ratio <= 1.0; }
};

// The device port currents' mismatch at the state last evaluated; reltol 0 turns the test off.
LineAccuracy CurrentLineAccuracy(double reltol);
// The states' move from `before` to the present state, taken as lambda times the full Newton
// correction (the correction that estimates the error of the state before); lambda in (0, 1].
LineAccuracy StepLineAccuracy(const PortSpectrumSet &before, double lambda, double reltol);
// The worse of two.
LineAccuracy Worse(const LineAccuracy &a, const LineAccuracy &b);

// Whether the minimiser's last full correction of the states met the relative accuracy on every
// line. Where device ports lie in parallel, the subnetwork joins them through a tiny resistance and
// each port's share of the current is round-off: the mismatch cannot settle, while the states (and
// the currents users read, which follow from them) have. A converged state is settled when either
// measure passes. Cleared at the start of every minimiser run.
bool &statesSettled();

} // namespace qjeng
