// The fixed sample table and the tabulated draws. Every search for a value within a record's
// bounds is one pass over the column at most, and every index is reduced into its table, so a
// column without such a value, or an offset left by an earlier evaluation, ends in a message or
// a value of the table instead of a search without end or a read outside it.
#include "engine/optim/stat_draw.h"

#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/services/urand.h"
#include "engine/input/blocks/dist_block.h"
#include "engine/input/data/data_items.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr float kUniformLow = -0.8f;
constexpr float kUniformHigh = 0.7f;
constexpr double kNormalLow = -4.0;
constexpr double kNormalHigh = 3.0;
constexpr int32_t kRandTabPairs = kRandTabValues / kRandTabColumns;
constexpr int32_t kB5d = 0; // indices of the wrapped-table flags
constexpr int32_t kB5s = 1;

RandTab gRandTab;

void Fill(RandTab &t) {
  int32_t seed = kStatSeedStart; // a fresh copy: every fill gives the same table
  for (int32_t i = 0; i < kRandTabPairs; ++i) {
    const float u = Urand(seed);
    t.values[static_cast<size_t>(2 * i)] = (kUniformHigh - kUniformLow) * u + kUniformLow;
    double z1 = 0.0, z2 = 0.0;
    do
      NormalPair(seed, z1, z2);
    while ((z1 < kNormalLow || z1 > kNormalHigh) && (z2 < kNormalLow || z2 > kNormalHigh));
    const double z = z1 >= kNormalLow && z1 <= kNormalHigh ? z1 : z2;
    t.values[static_cast<size_t>(2 * i + 1)] = static_cast<float>(z);
  }
  t.length = kRandTabValues;
  t.kind = kRandTabColumns;
}

// x mod n in 0..n-1 for any sign of x (n > 0).
int64_t FloorMod(int64_t x, int64_t n) {
  const int64_t r = x % n;
  return r < 0 ? r + n : r;
}

// A table of values read by rows of `columns` values.
struct Table {
  std::string_view name;
  int32_t flag = 0; // which wrapped-table flag
  std::span<const float> values;
  int32_t columns = 0;
  int32_t rows() const { return columns >= 1 ? static_cast<int32_t>(values.size()) / columns : 0; }
};

Table TableOf(int32_t kind) {
  if (kind <= 6) {
    const DistTable &d = distTable();
    const auto total = static_cast<size_t>(std::clamp(d.DistSize, 0, kDistSamples));
    return {"B5D", kB5d, std::span<const float>(d.samples).first(total), d.DistNk};
  }
  const RandTab &r = gRandTab;
  const auto total = static_cast<size_t>(std::clamp(r.length, 0, kRandTabValues));
  return {"B5S", kB5s, std::span<const float>(r.values).first(total), r.kind};
}

void ColumnOutside(int32_t column, int32_t &status) {
  common::msg_report_key_plain(common::kSevError, mk::kLookupOutside, std::string("table column"), column);
  status = 1;
}

void NoValue(std::string_view name, int32_t column, int32_t &status) {
  common::msg_report_key_plain(common::kSevError, mk::kStatTableNoValue, std::string(name), column);
  status = 1;
}

bool Inside(double v, float lo, float hi, bool checked) {
  return !checked || (v >= static_cast<double>(lo) && v <= static_cast<double>(hi));
}

