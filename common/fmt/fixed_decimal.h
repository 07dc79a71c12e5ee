// Fixed-point decimal text of a double, as printf's "%.<digits>f" writes it, for printing long
// tables of results without printf's cost.
#pragma once

#include <string>

namespace common {

// Appends v with `digits` decimals (0 to 9) as printf's "%.<digits>f" prints it: the exact binary
// value rounded to the nearest decimal, ties to even, "-" before a negative value or a negative
// zero, "nan" and "inf" as such.
void AppendFixed(std::string &out, double v, int digits);

// Room WriteFixed needs at `to`: more than the longest field it writes (a sign, ten digits, the
// point and nine decimals), as it moves a field in fixed-size pieces.
inline constexpr int kFixedFieldRoom = 32;
// Writes v as AppendFixed appends it at `to` and returns the end of the field, for rows composed
// in a buffer of their own; nullptr, and nothing written, for what only the library writes
// (|v| of 2^32 and above, not finite, or digits outside 0 to 9).
char *WriteFixed(char *to, double v, int digits);

// Appends v with `digits` decimals after the first significant one as std::to_chars writes it in
// scientific form ("%.<digits>e" of printf): a whole number below 2^63 is written from its integer
// digits, anything else through the library.
void AppendScientific(std::string &out, double v, int digits);

// Room WriteScientific needs at `to`: more than its longest field (a sign, sixteen digits, the
// point and a three-digit exponent).
inline constexpr int kScientificFieldRoom = 32;
// Writes v as AppendScientific appends it at `to` and returns the end of the field; nullptr, and
// nothing written, for what only the library writes (anything but a whole number from 1 to 2^63,
// or digits outside 0 to 15).
char *WriteScientific(char *to, double v, int digits);

} // namespace common
