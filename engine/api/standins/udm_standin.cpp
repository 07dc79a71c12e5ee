// The plug-in registry of user-defined models until it lands: no models are registered. The
// controlling-voltage names of the device families are kept here for the two user families.
#include <algorithm>
#include <array>
#include <string>

#include "engine/api/seams/devices.h"
#include "engine/api/standins/not_available.h"

namespace qjeng {

namespace {
constexpr int32_t kFirstUserFamily = 25;
constexpr int32_t kUserFamilies = 2;
constexpr int32_t kVoltSlots = 4;
std::array<std::array<std::array<char, 4>, kVoltSlots>, kUserFamilies> gVoltNames = [] {
  std::array<std::array<std::array<char, 4>, kVoltSlots>, kUserFamilies> names{};
  for (auto &family : names)
    for (auto &slot : family)
      slot.fill(' ');
  return names;
}();
const std::array<char, 4> kBlank = {' ', ' ', ' ', ' '};

std::array<char, 4> *Slot(int32_t family, int32_t k) {
  const int32_t f = family - kFirstUserFamily;
  if (f < 0 || f >= kUserFamilies || k < 1 || k > kVoltSlots)
    return nullptr;
  return &gVoltNames[static_cast<size_t>(f)][static_cast<size_t>(k - 1)];
}
} // namespace

int32_t GetNLinUdmNV(int32_t) { return 0; }
int32_t GetNLinUdmType(int32_t) { return 0; }
bool GetUdmByType(int32_t, std::string &) { return false; }
void GetUdmVoltNames(int32_t, std::span<int32_t> names) { std::fill(names.begin(), names.end(), 0); }

// No model can be registered yet: the element is refused here, and the word stays 0 so that the
// dispatcher adds no second message.
void UdmLinElem(int32_t &errorWord) {
  errorWord = 0;
  ReportNotAvailable("User-defined linear models");
}

void SetDevFamVoltName(int32_t family, int32_t k, std::span<const char, 4> name) {
  if (auto *slot = Slot(family, k))
    std::copy(name.begin(), name.end(), slot->begin());
}

std::span<const char, 4> DevFamVoltName(int32_t family, int32_t k) {
  if (const auto *slot = Slot(family, k))
    return *slot;
  return kBlank;
}

} // namespace qjeng
