// DATA items of more than one line: bias-dependent device tables ("poly" model keywords, "data"
// small-signal rows, noise rows) and circuit tables selected by a value.
#include <array>
#include <cmath>
#include <string_view>

#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/core/blocks/check_room.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/services/circuit_queries.h"
#include "engine/input/data/data_block.h"
#include "engine/input/elements/nl_circuit_store.h"
#include "engine/input/reader.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr int32_t kModelKeywords = 13;
// The position in this list plus one is the number stored in the record, so "vgmn" is 1 and "imc"
// is 13. Reordering it changes the stored numbers, and kModelDefaults and the block keyword range
// below would have to move with it.
constexpr std::array<std::string_view, kModelKeywords> kModel = {
    "vgmn", "vgmx", "vdmn", "vdmx", "p", "rdgm", "c", "qs", "qp", "fcp", "beta", "rec", "imc"};
constexpr std::array<float, kModelKeywords> kModelDefaults = {-1e6f, 1e6f, -1e6f, 1e6f, -1.0f, -1.0f, -1.0f,
                                                              0,     0,    0,     0,    0,     0};
constexpr int32_t kFirstBlockKeyword = 5; // "p", "rdgm" and "c" take a coefficient block
constexpr int32_t kLastBlockKeyword = 7;

// Leading values and row columns of the "data" (2) and noise (3) tables.
struct ColumnTable {
  std::array<std::string_view, 3> leading;
  std::array<float, 3> leadingDefaults;
  int32_t leadingCount;
  std::array<std::string_view, 10> columns;
  int32_t columnCount;
  int32_t requiredCount; // the first columns are required, the rest default to -1
};
constexpr ColumnTable kSmallSignal = {{"nvgs", "nvds"}, {1, 1}, 2, {"vgs", "vds", "p", "rdgm", "c"}, 5, 5};
// "fn" has a default only to fill its slot, as ColumnRows refuses a line without it. The two sizes
// stand last because the row count is taken from the last two leading values.
constexpr ColumnTable kNoiseTable = {{"fn", "nvgs", "nvds"},
                                     {0, 1, 1},
                                     3,
                                     {"vgs", "vds", "fmin", "mgo", "pgo", "rn", "q", "fc", "fcp", "beta"},
                                     10,
                                     6};
constexpr float kOptionalColumn = -1.0f;

const common::FieldTable &Fields() { return common::fieldTable(); }

template <size_t N> int32_t Find(int32_t k, const std::array<std::string_view, N> &list, int32_t count) {
  for (int32_t i = 0; i < count && i < static_cast<int32_t>(N); ++i)
    if (common::KeyEq(Fields().text(k), list[static_cast<size_t>(i)]) == common::kTrue)
      return i;
  return -1;
}

void Stop(int32_t code, int32_t field) { ReadErr(code, field, ErrAction::kStop); }

// The value in field k of a line of `count` fields: 73 when missing, 75 when not a plain number.
bool Value(int32_t k, int32_t count, float &v) {
  if (k > count) {
    Stop(73, count);
    return false;
  }
  if (!IsPlainField(k)) {
    Stop(75, k);
    return false;
  }
  v = Fields().value(k);
  return true;
}

bool UnknownWord(int32_t k) {
  ReportText(k, mk::kUnknownBlockWord, Fields().text(k), true);
  return false;
}

// Does no room check of its own, so callers reserve the words with ChkRoom first. upFill is the
// index of the next free word.
void Put(float v) {
  CompiledCircuit &c = circuit();
  c.at(c.upFill++) = v;
}

