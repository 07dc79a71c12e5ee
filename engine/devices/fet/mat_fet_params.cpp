// The power-law GaAs FET's reader and check.
#include <cmath>
#include <iterator>
#include <string_view>
#include <utility>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/fet/fet_families.h"
#include "engine/devices/fet/mat_fet.h"
#include "engine/devices/records/dev_check.h"
#include "engine/devices/records/dev_records.h"
#include "engine/devices/records/family_checks.h"
#include "engine/input/elements/nl_circuit_store.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;
using namespace matfet;

// Parameter name -> record slot; the noise-parameter list lacks sfng, rgs and rgd.
constexpr ParamSlot kSlots[] = {
    {"t", kT},       {"rg", kRg},
    {"rd", kRd},     {"rs", kRs},
    {"cds", 70},     {"cge", 68},
    {"cde", 69},     {"lg", 65},
    {"ld", 66},      {"ls", 67},
    {"cgsb", 81},    {"cdsb", 82},
    {"lgb", 92},     {"ldb", 93},
    {"lsb", 94},     {"zgt", 89},
    {"zdt", 90},     {"zst", 91},
    {"lgt", 86},     {"ldt", 87},
    {"lst", 88},     {"cgsp", 83},
    {"cdsp", 84},    {"cgdp", 85},
    {"tj", kTj},     {"fcp", kFcp},
    {"cgde", 76},    {"rdsd", 75},
    {"cdsd", 71},    {"vdmx", kVdmx},
    {"vgmx", kVgmx}, {"vgmn", kVgmn},
    {"nplt", kNplt}, {"name", kSlotNameRef},
    {"idss", kIdss}, {"vp0", kVp0},
    {"gama", kGama}, {"e", kE},
    {"ke", kKe},     {"sl", kSl},
    {"kg", kKg},     {"ss", kSs},
    {"ig0", kIg0},   {"afag", kAfag},
    {"ib0", kIb0},   {"afab", kAfab},
    {"vbc", kVbc},   {"r10", kR10},
    {"kr", kKr},     {"c10", kC10},
    {"k1", kK1},     {"c1s", kC1s},
    {"cf0", kCf0},   {"kf", kKf},
    {"area", kArea}, {"vdmn", kVdmn},
    {"tnom", kTnom}, {"avt0", kAvt0},
    {"bvt0", kBvt0}, {"tbet", kTbet},
    {"tm", kTm},     {"tme", kTme},
    {"eg", kEg},     {"m", kM},
    {"xti", kXti},   {"ari", kAri},
    {"bri", kBri},   {"arg", 51},
    {"brg", 52},     {"ard", 53},
    {"brd", 54},     {"ars", 55},
    {"brs", 56},     {"tmod", kTmod},
    {"acgs", kAcgs}, {"acgd", kAcgd},
    {"at", kAt},     {"mgs", kMgs},
    {"mgd", kMgd},   {"fcc", kFcc},
    {"cgs0", kCgs0}, {"cgd0", kCgd0},
    {"vbi", kVbi},   {"clvl", kClvl},
    {"aids", kAids}, {"agam", kAgam},
    {"ae", kAe},     {"ake", kAke},
    {"asl", kAsl},   {"akg", kAkg},
    {"ass", kAss},   {"ac10", kAc10},
    {"acf0", kAcf0}, {"avbc", kAvbc},
    {"dlvl", kDlvl}, {"gmax", kGmax},
    {"agmx", kAgmx}, {"k1d", kK1d},
    {"k2d", kK2d},   {"k3d", kK3d},
    {"kfn", kKfn},   {"af", kAf},
    {"sn", kSn},     {"avbi", kAvbi},
    {"vmax", kVmax}, {"sfng", kSfng},
    {"rgs", kRgs},   {"rgd", kRgd},
};

// What the noise-parameter list does not give.
constexpr ParamSlot kListOnly[] = {{"sfng", kSfng}, {"rgs", kRgs}, {"rgd", kRgd}};
constexpr double kListOnlyDefaults[] = {1.0, 1e36, 1e36};

constexpr double kFccBound = 1.0;
constexpr double kResetVbc = 1e37;
constexpr int32_t kSoftBreakdown = 2;
constexpr int32_t kLastDlvl = 3;
constexpr int32_t kPlainTmod = 1;

// A selector truncated to a whole number; 0 where it is none.
int32_t Selector(double x) { return std::isfinite(x) && std::abs(x) < 1e9 ? static_cast<int32_t>(x) : 0; }

