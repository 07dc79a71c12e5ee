// What a device evaluation leaves besides its spectra: the DC operating point of the device
// evaluated last (DevEval), the small-signal values of its linearised model (DevOut), and the
// value kept per device for the linearised and noise analyses.
#pragma once

#include <array>
#include <cstdint>

#include "engine/core/nonlinear/device_blocks.h"

namespace qjeng {

// Written in the DC pre-analysis, per state x_j of the device (j = 1..3). The diodes give their DC
// current first and its voltage second; the FETs, the JFET and the MOSFET their terminal voltages
// (series drops included) first and their currents second; the bipolar families a mixed order.
struct DevEval {
  std::array<double, 3> first{};  // the quantities the DC characteristics match
  std::array<double, 3> second{}; // the quantities stored beside them
  // d first_i / d x_j when derivatives are wanted, column-major: dcMatrix[j - 1][i - 1].
  std::array<std::array<double, 3>, 3> dcMatrix{};
  double noiseCurrent = 0.0; // in a noise pass, the FETs' drain current Ids (the noise reference)
  double delayedGm = 0.0;    // the FETs' transconductance of the delayed gate voltage
};
DevEval &devEval();

// Written when the linearised small-signal analysis is on and the plan has a spectral line.
struct DevOut {
  // Diode evaluators.
  double seriesRes = 0.0;
  double junctionCap = 0.0;
  double junctionRes = 0.0;
  // FET evaluators (families 2, 3, 5, 16, 17).
  double gm = 0.0;  // transconductance
  double cgs = 0.0; // gate-source capacitance
  double ggs = 0.0; // gate conductance
  double ri = 0.0;  // input resistance
  double cdg = 0.0; // drain-gate capacitance
  double gdg = 0.0; // gate-drain conductance
  double gds = 0.0; // output conductance
  // The FETs' DC point of a noise pass: gate port voltage, drain voltage, gate and drain currents,
  // and |Ids / Iref| where the noise reference is asked for.
  double vcOp = 0.0, vdOp = 0.0, igOp = 0.0, idOp = 0.0, idsRatio = 0.0;
  // The bipolar evaluator's average over the time samples (its mean base resistance).
  double baseResAverage = 0.0;
};
DevOut &devOut();

// Per device (1..10): the bipolar average kept when the linearised analysis asks for it, read by
// the FET evaluators, the linearised analysis and the noise analysis.
struct DevKeptValues {
  std::array<double, kMaxDevRecords> baseRes{};
};
DevKeptValues &devKeptValues();

// How the noise sources form a device's flicker noise: the flicker mode (0 none from a table, 2 the
// model's own) and the flicker frequency exponent. Set before each noise evaluation of a device,
// read by its noise sources; the exponent keeps its value where nothing sets it.
struct DevFlicker {
  int32_t mode = 0;
  double exponent = 0.0;
};
DevFlicker &devFlicker();

void ResetDevEvalBlocks();

} // namespace qjeng
