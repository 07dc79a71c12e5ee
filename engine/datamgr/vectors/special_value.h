// The sentinel values that stand in a vector's arrays for points without an ordinary value, and
// their recognition. The vector operations write one of them, 4e36, for every point they cannot
// give a finite value; the others are still recognised where data carries them. A large finite
// value between or beyond them (6.55e86, say) is an ordinary value. Finite negative values are
// never special.
#pragma once

#include <cstdint>

namespace qjeng::dm {

inline constexpr double kSpecialNoValue = 4e36; // an undefined point
inline constexpr double kSpecialMark6 = 6e36;   // markers of particular vector functions
inline constexpr double kSpecialMark7 = 7e36;
inline constexpr double kSpecialMark8 = 8e36;
inline constexpr double kSpecialPole = 9e36; // a pole; anything above it counts as infinite
// The two sides of a pole as the vector functions write them: 1e38 for a positive infinite value,
// 9e36 (kSpecialPole) for a negative one.
inline constexpr double kSpecialPolePlus = 1e38;
inline constexpr double kSpecialPoleMinus = kSpecialPole;
inline constexpr double kSpecialTolerance = 1e-7;
// From this size on a finite value lies where the markers do: it is shown as it is, with a word
// that it is a value (a host may read values from 4e36 up as markers).
inline constexpr double kMarkerRange = 1e36;

// Codes of specialValueCode; callers treat every non-zero code as a special point.
enum SpecialValue : int32_t {
  kSvOrdinary = 0,
  kSvInfinite = 1, // an infinity, the largest double (a data file's "Inf"), or near 1e38
  kSvPole = 2,     // near 9e36
  kSvMark8 = 3,
  kSvMark7 = 4,
  kSvMark6 = 5,
  kSvNotANumber = 6,
  kSvNoValue = 8, // near 4e36
};

// The code of x, tested in the order not a number, infinite (an infinity of either sign, the
// largest double, near 1e38), 4e36, 9e36, 8e36, 7e36, 6e36; "near" is a relative difference below
// 1e-7.
int32_t specialValueCode(double x);
// Whether x is an ordinary value: no marker, finite.
inline bool isOrdinaryValue(double x) { return specialValueCode(x) == 0; }

// True for 0 and for a value that is not a number.
bool isZero(double x);

} // namespace qjeng::dm
