// The junction FET's reader, check and DC characteristic grid.
#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/devices/dc/dc_sweep.h"
#include "engine/devices/fet/fet_families.h"
#include "engine/devices/fet/fet_grid.h"
#include "engine/devices/records/dev_check.h"
#include "engine/devices/records/dev_records.h"
#include "engine/devices/records/family_checks.h"
#include "engine/devices/records/table_element.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;
using namespace jf;

constexpr ParamSlot kSlots[] = {
    {"t", fetslot::kDelay},
    {"rd", fetslot::kRd},
    {"rs", fetslot::kRs},
    {"vt0", kVt0},
    {"beta", kBeta},
    {"lamb", kLamb},
    {"cgd", kCgd},
    {"cgs", kCgs},
    {"fc", kFc},
    {"pb", kPb},
    {"is", kIs},
    {"area", fetslot::kArea},
    {"tnom", kSlotTnom},
    {"tj", kSlotTj},
    {"vtot", kVtot},
    {"btce", kBtce},
    {"kf", kKf},
    {"af", kAf},
    {"sn", kSn},
    {"njf", kPolarity},
    {"pjf", kPolarity},
    {"name", kSlotNameRef},
    {"vdmn", fetslot::kVdmn},
    {"vdmx", fetslot::kVdmx},
    {"vgmn", kVgmn},
    {"vgmx", kVgmx},
    {"nplt", fetslot::kNplt},
    {"fcp", kFcp},
};

// The FET layout's slots that the JFET's list does not carry.
constexpr std::array<std::pair<int32_t, double>, 8> kFixed = {{{fetslot::kTmod, 1.0},
                                                               {fetslot::kEg, 0.8},
                                                               {fetslot::kM, 0.5},
                                                               {fetslot::kXti, 2.0},
                                                               {fetslot::kRdsd, 1e8},
                                                               {89, 50.0},
                                                               {90, 50.0},
                                                               {91, 50.0}}};
constexpr std::array<std::pair<int32_t, int32_t>, 6> kZeroRanges = {
    {{41, 45}, {49, 58}, {65, 72}, {76, 79}, {81, 88}, {92, 94}}};

constexpr double kFcBound = 1.0;

void Tests(DevCheck &check, DevParamRec &r) {
  check.nonNegative(kBeta, "BETA");
  check.nonNegative(kCgd, "CGD");
  check.nonNegative(kCgs, "CGS");
  // The forward capacitance divides by (1 - fc)^1.5.
  if (!(r.slot(kFc) < kFcBound))
    check.fail(mk::kDevParAbove, "FC", kFcBound);
  // K and the capacitances divide by pb.
  if (r.slot(kPb) == 0.0)
    check.fail(mk::kDevParPositive, "PB");
  check.nonNegative(kPb, "PB");
  check.nonNegative(kIs, "IS");
  check.positive(fetslot::kArea, "AREA");
  check.nonNegative(fetslot::kDelay, "T");
  check.temperatures();
  check.nonNegative(fetslot::kRd, "RD");
  check.nonNegative(fetslot::kRs, "RS");
  if (r.slot(fetslot::kVdmn) > r.slot(fetslot::kVdmx))
    std::swap(r.slot(fetslot::kVdmn), r.slot(fetslot::kVdmx));
  if (!IsUnsetExact(r.slot(kVgmn)) && r.slot(kVgmn) > r.slot(kVgmx))
    std::swap(r.slot(kVgmn), r.slot(kVgmx));
  check.curveCount(fetslot::kNplt);
  check.nonNegative(kKf, "KF");
  check.nonNegative(kAf, "AF");
  check.temperaturesLast();
}

} // namespace

void RdJfet(int32_t device, std::span<double> tabData, DevParamRec &rec, int32_t &status) {
  ReadDeviceParams(device, tabData, ReaderSpec{kSlots}, rec, status);
  if (status != 0)
    return;
  for (const auto &[lo, hi] : kZeroRanges)
    for (int32_t k = lo; k <= hi; ++k)
      rec.slot(k) = 0.0;
  for (const auto &[slot, value] : kFixed)
    rec.slot(slot) = value;
  // The polarity word given as a bare flag carries no number: it is its list's polarity.
  const ElementParams params = CurrentElementParams();
  if (rec.slot(kPolarity) == static_cast<double>(kFlagGiven))
    rec.slot(kPolarity) = params.position("pjf") != 0 ? -1.0 : 1.0;
  SetNoiseKind(device, rec.slot(kSn));
}

void ChkJfet(int32_t device, std::span<double> tabData, int32_t &status) {
  static const FetCheck kRow = {
      .read = RdJfet,
      .finite = [] { return std::vector<ParamSlot>(std::begin(kSlots), std::end(kSlots)); },
      .tests = Tests,
      .delaySlot = fetslot::kDelay,
      .portWords = kFetPortWords,
      .closeOnGate = true};
  CheckFet(device, tabData, kRow, status);
}

void IvJfet(int32_t device, DcSweep &sweep, int32_t &status) {
  const DevParamRec *rec = DeviceRecord(device);
  if (rec == nullptr) {
    status = -1;
    return;
  }
  const DevParamRec &r = *rec;
  const FetGridSpec spec{r.slot(fetslot::kNplt),
                         r.slot(kVgmn),
                         r.slot(kVgmx),
                         r.slot(kVt0),
                         r.slot(fetslot::kVdmn),
                         r.slot(fetslot::kVdmx),
                         0.0,
                         r.slot(fetslot::kRd) == 0.0 && r.slot(fetslot::kRs) == 0.0};
  FetGrid(spec, sweep, status);
}

} // namespace qjeng
