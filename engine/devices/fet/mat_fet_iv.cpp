// The bias grid of the power-law GaAs FET's DC characteristic: gate voltages (the curves) outside,
// drain voltages along each curve inside.
#include "engine/devices/dc/dc_sweep.h"
#include "engine/devices/fet/fet_grid.h"
#include "engine/devices/fet/mat_fet.h"
#include "engine/devices/records/dev_records.h"

namespace qjeng {

namespace {

// The grid of a device's record.
FetGridSpec GridSpec(const DevParamRec &r) {
  using namespace matfet;
  return {
      r.slot(kNplt), r.slot(kVgmn),
      r.slot(kVgmx), r.slot(kVp0),
      r.slot(kVdmn), r.slot(kVdmx),
      r.slot(kVbc),  r.slot(kR10) == 0.0 && r.slot(kRs) == 0.0 && r.slot(kRg) == 0.0 && r.slot(kRd) == 0.0};
}

} // namespace

void IvMatFet(int32_t device, DcSweep &sweep, int32_t &status) {
  if (const DevParamRec *rec = DeviceRecord(device, status))
    FetGrid(GridSpec(*rec), sweep, status);
}

} // namespace qjeng
