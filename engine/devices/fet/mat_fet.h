// The power-law GaAs FET (model family 2): a two-port device controlled by vgs and vds whose drain
// current is a power law in the gate voltage relative to a drain-dependent pinch-off, saturated by
// a hyperbolic tangent; its gate holds an exponential junction with reverse breakdown, a
// gate-drain current of three forms, a charging resistance and a gate charge of two forms. Its
// record slots, the effective parameters of one evaluation and the per-sample laws the evaluator
// and the tests share. EvMatFet is declared with the other evaluators (engine/devices/dev_models.h),
// ChkMatFet with the other checks (engine/devices/records/family_checks.h), IvMatFet with the
// other characteristic routines (engine/devices/dc/dc_sweep.h).
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/nonlinear/device_blocks.h"
#include "engine/devices/fet/fet_slots.h"

namespace qjeng {

// Family 2's record slots; the words it shares with the other FETs' layout are fetslot's.
namespace matfet {
inline constexpr int32_t kIdss = 0;
inline constexpr int32_t kVp0 = 1;
inline constexpr int32_t kGama = 2;
inline constexpr int32_t kE = 3;
inline constexpr int32_t kKe = 4;
inline constexpr int32_t kSl = 5;
inline constexpr int32_t kKg = 6;
inline constexpr int32_t kSs = 7;
inline constexpr int32_t kIg0 = 8;
inline constexpr int32_t kAfag = 9;
inline constexpr int32_t kIb0 = 10;
inline constexpr int32_t kAfab = 11;
inline constexpr int32_t kVbc = 12;
inline constexpr int32_t kR10 = 13;
inline constexpr int32_t kKr = 14;
inline constexpr int32_t kC10 = 15;
inline constexpr int32_t kK1 = 16;
inline constexpr int32_t kC1s = 17;
inline constexpr int32_t kCf0 = 18;
inline constexpr int32_t kKf = 19;
inline constexpr int32_t kMgs = 20;
inline constexpr int32_t kMgd = 21;
inline constexpr int32_t kFcc = 22;
inline constexpr int32_t kCgs0 = 23;
inline constexpr int32_t kCgd0 = 24;
inline constexpr int32_t kVbi = 25;
inline constexpr int32_t kClvl = 26;
inline constexpr int32_t kAids = 27;
inline constexpr int32_t kAgam = 28;
inline constexpr int32_t kAe = 29;
inline constexpr int32_t kAke = 30;
inline constexpr int32_t kAsl = 31;
inline constexpr int32_t kAkg = 32;
using fetslot::kArea;
inline constexpr int32_t kT = fetslot::kDelay;
using fetslot::kTmod;
inline constexpr int32_t kTj = 39;
inline constexpr int32_t kTnom = 40;
using fetslot::kAcgd;
using fetslot::kAcgs;
using fetslot::kAri;
using fetslot::kAvt0;
using fetslot::kBri;
using fetslot::kBvt0;
using fetslot::kEg;
using fetslot::kM;
using fetslot::kNplt;
using fetslot::kRd;
using fetslot::kRg;
using fetslot::kRs;
using fetslot::kTbet;
using fetslot::kTm;
using fetslot::kTme;
using fetslot::kVdmn;
using fetslot::kVdmx;
using fetslot::kVgmn;
using fetslot::kVgmx;
using fetslot::kXti;
inline constexpr int32_t kAss = 96;
inline constexpr int32_t kAt = 97;
inline constexpr int32_t kAc10 = 98;
inline constexpr int32_t kAcf0 = 99;
inline constexpr int32_t kAvbc = 100;
inline constexpr int32_t kDlvl = 101;
inline constexpr int32_t kGmax = 102;
inline constexpr int32_t kAgmx = 103;
inline constexpr int32_t kK1d = 104;
inline constexpr int32_t kK2d = 105;
inline constexpr int32_t kK3d = 106;
inline constexpr int32_t kKfn = 107;
inline constexpr int32_t kAf = 108;
inline constexpr int32_t kFcp = 109;
inline constexpr int32_t kSn = 110;
inline constexpr int32_t kAvbi = 111;
inline constexpr int32_t kVmax = 112;
inline constexpr int32_t kSfng = 113;
inline constexpr int32_t kRgs = 114;
inline constexpr int32_t kRgd = 115;
} // namespace matfet

// A breakdown voltage from here on switches the breakdown terms off.
inline constexpr double kMatFetNoBreakdown = 1e9;
// Leakage resistances from here on are no leakage.
inline constexpr double kMatFetNoLeak = 1e12;

// The values of one evaluation: the parameters at the device temperature and area, the switches.
struct MatFetConsts {
  int32_t clvl = 1, dlvl = 1;
  double afag = 0.0, afab = 0.0;
  double ig0 = 0.0, ib0 = 0.0, idss = 0.0, ss = 0.0, gmax = 0.0;
  double vp0 = 0.0, gama = 0.0, e = 0.0, ke = 0.0, sl = 0.0, kg = 0.0, vbc = 0.0;
  double r10 = 0.0, kr = 0.0;
  double k1 = 0.0, kf = 0.0, c10 = 0.0, cf0 = 0.0, c1s = 0.0, fcc = 0.0, mgs = 0.0, mgd = 0.0;
  double vbi = 0.0, cgs0 = 0.0, cgd0 = 0.0, vmax = 0.0;
  double alpha = 0.0;
  double k1d = 0.0, k2d = 0.0, k3d = 0.0, rgs = 0.0, rgd = 0.0;
  double vcrit = 0.0, voff = 0.0;
  bool riOn = false, gateOn = false, qgOn = false, qgdOn = false;
};
MatFetConsts MatFetCallConsts(const DevParamRec &rec);

// The gate junction at v: junction voltage, current, dvj/dv and the conductance dIG/dvj.
struct MatFetJunction {
  double vj = 0.0, ig = 0.0, dvj = 1.0, g = 0.0;
};
MatFetJunction MatFetJunctionAt(const MatFetConsts &c, double v);

// The drain current at the drain-current gate voltage vgx and the drain voltage vd: Ids, its
// derivatives in the effective gate voltage (gm), in vgx (gmx) and in vd (gds), gdr (the drain
// slope before the sign) and the noise reference current.
struct MatFetDrain {
  double ids = 0.0, gm = 0.0, gmx = 0.0, gds = 0.0, gdr = 0.0, iref = 0.0;
};
MatFetDrain MatFetDrainAt(const MatFetConsts &c, double vgx, double vd);

// A gate charge and its slopes in its two voltages: the junction charge of a gate-source or
// gate-drain branch (one voltage, q2 = 0), or the smoothed charge Q(vgs, vgd).
struct MatFetCharge {
  double q = 0.0, q1 = 0.0, q2 = 0.0;
};
// The junction charge of a branch of zero-bias capacitance c0, inverse potential k, grading m and
// constant part cc (the gate-source branch has one, the gate-drain branch none).
MatFetCharge MatFetJunctionCharge(const MatFetConsts &c, double v, double c0, double k, double m, double cc);
// Q(vgs, vgd) of the smoothed effective-voltage form; q1 = dQ/dvgs, q2 = dQ/dvgd.
MatFetCharge MatFetSmoothCharge(const MatFetConsts &c, double vgs, double vgd);

// The gate-drain current at vgd, the gate state vg and the gate-source junction (vj, dvj/dv):
// IGD, dIGD/dvgd and dIGD/dx1.
struct MatFetGateDrain {
  double i = 0.0, g = 0.0, gx = 0.0;
};
MatFetGateDrain MatFetGateDrainAt(const MatFetConsts &c, double vgd, double vg, const MatFetJunction &j);

// The series resistances of the terminals at the record's area: gate, drain, source.
struct MatFetResistances {
  double rg = 0.0, rd = 0.0, rs = 0.0;
};
MatFetResistances MatFetSeriesRes(const DevParamRec &rec);

// Loads device d's element and fills its record; status 0 or -1.
void RdMatFet(int32_t device, std::span<double> tabData, DevParamRec &rec, int32_t &status);

} // namespace qjeng
