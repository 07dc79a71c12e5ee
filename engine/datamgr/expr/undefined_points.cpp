// The one undefined value of an expression's points, and its warnings.
#include "engine/datamgr/expr/undefined_points.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/datamgr/vectors/special_value.h"

namespace qjeng::dm {

namespace {

// The arrays of a vector that hold a part of each point.
std::vector<std::vector<double> *> PartsOf(DmVector &v) {
  // The pointers lead into the vector itself, so writing through them changes the curve. The
  // inside flags are left out, being no part of a point's value.
  std::vector<std::vector<double> *> parts;
  for (DmArray *a : {&v.re, &v.im, &v.radius, &v.startAngle, &v.endAngle})
    if (*a)
      parts.push_back(&**a);
  return parts;
}

std::string Number(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", x);
  return text;
}

// "1e+09 Hz" on the frequency axis, "POWER -10 DBM" on another, "point 3" without an axis.
std::string PointText(const DmResultLists &lists, int32_t curve, size_t point) {
  // Curves beyond the last axis vector use the last one, the same pairing that BuildTraces makes.
  const DmVectorList &axes = lists[kListAxis];
  if (axes.Count() > 0) {
    const DmVector &x = axes.At(std::min(curve, axes.Count() - 1));
    if (x.re && point < x.re->size()) {
      const double value = (*x.re)[point];
      const std::string name = x.name && x.name->Text() != nullptr ? x.name->Text() : "";
      const std::string unit = x.unit && x.unit->Text() != nullptr ? x.unit->Text() : "";
      if (name == "FREQ")
        return Number(value) + " Hz";
      return (name.empty() ? std::string() : name + " ") + Number(value) + (unit.empty() ? "" : " " + unit);
    }
  }
  // Counted from one for the reader: index 2 gives "point 3".
  return "point " + std::to_string(point + 1);
}

// The circuit text selects the wording: empty leaves the title alone, a single blank stands for
// several circuits.
std::string Subject(const ExprOrigin &origin) {
  if (origin.circuit.empty())
    return origin.title;
  if (origin.circuit == " ")
    return origin.title + " of several circuits";
  return origin.title + " of circuit " + origin.circuit;
}

} // namespace

UndefinedPoints MarkUndefinedPoints(DmResultLists &lists, const ExprOrigin &origin) {
  UndefinedPoints seen;
  bool otherMarker = false;
  std::optional<std::string> firstUndefined, firstLarge;
  double largeValue = 0.0;
  DmVectorList &data = lists[kListData];
  for (int32_t c = 0; c < data.Count(); ++c) {
    const std::vector<std::vector<double> *> parts = PartsOf(data.At(c));
    if (parts.empty())
      continue;
    // The first part present sets the number of points; other parts may be shorter and are checked
    // against their own size.
    const size_t n = parts.front()->size();
    seen.points += static_cast<int32_t>(n);
    for (size_t i = 0; i < n; ++i) {
      // Each point is judged over all its parts before anything is written. `exact` stays true
      // only while every bad part already holds kSpecialNoValue.
      bool undefined = false, exact = true;
      std::optional<double> large;
      for (const std::vector<double> *p : parts) {
        const double x = i < p->size() ? (*p)[i] : 0.0;
        if (!isOrdinaryValue(x)) {
          undefined = true;
          exact = exact && x == kSpecialNoValue;
        } else if (std::fabs(x) >= kMarkerRange && !large) {
          large = x;
        }
      }
      if (undefined) {
        // One bad part spoils the whole point: an infinite real part beside an imaginary part of 2
        // turns both into 4e36, and otherMarker records that something other than 4e36 stood
        // there.
        for (std::vector<double> *p : parts)
          if (i < p->size())
            (*p)[i] = kSpecialNoValue;
        otherMarker = otherMarker || !exact;
        ++seen.undefined;
        if (!firstUndefined)
          firstUndefined = PointText(lists, c, i);
      } else if (large) {
        ++seen.large;
        if (!firstLarge) {
          firstLarge = PointText(lists, c, i);
          largeValue = *large;
        }
      }
    }
  }
  const std::string subject = Subject(origin);
  // Points that arrived as 4e36 are counted but not reported again when the expression made none
  // itself. A nonzero count means firstUndefined was set, so it can be dereferenced; the same
  // holds for firstLarge below.
  if (seen.undefined > 0 && (origin.madeUndefined || otherMarker))
    common::msg_report_key_plain(common::kSevWarning, common::msgkey::kExprNoValue, subject, *firstUndefined,
                                 seen.undefined, seen.points);
  if (seen.large > 0)
    common::msg_report_key_plain(common::kSevWarning, common::msgkey::kExprLargeValue, subject, *firstLarge,
                                 largeValue, seen.large, seen.points);
  return seen;
}

} // namespace qjeng::dm
