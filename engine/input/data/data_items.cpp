// Data-item values, statistics keywords of tabulated data, noise rows and the tabulated
// distributions of the tolerance records.
#include "engine/input/data/data_items.h"
#include "engine/core/seams/optim.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/input/blocks/dist_block.h"
#include "engine/input/elements/named_values.h"
#include "engine/input/reader.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr int32_t kNoiseRowWords = 9;
// 10^(F/10) as e^(F ln(10) / 10), with all the digits of ln(10): a five-digit 0.23026 would turn
// the data's own noise figure by 3e-6 of itself.
const double kDbToNeper = std::log(10.0) / 10.0;
constexpr double kSmallestRn = 1e-6;
constexpr float kMarkerDefault = 2.0f;
constexpr float kMarkerRange = 16.0f;
constexpr float kLowerFactor = 10.0f; // lower bound of a negative "?v?" value
constexpr int32_t kStatRecordCount = 41;
constexpr int32_t kStatFirstRecord = 101;
constexpr int32_t kSampleLimit = 2000;

const common::FieldTable &Fields() { return common::fieldTable(); }
bool Is(int32_t k, std::string_view word) { return common::KeyEq(Fields().text(k), word) == common::kTrue; }
bool IsPercentWord(int32_t k) { return Is(k, "%") || Is(k, "p") || Is(k, "pct"); }
bool InRange(int32_t k, int32_t count) { return k >= 1 && k <= count; }

// Fields of a "?" group from k: numbers between "?" marks and words inside them.
bool IsRangeField(int32_t k) { return Fields().kind(k) == common::kKindOptNumber || IsOptWord(k); }

void Count(int32_t code, int32_t field) { ReadErr(code, field, ErrAction::kCount); }

// The range of a "?" group starting at k; reader error or 0, last is its last field.
int32_t RangeGroup(int32_t k, int32_t count, ItemSlot &slot, int32_t &last) {
  std::vector<int32_t> f;
  for (int32_t j = k; j <= count && IsRangeField(j); ++j)
    f.push_back(j);
  last = f.empty() ? k : f.back();
  auto num = [&](size_t i) { return i < f.size() && Fields().kind(f[i]) == common::kKindOptNumber; };
  auto val = [&](size_t i) { return Fields().value(f[i]); };
  const auto spread = [](float v, float p) { return std::fabs(v * p / 100.0f); };
  switch (f.size()) {
  case 1:
    if (!num(0))
      return 175;
    slot = {kMarkerDefault, val(0) < 0 ? kLowerFactor * val(0) : 0.0f, val(0),
            val(0) < 0 ? -2 * val(0) : 2 * val(0), 0.0f};
    return 0;
  case 3:
    if (!num(0) || !num(1))
      return 175;
    if (num(2)) {
      slot = {kMarkerRange, val(0), val(1), val(2), 0.0f};
      return 0;
    }
    if (Is(f[2], "sig"))
      return 506;
    if (!IsPercentWord(f[2]))
      return 176;
    slot = {kMarkerRange, val(0) - spread(val(0), val(1)), val(0), val(0) + spread(val(0), val(1)), 0.0f};
    return 0;
  case 5:
    if (!num(0) || !num(2) || !num(3))
      return 175;
    if (!IsPercentWord(f[1]) || !IsPercentWord(f[4]))
      return 176;
    slot = {kMarkerRange, val(2) - spread(val(2), val(0)), val(2), val(2) + spread(val(2), val(3)), 0.0f};
    return 0;
  default:
    return 173;
  }
}

// The unit words a number of a tolerance group may carry for the statistic.
bool UnitAllowed(int32_t k, int32_t statistic) {
  const std::string_view u = common::trimmedRight(Fields().unitWord(k));
  if (u.empty() || common::KeyEq(u, "%") == common::kTrue || common::KeyEq(u, "pct") == common::kTrue)
    return true;
  return statistic == 3 &&
         (common::KeyEq(u, "deg") == common::kTrue || common::KeyEq(u, "rad") == common::kTrue);
}

