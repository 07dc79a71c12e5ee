// The Statz and TOM FET's reader, check and DC characteristic grid; the parasitic-network table
// that the MESFET lists share.
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/dc/dc_sweep.h"
#include "engine/devices/fet/fet_families.h"
#include "engine/devices/fet/fet_grid.h"
#include "engine/devices/records/dev_check.h"
#include "engine/devices/records/dev_records.h"
#include "engine/devices/records/family_checks.h"
#include "engine/input/elements/nl_circuit_store.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;
using namespace fetslot;
using namespace ray;

constexpr ParamSlot kParasitic[] = {
    {"rg", kRg},         {"rd", kRd},
    {"rs", kRs},         {"cds", 70},
    {"cge", 68},         {"cde", 69},
    {"lg", 65},          {"ld", 66},
    {"ls", 67},          {"cgsb", 81},
    {"cdsb", 82},        {"lgb", 92},
    {"ldb", 93},         {"lsb", 94},
    {"zgt", 89},         {"zdt", 90},
    {"zst", 91},         {"lgt", 86},
    {"ldt", 87},         {"lst", 88},
    {"cgsp", 83},        {"cdsp", 84},
    {"cgdp", 85},        {"tj", kSlotTj},
    {"fcp", kFcp},       {"cgde", 76},
    {"rdsd", kRdsd},     {"cdsd", 71},
    {"vdmx", kVdmx},     {"vgmx", kVgmx},
    {"vgmn", kVgmn},     {"nplt", kNplt},
    {"vdmn", kVdmn},     {"name", kSlotNameRef},
    {"tnom", kSlotTnom}, {"avt0", kAvt0},
    {"bvt0", kBvt0},     {"tbet", kTbet},
    {"tm", kTm},         {"tme", kTme},
    {"eg", kEg},         {"m", kM},
    {"xti", kXti},       {"ari", 49},
    {"bri", 50},         {"arg", kArg},
    {"brg", kBrg},       {"ard", kArd},
    {"brd", kBrd},       {"ars", kArs},
    {"brs", kBrs},       {"tmod", kTmod},
    {"acgs", kAcgs},     {"acgd", kAcgd},
    {"kf", kKf},         {"af", kAf},
    {"sn", kSn},
};

// The model values of the four lists (a name a list lacks leaves its slot alone).
constexpr ParamSlot kModel[] = {
    {"t", kDelay},   {"lamb", kLamb}, {"b", kB},       {"gama", kGama}, {"q", kQ},       {"delt", kDelt},
    {"beta", kBeta}, {"vt0", kVt0},   {"alfa", kAlfa}, {"is", kIs},     {"n", kN},       {"ib0", kIb0},
    {"vbd", kVbd},   {"nr", kNr},     {"cgs0", kCgs0}, {"cgd0", kCgd0}, {"vbi", kVbi},   {"area", kArea},
    {"at", kAt},     {"u", kU},       {"abet", kAbet}, {"ab", kAb},     {"alam", kAlam}, {"aalf", kAalf},
    {"au", kAu},     {"agam", kAgam}, {"aq", kAq},     {"adel", kAdel}, {"avbd", kAvbd}, {"dlvl", kDlvl},
    {"gmax", kGmax}, {"agmx", kAgmx}, {"k1d", kK1d},   {"k2d", kK2d},   {"k3d", kK3d},   {"ng", kNg},
    {"nd", kNd},     {"avbi", kAvbi}, {"vmax", kVmax},
};

constexpr std::string_view kTom2Name = "TOM2 Model";
constexpr double kDlvlBound = 2.0;

std::vector<ParamSlot> AllSlots() {
  std::vector<ParamSlot> all(std::begin(kParasitic), std::end(kParasitic));
  all.insert(all.end(), std::begin(kModel), std::end(kModel));
  return all;
}

int32_t Selector(double x) {
  return std::isfinite(x) && std::abs(x) < 1e9 ? static_cast<int32_t>(std::trunc(x)) : 0;
}

