// The cubic and quadratic MESFET's reader, check and DC characteristic grid.
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/devices/dc/dc_sweep.h"
#include "engine/devices/fet/fet_families.h"
#include "engine/devices/fet/fet_grid.h"
#include "engine/devices/records/dev_check.h"
#include "engine/devices/records/dev_records.h"
#include "engine/devices/records/family_checks.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;
using namespace fetslot;
using namespace curfet;

// The shared parasitic table places the noise values of the other FETs; this family has its own.
constexpr std::array<std::string_view, 4> kOwnNoiseNames = {"fcp", "kf", "af", "sn"};

// The model values of the four lists (a name a list lacks leaves its slot alone).
constexpr ParamSlot kModel[] = {
    {"t", kDelay},    {"ri", kRi},       {"a0", kA0},       {"a1", kA0 + 1},   {"a2", kA0 + 2},
    {"a3", kA0 + 3},  {"gama", kGama},   {"beta", kBeta},   {"vds0", kVds0},   {"vt0", kVt0},
    {"lamb", kLamb},  {"alfa", kAlfa},   {"u", kU},         {"e", kE},         {"cgd0", kCgd0},
    {"cgs0", kCgs0},  {"is", kIs},       {"n", kN},         {"ib0", kIb0},     {"nr", kNr},
    {"cgd1", kCgd1},  {"cgs1", kCgs1},   {"r1", kR1},       {"r2", kR2},       {"rf", kRf},
    {"asym", kAsym},  {"vbi", kVbi},     {"vbd", kVbd},     {"fcc", kFcc},     {"gmin", kGmin},
    {"area", kArea},  {"at", kAt},       {"mgs", kMgs},     {"mgd", kMgd},     {"abet", kAbet},
    {"aa0", kAa0},    {"aa1", kAa0 + 1}, {"aa2", kAa0 + 2}, {"aa3", kAa0 + 3}, {"avds", kAvds},
    {"alam", kAlam},  {"aalf", kAalf},   {"au", kAu},       {"ae", kAe},       {"agam", kAgam},
    {"arf", kArf},    {"ar1", kAr1},     {"ar2", kAr2},     {"avbd", kAvbd},   {"dlvl", kDlvl},
    {"gmax", kGmax},  {"agmx", kAgmx},   {"k1d", kK1d},     {"k2d", kK2d},     {"k3d", kK3d},
    {"kf", kNoiseKf}, {"af", kNoiseAf},  {"sn", kNoiseSn},  {"avbi", kAvbi},   {"fcp", kNoiseFcp},
};

// The values a cubic list carries only to be left at their default.
constexpr std::array<std::string_view, 16> kUnusedNames = {"fcgs", "fcgd", "isgs", "ngs",  "gmgs", "vbgs",
                                                           "rfgs", "rags", "rbgs", "isgd", "ngd",  "gmgd",
                                                           "vbgd", "rfgd", "ragd", "rbgd"};
constexpr int64_t kUnusedValue = -999;

constexpr double kPlainTmod = 1.0;
constexpr int32_t kSoftBreakdown = 2;
constexpr double kDlvlBound = 2.0;
constexpr double kGivenVt0 = -1000.0; // a cubic vt0 above this bounds the gate grid itself

// The gate-bottom search: the current falls to a0 / 100, the threshold doubling after each sweep
// down to -20 V in quarter volts; it gives up after this many steps in all.
constexpr double kSearchShare = 0.01;
constexpr double kSearchStep = 0.25;
constexpr double kSearchFloor = -20.0;
constexpr int64_t kSearchSteps = 1000000;

std::vector<ParamSlot> AllSlots() {
  std::vector<ParamSlot> all;
  for (const ParamSlot &p : FetParasiticSlots())
    if (std::find(kOwnNoiseNames.begin(), kOwnNoiseNames.end(), p.name) == kOwnNoiseNames.end())
      all.push_back(p);
  all.insert(all.end(), std::begin(kModel), std::end(kModel));
  return all;
}

bool Cubic(const DevParamRec &r) { return FetSelector(r.slot(kForm)) == 0; }