bool IsDistField(int32_t k) {
  int32_t flag = 0;
  IsDistKey(Fields().kind(k), Fields().text(k), flag);
  return flag == 1;
}

bool InGroup(int32_t k, int32_t count) {
  return InRange(k, count) && Fields().kind(k) <= common::kKindStatNumber;
}

struct TableUse {
  bool used = false;
  int32_t low = 0;  // smallest table number
  int32_t high = 0; // largest
  void add(int32_t k) {
    low = used ? std::min(low, k) : k;
    high = used ? std::max(high, k) : k;
    used = true;
  }
};

void TableError(int32_t key, std::string_view name, int32_t &status) {
  common::MsgRptI(key, common::kSevError, common::kModeDeliver, name);
  status = 1;
}

// The checks of one tabulated distribution over its samples and tables.
void CheckSamples(const TableUse &use, std::string_view routine, std::string_view name, int32_t &samples,
                  int32_t tables, int32_t &status) {
  if (samples <= 0) {
    TableError(mk::kTabNoSamples, routine, status);
  } else if (samples > kSampleLimit) {
    common::MsgRptI(mk::kTabTooManySamples, common::kSevError, common::kModeDeliver, routine, kSampleLimit);
    status = 1;
  } else if (use.low < 1 || use.high > tables) {
    TableError(mk::kTabTableNumber, name, status);
  } else if (samples < tables) {
    TableError(mk::kTabFewerSamples, name, status);
  } else if (const int32_t rest = samples % tables; rest != 0) {
    common::MsgRptI(mk::kTabSampleRemainder, common::kSevWarning, common::kModeDeliver, name, rest);
    samples -= rest;
  }
}

} // namespace

void NxtDataLn(int32_t unit, int32_t &status, int32_t &field) {
  for (;;) {
    status = 0; // the reader takes its mode from the count word
    common::RdLine(unit, status);
    field = 1;
    if (status < 0)
      return;
    const common::InputLine &in = common::inputLine();
    const char c = in.start > 0 ? in.at(in.start) : ' ';
    if (c != '*' && c != ';')
      return;
  }
}

void NoiseRows(int32_t n) {
  // Each row follows its block's code word; the last row's ninth word is the next free one.
  NoiseRowsAt(circuit().upFill - kNoiseRowWords * n + 1, n);
}

void NoiseRowsAt(int32_t first, int32_t n) {
  CompiledCircuit &c = circuit();
  if (n <= 0 || first - 3 < 1 || first - 1 + kNoiseRowWords * n > kCompiledCircuitWords)
    return;
  const int32_t form = std::abs(static_cast<int32_t>(std::lround(c.at(first - 3))));
  const double r = c.at(first - 2);
  if (form == 0)
    return;
  for (int32_t row = 0; row < n; ++row) {
    const int32_t w = first + kNoiseRowWords * row;
    const double p = std::exp(kDbToNeper * c.at(w));
    const double m = c.at(w + 1);
    const double a = common::kRadPerDegEightDigits * c.at(w + 2);
    const double re = m * std::cos(a);
    const double im = m * std::sin(a);
    double rn = 0.0;
    if (form == 2) {
      // The noise resistance divides by |Gamma opt|^2: a row without one cannot give it.
      if (m == 0.0) {
        common::MsgRptI(mk::kNoiseZeroGammaOpt, common::kSevError, common::kModeDeliver, common::kAbsentText,
                        row + 1);
        if (cktState().errCount >= 0)
          ++cktState().errCount;
        continue;
      }
      const double p2 = std::exp(kDbToNeper * c.at(w + 3));
      rn = (1.0 + 2.0 * re + re * re + im * im) * r * 0.25 * (p2 - p) / (m * m);
    } else {
      rn = r * c.at(w + 3);
    }
    rn = std::max(rn, kSmallestRn);
    c.at(w + 4) = static_cast<float>(p);
    c.at(w + 5) = static_cast<float>(re);
    c.at(w + 6) = static_cast<float>(im);
    c.at(w + 7) = static_cast<float>(rn);
  }
}

