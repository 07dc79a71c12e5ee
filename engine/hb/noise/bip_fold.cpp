// The bipolar base-resistance fold and its restore.
#include "engine/hb/noise/bip_fold.h"

#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/dev_families.h"

namespace qjeng {

namespace {

FoldSaveStore gSaved{};

// The families whose evaluator keeps an average base resistance per device (the linearised
// analysis keeps it; the noise pass folds it into the record).
bool KeepsAverageBaseResistance(int32_t family) {
  const DevFamilySpec *row = DeviceFamily(family);
  return row != nullptr && row->keepsAverage;
}

} // namespace

FoldSaveStore &foldSaveStore() { return gSaved; }

void FoldBipPar(int32_t mode) {
  HbCtl &ctl = hbCtl();
  const bool foldedBefore = IsOn(ctl.foldedParams);
  for (int32_t d = 1; d <= nlDevTab().count && d <= kMaxDevRecords; ++d) {
    if (!KeepsAverageBaseResistance(FamilyOfDevice(d)))
      continue;
    SetFlag(ctl.bipolarPresent, true);
    DevParamRec *rec = DeviceRecord(d);
    if (rec == nullptr)
      continue;
    auto &slot = gSaved[static_cast<size_t>(d - 1)];
    if (mode == kFoldBip && !foldedBefore) {
      SetFlag(ctl.foldedParams, true);
      slot[0] = word(*rec, kParRb2);
      slot[1] = word(*rec, kParRbm);
      slot[2] = word(*rec, kParRb);
      SetWord(*rec, kParRb2, slot[0] + devKeptValues().baseRes[static_cast<size_t>(d - 1)]);
      SetWord(*rec, kParRbm, 0.0);
      SetWord(*rec, kParRb, 0.0);
    } else if (mode == kRestoreBip && foldedBefore) {
      SetFlag(ctl.foldedParams, false);
      SetWord(*rec, kParRb2, slot[0]);
      SetWord(*rec, kParRbm, slot[1]);
      SetWord(*rec, kParRb, slot[2]);
    }
  }
}

} // namespace qjeng
