// The MOSFET's reader, check, derived model quantities and series resistances.
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/fet/fet_families.h"
#include "engine/devices/mosfet/mosfet.h"
#include "engine/devices/mosfet/mosfet_channel.h"
#include "engine/devices/records/dev_check.h"
#include "engine/devices/records/dev_records.h"
#include "engine/devices/records/family_checks.h"
#include "engine/devices/temp_scale.h"
#include "engine/input/elements/nl_circuit_store.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;
using namespace mos;

// Parameter name -> record slot (both lists; the PMOS list has pmos in place of nmos).
constexpr ParamSlot kSlots[] = {
    {"lvl", kLvl},
    {"l", kL},
    {"w", kW},
    {"ad", kAd},
    {"as", kAs},
    {"pd", kPd},
    {"ps", kPs},
    {"rds", kRds},
    {"is", kIs},
    {"js", kJs},
    {"n", kN},
    {"pb", kPb},
    {"pbsw", kPbsw},
    {"cbd", kCbd},
    {"cbs", kCbs},
    {"cj", kCj},
    {"cjsw", kCjsw},
    {"mj", kMj},
    {"mjsw", kMjsw},
    {"fc", kFc},
    {"cgs0", kCgs0},
    {"cgd0", kCgd0},
    {"cgb0", kCgb0},
    {"kf", kKf},
    {"af", kAf},
    {"ld", kLd},
    {"wd", kWd},
    {"vt0", kVt0},
    {"kp", kKp},
    {"lamb", kLamb},
    {"phi", kPhi},
    {"gama", kGama},
    {"tox", kTox},
    {"tpg", kTpg},
    {"nsub", kNsub},
    {"nss", kNss},
    {"nfs", kNfs},
    {"xj", kXj},
    {"u0", kU0},
    {"ucrt", kUcrt},
    {"uexp", kUexp},
    {"utra", kUtra},
    {"vmax", kVmax},
    {"neff", kNeff},
    {"xqc", kXqc},
    {"delt", kDelt},
    {"thet", kThet},
    {"eta", kEta},
    {"kapa", kKapa},
    {"name", kSlotNameRef},
    {"tj", kTj},
    {"tnom", kTnom},
    {"t", kT},
    {"vdmx", kVdmx},
    {"vdmn", kVdmn},
    {"vgmx", kVgmx},
    {"vgmn", kVgmn},
    {"vbs0", kVbs0},
    {"nplt", kNplt},
    {"nmos", kTypeValue},
    {"pmos", kTypeValue},
    {"area", kArea},
    {"rg", kRg},
    {"rd", kRd},
    {"rs", kRs},
    {"rb", kRb},
    {"nrg", kNrg},
    {"nrd", kNrd},
    {"nrs", kNrs},
    {"nrb", kNrb},
    {"rsh", kRsh},
    {"fcp", kFcp},
    {"sn", kSn},
};

constexpr std::string_view kPmosName = "pmos";
constexpr std::array<std::string_view, 3> kPortWords = {"Gate", "Drain", "Bulk"};

constexpr double kDefaultLength = 1e-4;   // m, l and w when not given
constexpr double kDefaultKp = 2e-5;       // A/V^2
constexpr double kDefaultPhi = 0.6;       // V
constexpr double kDefaultToxUpper = 1e-5; // m, levels 2 and 3
constexpr double kDefaultKapa = 0.2;
constexpr double kFcBound = 1.0;

// Material constants of the derivation.
constexpr double kNiSi = 1.45e16;                     // m^-3, intrinsic carrier density
constexpr double kGamaFactor = 3.319559000861868e-29; // 2 q eps_si
constexpr double kXdFactor = 2.0718862798139998e-10;  // 2 eps_si, F/m
constexpr double kWorkFnMetal = 3.2;                  // V, gate work function without tpg
constexpr double kWorkFnAffinity = 3.25;              // V
constexpr double kPerCm = 1e2;                        // V/cm -> V/m

double &At(DevParamRec &rec, int32_t slot) { return rec.slot(slot); }