int32_t RdItemVal(ItemValues &values, int32_t slot, int32_t count) {
  if (slot < 1 || slot > kItemSlots)
    return 0;
  ItemSlot &s = values[static_cast<size_t>(slot - 1)];
  const int32_t k = cktState().cursor;
  const int32_t kind = Fields().kind(k);
  if (kind == common::kKindNumber) {
    s = {kMarkerPlain, 0.0f, Fields().value(k), 0.0f, 0.0f};
    if (InGroup(k + 1, count)) {
      int32_t error = 0;
      int32_t record = 0;
      RdTolSpec(count, error, record);
      if (error != 0) {
        Count(error, k + 1);
        return error;
      }
      s[4] = static_cast<float>(record);
    }
    return 0;
  }
  if (!IsRangeField(k)) {
    Count(175, k);
    return 175;
  }
  ItemSlot range{};
  int32_t last = k;
  if (const int32_t e = RangeGroup(k, count, range, last); e != 0) {
    Count(e, k);
    return e;
  }
  VarTab &v = varTab();
  if (v.count >= kMaxVariables) {
    ReadErr(218, k, ErrAction::kStop);
    return 218;
  }
  s = range;
  const auto i = static_cast<size_t>(v.count++);
  v.location[i] = 0.0f;
  v.typeWord[i] = static_cast<float>(-slot);
  v.current[i] = s[2];
  v.start[i] = s[2];
  const std::string_view unit = Fields().unitWord(k);
  v.unitWord[i].fill(' ');
  std::copy_n(unit.begin(), std::min<size_t>(unit.size(), 4), v.unitWord[i].begin());
  v.unitCode[i] = Fields().factor(k);
  cktState().cursor = last;
  return 0;
}

void IsDistKey(int32_t fieldClass, std::string_view text, int32_t &flag) {
  flag = 0;
  std::string t(text);
  t.erase(std::remove(t.begin(), t.end(), '#'), t.end());
  const auto is = [&](std::string_view w) { return common::KeyEq(t, w) == common::kTrue; };
  if (fieldClass == -102 && (is("ud") || is("nd")))
    flag = 1;
  else if (fieldClass == -103 && (is("b5d") || is("b5s") || is("b6s")))
    flag = 1;
}

void RdStatTol(int32_t count, int32_t statistic, int32_t ports, std::span<float> tolerances, int32_t &flag,
               int32_t &error) {
  error = 0;
  const size_t entries = static_cast<size_t>(std::max(ports, 0)) * static_cast<size_t>(std::max(ports, 0));
  size_t group = 0;
  int32_t k = cktState().cursor + 1;
  while (InGroup(k, count)) {
    if (!IsDistField(k)) {
      error = 509;
      cktState().cursor = k;
      return;
    }
    int32_t end = k + 1;
    while (InGroup(end, count) && !IsDistField(end))
      ++end;
    for (int32_t j = k; j < end; ++j)
      if (Fields().kind(j) == common::kKindStatNumber && !UnitAllowed(j, statistic)) {
        error = 181;
        cktState().cursor = j;
        return;
      }
    if (group >= entries) {
      error = 180;
      cktState().cursor = k;
      return;
    }
    cktState().cursor = k - 1;
    int32_t record = 0;
    RdTolSpec(end - 1, error, record);
    if (error != 0)
      return;
    statOpt().at(record) = 0.0f;
    statOpt().dataStatistics = 1;
    const size_t at = 4 * group + static_cast<size_t>(std::clamp(statistic, 1, 4) - 1);
    if (at < tolerances.size())
      tolerances[at] = static_cast<float>(record);
    flag = 1;
    ++group;
    k = end;
  }
  cktState().cursor = k - 1;
}

