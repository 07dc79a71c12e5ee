// The diode equations of one time sample and the per-call constants they use (temperature-scaled
// once per evaluation), shared by the evaluators, the characteristic routines and their tests.
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/nonlinear/device_blocks.h"
#include "engine/devices/contract/dev_outputs.h"
#include "engine/devices/dev_models.h"

namespace qjeng {

// What one sample gives: the port current and voltage, their derivatives by the state x and its
// time derivative x', the junction's conduction current (forward and breakdown, which the shot
// noise follows), the series resistance, the total capacitance and the conduction-and-breakdown
// conductance.
struct DiodeSample {
  double i = 0.0, v = 0.0;
  double didx = 0.0, didxd = 0.0, dvdx = 0.0, dvdxd = 0.0;
  double ic = 0.0, rs = 0.0, cap = 0.0, gt = 0.0;
  bool mapped = false; // the junction voltage is not the state itself
};

// Family 1 after temperature scaling.
struct Diode1Constants {
  double a = 0.0, invA = 0.0, nPrime = 0.0;
  double JSa = 0.0, JBa = 0.0, FIt = 0.0, CTa = 0.0, CDa = 0.0, VBt = 0.0, R0a = 0.0;
  double VL = 0.0, V1 = 0.0, V2 = 0.0, K = 0.0, E = 0.0, T = 0.0, afac = 0.0;
  double gama = 0.0, gc1 = 0.0, gc2 = 0.0, gc3 = 0.0;
  // The states at which the junction voltage reaches the grading floor's 0.8 FI and VL: the
  // capacitances continue linearly in the state from there.
  double xHold = 0.0, xDiffusion = 0.0;
  bool breakdown = false, capacitance = false, resistance = false;
};
Diode1Constants Diode1SetUp(const DevParamRec &rec);
DiodeSample Diode1Sample(const Diode1Constants &d, double x, double xd);

// Families 13 and 14 after temperature scaling.
struct Diode13Constants {
  double VT = 0.0, N = 0.0, ISa = 0.0, IBVa = 0.0, VJt = 0.0, CJa = 0.0, BV = 0.0, TT = 0.0, FC = 0.0;
  double m = 0.0, gc1 = 0.0, gc2 = 0.0, gc3 = 0.0, Rm = 0.0, K1 = 0.0, K2 = 0.0;
  double nVT = 0.0;  // N VT, floored away from zero: the forward exponent's scale
  double gBVT = 0.0; // IBVa / VT: the breakdown conductance per unit exponential
  bool depletion = false, transit = false, breakdown = false, resistance = false, forward = true;
};
Diode13Constants Diode13SetUp(const DevParamRec &rec, bool family14);
DiodeSample Diode13Sample(const Diode13Constants &d, double x, double xd);

// The end of a diode evaluation: derivative arrays 36, 40, 34, 35, the port spectra, the DC point
// in DC pre-analysis mode (the DC current, the DC voltage plus the DC current times reportRs, and
// line 0 of array 36) and the current's sign turn.
struct DiodeFinish {
  bool capacitance = false;  // di/dx' is not identically zero
  bool unitVoltage = true;   // dv/dx is identically 1 and dv/dx' zero
  bool writesVoltage = true; // the port voltage is the evaluator's (else the state is)
  double reportRs = 0.0;
};
// The columns of one diode evaluation (7 waveform columns; 2 or 4 derivative columns), and
// whether derivatives are filled; false when the arrays are too short for the plan.
struct DiodeColumns {
  std::span<double> x, xd, v, i, ic, rs;
  std::span<double> didx, didxd, dvdx, dvdxd;
  bool derivatives = false;
  int32_t n = 0;
};
bool DiodeColumnsOf(const EvalWork &work, int32_t derivCols, DiodeColumns &c);
void FinishDiode(const DiodeColumns &c, int32_t i1, const DiodeFinish &f);
// Diode13Sample at every sample of c.x and c.xd into c's columns: the current, the voltage, the
// derivatives (where c has them; dv/dx and dv/dx' for family 14 only) and, for the noise pass,
// the conduction current and series resistance.
void Diode13Samples(const Diode13Constants &d, const DiodeColumns &c, bool family14, bool noise);

// The characteristic's currents I_k = lo + k (hi - lo) / (count - 1), k = 0..count-1 (lo alone
// when count is 1).
double DiodeCurveCurrent(double lo, double hi, int32_t k, int32_t count);

} // namespace qjeng
