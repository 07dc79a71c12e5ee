// The element of the type table's defaults and the given values.
#include "engine/devices/records/table_element.h"

#include <algorithm>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_layout.h"
#include "engine/input/elements/element_types.h"

namespace qjeng {

namespace {

// The kind of a reference to tabulated data.
constexpr int32_t kKindDataRef = 8;
// A flag keyword (npn, pnp ...): the table holds the value it reads when given; one not given
// reads as the element line leaves it.
constexpr int32_t kKindFlag = 9;
constexpr float kFlagAbsent = 1.0f;
constexpr float kNoTable = -1.0f;

} // namespace

bool TableElementSource::Build(std::string_view keyword, int32_t variant) {
  const int32_t type = FindElmType(keyword);
  if (type == 0 || variant < 1)
    return false;
  const ElementTypeTable &t = elementTypes();
  const auto n = static_cast<int32_t>(t.VariantNum[static_cast<size_t>(type)]);
  if (n > 0 && variant != 1 && variant != n)
    return false;
  const ParamList list = ElementList(type, variant);
  if (list.count == 0)
    return false;
  type_ = type;
  variant_ = n > 0 ? n : variant;
  list_ = list;
  values_.assign(static_cast<size_t>(list.count), 0.0f);
  for (int32_t k = 1; k <= list.count; ++k) {
    const auto i = static_cast<size_t>(list.first + k - 1);
    // A data reference not given reads as the element line leaves it: no noise table, no data.
    const int32_t kind = static_cast<int32_t>(t.ParKind[i]) % kAnalysisKindStep;
    const bool reference = kind == kKindDataRef;
    values_[static_cast<size_t>(k - 1)] =
        reference ? (common::KeyEq(ListParamName(list, k), "nois") == common::kTrue ? kNoTable : 0.0f)
        : kind == kKindFlag ? kFlagAbsent
                            : t.ParDefault[i];
  }
  return true;
}

bool TableElementSource::Set(std::string_view name, float value) {
  for (int32_t k = 1; k <= list_.count; ++k)
    if (common::KeyEq(ListParamName(list_, k), name) == common::kTrue) {
      values_[static_cast<size_t>(k - 1)] = value;
      return true;
    }
  return false;
}

int32_t TableElementSource::family() const { return DevFamilyOf(type_, variant_); }

bool TableElementSource::Load(int32_t) {
  common::CurrentElement &e = common::currentElement();
  common::SetErrFlag(0);
  if (type_ == 0 || values_.size() > e.ElmPar.size())
    return false;
  e.ElmType = type_;
  e.ElmVariant = variant_;
  e.ElmFirstPar = 0;
  std::fill(e.ElmPar.begin(), e.ElmPar.end(), 0.0f);
  std::copy(values_.begin(), values_.end(), e.ElmPar.begin());
  return true;
}

} // namespace qjeng
