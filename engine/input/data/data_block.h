// The DATA block reader: its line loop, the resolution of each named item through the chain of
// the records that name it, the item forms of keyword lists, device tables and circuit tables,
// the device-library lines and the close-out. RdDatBlk itself is declared in block_readers.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qjeng {

// Data forms of an item, derived from the data-form code of its first reference.
inline constexpr int32_t kFormSubstrate = 5; // substrate or item list
inline constexpr int32_t kFormImpedance = 6;
inline constexpr int32_t kFormNoise = 7;
inline constexpr int32_t kFormGoal = 8;
inline constexpr int32_t kFormProcess = 9;
inline constexpr int32_t kFormDevice = 10;
inline constexpr int32_t kFormCircuits = 11;

// The form of data-form code T (0 or less when there is none) and the kind code of the item.
int32_t DataForm(int32_t t);
int32_t DataKindCode(int32_t t);

// Reads an item written as a circuit line (a named value) from the field at the cursor; the
// reader's error count says how it went.
void RdCktItem(int32_t entry);

// The DATA block's working state, as the item parsers share it.
struct DataBlockState {
  int32_t itemLists = 0; // item lists of the block, numbering them from 1
  bool libraryError = false;
  bool redispatch = false;  // the saved line is dispatched again without reading
  std::string saved;        // the line that ended an item's data
  bool afterDevice = false; // the item read last was a device table
  int32_t entry = -1;       // circuit-table entry (0-based) of the item being read
  int32_t code = 0;         // its data-form code T
  int32_t start = 0;        // index at which its record starts
  int32_t firstLink = 0;    // link word of the first record that names it
  bool lastNPort = false;   // the item read last was an N-port table ("noi" may follow)
  int32_t tableKey = 0;     // key of the last keyed table of large-port data
  std::string lastSection;  // section word of the last N-port header read from a data file
};
DataBlockState &dataBlockState();

// The item parsers, each with the cursor on the item's name; false when the block must end.
bool ReadKeywordItem();               // substrate or item list (form 5)
bool ReadProcessData();               // form 9
bool ReadDeviceTable();               // form 10
bool ReadCircuitTable(int32_t ports); // form 11
bool ReadNPortTable(int32_t form);    // forms 1 to 4, 12 and above
bool ReadImpedanceTable();            // form 6
bool ReadGoalItem();                  // form 8
// Form 7 from field 2 of its item line, or a "noi" line after an N-port item from field 2.
bool ReadNoiseTable(int32_t first);
// The file form of an N-port table, from field 2 of its header line.
bool ReadNPortFile(int32_t n, int32_t &mode);
// Noise data from the section of a data file ("datano" when no file is named); false when the
// block ends.
bool ReadNoiseFile(const std::string &file, const std::string &section, int32_t mode, bool toleranced);

// Numbers on a data line of an n-port table (after the frequency) and lines of one point.
inline int32_t ValuesPerLine(int32_t n) { return n == 1 ? 2 : (n == 2 ? 8 : 2 * n); }
inline int32_t LinesPerPoint(int32_t n) { return n <= 2 ? 1 : n; }

// Reports the key with a text argument at field k; counted (the block goes on) or stopping.
void ReportText(int32_t field, int32_t key, std::string_view text, bool stop);
// Whether field k of the current line is the word (no field past the line's count is).
bool FieldWord(int32_t k, std::string_view word);
// Whether field k is a plain number.
bool IsPlainField(int32_t k);
// Keeps the current line to be dispatched again.
void SaveLineForRedispatch();

} // namespace qjeng