// Stores the keywords given on the line first, in line order, then a default pair for each one
// left out, in number order. Every entry leads with its keyword number.
bool ModelKeywords(int32_t count) {
  std::array<bool, kModelKeywords> given{};
  for (int32_t k = 3; k <= count;) {
    const int32_t i = Find(k, kModel, kModelKeywords);
    if (i < 0)
      return UnknownWord(k);
    given[static_cast<size_t>(i)] = true;
    const int32_t number = i + 1;
    if (number >= kFirstBlockKeyword && number <= kLastBlockKeyword) {
      float a = 0, b = 0;
      if (!Value(k + 1, count, a) || !Value(k + 2, count, b))
        return false;
      // The two values multiply to the number of coefficients that follow, 0 or 1. "p 1 1 0.5"
      // gives 1, stores 5, 1, 1, 0.5 and moves k on by 4, while "p 2 1" gives 2 and stops with
      // 122.
      const double product = std::round(static_cast<double>(a) * b);
      // Blocks of more than one coefficient have no layout the models read.
      if (product > 1.0 || product < 0.0) {
        Stop(122, k);
        return false;
      }
      const auto c = static_cast<int32_t>(product);
      if (ChkRoom(c + 3) != 0)
        return false;
      Put(static_cast<float>(number));
      Put(a);
      Put(b);
      for (int32_t j = 0; j < c; ++j) {
        float v = 0;
        if (!Value(k + 3 + j, count, v))
          return false;
        Put(v);
      }
      k += 3 + c;
      continue;
    }
    float v = 0;
    if (!Value(k + 1, count, v) || ChkRoom(2) != 0)
      return false;
    Put(static_cast<float>(number));
    Put(v);
    k += 2;
  }
  // A block keyword left out gets two words like the others, its number and -1, without the two
  // leading values a written block has.
  for (int32_t i = 0; i < kModelKeywords; ++i) {
    if (given[static_cast<size_t>(i)])
      continue;
    if (ChkRoom(2) != 0)
      return false;
    Put(static_cast<float>(i + 1));
    Put(kModelDefaults[static_cast<size_t>(i)]);
  }
  return true;
}

// Takes name and value pairs from field `first` of the item line, stores the leading values, then
// reads one line per row. Pairs may stand in any order, since Find places each value in its column
// and the row is stored in column order.
bool ColumnRows(const ColumnTable &t, int32_t first, int32_t count) {
  std::array<float, 3> lead = t.leadingDefaults;
  bool fnGiven = false;
  for (int32_t k = first; k <= count; k += 2) {
    const int32_t i = Find(k, t.leading, t.leadingCount);
    if (i < 0)
      return UnknownWord(k);
    if (!Value(k + 1, count, lead[static_cast<size_t>(i)]))
      return false;
    fnGiven = fnGiven || t.leading[static_cast<size_t>(i)] == "fn";
  }
  if (t.leadingCount == 3 && !fnGiven) {
    Stop(118, 1);
    return false;
  }
  if (ChkRoom(t.leadingCount) != 0)
    return false;
  for (int32_t i = 0; i < t.leadingCount; ++i)
    Put(lead[static_cast<size_t>(i)]);
  const size_t n = static_cast<size_t>(t.leadingCount);
  // The last two leading values are the grid sizes: nvgs 2 and nvds 3 ask for 6 rows. Left out,
  // both are 1 and one row is read; a product of zero or less reads none.
  const double rows = std::round(static_cast<double>(lead[n - 2]) * lead[n - 1]);
  for (double r = 0; r < rows; ++r) {
    int32_t lineCount = 0;
    do {
      NxtCktLn(common::kLineBufferUnit, lineCount);
    } while (lineCount == 0); // blank lines are no rows
    if (lineCount < 0) {
      Stop(kRdErrNoEnd, 1);
      return false;
    }
    if (FieldIs(1, "end")) {
      Stop(72, 1);
      return false;
    }
    std::array<float, 10> row{};
    std::array<bool, 10> given{};
    for (int32_t k = 1; k <= lineCount; k += 2) {
      const int32_t i = Find(k, t.columns, t.columnCount);
      if (i < 0)
        return UnknownWord(k);
      if (!Value(k + 1, lineCount, row[static_cast<size_t>(i)]))
        return false;
      given[static_cast<size_t>(i)] = true;
    }
    for (int32_t i = 0; i < t.columnCount; ++i) {
      if (given[static_cast<size_t>(i)])
        continue;
      if (i < t.requiredCount) {
        Stop(118, 1);
        return false;
      }
      row[static_cast<size_t>(i)] = kOptionalColumn;
    }
    if (ChkRoom(t.columnCount) != 0)
      return false;
    for (int32_t i = 0; i < t.columnCount; ++i)
      Put(row[static_cast<size_t>(i)]);
  }
  return true;
}

} // namespace

