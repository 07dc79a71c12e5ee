// The one check of the FET families' devices, which each family's row tells apart.
#include <string>

#include "engine/devices/fet/fet_families.h"

namespace qjeng {

namespace {

constexpr std::string_view kKindWord = "FET";

} // namespace

void CheckFet(int32_t device, std::span<double> tabData, const FetCheck &row, int32_t &status) {
  DevParamRec *rec = ReadRecordForCheck(device, tabData, row.read, status);
  if (rec == nullptr)
    return;
  DevCheck check(device, *rec, status);
  check.finite(row.finite());
  row.tests(check, *rec);
  SetFetDelay(device, rec->slot(row.delaySlot));
  LabelCurrentPorts(device, row.portWords);
  check.close(kKindWord, row.closeOnGate ? PortLabel(device, 1) : DeviceFullName(device));
  if (row.derive != nullptr && !check.failed())
    row.derive(*rec);
}

} // namespace qjeng
