// Harmonic index lists of the nonlinear blocks ("<h1+h2>") and their check against the analysis.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qjeng {

// Statuses of HrmList.
enum HarmStatus : int32_t {
  kHarmOk = 0,
  kHarmBadNumber = 1, // a number is missing or malformed
  kHarmNoH = 2,       // an "h" is missing or the list is empty
  kHarmNoSign = 3,    // a sign is missing before the second or third index
  kHarmTrailing = 7,  // text follows the last index
};

struct HarmList {
  std::array<int32_t, 3> h{}; // h1, h2, h3; those not expected stay 0
  int32_t stop = 0;           // column where parsing stopped
  int32_t status = kHarmOk;
};

// Parses columns first..last (1-based) of the text as one, two or three terms (by the analysis-type
// code t: one below 20, two below 30, else three), each an optional sign, "h" and an unsigned
// integer, blanks allowed around each part; the second and third term need a sign.
HarmList HrmList(std::string_view text, int32_t first, int32_t last, int32_t t);

// 0 when the indices are allowed in the analysis (t, harmonic limits n1 and n2), else -1.
int32_t ChkHrm(int32_t h1, int32_t h2, int32_t h3, int32_t t, int32_t n1, int32_t n2);

} // namespace qjeng
