// The reads of what each device's last evaluation kept.
#include "engine/hb/solver/dev_kept_values.h"

#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"

namespace qjeng {

// Both indices count from 1. The bounds are tested before the table is touched, so d = 0 simply
// gives 0.0.
double DevLinValue(int32_t d, int32_t k) {
  return d >= 1 && d <= kMaxDevRecords && k >= 1 && k <= kLinBlockWords ? devLinValues().at(d, k) : 0.0;
}

// The array counts from 0, so device 1 reads element 0.
double DevBaseRes(int32_t d) {
  return d >= 1 && d <= kMaxDevRecords ? devKeptValues().baseRes[static_cast<size_t>(d - 1)] : 0.0;
}

int32_t DevFlickerMode() { return devFlicker().mode; }

// The range of d is left to DeviceRecord, whose null answer becomes 0.0.
double DevParamWord(int32_t d, int32_t n) {
  const DevParamRec *rec = DeviceRecord(d);
  return rec != nullptr ? word(*rec, n) : 0.0;
}

} // namespace qjeng
