// The physics-based MESFET's reader, which is its whole per-device processing, and its DC
// characteristic grid.
#include <algorithm>
#include <array>
#include <string_view>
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
using namespace phys;

constexpr ParamSlot kModel[] = {
    {"t", kT},     {"lgat", kLgat},
    {"w", kW},     {"a", kA},
    {"ndc", kNdc}, {"vsat", kVsat},
    {"mob", kMob}, {"kd", kKd},
    {"er", kEr},   {"ka", kKa},
    {"vbi", kVbi}, {"es", kEs},
    {"ncr", kNcr}, {"fcr", kFcr},
    {"lp", kLp},   {"wp", kWp},
    {"is", kIs},   {"n", kN},
    {"nr", kNr},   {"ib0", kIb0},
    {"vbd", kVbd}, {"area", fetslot::kArea},
};

constexpr std::string_view kKindWord = "FET";

std::vector<ParamSlot> AllSlots() {
  std::vector<ParamSlot> all(FetParasiticSlots().begin(), FetParasiticSlots().end());
  all.insert(all.end(), std::begin(kModel), std::end(kModel));
  return all;
}

} // namespace

void RdPhysMesFet(int32_t device, std::span<double> tabData, DevParamRec &rec, int32_t &status) {
  const std::vector<ParamSlot> all = AllSlots();
  ReadDeviceParams(device, tabData, ReaderSpec{all}, rec, status);
  if (status != 0) {
    if (status != common::kStopStatus)
      status = -1;
    return;
  }
  SetNoiseKind(device, rec.slot(fetslot::kSn));
  // What the derived constants divide by or take roots of.
  DevCheck check(device, rec, status);
  check.finite(all);
  constexpr std::array<std::pair<int32_t, std::string_view>, 11> kPositive = {{{kLgat, "LGAT"},
                                                                               {kW, "W"},
                                                                               {kA, "A"},
                                                                               {kNdc, "NDC"},
                                                                               {kVsat, "VSAT"},
                                                                               {kMob, "MOB"},
                                                                               {kEr, "ER"},
                                                                               {kKa, "KA"},
                                                                               {kVbi, "VBI"},
                                                                               {kN, "N"},
                                                                               {kNr, "NR"}}};
  for (const auto &[slot, name] : kPositive)
    check.positive(slot, name);
  if (!(rec.slot(kSlotTj) > 0.0))
    check.fail(mk::kDevTempPositive, "TJ");
  check.nonNegative(kT, "T");
  if (rec.slot(fetslot::kVdmn) > rec.slot(fetslot::kVdmx))
    std::swap(rec.slot(fetslot::kVdmn), rec.slot(fetslot::kVdmx));
  SetFetDelay(device, std::max(rec.slot(kT), 0.0));
  LabelFetPorts(device);
  check.close(kKindWord, PortLabel(device, 1));
}

void IvPhysMesFet(int32_t device, DcSweep &sweep, int32_t &status) {
  const DevParamRec *rec = DeviceRecord(device);
  if (rec == nullptr) {
    status = -1;
    return;
  }
  const DevParamRec &r = *rec;
  const double vt = PhysMesThreshold(r);
  const FetGridSpec spec{r.slot(fetslot::kNplt),
                         r.slot(fetslot::kVgmn),
                         r.slot(fetslot::kVgmx),
                         vt,
                         r.slot(fetslot::kVdmn),
                         r.slot(fetslot::kVdmx),
                         r.slot(kVbd),
                         r.slot(fetslot::kRs) == 0.0 && r.slot(fetslot::kRg) == 0.0 &&
                             r.slot(fetslot::kRd) == 0.0};
  FetGrid(spec, sweep, status);
}

} // namespace qjeng
