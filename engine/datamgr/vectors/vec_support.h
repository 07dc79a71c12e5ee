// What the vector operations share: the points of a vector read safely (an array shorter than the
// count, or absent, reads as zeros), the special-point test, results built from an input's fields
// or fresh, and the refusal report of the operations.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/datamgr/vectors/dm_vector.h"
#include "engine/datamgr/vectors/special_value.h"

namespace qjeng::dm::vecops {

using Values = std::vector<double>;

inline constexpr std::string_view kAreaVectorOperations = "Vector Operations";

inline size_t Points(const DmVector &v) { return v.count > 0 ? static_cast<size_t>(v.count) : 0; }

// n values of the array: its leading ones, zeros past its end or when it is absent.
Values Column(const DmArray &array, size_t n);

inline bool Special(double x) { return specialValueCode(x) != kSvOrdinary; }

// The side of a pole: 9e36 for a negative sign, 1e38 otherwise.
inline double Pole(double sign) { return sign < 0.0 ? kSpecialPoleMinus : kSpecialPolePlus; }

// Real data: none of the four kind tests answers true.
bool IsRealInput(const DmVector &v);

// A vector of the given arrays (count from re) with the name, unit and attributes of `fields`, or
// fresh (no name, no unit, new attributes) when it is null.
DmVector Built(const DmVector *fields, Values re, std::optional<Values> im = std::nullopt);

// Copies name, unit and attributes (quantityClass, dbRule, maForm) of `from`.
void TakeFields(DmVector &to, const DmVector &from);

// Whether a name or unit is there (present and not a null text).
inline bool Named(const std::optional<DmString> &text) { return text && !text->IsNull(); }
// Both there and equal ignoring case.
bool SameText(const std::optional<DmString> &x, const std::optional<DmString> &y);
// The name of a product: "x*y", or the one that is there.
std::optional<DmString> ProductText(const std::optional<DmString> &x, const std::optional<DmString> &y);
// The name of a quotient: "x/y" (none when they are equal), x alone, or "1/y".
std::optional<DmString> QuotientText(const std::optional<DmString> &x, const std::optional<DmString> &y);

// Reports the detail text of an operation under the category "Vectors".
void Refusal(std::string_view detail);

// The kind word of the refusal texts for region, circle and arc data ("Regional", "Circular",
// "Arc", tested in that order), or an empty view for other data.
std::string_view ShapeWord(const DmVector &v);

} // namespace qjeng::dm::vecops
