// The bias grid of a FET's DC characteristic: the gate voltages (the curves) outside, the drain
// voltages along each curve inside, and the MOSFET's one bulk voltage.
#pragma once

#include <cstdint>

#include "engine/devices/dc/dc_sweep.h"

namespace qjeng {

struct FetGridSpec {
  double nplt = 0.0;
  double vgmn = 0.0, vgmx = 0.0; // vgmn not set: the threshold-based grid from vgmx down to vt0
  double vt0 = 0.0;
  double vdmn = 0.0, vdmx = 0.0;
  double drainScale = 0.0; // the drain-grid generator's scale
  bool direct = false;     // no series resistance: the states are the grid itself
  // A third, bulk port (the MOSFET): its one voltage, which the Newton start also takes.
  bool hasBulk = false;
  double bulk = 0.0;
};

// Fills the sweep; noCurve when nplt truncates to 0 or the drain range is empty. status 0, or -1
// when the points per curve are out of range.
void FetGrid(const FetGridSpec &spec, DcSweep &sweep, int32_t &status);

} // namespace qjeng