void RdStatKey(int32_t count, int32_t ports, StatKeyCounts &counts, std::span<float> tolerances,
               int32_t &flag, int32_t &error) {
  error = 0;
  const int32_t k = cktState().cursor;
  struct Key {
    std::string_view word;
    int32_t StatKeyCounts::*first;
    int32_t StatKeyCounts::*second;
    int32_t statistic;
  };
  static constexpr Key kKeys[] = {{"m", &StatKeyCounts::m, nullptr, 1},
                                  {"r", &StatKeyCounts::r, nullptr, 2},
                                  {"p", &StatKeyCounts::p, nullptr, 3},
                                  {"i", &StatKeyCounts::i, nullptr, 4},
                                  {"mp", &StatKeyCounts::m, &StatKeyCounts::p, 0},
                                  {"ri", &StatKeyCounts::r, &StatKeyCounts::i, 0}};
  for (const Key &key : kKeys) {
    if (!Is(k, key.word))
      continue;
    if (counts.*key.first > 0 || (key.second != nullptr && counts.*key.second > 0)) {
      error = 96;
      return;
    }
    ++(counts.*key.first);
    if (key.second != nullptr)
      ++(counts.*key.second);
    if (key.statistic != 0 && InGroup(k + 1, count))
      RdStatTol(count, key.statistic, ports, tolerances, flag, error);
    return;
  }
  const bool isMin = Is(k, "min");
  if (isMin || Is(k, "max")) {
    int32_t &seen = isMin ? counts.min : counts.max;
    if (seen > 0) {
      error = 96;
      return;
    }
    ++seen;
    const float want = isMin ? 0.0f : 1.0f;
    if (!InRange(k + 1, count) || Fields().kind(k + 1) != common::kKindNumber ||
        Fields().value(k + 1) != want) {
      error = 50;
      return;
    }
    cktState().cursor = k + 1;
    return;
  }
  error = -1;
}

void ParseTextLine(std::string_view text, int32_t &count) {
  common::inputLine().setText(text);
  count = common::kRdResplit;
  common::RdLine(common::kLineBufferUnit, count);
}

int32_t RdInterp(int32_t &mode, bool &given) {
  const int32_t k = cktState().cursor + 1;
  if (given) {
    Count(96, k);
    return 96;
  }
  const int32_t count = Fields().count;
  if (InRange(k, count) && Is(k, "lin")) {
    mode = 1;
  } else if (InRange(k, count) && Is(k, "cub")) {
    mode = 0;
  } else {
    ReadErr(118, k, ErrAction::kStop);
    return 118;
  }
  given = true;
  cktState().cursor = k;
  return 0;
}

void RdTolTable(int32_t &status) {
  status = 0;
  StatOpt &s = statOpt();
  const int32_t records = static_cast<int32_t>(s.at(kStatRecordCount));
  TableUse b5d;
  TableUse b5s;
  TableUse b6s;
  for (int32_t r = 0; r < records; ++r) {
    const int32_t first = kStatFirstRecord + kStatRecordWords * r;
    if (first + kStatRecordWords - 1 > kStatElements)
      break;
    const int32_t code = static_cast<int32_t>(std::lround(s.at(first)));
    if (code < 5 || code > 10)
      continue;
    const int32_t table = static_cast<int32_t>(std::lround(std::fabs(s.at(first + 6))));
    s.at(first + 7) = 0.0f;
    (code <= 6 ? b5d : code <= 8 ? b5s : b6s).add(table);
  }
  if (b5d.used) {
    DistTable &d = distTable();
    CheckSamples(b5d, "B5DPRT()", "B5D", d.DistSize, d.DistNk, status);
  }
  if (b5s.used) {
    int32_t samples = 0;
    int32_t tables = 0;
    optimSeam().fillSampleTable(kSampleLimit, samples, tables);
    CheckSamples(b5s, "B5SPRT()", "B5S", samples, tables, status);
  }
  if (b6s.used && b6s.low < 1)
    TableError(mk::kTabTableNumber, "B6S", status);
}

} // namespace qjeng
