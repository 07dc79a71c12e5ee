// The binary transistor library that the DATA block uses as its public data library, and the
// writer of numeric table rows as text lines.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace qjeng {

inline constexpr int32_t kTransistorEntries = 1100;

struct TransistorEntry {
  std::array<char, 8> name{};
  std::array<char, 8> secondName{};
  int32_t code = 0;
  std::array<float, 6> reals{};
  int32_t dataRecords = 0; // L: records of data that follow the entry's first record
  float last = 0.0f;
  std::array<char, 8> status{'n', 'o', 't', 'f', ' ', ' ', ' ', ' '};
  int32_t record = 0; // record at which the entry begins
};
struct TransistorTable {
  std::array<TransistorEntry, kTransistorEntries> entries{};
  int32_t count = 0;
};
TransistorTable &transistorTable();

// Opens the library named by the DATA item's file name on the binary data unit: -1 (true) when
// it opened, else 0 with message 2010063.
void OpnTrnLib(int32_t &status);
// Reads the open library into the transistor table (message 3010043 on a broken file or more
// than 1,100 entries); false on such a failure.
bool RdTrnLib();

// Writes rows 1..rows of a table of 12 columns of kTabRows reals, stored column by column, as
// text lines on the unit; with `numbered` each line begins with the raised record counter.
inline constexpr int32_t kTabRows = 101;
inline constexpr int32_t kTabColumns = 12;
void WrtTabRows(std::span<const float> table, int32_t rows, int32_t unit, int32_t &counter, bool numbered);

} // namespace qjeng
