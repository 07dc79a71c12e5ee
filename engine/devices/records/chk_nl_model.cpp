// The per-device processing: one row per built-in model family, then the host's stop poll.
#include "engine/devices/records/chk_nl_model.h"

#include <array>
#include <string_view>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/services/array_store.h"
#include "engine/core/services/callbacks.h"
#include "engine/devices/records/dev_check.h"
#include "engine/devices/records/dev_records.h"
#include "engine/devices/records/family_checks.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

using CheckRoutine = void (*)(int32_t, std::span<double>, int32_t &);

// Family 16: its reader is its whole processing.
void PhysMesFet(int32_t device, std::span<double> tabData, int32_t &status) {
  // The pointer is used unchecked, because RunFamily refuses a device without a record before it
  // calls any routine.
  DevParamRec *rec = DeviceRecord(device);
  RdPhysMesFet(device, tabData, *rec, status);
}
void Vprb(int32_t device, std::span<double>, int32_t &status) { ChkVprb(device, status); }
void Iprb(int32_t device, std::span<double>, int32_t &status) { ChkIprb(device, status); }
void OscProbe(int32_t device, std::span<double>, int32_t &) { LabelPorts(device, 1, kOscProbeLabel); }

// Per built-in family: its routine, or the name of the model this engine does not provide.
struct FamilyRow {
  // A null routine marks a model that is not provided, and only then is the name used, as the text
  // of the message.
  CheckRoutine check;
  std::string_view missing;
};
// The position is the family number less one: the ninth row serves family 9. Rows must therefore
// keep their places, and a model that is not provided still needs its row.
constexpr std::array<FamilyRow, kBuiltinFamilies> kFamilies = {{
    {ChkDiod, {}},
    {ChkMatFet, {}},
    {ChkCurFet, {}},
    {ChkBip, {}},
    {ChkRayFet, {}},
    {nullptr, "Laser Diode"},
    {nullptr, "Light Emitting Diode"},
    {nullptr, "PIN Photon Detector"},
    {ChkMosFet, {}},
    {nullptr, "Angelov-Zirath HEMT/MESFET Model"},
    {nullptr, "HBT Dynamic Temperature Model"},
    {ChkBip, {}},
    {ChkDiod13, {}},
    {ChkDiod14, {}},
    {nullptr, "IAF (Berroth) HEMT/MODFET Model"},
    {PhysMesFet, {}},
    {ChkJfet, {}},
    {Vprb, {}},
    {Iprb, {}},
    {nullptr, "ITT PFET GaAs MESFET Model"},
    {nullptr, "ITT TFET GaAs MESFET Model"},
    {nullptr, "Triquint TOM3 MESFET Model"},
    {nullptr, "BSIM3 MOSFET Model"},
    {OscProbe, {}},
}};

// A family with a record needs device numbers 1..10.
void RunFamily(const FamilyRow &row, int32_t device, std::span<double> tabData, int32_t &status) {
  // This test comes before the record test, so such a family is reported by its model name
  // whatever the device number is.
  if (row.check == nullptr) {
    common::MsgRptD(mk::kNotAvailable, common::kSevError, common::kModeDeliver, row.missing);
    status = -1;
    return;
  }
  if (DeviceRecord(device) == nullptr) {
    common::MsgRptD(mk::kDevTableRef, common::kSevError, common::kModeDeliver, "device", common::kAbsentText,
                    device);
    status = -1;
    return;
  }
  row.check(device, tabData, status);
}

} // namespace

// A family number outside 1..kBuiltinFamilies runs no check and leaves the status at 0. The error
// flag is cleared first, so a flag left by an earlier device does not carry over.
void ChkNLModel(int32_t device, std::span<double> tabData, int32_t &status) {
  status = 0;
  common::SetErrFlag(0);
  const int32_t f = FamilyOfDevice(device);
  if (f >= 1 && f <= kBuiltinFamilies)
    RunFamily(kFamilies[static_cast<size_t>(f - 1)], device, tabData, status);
  // The poll comes last and a stop replaces even a -1 from the check, so the caller sees the stop
  // and not the device's error.
  if (PollAbort() == 1)
    status = common::kStopStatus;
}

void device_params_with_scratch(int32_t device, int32_t &status) {
  status = 0;
  ChkNLModel(device, modelScratch(), status);
}

} // namespace qjeng
