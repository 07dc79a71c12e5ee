// Small builders and readers the vector-operation tests share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/msg/message_capture.h"
#include "engine/datamgr/vectors/dm_vector.h"

namespace qjeng::dm::testing {

// Builds small real, complex and shape vectors for the tests and turns results back into standard
// containers and strings that assertions can compare. Re, Im and Text replace an absent part with
// an empty vector or a marker text, so a test needs no check before reading. Details reads a
// capture that must exist before the operation reports.
inline DmVector RealVec(std::vector<double> values, const char *name = nullptr, const char *unit = nullptr) {
  DmVector v = DmFloatVector(std::span<const double>(values));
  if (name)
    v.SetName(name);
  if (unit)
    v.SetUnit(unit);
  return v;
}

inline DmVector ComplexVec(std::vector<double> re, std::vector<double> im, const char *name = nullptr,
                           const char *unit = nullptr) {
  DmVector v = DmComplexVector(std::span<const double>(re), std::span<const double>(im));
  if (name)
    v.SetName(name);
  if (unit)
    v.SetUnit(unit);
  return v;
}

inline DmVector RegionVec() {
  const std::vector<double> x = {1, 2}, y = {3, 4}, r = {0.5, 0.5}, side = {1, -1};
  return DmRegionVector(x, y, r, side);
}
inline DmVector CircleVec() {
  const std::vector<double> x = {1, 2}, y = {3, 4}, r = {0.5, 0.5};
  return DmCircleVector(x, y, r);
}
inline DmVector ArcVec() {
  const std::vector<double> x = {1, 2}, y = {3, 4}, r = {0.5, 0.5}, a = {0, 10}, b = {90, 100};
  return DmArcVector(x, y, r, a, b);
}

// An absent array and an empty one look the same here; a test that must tell them apart asks the
// field itself.
inline std::vector<double> Re(const DmVector &v) { return v.re ? *v.re : std::vector<double>{}; }
inline std::vector<double> Im(const DmVector &v) { return v.im ? *v.im : std::vector<double>{}; }

// The text of a name or unit; "<none>" when absent or null.
inline std::string Text(const std::optional<DmString> &s) {
  return s && !s->IsNull() ? std::string(s->Text()) : std::string("<none>");
}

// The detail texts reported through vectorOpError, in order.
inline std::vector<std::string> Details(const common::MessageCapture &capture) {
  // This has to equal the lead line of vectorOpError. It is removed only at the start of a text,
  // and a text without it is kept whole.
  static const std::string kLead = "Error in vector or vector array operation:\n";
  std::vector<std::string> out;
  for (const auto &r : capture.records())
    out.push_back(r.text.rfind(kLead, 0) == 0 ? r.text.substr(kLead.size()) : r.text);
  return out;
}

} // namespace qjeng::dm::testing
