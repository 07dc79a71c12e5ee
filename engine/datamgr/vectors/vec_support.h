// What the vector operations share: the points of a vector read safely (an array shorter than the
// count, or absent, reads as zeros), the special-point test, results built from an input's fields
// or fresh, and the refusal report of the operations.
#pragma once

#include <complex>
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

// What the vector operations have met since the counts were last read: points they could give no
// finite value (a domain, a pole, an overflow, 0/0, a value that is no number) although their input
// was regular, and refusals reported. The expression front end reads them around an expression to
// say which points an expression left undefined and to refuse after a refusal. One count for the
// library: its calls are taken one at a time (a thread-local count would also put a dynamic TLS
// block into the loaded library, which the leak checker of the sanitizer builds misreads).
struct VecOpTally {
  int64_t madeUndefined = 0;
  int64_t refusals = 0;
};
VecOpTally &vecOpTally();

// The undefined value 4e36 for a point the operation cannot give a value, counted.
double Undefined();
// x when it is an ordinary value, else Undefined().
inline double Defined(double x) { return Special(x) ? Undefined() : x; }
// A computed complex point: both parts Undefined() unless both are ordinary values.
inline std::complex<double> DefinedPoint(std::complex<double> w) {
  if (!Special(w.real()) && !Special(w.imag()))
    return w;
  const double u = Undefined();
  return {u, u};
}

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

// Reports the detail text of an operation under the category "Vectors" (counted as a refusal).
void Refusal(std::string_view detail);

// The kind word of the refusal texts for region, circle and arc data ("Regional", "Circular",
// "Arc", tested in that order), or an empty view for other data.
std::string_view ShapeWord(const DmVector &v);

} // namespace qjeng::dm::vecops
