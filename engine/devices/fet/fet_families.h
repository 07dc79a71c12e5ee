// The FETs whose states are their two port voltages: the cubic and quadratic MESFET (model family
// 3), the Statz and TOM FET (5), the physics-based MESFET (16) and the JFET (17). Their record slots, the
// parameter tables the readers share and the readers' entry points. The evaluators are declared with the
// other families' (engine/devices/dev_models.h), the checks with the other checks (records/family_checks.h),
// the DC characteristic grids with the framework (dc/dc_sweep.h).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/numeric/constants.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/devices/fet/fet_slots.h"
#include "engine/devices/records/dev_check.h"
#include "engine/devices/records/dev_records.h"

namespace qjeng {

// A selector value (form, gate model, breakdown form, temperature model) truncated to a whole
// number; 0 where it is none.
inline int32_t FetSelector(double x) {
  constexpr double kBound = 1e9;
  return std::isfinite(x) && std::abs(x) < kBound ? static_cast<int32_t>(std::trunc(x)) : 0;
}

// The words of a FET's two current ports.
inline constexpr std::array<std::string_view, 2> kFetPortWords = {"Gate", "Drain"};
// Labels the device's current ports 1, 2, ... with its element name and the words in order.
void LabelCurrentPorts(int32_t device, std::span<const std::string_view> words);
// Labels the device's two current ports with its element name and "Gate", "Drain".
void LabelFetPorts(int32_t device);
// The gate-source voltage port of the device delays by tau (the port's delayed flag on).
void SetFetDelay(int32_t device, double tau);

// What tells one FET family's check from another's: its reader; the slots that must hold finite
// values; its tests in their order;
// the record slot of its gate delay; the words of its current ports; whether the closing message
// names the device or its gate port; and what it derives from a record that passed.
struct FetCheck {
  DevRecordReader read = nullptr;
  std::vector<ParamSlot> (*finite)() = nullptr;
  void (*tests)(DevCheck &check, DevParamRec &rec) = nullptr;
  int32_t delaySlot = 0;
  std::span<const std::string_view> portWords{};
  bool closeOnGate = false;
  void (*derive)(DevParamRec &rec) = nullptr;
};
// The check of a FET family's device as its row says: read, test, set the gate delay, label the
// ports, report.
void CheckFet(int32_t device, std::span<double> tabData, const FetCheck &row, int32_t &status);

// The element values up to the parasitic network that both MESFET lists place alike (t excepted).
std::span<const ParamSlot> FetParasiticSlots();

// Family 3: the slots of its own values (the shared ones are those of fetslot).
namespace curfet {
inline constexpr int32_t kA0 = 0; // a0..a3 in slots 0..3
inline constexpr int32_t kVds0 = 4;
inline constexpr int32_t kLamb = 5;
inline constexpr int32_t kVt0 = 6;
inline constexpr int32_t kAlfa = 7;
inline constexpr int32_t kU = 8;
inline constexpr int32_t kE = 9;
inline constexpr int32_t kForm = 10; // 0 cubic, 1 quadratic (the reader's)
inline constexpr int32_t kCgs0 = 11;
inline constexpr int32_t kCgd0 = 12;
inline constexpr int32_t kIs = 13;
inline constexpr int32_t kN = 14;
inline constexpr int32_t kIb0 = 15;
inline constexpr int32_t kNr = 16;
inline constexpr int32_t kMgs = 17;
inline constexpr int32_t kMgd = 18;
inline constexpr int32_t kCgs1 = 19;
inline constexpr int32_t kCgd1 = 20;
inline constexpr int32_t kR1 = 21;
inline constexpr int32_t kR2 = 22;
inline constexpr int32_t kRf = 23;
inline constexpr int32_t kRi = 24;
inline constexpr int32_t kAsym = 25;
inline constexpr int32_t kBeta = 26;
inline constexpr int32_t kGama = 27;
inline constexpr int32_t kFcc = 28;
inline constexpr int32_t kVbi = 29;
inline constexpr int32_t kVbd = 30;
inline constexpr int32_t kGmin = 31;
inline constexpr int32_t kAbet = 32;
using fetslot::kAri;
using fetslot::kBri;
inline constexpr int32_t kAlam = 96;
inline constexpr int32_t kAalf = 97;
inline constexpr int32_t kAu = 98;
inline constexpr int32_t kAe = 99;
inline constexpr int32_t kAa0 = 100; // aa0..aa3 in slots 100..103
inline constexpr int32_t kAvds = 104;
inline constexpr int32_t kAgam = 105;
inline constexpr int32_t kAt = 106;
inline constexpr int32_t kArf = 107;
inline constexpr int32_t kAr1 = 108;
inline constexpr int32_t kAr2 = 109;
inline constexpr int32_t kAvbd = 110;
inline constexpr int32_t kDlvl = 111;
inline constexpr int32_t kGmax = 112;
inline constexpr int32_t kAgmx = 113;
inline constexpr int32_t kK1d = 114;
inline constexpr int32_t kK2d = 115;
inline constexpr int32_t kK3d = 116;
// The noise values sit elsewhere than in the shared layout.
inline constexpr int32_t kNoiseKf = 117;
inline constexpr int32_t kNoiseAf = 118;
inline constexpr int32_t kNoiseFcp = 119;
inline constexpr int32_t kNoiseSn = 120;
inline constexpr int32_t kAvbi = 121;
inline constexpr double kCubic = 0.0;
inline constexpr double kQuadratic = 1.0;
} // namespace curfet

// Fills device d's family-3 record; status 0 or -1 (1158 for a cubic list's refused value).
void RdCurFet(int32_t device, std::span<double> tabData, DevParamRec &rec, int32_t &status);
// The gate voltage at which the cubic drain current falls to a hundredth of a0, searched down from
// vgmx (drain voltage vds0); false when the search gives up.
bool CubicGateBottom(const DevParamRec &rec, double &bottom);

// Family 5.
namespace ray {
inline constexpr int32_t kBeta = 0;
inline constexpr int32_t kVt0 = 1;
inline constexpr int32_t kLamb = 2;
inline constexpr int32_t kB = 3;
inline constexpr int32_t kAlfa = 4;
inline constexpr int32_t kIs = 5;
inline constexpr int32_t kN = 6;
inline constexpr int32_t kCgs0 = 7;
inline constexpr int32_t kCgd0 = 8;
inline constexpr int32_t kVbi = 9;
inline constexpr int32_t kGama = 10;
inline constexpr int32_t kQ = 11;
inline constexpr int32_t kDelt = 12;
inline constexpr int32_t kIb0 = 13;
inline constexpr int32_t kVbd = 14;
inline constexpr int32_t kNr = 15;
inline constexpr int32_t kForm = 16; // 1 Statz, 0 TOM
inline constexpr int32_t kU = 17;
inline constexpr int32_t kAbet = 18;
inline constexpr int32_t kAb = 19;
inline constexpr int32_t kAlam = 20;
inline constexpr int32_t kAalf = 21;
inline constexpr int32_t kAu = 22;
inline constexpr int32_t kAgam = 23;
inline constexpr int32_t kAq = 24;
inline constexpr int32_t kAdel = 25;
inline constexpr int32_t kAt = 26;
inline constexpr int32_t kAvbd = 27;
inline constexpr int32_t kDlvl = 100;
inline constexpr int32_t kGmax = 101;
inline constexpr int32_t kAgmx = 102;
inline constexpr int32_t kK1d = 103;
inline constexpr int32_t kK2d = 104;
inline constexpr int32_t kK3d = 105;
inline constexpr int32_t kTom2 = 110; // 3 for the TOM lists, -1 refused
inline constexpr int32_t kNg = 111;
inline constexpr int32_t kNd = 112;
inline constexpr int32_t kAvbi = 113;
inline constexpr int32_t kVmax = 114;
inline constexpr double kTom2Plain = 3.0;
inline constexpr double kTom2Refused = -1.0;
} // namespace ray

// Fills device d's family-5 record; status 0 or -1 (TOM-2 values refused with 1230).
void RdRayFet(int32_t device, std::span<double> tabData, DevParamRec &rec, int32_t &status);

// Family 16.
namespace phys {
inline constexpr int32_t kLgat = 0;
inline constexpr int32_t kIs = 1;
inline constexpr int32_t kW = 2;
inline constexpr int32_t kA = 3;
inline constexpr int32_t kNdc = 4;
inline constexpr int32_t kVsat = 5;
inline constexpr int32_t kMob = 6;
inline constexpr int32_t kKd = 7;
inline constexpr int32_t kEr = 8;
inline constexpr int32_t kKa = 9;
inline constexpr int32_t kVbi = 10;
inline constexpr int32_t kEs = 11;
inline constexpr int32_t kNcr = 12;
inline constexpr int32_t kFcr = 13;
inline constexpr int32_t kLp = 14;
inline constexpr int32_t kWp = 15;
inline constexpr int32_t kT = 16;
inline constexpr int32_t kN = 17;
inline constexpr int32_t kIb0 = 18;
inline constexpr int32_t kVbd = 19;
inline constexpr int32_t kNr = 21;
// The model's own constants: the charge and the pi its fitted cards rely on, the vacuum
// permittivity in single precision.
inline constexpr double kQe = 1.6e-19;
inline constexpr double kPiModel = common::kPiFittedMesfet;
inline constexpr float kEps0 = 8.85e-12f;
} // namespace phys

// The threshold vbi - q ndc a^2 / (2 er eps0).
inline double PhysMesThreshold(const DevParamRec &r) {
  const double a = r.slot(phys::kA);
  return r.slot(phys::kVbi) - phys::kQe * r.slot(phys::kNdc) * a * a /
                                  (2.0 * r.slot(phys::kEr) * static_cast<double>(phys::kEps0));
}

// The derived constants of the physics-based MESFET.
struct PhysMesConsts {
  double eps = 0.0, ec = 0.0, vp = 0.0, vt = 0.0; // permittivity, critical field, pinch-off, threshold
  double cf = 0.0, cint0 = 0.0, g0 = 0.0;
  double alpha = 0.0, beta = 0.0, lambda = 0.0, b = 0.0;
};
PhysMesConsts PhysMesDerive(const DevParamRec &rec);

// Family 17.
namespace jf {
inline constexpr int32_t kVt0 = 0;
inline constexpr int32_t kBeta = 1;
inline constexpr int32_t kLamb = 2;
inline constexpr int32_t kCgd = 3;
inline constexpr int32_t kCgs = 4;
inline constexpr int32_t kFc = 5;
inline constexpr int32_t kPb = 6;
inline constexpr int32_t kIs = 7;
inline constexpr int32_t kVtot = 8;
inline constexpr int32_t kBtce = 9;
inline constexpr int32_t kKf = 10;
inline constexpr int32_t kAf = 11;
inline constexpr int32_t kFcp = 12;
inline constexpr int32_t kSn = 13;
inline constexpr int32_t kPolarity = 14; // as given: njf +1, pjf -1
inline constexpr int32_t kVgmn = 60;
inline constexpr int32_t kVgmx = 61;
} // namespace jf

void RdJfet(int32_t device, std::span<double> tabData, DevParamRec &rec, int32_t &status);

// The temperature-scaled JFET constants.
struct JfetConsts {
  double vt = 0.0, vt0 = 0.0, beta = 0.0, is = 0.0, pb = 0.0, k = 1.0, cgs = 0.0, cgd = 0.0;
  double lamb = 0.0, fc = 0.0, p = 1.0;
};
JfetConsts JfetScale(const DevParamRec &rec);

} // namespace qjeng
