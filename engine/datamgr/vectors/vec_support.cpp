// What the vector operations share.
#include "engine/datamgr/vectors/vec_support.h"

#include <algorithm>

#include "engine/datamgr/vectors/vector_error.h"

namespace qjeng::dm::vecops {

// Gives the vector operations their common input reading, result building, name and unit texts,
// and refusal reports. An operation reads arrays through Column and packs its result with Built,
// which takes the descriptive fields from an input when one is given. Undefined and Refusal raise
// counters in one shared tally without locking, so calls must come one at a time.
Values Column(const DmArray &array, size_t n) {
  Values out(n, 0.0);
  if (array)
    std::copy_n(array->begin(), std::min(n, array->size()), out.begin());
  return out;
}

bool IsRealInput(const DmVector &v) { return !v.IsComplex() && !v.IsCircle() && !v.IsRegion() && !v.IsArc(); }

void TakeFields(DmVector &to, const DmVector &from) {
  to.name = from.name;
  to.unit = from.unit;
  to.quantityClass = from.quantityClass;
  to.dbRule = from.dbRule;
  to.maForm = from.maForm;
}

DmVector Built(const DmVector *fields, Values re, std::optional<Values> im) {
  DmVector out;
  if (fields)
    TakeFields(out, *fields);
  // The count is taken before re is moved from, since the moved vector no longer has a dependable
  // size.
  out.count = static_cast<int32_t>(re.size());
  out.re = std::move(re);
  out.im = std::move(im);
  return out;
}

bool SameText(const std::optional<DmString> &x, const std::optional<DmString> &y) {
  return Named(x) && Named(y) && x->EqualsNoCase(*y);
}

std::optional<DmString> ProductText(const std::optional<DmString> &x, const std::optional<DmString> &y) {
  if (Named(x) && Named(y))
    return *x + "*" + *y;
  if (Named(x))
    return x;
  if (Named(y))
    return y;
  return std::nullopt;
}

std::optional<DmString> QuotientText(const std::optional<DmString> &x, const std::optional<DmString> &y) {
  // Equal texts cancel, so dB over dB leaves no unit, while V over A gives V/A.
  if (Named(x) && Named(y))
    return SameText(x, y) ? std::nullopt : std::optional(*x + "/" + *y);
  if (Named(x))
    return x;
  if (Named(y))
    return "1/" + *y;
  return std::nullopt;
}

VecOpTally &vecOpTally() {
  static VecOpTally tally;
  return tally;
}

double Undefined() {
  ++vecOpTally().madeUndefined;
  return kSpecialNoValue;
}

void Refusal(std::string_view detail) {
  ++vecOpTally().refusals;
  vectorOpError(errorCategoryCode("Vectors", kAreaVectorOperations), detail);
}

std::string_view ShapeWord(const DmVector &v) {
  if (v.IsRegion())
    return "Regional";
  if (v.IsCircle())
    return "Circular";
  if (v.IsArc())
    return "Arc";
  return {};
}

} // namespace qjeng::dm::vecops
