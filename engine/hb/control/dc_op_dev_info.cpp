// The results side's per-device query of the DC annotation: a device's family, its entry count
// and, for a user-defined model, the model's voltage and port names. Kept apart from the DC pass
// so that tests of the results side can answer it themselves.
#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "engine/core/nonlinear/device_blocks.h"
#include "engine/devices/udm/udm_registry.h"
#include "engine/hb/control/dc_annot.h"

namespace qjeng {

namespace {

// Room for a model's names, one integer per character with a 0 after each.
constexpr size_t kNameRoom = 1024;

// The names as written: up to the end of the last name (a 0 right after a 0 ends the list).
std::vector<int32_t> NameList(std::span<const int32_t> chars) {
  size_t end = 0;
  for (size_t k = 0; k < chars.size(); ++k) {
    if (chars[k] == 0 && (k == 0 || chars[k - 1] == 0))
      break;
    end = k + 1;
  }
  return {chars.begin(), chars.begin() + static_cast<std::ptrdiff_t>(end)};
}

} // namespace

void DcOpDevInfo(int32_t device, int32_t &family, int32_t &nameCount, std::vector<int32_t> &voltageNames,
                 std::vector<int32_t> &currentNames, int32_t &status) {
  status = 0;
  family = device >= 1 && device <= nlDevTab().count ? FamilyOfDevice(device) : 0;
  nameCount = DcOpEntryCount(family);
  if (family < kFirstUserFamily || !HasFamilyRow(family))
    return;
  std::array<int32_t, kNameRoom> chars{};
  GetUdmVoltNames(family - kBuiltinFamilies, chars);
  voltageNames = NameList(chars);
  chars.fill(0);
  int32_t total = 0;
  GetUdmPortNames(devFamilyTable().row(family).code, total, chars);
  currentNames = NameList(std::span<const int32_t>(chars).first(
      static_cast<size_t>(std::clamp<int32_t>(total, 0, static_cast<int32_t>(kNameRoom)))));
}

} // namespace qjeng
