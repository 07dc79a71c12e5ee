// The voltage and current probes' readers and checks.
#include "common/msgkeys.h"
#include "engine/devices/records/dev_check.h"
#include "engine/devices/records/dev_records.h"
#include "engine/devices/records/family_checks.h"

namespace qjeng {

namespace {

constexpr std::string_view kProbeWord = "V";
constexpr std::string_view kProbeR = "R";

// Both probe kinds read through here. A load that fails returns before the record is touched, so
// the two slots then keep whatever they held.
void RdProbe(int32_t device, DevParamRec &rec, int32_t &status) {
  LoadDeviceElement(device, status);
  if (status != 0)
    return;
  const ElementParams params = CurrentElementParams();
  rec.slot(kSlotProbeName) = static_cast<double>(params.at(1));
  rec.slot(kSlotProbeR) = static_cast<double>(params.at(2));
}

void ChkProbe(int32_t device, int32_t &status) {
  status = 0;
  DevParamRec *rec = DeviceRecord(device);
  if (rec == nullptr) {
    status = -1;
    return;
  }
  RdProbe(device, *rec, status);
  if (status != 0) {
    // The stop status passes through unchanged. Any other nonzero status from the reader becomes
    // -1, so callers need to tell apart only these outcomes.
    if (status != common::kStopStatus)
      status = -1;
    return;
  }
  DevCheck check(device, *rec, status);
  // The comparison is negated so that a NaN r fails too; a plain r <= 0.0 would let it through.
  // Zero fails as well.
  if (!(rec->slot(kSlotProbeR) > 0.0))
    check.fail(common::msgkey::kDevParPositive, kProbeR);
  LabelPorts(device, 1, kProbeWord);
}

} // namespace

void RdVprb(int32_t device, DevParamRec &rec, int32_t &status) { RdProbe(device, rec, status); }
void RdIprb(int32_t device, DevParamRec &rec, int32_t &status) { RdProbe(device, rec, status); }
void ChkVprb(int32_t device, int32_t &status) { ChkProbe(device, status); }
void ChkIprb(int32_t device, int32_t &status) { ChkProbe(device, status); }

} // namespace qjeng