void Tests(DevCheck &check, DevParamRec &r) {
  if (!(r.slot(kArea) > 0.0))
    check.fail(mk::kDevParPositive, "AREA");
  check.temperatures(kTj, kTnom);
  check.gridWords(kVdmn, kVdmx, kVgmn, kVgmx, kNplt);
  if (r.slot(kKf) < 0.0)
    check.fail(mk::kDevParNonNegative, "KF");
  // What the evaluator cannot work with: junction potentials that are no potentials, a depletion
  // coefficient that divides by zero, a channel of no length or width.
  if (!(r.slot(kPb) > 0.0))
    check.fail(mk::kDevParPositive, "PB");
  if (!(r.slot(kPbsw) > 0.0))
    check.fail(mk::kDevParPositive, "PBSW");
  if (!(r.slot(kFc) < kFcBound))
    check.fail(mk::kDevParAbove, "FC", kFcBound);
  const double l = IsUnset(r.slot(kL)) ? kDefaultLength : r.slot(kL);
  const double w = IsUnset(r.slot(kW)) ? kDefaultLength : r.slot(kW);
  if (!(l - 2.0 * r.slot(kLd) > 0.0))
    check.fail(mk::kDevParRange, "L", 2.0 * r.slot(kLd));
  if (!(w - 2.0 * r.slot(kWd) > 0.0))
    check.fail(mk::kDevParRange, "W", 2.0 * r.slot(kWd));
  check.temperaturesLast(kTj, kTnom);
}

} // namespace

double MosPotentialShift(double tj, double tnom) {
  const double r = tj / MosFloor(tnom);
  return -kMosThermalTerms * ThermalVoltage(tj) * std::log(r) + BandGap(tj, kMosGap0) -
         r * BandGap(tnom, kMosGap0);
}

double MosPhiAtTj(double phi, double tj, double tnom) {
  return std::max(tj / MosFloor(tnom) * phi + MosPotentialShift(tj, tnom), 0.0);
}

int32_t MosLevel(const DevParamRec &rec) {
  const double r = std::round(rec.slot(kLvl));
  return r == 2.0 ? 2 : r == 3.0 ? 3 : 1;
}

void RdMosFet(int32_t device, std::span<double> tabData, DevParamRec &rec, int32_t &status) {
  ReadDeviceParams(device, tabData, ReaderSpec{kSlots, kTj, kTnom}, rec, status);
  if (status != 0)
    return;
  const ElementParams params = CurrentElementParams();
  const double polarity = params.position(kPmosName) != 0 ? -1.0 : 1.0;
  rec.slot(kZero) = 0.0;
  rec.slot(kPolarity) = polarity;
  rec.slot(kPolarity2) = polarity;
  SetNoiseKind(device, rec.slot(kSn));
}

void ChkMosFet(int32_t device, std::span<double> tabData, int32_t &status) {
  static const FetCheck kRow = {
      .read = RdMosFet,
      .finite = [] { return std::vector<ParamSlot>(std::begin(kSlots), std::end(kSlots)); },
      .tests = Tests,
      .delaySlot = kT,
      .portWords = kPortWords,
      .derive = MosDerive};
  CheckFet(device, tabData, kRow, status);
}

