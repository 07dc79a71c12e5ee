// The MOSFET (model family 9): a three-port device controlled by vgs, vds and vbs. Its parameter
// record's slots, the reader and the completion of the record with the derived model quantities,
// the series resistances and the bias grid of its DC characteristic. The evaluator EvMosFet is
// declared with the other families' evaluators (engine/devices/dev_models.h), the check ChkMosFet
// with the other checks (engine/devices/records/family_checks.h).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine/core/nonlinear/device_blocks.h"
#include "engine/devices/family_start.h"

namespace qjeng {

// Record slots of the family (the element's NMOS and PMOS lists place their values here).
namespace mos {
inline constexpr int32_t kLvl = 0;
inline constexpr int32_t kL = 1;
inline constexpr int32_t kW = 2;
inline constexpr int32_t kAd = 3;
inline constexpr int32_t kAs = 4;
inline constexpr int32_t kPd = 5;
inline constexpr int32_t kPs = 6;
inline constexpr int32_t kRds = 7;
inline constexpr int32_t kIs = 8;
inline constexpr int32_t kJs = 9;
inline constexpr int32_t kN = 10;
inline constexpr int32_t kPb = 11;
inline constexpr int32_t kPbsw = 12;
inline constexpr int32_t kCbd = 13;
inline constexpr int32_t kCbs = 14;
inline constexpr int32_t kCj = 15;
inline constexpr int32_t kCjsw = 16;
inline constexpr int32_t kMj = 17;
inline constexpr int32_t kMjsw = 18;
inline constexpr int32_t kFc = 19;
inline constexpr int32_t kCgs0 = 20;
inline constexpr int32_t kCgd0 = 21;
inline constexpr int32_t kCgb0 = 22;
inline constexpr int32_t kKf = 23;
inline constexpr int32_t kAf = 24;
inline constexpr int32_t kLd = 25;
inline constexpr int32_t kWd = 26;
inline constexpr int32_t kVt0 = 27;
inline constexpr int32_t kKp = 28;
inline constexpr int32_t kLamb = 29;
inline constexpr int32_t kPhi = 30;
inline constexpr int32_t kGama = 31;
inline constexpr int32_t kTox = 32;
inline constexpr int32_t kTpg = 33;
inline constexpr int32_t kNsub = 34;
inline constexpr int32_t kNss = 35;
inline constexpr int32_t kNfs = 36;
inline constexpr int32_t kXj = 37;
inline constexpr int32_t kU0 = 38;
inline constexpr int32_t kUcrt = 39;
inline constexpr int32_t kUexp = 40;
inline constexpr int32_t kUtra = 41;
inline constexpr int32_t kVmax = 42;
inline constexpr int32_t kNeff = 43;
inline constexpr int32_t kXqc = 44;
inline constexpr int32_t kDelt = 45;
inline constexpr int32_t kThet = 46;
inline constexpr int32_t kEta = 47;
inline constexpr int32_t kKapa = 48;
inline constexpr int32_t kTj = 49;
inline constexpr int32_t kTnom = 50;
inline constexpr int32_t kT = 51;
inline constexpr int32_t kVdmx = 52;
inline constexpr int32_t kVdmn = 53;
inline constexpr int32_t kVgmx = 54;
inline constexpr int32_t kVgmn = 55;
inline constexpr int32_t kVbs0 = 56;
inline constexpr int32_t kNplt = 57;
inline constexpr int32_t kZero = 59;      // always 0
inline constexpr int32_t kPolarity = 60;  // +1 NMOS list, -1 PMOS list
inline constexpr int32_t kTypeValue = 61; // the element's own nmos / pmos value
inline constexpr int32_t kArea = 62;
inline constexpr int32_t kPolarity2 = 63; // the polarity again
inline constexpr int32_t kVfb = 64;       // flat-band quantity (MosDerive)
inline constexpr int32_t kXd = 65;        // depletion factor (MosDerive)
inline constexpr int32_t kRg = 66;
inline constexpr int32_t kRd = 67;
inline constexpr int32_t kRs = 68;
inline constexpr int32_t kRb = 69;
inline constexpr int32_t kNrg = 70;
inline constexpr int32_t kNrd = 71;
inline constexpr int32_t kNrs = 72;
inline constexpr int32_t kNrb = 73;
inline constexpr int32_t kRsh = 74;
inline constexpr int32_t kFcp = 75;
inline constexpr int32_t kSn = 76;
} // namespace mos

// The model level of a record: lvl rounded to the nearest whole number; anything but 2 or 3 is 1.
int32_t MosLevel(const DevParamRec &rec);

// Loads device d's element and fills its record; status 0 or -1 (1501 passed on).
void RdMosFet(int32_t device, std::span<double> tabData, DevParamRec &rec, int32_t &status);
// Completes a checked record with the derived quantities: the level's own parameters, oxide
// capacitance, kp, phi, gama, vt0, the flat-band quantity vfb and the depletion factor xd, then
// the defaults of what is still unset.
void MosDerive(DevParamRec &rec);

// The four series resistances, ohm.
struct MosResistances {
  double rg = 0.0, rd = 0.0, rs = 0.0, rb = 0.0;
};
MosResistances MosSeriesRes(const DevParamRec &rec);

// The DC characteristic's ports 1..3 are vgs, vds, vbs. IvMosFet (engine/devices/dc/dc_sweep.h) gives the
// bias grid of the characteristic: the gate voltages outside, the drain voltages inside, the one bulk
// voltage; states reached by Newton unless the device has no series resistance.

// The DC start value of family 9 (mosfet_start.cpp).
void MosStart(const DevParamRec &rec, double tj, StartVoltages &start);

} // namespace qjeng
