// Data-item services of the DATA block: the next data line, the noise rows in the form the noise
// models use, item values with ranges and tolerances, the statistics keywords of N-port data, the
// interpolation keyword, and the check of tabulated distributions before a statistical run.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace qjeng {

// One value slot of a data item: marker (1 plain, 2 default range, 16 explicit range), lower
// bound, nominal, upper bound, tolerance record index.
inline constexpr int32_t kItemSlots = 17;
using ItemSlot = std::array<float, 5>;
// The first word of a slot that holds a plain value (its value in the third word).
inline constexpr float kMarkerPlain = 1.0f;
using ItemValues = std::array<ItemSlot, kItemSlots>;

// Reads logical lines of the unit until one whose first character is neither "*" nor ";";
// status is the reader's count (negative at the end of the input); field is set to 1.
void NxtDataLn(int32_t unit, int32_t &status, int32_t &field);

// Completes the last n noise rows (9 words each) at the top of the low part of the compiled
// circuit: words 5 to 8 receive the linear figure, the optimum reflection as real and imaginary
// part, and the noise resistance.
void NoiseRows(int32_t n);
// The same for the n rows of a noise table whose first row's first value is at `first` (its form
// three words before it, its reference resistance two), as a re-interpolation leaves them.
void NoiseRowsAt(int32_t first, int32_t n);

// Reads the value at the cursor into the slot (1..17); answers the reader error (0 none), which
// it has reported. The cursor is left on the last field of the value.
int32_t RdItemVal(ItemValues &values, int32_t slot, int32_t count);

// Counters of the statistics keywords of one N-port item.
struct StatKeyCounts {
  int32_t m = 0, r = 0, p = 0, i = 0, max = 0, min = 0;
};
// Reads the statistics keyword at the cursor: error 0 read, -1 no statistics keyword, else the
// reader error. `tolerances` holds four entries per matrix entry (ports squared).
void RdStatKey(int32_t count, int32_t ports, StatKeyCounts &counts, std::span<float> tolerances,
               int32_t &flag, int32_t &error);
// Reads the tolerance groups after the keyword at the cursor for statistic 1 (m), 2 (r), 3 (p)
// or 4 (i).
void RdStatTol(int32_t count, int32_t statistic, int32_t ports, std::span<float> tolerances, int32_t &flag,
               int32_t &error);
// 1 when the field is "ud" or "nd" (class -102) or "b5d", "b5s" or "b6s" (class -103).
void IsDistKey(int32_t fieldClass, std::string_view text, int32_t &flag);

// Splits the text as the current line (reader unit -998); count as RdLine gives it.
void ParseTextLine(std::string_view text, int32_t &count);

// Reads the interpolation keyword after the cursor: "lin" mode 1, "cub" mode 0. A second keyword
// of the item is error 96, a missing or other word 118 (stopping). Answers the error.
int32_t RdInterp(int32_t &mode, bool &given);

// Checks the tabulated distributions the tolerance records name; status 1 on an error.
void RdTolTable(int32_t &status);

} // namespace qjeng