void Tests(DevCheck &check, DevParamRec &r) {
  check.positive(kBeta, "BETA");
  check.positive(kAlfa, "ALFA");
  check.positive(kN, "N");
  check.positive(kNr, "NR");
  check.nonNegative(kCgs0, "CGS0");
  check.nonNegative(kCgd0, "CGD0");
  check.positive(kVbi, "VBI");
  check.positive(kArea, "AREA");
  check.nonNegative(kDelay, "T");
  check.temperatures();
  // The delay's temperature adjustment, from the temperatures the device is evaluated at.
  if (r.slot(kDelay) >= 0.0 && Selector(r.slot(kTmod)) != 1)
    r.slot(kDelay) *= 1.0 + r.slot(kAt) * (r.slot(kSlotTj) - r.slot(kSlotTnom));
  check.nonNegative(kEg, "EG");
  check.gridWords(kVdmn, kVdmx, kVgmn, kVgmx, kNplt);
  check.positive(kVbd, "VBD");
  check.nonNegative(kIs, "IS");
  check.nonNegative(kIb0, "IB0");
  const int32_t dlvl = Selector(r.slot(kDlvl));
  if (dlvl != 1 && dlvl != 2)
    check.fail(mk::kDevParRange, "DLVL", kDlvlBound);
  if (r.slot(kGmax) < 0.0 && dlvl == 2)
    check.fail(mk::kDevParNonNegative, "GMAX");
  check.nonNegative(kKf, "KF");
  check.temperaturesLast();
}

} // namespace

std::span<const ParamSlot> FetParasiticSlots() { return kParasitic; }

void LabelCurrentPorts(int32_t device, std::span<const std::string_view> words) {
  auto &names = portNames();
  for (int32_t j = 1; j <= static_cast<int32_t>(words.size()); ++j) {
    const int32_t p = DevCurrentPort(device, j);
    if (p >= 1 && p <= static_cast<int32_t>(names.size()))
      ElmParName(names[static_cast<size_t>(p - 1)], device, 0, words[static_cast<size_t>(j - 1)]);
  }
}

void LabelFetPorts(int32_t device) { LabelCurrentPorts(device, kFetPortWords); }

void SetFetDelay(int32_t device, double tau) {
  int32_t p = PortsOfDevice(device).volt[0];
  if (!IsNlPort(p))
    p = DevCurrentPort(device, 1);
  if (IsNlPort(p))
    portWaveControl().portDelay(p) = {tau, true};
}

void RdRayFet(int32_t device, std::span<double> tabData, DevParamRec &rec, int32_t &status) {
  const std::vector<ParamSlot> all = AllSlots();
  ReadDeviceParams(device, tabData, ReaderSpec{all}, rec, status);
  if (status != 0)
    return;
  const ElementParams params = CurrentElementParams();
  const bool statz = params.position("lamb") != 0;
  rec.slot(kForm) = statz ? 1.0 : 0.0;
  SetNoiseKind(device, rec.slot(kSn));
  if (statz)
    return;
  if (IsUnset(rec.slot(kNg)) && IsUnset(rec.slot(kNd))) {
    rec.slot(kTom2) = kTom2Plain;
    return;
  }
  rec.slot(kTom2) = kTom2Refused;
  common::MsgRptD(mk::kNotAvailable, common::kSevError, common::kModeDeliver, kTom2Name);
  status = -1;
}

void ChkRayFet(int32_t device, std::span<double> tabData, int32_t &status) {
  static const FetCheck kRow = {.read = RdRayFet,
                                .finite = AllSlots,
                                .tests = Tests,
                                .delaySlot = kDelay,
                                .portWords = kFetPortWords,
                                .closeOnGate = true};
  CheckFet(device, tabData, kRow, status);
}

void IvRayFet(int32_t device, DcSweep &sweep, int32_t &status) {
  const DevParamRec *rec = DeviceRecord(device);
  if (rec == nullptr) {
    status = -1;
    return;
  }
  const DevParamRec &r = *rec;
  const FetGridSpec spec{r.slot(kNplt), r.slot(kVgmn),
                         r.slot(kVgmx), r.slot(kVt0),
                         r.slot(kVdmn), r.slot(kVdmx),
                         r.slot(kVbd),  r.slot(kRs) == 0.0 && r.slot(kRg) == 0.0 && r.slot(kRd) == 0.0};
  FetGrid(spec, sweep, status);
}

} // namespace qjeng