// A draw from "B5D" or "B5S" for sample index s: row s + o of the record's column, the offset moved
// on past values outside the bounds; past the last row the draws start again at row 1 (at the
// first sample the table is too short).
void TableDraw(TolRecord rec, int32_t kind, int32_t s, double &value, int32_t &status) {
  const Table t = TableOf(kind);
  const int32_t rows = t.rows();
  const int32_t c = std::abs(TruncWord(rec.column()));
  const bool checked = rec.column() >= 0.0f;
  if (rows < 1) {
    common::msg_report_key_plain(common::kSevError, mk::kTabExhausted, std::string(t.name));
    status = 1;
    return;
  }
  if (c < 1 || c > t.columns)
    return ColumnOutside(c, status);
  StatOpt &so = statOpt();
  int64_t o = TruncWord(rec.offset());
  for (int32_t tries = 0; tries < rows; ++tries) {
    if (s + o > rows) {
      if (s == 1) {
        common::msg_report_key_plain(common::kSevError, mk::kTabExhausted, std::string(t.name));
        status = 1;
        return;
      }
      o = 1 - s;
      rec.offset() = static_cast<float>(o);
      bool &wrapped = so.tableWrapped[static_cast<size_t>(t.flag)];
      if (!wrapped)
        common::msg_report_key_plain(common::kSevWarning, mk::kTabWrapped, std::string(t.name));
      wrapped = true;
    }
    const int64_t total = static_cast<int64_t>(t.values.size());
    const int64_t index = FloorMod((s + o - 1) * t.columns + c - 1, total);
    const double v = static_cast<double>(t.values[static_cast<size_t>(index)]);
    if (Inside(v, rec.a(), rec.b(), checked)) {
      value = v;
      return;
    }
    ++o;
    rec.offset() = static_cast<float>(o);
  }
  NoValue(t.name, c, status);
}

// A draw from the fixed table by pairs: pair s + o, member c; pairs repeat after 100.
void PairDraw(TolRecord rec, int32_t s, double &value, int32_t &status) {
  const int32_t c = std::abs(TruncWord(rec.column()));
  const bool checked = rec.column() >= 0.0f;
  if (c < 1 || c > kRandTabColumns)
    return ColumnOutside(c, status);
  int64_t o = TruncWord(rec.offset());
  for (int32_t tries = 0; tries < kRandTabPairs; ++tries) {
    const auto pair = static_cast<int32_t>(FloorMod(s + o - 1, kRandTabPairs) + 1);
    float v = 0.0f;
    GetRandTab(pair, c, v);
    if (Inside(v, rec.a(), rec.b(), checked)) {
      value = static_cast<double>(v);
      return;
    }
    ++o;
    rec.offset() = static_cast<float>(o);
  }
  NoValue("B6S", c, status);
}

} // namespace

RandTab &randTab() { return gRandTab; }

void FillRandTab(int32_t limit, int32_t &samples, int32_t &tables) {
  if (limit < kRandTabValues) {
    samples = 0;
    tables = 0;
    return;
  }
  Fill(gRandTab);
  samples = gRandTab.length;
  tables = gRandTab.kind;
}

bool GetRandTab(int32_t i, int32_t j, float &value) {
  if (j < 1 || j > kRandTabColumns)
    return false;
  if ((i == 1 && j == 1) || gRandTab.length != kRandTabValues)
    Fill(gRandTab);
  const int64_t k = FloorMod(2 * static_cast<int64_t>(i) + j - 3, kRandTabValues);
  value = gRandTab.values[static_cast<size_t>(k)];
  return true;
}

void StatDraw(int32_t record, int32_t sample, double &value, int32_t &status) {
  status = 0;
  const int32_t s = sample - 1;
  StatOpt &so = statOpt();
  if (s == 1)
    so.tableWrapped = {};
  if (sample == 1) {
    value = 0.0;
    if (!so.tablesLoaded) {
      int32_t read = 0;
      RdTolTable(read);
      so.tablesLoaded = read == 0;
      status = read == 0 ? 0 : 1;
    }
    return;
  }
  if (sample < 1)
    return;
  if (!StatOpt::holdsRecord(record)) {
    common::msg_report_key_plain(common::kSevError, mk::kLookupOutside, std::string("statistics element"),
                                 record);
    status = 1;
    return;
  }
  TolRecord rec = so.record(record);
  const int32_t kind = rec.kind();
  if (kind >= 5 && kind <= 8)
    TableDraw(rec, kind, s, value, status);
  else if (kind == 9 || kind == 10)
    PairDraw(rec, s, value, status);
}

} // namespace qjeng