// Builds the record as two head words, the last index used and the table kind, followed by the
// body that ModelKeywords or ColumnRows appends through the same upFill.
bool ReadDeviceTable() {
  const DataBlockState &s = dataBlockState();
  CompiledCircuit &c = circuit();
  c.at(s.firstLink - 1) = 1.0f;
  const int32_t count = Fields().count;
  // A line with nothing after the name would leave the record without its head.
  if (count < 2) {
    Stop(118, 1);
    return false;
  }
  // Anything but "poly" or "data" is taken as a noise table, whose pairs begin in field 2 because
  // it has no type word. A wrong word is then refused in ColumnRows.
  const int32_t kind = FieldIs(2, "poly") ? 1 : (FieldIs(2, "data") ? 2 : 3);
  if (ChkRoom(2) != 0)
    return false;
  const int32_t start = c.upFill;
  c.at(start) = 0.0f;
  c.at(start + 1) = static_cast<float>(kind);
  c.upFill = start + 2;
  const bool ok = kind == 1   ? ModelKeywords(count)
                  : kind == 2 ? ColumnRows(kSmallSignal, 3, count)
                              : ColumnRows(kNoiseTable, 2, count);
  if (!ok)
    return false;
  // Known only after the body is stored. With each model keyword as a pair the record has 2 + 26
  // words, so this is start + 27.
  c.at(start) = static_cast<float>(c.upFill - 1);
  return true;
}

// Stores a line count, then a value and a circuit result per line, and a closing 0. The lines "1
// amp" and "2 amp2" with results 300 and 400 give 2, 1, 300, 2, 400, 0.
bool ReadCircuitTable(int32_t ports) {
  CompiledCircuit &c = circuit();
  if (ChkRoom(1) != 0)
    return false;
  const int32_t countWord = c.upFill++;
  c.at(countWord) = 0.0f;
  int32_t lines = 0;
  for (;;) {
    int32_t count = 0;
    NxtCktLn(common::kLineBufferUnit, count);
    if (count < 0) {
      Stop(kRdErrNoEnd, 1);
      return false;
    }
    if (count == 0)
      continue;
    // A line that does not begin with a plain number belongs to what follows the table. It is
    // saved because it has already been read and would otherwise be lost.
    if (!IsPlainField(1)) {
      c.at(countWord) = static_cast<float>(lines);
      if (ChkRoom(1) != 0)
        return false;
      Put(0.0f);
      SaveLineForRedispatch();
      return true;
    }
    if (count != 2) {
      Stop(197, count >= 3 ? 3 : 1);
      return false;
    }
    // `found` is 1-based with 0 for no match, hence the found - 1 below.
    const int32_t found = Fields().kind(2) > 0 ? FndCkt(2, 2) : 0;
    const CircuitTable &t = circuitTable();
    const int32_t kind = found > 0 ? static_cast<int32_t>(t.kinds[static_cast<size_t>(found - 1)]) : 0;
    if (kind <= kCktPortsFirst - 1 || kind > kCktPortsLast) {
      Stop(196, 2);
      return false;
    }
    if (c.AnalysisKind == kAnalysisNonlinear || c.ProbeElementsSeen != 0) {
      int32_t hasNonlinear = 0;
      int32_t portCount = 0;
      std::array<int32_t, kMaxPorts> nodes{};
      if (nlckt_find_ports(found, hasNonlinear, portCount, nodes) >= 0 && hasNonlinear != 0) {
        Stop(200, 2);
        return false;
      }
    }
    // Port kinds are 200 plus the port count, so 202 is a two-port. The range test above has to
    // come first for the subtraction to give a port count.
    if (kind - 200 != ports) {
      Stop(199, 2);
      return false;
    }
    if (ChkRoom(2) != 0)
      return false;
    Put(Fields().value(1));
    Put(t.results[static_cast<size_t>(found - 1)]);
    ++lines;
  }
}

} // namespace qjeng
