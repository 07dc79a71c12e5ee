// The bias grid of the MOSFET's DC characteristic: gate voltages (the curves) outside, drain
// voltages along each curve inside, one bulk voltage.
#include "engine/devices/dc/dc_sweep.h"
#include "engine/devices/fet/fet_grid.h"
#include "engine/devices/mosfet/mosfet.h"
#include "engine/devices/records/dev_records.h"

namespace qjeng {

void IvMosFet(int32_t device, DcSweep &sweep, int32_t &status) {
  const DevParamRec *rec = DeviceRecord(device, status);
  if (rec == nullptr)
    return;
  const DevParamRec &r = *rec;
  const MosResistances res = MosSeriesRes(r);
  FetGridSpec spec{r.slot(mos::kNplt),
                   r.slot(mos::kVgmn),
                   r.slot(mos::kVgmx),
                   r.slot(mos::kVt0),
                   r.slot(mos::kVdmn),
                   r.slot(mos::kVdmx),
                   0.0,
                   res.rg == 0.0 && res.rd == 0.0 && res.rs == 0.0 && res.rb == 0.0};
  spec.hasBulk = true;
  spec.bulk = r.slot(mos::kVbs0);
  FetGrid(spec, sweep, status);
}

} // namespace qjeng
