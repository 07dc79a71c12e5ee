// Analysis-point preparation: the element kinds the linear solve reads.
#include "engine/input/analysis_point.h"

#include <algorithm>

#include "common/current_element.h"
#include "engine/api/seams/devices.h"
#include "engine/input/element_types.h"

namespace qjeng {

namespace {
constexpr int32_t kBiasType = 21;
constexpr int32_t kDevType = 37;
} // namespace

// Classifies the current element by type, then variant; the two fixed types return before the
// device table is consulted, so a table row with either code has no effect.
int32_t ElmKind() {
  const common::CurrentElement &e = common::currentElement();
  const int32_t type = e.ElmType;
  if (type == kBiasType)
    return kElmBias;
  if (type == kDevType)
    return kElmDeviceUnset;
  const DevFamilyTable &t = devFamilyTable();
  // Rows count from 1 and the first match decides; a row with no variants matches nothing.
  for (int32_t f = 1; f <= t.count(); ++f) {
    const DevFamilyRow &r = t.row(f);
    if (r.code != type || r.variants.empty() ||
        std::find(r.variants.begin(), r.variants.end(), e.ElmVariant) == r.variants.end())
      continue;
    if (r.checkParam == 0)
      return kElmDeviceSet;
    // The sum is a 1-based position: ElmFirstPar 10 and checkParam 3 give 13, read as ElmPar[12].
    // A position outside the array counts as unset, like a zero value.
    const int32_t at = e.ElmFirstPar + r.checkParam;
    const bool set = at >= 1 && at <= static_cast<int32_t>(e.ElmPar.size()) &&
                     e.ElmPar[static_cast<size_t>(at - 1)] != 0.0f;
    return set ? kElmDeviceSet : kElmDeviceUnset;
  }
  return kElmOrdinary;
}

} // namespace qjeng
