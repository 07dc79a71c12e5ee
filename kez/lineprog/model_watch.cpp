// The judgement of the line media's models in one calculation, and its messages.
#include "kez/lineprog/model_watch.h"

#include <charconv>
#include <string>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "kez/lineprog/lineprog_internal.h"

namespace kez::calc {

namespace {

// Marks a model in a list of at most four; false when it was there already.
bool firstTime(std::array<const linephys::MediumModel *, 4> &seen, const linephys::MediumModel &model) {
  for (const linephys::MediumModel *&slot : seen) {
    if (slot == &model)
      return false;
    if (slot == nullptr) {
      slot = &model;
      return true;
    }
  }
  return false;
}

std::string number(double v) {
  std::array<char, 32> buf{};
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::general, 5);
  return std::string(buf.data(), res.ptr);
}

} // namespace

bool ModelWatch::valid(const linephys::MediumModel &model, const std::array<double, 3> &values) {
  const linephys::ModelUse use = linephys::JudgeModel(model, values);
  if (use == linephys::ModelUse::kInside)
    return true;
  const bool beyond = use == linephys::ModelUse::kBeyond;
  if (firstTime(beyond ? refused_ : warned_, model))
    detail::ReportRangeTexts(beyond ? common::msgkey::kLineModelBeyond : common::msgkey::kLineModelOutside,
                             beyond ? common::kSevError : common::kSevWarning,
                             {model.figure, model.source, linephys::ModelRangeText(model),
                              linephys::ModelOutsideText(model, values)});
  return !beyond;
}

bool ModelWatch::validPair(const linephys::MediumModel &model, const std::array<double, 3> &values, double ze,
                           double zo) {
  if (!valid(model, values))
    return false;
  if (ze >= zo)
    return true;
  if (!orderTold_) {
    orderTold_ = true;
    detail::ReportRangeTexts(common::msgkey::kLineEvenBelowOdd, common::kSevError,
                             {model.source, number(ze), number(zo)});
  }
  return false;
}

} // namespace kez::calc