void MosDerive(DevParamRec &rec) {
  const int32_t level = MosLevel(rec);
  const double tj = rec.slot(kTj), tnom = rec.slot(kTnom);
  const double vt = ThermalVoltage(tj);

  // 1. The parameters of the other levels do not act.
  if (level == 2) {
    At(rec, kUcrt) *= kPerCm;
  } else {
    At(rec, kUcrt) = At(rec, kUexp) = At(rec, kUtra) = 0.0;
  }
  if (level == 1)
    At(rec, kDelt) = 0.0;
  if (level == 3) {
    if (rec.slot(kKapa) <= 0.0)
      At(rec, kKapa) = kDefaultKapa;
  } else {
    At(rec, kEta) = At(rec, kKapa) = 0.0;
  }
  const double tpg = level == 1 ? 0.0 : rec.slot(kTpg);
  const double nssM = level == 1 || IsUnset(rec.slot(kNss)) ? 0.0 : rec.slot(kNss) * kMosPerCm2;

  // 2. An oxide thickness of zero or less is no thickness.
  if (!IsUnset(rec.slot(kTox)) && rec.slot(kTox) <= 0.0)
    At(rec, kTox) = NotSetMarker;
  if (level >= 2)
    SetIfUnset(At(rec, kTox), kDefaultToxUpper);

  // 3. What the oxide and the substrate doping give. Only a positive doping is a doping.
  const bool doped = !IsUnset(rec.slot(kNsub)) && rec.slot(kNsub) > 0.0;
  bool vfbDerived = false;
  if (!IsUnset(rec.slot(kTox))) {
    const double cox = kMosEpsOx / rec.slot(kTox);
    SetIfUnset(At(rec, kKp), cox * rec.slot(kU0) * kMosCm2ToM2);
    if (doped) {
      const double nsubM = rec.slot(kNsub) * kMosPerCm3;
      SetIfUnset(At(rec, kPhi), std::max(2.0 * vt * std::log(nsubM / kNiSi), kMosMinPhi));
      const double phiT = MosPhiAtTj(rec.slot(kPhi), tj, tnom);
      const double egNom = BandGap(tnom, kMosGap0);
      const double wkfng = tpg != 0.0 ? kWorkFnAffinity + 0.5 * egNom - 0.5 * tpg * egNom : kWorkFnMetal;
      const double vfb0 = wkfng - (0.5 * phiT + kWorkFnAffinity + 0.5 * egNom);
      SetIfUnset(At(rec, kGama), std::sqrt(nsubM * kGamaFactor) / cox);
      if (!IsUnset(rec.slot(kVt0))) {
        At(rec, kVfb) = rec.slot(kVt0) - rec.slot(kGama) * std::sqrt(phiT);
      } else {
        At(rec, kVfb) = vfb0 - nssM * common::kChargeDevice / cox;
        At(rec, kVt0) = rec.slot(kVfb) + rec.slot(kGama) * std::sqrt(phiT);
      }
      vfbDerived = true;
    }
  }
  // 4. Without a doping there is no depletion width.
  At(rec, kXd) = doped ? std::sqrt(kXdFactor / (common::kChargeDevice * rec.slot(kNsub) * kMosPerCm3)) : 0.0;
  // 5.
  if (rec.slot(kXqc) < 0.0 || rec.slot(kXqc) > 1.0)
    At(rec, kXqc) = 1.0;
  // 6.
  SetIfUnset(At(rec, kVt0), 0.0);
  SetIfUnset(At(rec, kKp), kDefaultKp);
  SetIfUnset(At(rec, kL), kDefaultLength);
  SetIfUnset(At(rec, kW), kDefaultLength);
  SetIfUnset(At(rec, kGama), 0.0);
  SetIfUnset(At(rec, kPhi), kDefaultPhi);
  SetIfUnset(At(rec, kNsub), 0.0);
  SetIfUnset(At(rec, kNss), 0.0);
  SetIfUnset(At(rec, kTox), 0.0);
  // The threshold at vbs = 0 is vt0 where the oxide and the doping did not place it.
  if (!vfbDerived)
    At(rec, kVfb) = rec.slot(kVt0) - rec.slot(kGama) * std::sqrt(MosPhiAtTj(rec.slot(kPhi), tj, tnom));
}

MosResistances MosSeriesRes(const DevParamRec &rec) {
  const double area = MosFloor(rec.slot(kArea));
  const double rsh = rec.slot(kRsh);
  if (rsh != 0.0)
    return {rsh * rec.slot(kNrg) / area, rsh * rec.slot(kNrd) / area, rsh * rec.slot(kNrs) / area,
            rsh * rec.slot(kNrb) / area};
  return {rec.slot(kRg) / area, rec.slot(kRd) / area, rec.slot(kRs) / area, rec.slot(kRb) / area};
}

} // namespace qjeng
