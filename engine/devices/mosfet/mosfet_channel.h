// What the MOSFET evaluator computes once per call from the record (temperature scaling, effective
// dimensions, oxide and overlap capacitances, junction saturation currents), the channel current
// of one sample by model level, and the piecewise intrinsic gate capacitances. The evaluator frame
// (mosfet_eval.cpp) calls the level's channel routine through MosChannelCurrent; a level is one
// routine and one row of its table.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "engine/core/nonlinear/device_blocks.h"
#include "engine/devices/mosfet/mosfet_dual.h"

namespace qjeng {

// Constants shared by the derivation of the record and the evaluator.
inline constexpr double kMosEpsOx = 3.45314379969e-11;      // F/m, permittivity of the oxide
inline constexpr double kMosGap0 = 1.16;                    // eV, band gap of silicon at 0 K
inline constexpr double kMosMinPhi = 0.1;                   // V, the least surface potential
inline constexpr double kMosThermalTerms = 3.0;             // the factor of vt ln(tj / tnom)
inline constexpr double kMosEpsSi = 1.0359431399069999e-10; // F/m, permittivity of silicon
inline constexpr double kMosPerCm3 = 1e6;                   // cm^-3 -> m^-3
inline constexpr double kMosPerCm2 = 1e4;                   // cm^-2 -> m^-2
inline constexpr double kMosCm2ToM2 = 1e-4;                 // cm^2 -> m^2

// The shift of a junction or surface potential from tnom to tj: -3 vt ln r + Eg(tj) - r Eg(tnom),
// r = tj / tnom, so that the potentials fall as the temperature rises (as TempJuncPot has them).
double MosPotentialShift(double tj, double tnom);
// The surface potential phi moved to tj as the derivation of the record does it (at least 0).
double MosPhiAtTj(double phi, double tj, double tnom);

// The per-call quantities of one evaluation.
struct MosConsts {
  int32_t level = 1;
  double polarity = 1.0;
  double vt = 0.0;                // thermal voltage at tj
  double isT = 0.0, jsT = 0.0;    // saturation current and density at tj
  double pbT = 0.0, pbswT = 0.0;  // junction potentials at tj (floored)
  double phiT = 0.0;              // surface potential at tj, at least 0.1
  double cbdT = 0.0, cbsT = 0.0;  // zero-bias junction capacitances times area
  double cjT = 0.0, cjswT = 0.0;  // per area and per length, times area
  double u0T = 0.0, kpT = 0.0;    // mobility (m^2/(V s)) and kp at tj
  double leff = 0.0, weff = 0.0;  // effective channel length and width
  double cox = 0.0;               // oxide capacitance per area, F/m^2 (0 without tox)
  double beta = 0.0, betau = 0.0; // kp Weff area / Leff and beta / u0
  double coxTotal = 0.0;          // area Weff Leff cox
  double cgso = 0.0, cgdo = 0.0, cgbo = 0.0;
  double isS = 0.0, isD = 0.0; // bulk-source and bulk-drain saturation currents
  double fnarrw = 0.0;         // narrow-width term
  double rds = 0.0;            // shunt resistance; 0 means no shunt
  // Record values the channel and capacitance routines read.
  double vfb = 0.0, xd = 0.0, gama = 0.0, lamb = 0.0;
  double ad = 0.0, as = 0.0, pd = 0.0, ps = 0.0, mj = 0.0, mjsw = 0.0, fc = 0.0;
  // Levels 2 and 3: nfs per m^2, nsub per m^3, ucrt in V/m (as the derivation left it).
  double xj = 0.0, ld = 0.0, nfs = 0.0, nsub = 0.0, ucrt = 0.0, uexp = 0.0, utra = 0.0;
  double vmax = 0.0, neff = 0.0, thet = 0.0, eta = 0.0, kapa = 0.0, xqc = 0.0;
  bool partition = false; // level 3 with xqc <= 0.5: the charge-partition capacitances
};
MosConsts MosCallConsts(const DevParamRec &rec);

// The channel of one sample: the current ids for V = |vds| >= 0 (before the sign of vds is put on)
// with its partial derivatives in the delayed vgs, in V and in vbs, and the turn-on and threshold
// voltages with the partials of von in V and vbs.
struct MosChannel {
  double ids = 0.0;
  double dVgs = 0.0, dV = 0.0, dVbs = 0.0;
  double von = 0.0, vth = 0.0;
  double vonDV = 0.0, vonDVbs = 0.0;
};
MosChannel MosChannelCurrent(const MosConsts &c, double vgsd, double vbs, double V);
// Level 1 (square law with channel-length modulation).
MosChannel MosChannelLevel1(const MosConsts &c, double vgsd, double vbs, double V);
// Levels 2 and 3 (mosfet_levels.h).
MosChannel MosChannelLevel2(const MosConsts &c, double vgsd, double vbs, double V);
MosChannel MosChannelLevel3(const MosConsts &c, double vgsd, double vbs, double V);

// The intrinsic gate capacitances of one sample and their partials in vgs, vds and vbs.
struct MosGateCaps {
  double cgs = 0.0, cgd = 0.0, cgb = 0.0;
  double cgsDg = 0.0, cgsDd = 0.0, cgsDb = 0.0;
  double cgdDg = 0.0, cgdDd = 0.0, cgdDb = 0.0;
  double cgbDg = 0.0, cgbDd = 0.0, cgbDb = 0.0;
  // The charge partition's terms T1..T5 of the drain and bulk currents with their partials in
  // (vgs, vds, vbs); all zero for the piecewise model.
  std::array<double, 5> t{};
  std::array<std::array<double, kMosInputs>, 5> tD{};
};
// The piecewise model by region of vgs against von (undelayed vgs, signed vds); the channel gives
// von and its partials (vonDvds in the signed vds).
MosGateCaps MosPiecewiseCaps(double coxTotal, double phi, double vgs, double vds, double von, double vonDvds,
                             double vonDvbs);

} // namespace qjeng
