// Test support: the display file's vector writers record what they are given, in order, so a test
// reads back the records a routine wrote; a write can be made to fail.
#pragma once

#include <cstdint>
#include <vector>

namespace qjeng::devtest {

struct DisplayRecord {
  bool integers = false;
  std::vector<int32_t> ints; // label, count, then the values (integer records)
  std::vector<double> reals; // the first values, then the second (real records)
};
struct DisplayRecords {
  std::vector<DisplayRecord> records;
  int32_t failAfter = -1; // the write after this many records fails (-1: none fails)
};
DisplayRecords &displayRecords();

} // namespace qjeng::devtest