void Tests(DevCheck &check, DevParamRec &r) {
  if (!Cubic(r)) {
    check.nonNegative(kBeta, "BETA");
    check.positive(kAlfa, "ALFA");
  } else {
    check.positive(kA0, "A0");
    check.positive(kGama, "GAMA");
    check.positive(kVds0, "VDS0");
  }
  if (FetSelector(r.slot(kAsym)) == 0) {
    constexpr std::pair<int32_t, std::string_view> kJunction[] = {
        {kCgs0, "CGS0"}, {kCgd0, "CGD0"}, {kMgs, "MGS"}, {kMgd, "MGD"}, {kIs, "IS"}, {kIb0, "IB0"}};
    for (const auto &[slot, name] : kJunction)
      check.nonNegative(slot, name);
    const int32_t dlvl = FetSelector(r.slot(kDlvl));
    if (r.slot(kGmax) < 0.0 && dlvl == kSoftBreakdown)
      check.fail(mk::kDevParNonNegative, "GMAX");
    // The gate-drain breakdown has the two forms only.
    if (dlvl != 1 && dlvl != kSoftBreakdown)
      check.fail(mk::kDevParRange, "DLVL", kDlvlBound);
    check.positive(kN, "N");
    check.positive(kNr, "NR");
  } else {
    check.nonNegative(kCgs1, "CGS1");
    check.nonNegative(kCgd1, "CGD1");
    check.nonNegative(kRi, "RI");
    check.positive(kR1, "R1");
    check.positive(kRf, "RF");
  }
  check.positive(kVbd, "VBD");
  check.nonNegative(kFcc, "FC");
  check.positive(kVbi, "VBI");
  check.nonNegative(kDelay, "T");
  check.positive(kArea, "AREA");
  check.temperatures();
  // The delay follows the temperature once tnom = 0 has become tj.
  if (r.slot(kDelay) >= 0.0 && r.slot(kTmod) != kPlainTmod)
    r.slot(kDelay) *= 1.0 + r.slot(kAt) * (r.slot(kSlotTj) - r.slot(kSlotTnom));
  check.nonNegative(kEg, "EG");
  check.gridWords(kVdmn, kVdmx, kVgmn, kVgmx, kNplt);
  check.nonNegative(kNoiseKf, "KF");
  check.temperaturesLast();
}

} // namespace

void RdCurFet(int32_t device, std::span<double> tabData, DevParamRec &rec, int32_t &status) {
  const std::vector<ParamSlot> all = AllSlots();
  ReadDeviceParams(device, tabData, ReaderSpec{all}, rec, status);
  if (status != 0)
    return;
  const ElementParams params = CurrentElementParams();
  const bool cubic = params.position("a0") != 0;
  rec.slot(kForm) = cubic ? kCubic : kQuadratic;
  if (cubic) {
    for (const std::string_view name : kUnusedNames) {
      const double v = params.at(params.position(name));
      if (std::isfinite(v) && std::trunc(v) == static_cast<double>(kUnusedValue))
        continue;
      common::MsgRptD(mk::kDevCubicUnused, common::kSevError, common::kModeDeliver);
      status = -1;
      return;
    }
  }
  SetNoiseKind(device, rec.slot(kNoiseSn));
}

void ChkCurFet(int32_t device, std::span<double> tabData, int32_t &status) {
  static const FetCheck kRow = {
      .read = RdCurFet, .finite = AllSlots, .tests = Tests, .delaySlot = kDelay, .portWords = kFetPortWords};
  CheckFet(device, tabData, kRow, status);
}

bool CubicGateBottom(const DevParamRec &r, double &bottom) {
  const double a0 = r.slot(kA0), a1 = r.slot(kA0 + 1), a2 = r.slot(kA0 + 2), a3 = r.slot(kA0 + 3);
  // The drain voltage is taken as vds0, so the feedback factor is 1.
  auto current = [&](double v) { return a0 + v * (a1 + v * (a2 + v * a3)); };
  const double top = r.slot(kVgmx);
  double h = kSearchShare * a0;
  double v = top;
  for (int64_t step = 0; step < kSearchSteps; ++step) {
    if (!(current(v) > h)) {
      bottom = v;
      return true;
    }
    v -= kSearchStep;
    if (v < kSearchFloor) {
      h *= 2.0;
      v = top;
    }
  }
  return false;
}

void IvCurFet(int32_t device, DcSweep &sweep, int32_t &status) {
  status = 0;
  sweep.noCurve = false;
  const DevParamRec *rec = DeviceRecord(device);
  if (rec == nullptr) {
    sweep.noCurve = true;
    return;
  }
  const DevParamRec &r = *rec;
  double bottom = r.slot(kVt0);
  if (IsUnsetExact(r.slot(kVgmn)) && Cubic(r) && !(bottom > kGivenVt0) && !CubicGateBottom(r, bottom)) {
    sweep.noCurve = true;
    return;
  }
  // The charging resistance carries no DC current: it does not enter the test.
  const FetGridSpec spec{r.slot(kNplt), r.slot(kVgmn),
                         r.slot(kVgmx), bottom,
                         r.slot(kVdmn), r.slot(kVdmx),
                         r.slot(kVbd),  r.slot(kRs) == 0.0 && r.slot(kRg) == 0.0 && r.slot(kRd) == 0.0};
  FetGrid(spec, sweep, status);
  // A device without a characteristic is no failure here.
  if (status != 0) {
    status = 0;
    sweep.noCurve = true;
  }
}

} // namespace qjeng
