// The bipolar transistor of families 4 (base, collector, emitter) and 12 (with a substrate
// junction): the slots of its parameter record, its reader, and the family routine of the DC
// characteristic curves. The check (ChkBip) is declared with the other families' checks and the
// evaluator (EvBip) with the other evaluators.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>

#include "engine/core/nonlinear/device_blocks.h"
#include "engine/devices/family_start.h"

namespace qjeng {

// Record slots (from 0).
inline constexpr int32_t kBipBf = 0;
inline constexpr int32_t kBipBr = 1;
inline constexpr int32_t kBipNf = 2;
inline constexpr int32_t kBipNe = 3;
inline constexpr int32_t kBipNr = 4;
inline constexpr int32_t kBipNc = 5;
inline constexpr int32_t kBipIs = 6;
inline constexpr int32_t kBipIse = 7;
inline constexpr int32_t kBipIsc = 8;
inline constexpr int32_t kBipVa = 9;
inline constexpr int32_t kBipVb = 10;
inline constexpr int32_t kBipIkr = 11;
inline constexpr int32_t kBipIkf = 12;
inline constexpr int32_t kBipRbm = 15;
inline constexpr int32_t kBipRb = 16;
inline constexpr int32_t kBipIrb = 17;
inline constexpr int32_t kBipTr = 18;
inline constexpr int32_t kBipTf = 19;
inline constexpr int32_t kBipItf = 20;
inline constexpr int32_t kBipXtf = 21;
inline constexpr int32_t kBipVtf = 22;
inline constexpr int32_t kBipFcc = 23;
inline constexpr int32_t kBipVje = 24;
inline constexpr int32_t kBipMje = 25;
inline constexpr int32_t kBipCje = 26;
inline constexpr int32_t kBipXcjc = 27;
inline constexpr int32_t kBipCjc = 28;
inline constexpr int32_t kBipVjc = 29;
inline constexpr int32_t kBipMjc = 30;
inline constexpr int32_t kBipPolarity = 31; // +1 npn, -1 pnp, -101 lateral pnp
inline constexpr int32_t kBipArea = 34;
inline constexpr int32_t kBipXtb = 41;
inline constexpr int32_t kBipXti = 42;
inline constexpr int32_t kBipAre1 = 43;
inline constexpr int32_t kBipBre1 = 44;
inline constexpr int32_t kBipArb = 45;
inline constexpr int32_t kBipBrb = 46;
inline constexpr int32_t kBipArbm = 47;
inline constexpr int32_t kBipBrbm = 48;
inline constexpr int32_t kBipArc2 = 49;
inline constexpr int32_t kBipBrc2 = 50;
inline constexpr int32_t kBipEg = 51;
inline constexpr int32_t kBipVcmx = 59;
inline constexpr int32_t kBipIbmx = 60;
inline constexpr int32_t kBipIbmn = 61;
inline constexpr int32_t kBipNplt = 62;
inline constexpr int32_t kBipVcmn = 63;
inline constexpr int32_t kBipLb = 65;
inline constexpr int32_t kBipLc = 66;
inline constexpr int32_t kBipLe = 67;
inline constexpr int32_t kBipCbe = 68;
inline constexpr int32_t kBipCce = 69;
inline constexpr int32_t kBipCbc = 70;
inline constexpr int32_t kBipRb2 = 71;
inline constexpr int32_t kBipRc2 = 72;
inline constexpr int32_t kBipRe1 = 73;
inline constexpr int32_t kBipZbt = 74;
inline constexpr int32_t kBipZet = 75;
inline constexpr int32_t kBipZct = 76;
inline constexpr int32_t kBipLbt = 77;
inline constexpr int32_t kBipLet = 78;
inline constexpr int32_t kBipLct = 79;
inline constexpr int32_t kBipCbcp = 81;
inline constexpr int32_t kBipCcep = 82;
inline constexpr int32_t kBipCbep = 83;
inline constexpr int32_t kBipPtf = 84;
inline constexpr int32_t kBipCjs = 89;
inline constexpr int32_t kBipIss = 90;
inline constexpr int32_t kBipMjs = 91;
inline constexpr int32_t kBipNs = 92;
inline constexpr int32_t kBipVjs = 93;
inline constexpr int32_t kBipKf = 94;
inline constexpr int32_t kBipAf = 95;
inline constexpr int32_t kBipFcp = 96;
inline constexpr int32_t kBipSn = 97;

// The waveform columns where a noise pass of the evaluator leaves, for the noise sources, the base
// resistance of each sample (ohms) and the outer part of the base-collector capacitance, (1 - XCJC)
// of it between the outer base and the collector (farads); each column's own input has been read
// by then.
inline constexpr int32_t kBipNoiseRbbColumn = 5;
inline constexpr int32_t kBipNoiseOuterCapColumn = 0;

// Polarity words: a lateral pnp is held below this bound and evaluates as a pnp.
inline constexpr double kBipNpn = 1.0;
inline constexpr double kBipPnp = -1.0;
inline constexpr double kBipLateralPnp = -101.0;
inline constexpr double kBipLateralBound = -100.0;

// Fills the record of device d of family 4 or 12 from its element: the listed values, the
// temperatures, the polarity (1173 when two keywords are given), the noise table and the noise kind
// with the noise analysis on, the alternative names. status 0 or -1.
void RdBip(int32_t device, int32_t family, std::span<double> tabData, DevParamRec &rec, int32_t &status);

// IvBip (engine/devices/dc/dc_sweep.h) gives the output characteristics: `nplt` base currents
// (outer) by the collector-emitter grid of `vcmn`..`vcmx` (inner), solved by Newton from 0.5 V;
// noCurve when nplt is 0 or vcmx has not the polarity's sign.

// The DC start values of families 4 and 12 (bip_start.cpp).
void BipStart(const DevParamRec &rec, double tj, StartVoltages &start);

// The excess phase of the collector current: its delay td = TF PTF pi / 180 (seconds; TF in
// seconds, PTF in degrees at 1 / (2 pi TF), pi in single precision), and the second-order Bessel
// response F = 3 / (3 + 3 j w td - (w td)^2) that turns the collector current at angular frequency w
// (td not 0). The harmonic evaluation turns every line of the collector current by it; the
// linearised analysis turns the collector row of the device admittance.
double BipExcessDelay(double tf, double ptf);
std::complex<double> ExcessPhase(double omega, double td);

} // namespace qjeng
