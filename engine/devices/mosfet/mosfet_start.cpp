// The MOSFET's DC start value: a gate voltage beyond the threshold on the side of its polarity (the
// polarity alone when vt0 is not set).
#include "engine/devices/mosfet/mosfet.h"
#include "engine/devices/records/dev_records.h"

namespace qjeng {

namespace {

constexpr double kMosVt0Factor = 1.5;

} // namespace

void MosStart(const DevParamRec &rec, double, StartVoltages &start) {
  const double polarity = rec.slot(mos::kPolarity2);
  const double vt0 = rec.slot(mos::kVt0);
  start[0] = IsUnset(vt0) ? polarity : kMosVt0Factor * polarity * vt0;
}

} // namespace qjeng