// The tests in their order; true when a value was replaced.
bool Tests(DevCheck &check, DevParamRec &r) {
  auto at = [&r](int32_t s) -> double & { return r.slot(s); };
  bool reset = false;
  if (!(at(kIdss) > 0.0))
    check.fail(mk::kDevParPositive, "IDSS");
  if (!(at(kE) > 0.0))
    check.fail(mk::kDevParPositive, "E");
  if (!(at(kSl) > 0.0))
    check.fail(mk::kDevParPositive, "SL");
  if (at(kT) < 0.0)
    check.fail(mk::kDevParNonNegative, "T");
  if (at(kIg0) < 0.0)
    check.fail(mk::kDevParNonNegative, "IG0");
  if (at(kIb0) < 0.0) {
    at(kIb0) = 0.0;
    reset = true;
  }
  const int32_t dlvl = Selector(at(kDlvl));
  if (at(kGmax) < 0.0 && dlvl == kSoftBreakdown)
    check.fail(mk::kDevParNonNegative, "GMAX");
  if (at(kAfab) < 0.0) {
    at(kAfab) = 0.0;
    reset = true;
  }
  if (at(kAfag) < 0.0)
    check.fail(mk::kDevParNonNegative, "AFAG");
  if (at(kR10) < 0.0)
    check.fail(mk::kDevParNonNegative, "R10");
  if (at(kVbc) <= 0.0) {
    at(kVbc) = kResetVbc;
    reset = true;
  }
  constexpr std::pair<int32_t, std::string_view> kCaps[] = {{kC10, "C10"}, {kK1, "K1"},  {kC1s, "C1S"},
                                                            {kCf0, "CF0"}, {kKf, "KF"},  {kMgs, "MGS"},
                                                            {kMgd, "MGD"}, {kFcc, "FCC"}};
  for (const auto &[slot, name] : kCaps)
    if (at(slot) < 0.0)
      check.fail(mk::kDevParNonNegative, name);
  if (at(kFcc) >= kFccBound)
    check.fail(mk::kDevParAbove, "FCC", kFccBound);
  if (at(kCgs0) < 0.0)
    check.fail(mk::kDevParNonNegative, "CGS0");
  if (at(kCgd0) < 0.0)
    check.fail(mk::kDevParNonNegative, "CGD0");
  if (!(at(kVbi) > 0.0))
    check.fail(mk::kDevParPositive, "VBI");
  if (!(at(kArea) > 0.0))
    check.fail(mk::kDevParPositive, "AREA");
  check.temperatures(kTj, kTnom);
  // The delay follows the temperature once tnom = 0 has become tj.
  if (at(kTmod) != kPlainTmod && at(kT) >= 0.0)
    at(kT) *= 1.0 + at(kAt) * (at(kTj) - at(kTnom));
  if (at(kEg) < 0.0)
    check.fail(mk::kDevParNonNegative, "EG");
  // The gate-drain current has three forms only.
  if (dlvl < 1 || dlvl > kLastDlvl)
    check.fail(mk::kDevParRange, "DLVL", kLastDlvl);
  check.gridWords(kVdmn, kVdmx, kVgmn, kVgmx, kNplt);
  if (at(kKfn) < 0.0)
    check.fail(mk::kDevParNonNegative, "KFN");
  if (!(at(kSfng) > 0.0))
    check.fail(mk::kDevParPositive, "SFNG");
  if (!(at(kRgs) > 0.0))
    check.fail(mk::kDevParPositive, "RGS");
  if (!(at(kRgd) > 0.0))
    check.fail(mk::kDevParPositive, "RGD");
  check.temperaturesLast(kTj, kTnom);
  return reset;
}

// The tests, then the warning that a value was replaced (before the check's closing message).
void TestsWarned(DevCheck &check, DevParamRec &r) {
  if (Tests(check, r))
    common::MsgRptD(mk::kDevValuesReplaced, common::kSevWarning, common::kModeDeliver);
}
} // namespace

void RdMatFet(int32_t device, std::span<double> tabData, DevParamRec &rec, int32_t &status) {
  ReadDeviceParams(device, tabData, ReaderSpec{kSlots, kTj, kTnom}, rec, status);
  if (status != 0)
    return;
  const ElementParams params = CurrentElementParams();
  for (size_t k = 0; k < std::size(kListOnly); ++k)
    if (params.position(kListOnly[k].name) == 0)
      rec.slot(kListOnly[k].slot) = kListOnlyDefaults[k];
  SetNoiseKind(device, rec.slot(kSn));
}

void ChkMatFet(int32_t device, std::span<double> tabData, int32_t &status) {
  static const FetCheck kRow = {
      .read = RdMatFet,
      .finite = [] { return std::vector<ParamSlot>(std::begin(kSlots), std::end(kSlots)); },
      .tests = TestsWarned,
      .delaySlot = kT,
      .portWords = kFetPortWords};
  CheckFet(device, tabData, kRow, status);
}

MatFetResistances MatFetSeriesRes(const DevParamRec &rec) {
  const double area = rec.slot(kArea) > 0.0 ? rec.slot(kArea) : 1.0;
  const double rg = Selector(rec.slot(kDlvl)) == kLastDlvl
                        ? rec.slot(kRg) * area * rec.slot(kSfng) * rec.slot(kSfng)
                        : rec.slot(kRg) / area;
  return {rg, rec.slot(kRd) / area, rec.slot(kRs) / area};
}

} // namespace qjeng
