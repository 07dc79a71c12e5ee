// Tolerance groups: a "#" ... "#" group after a value becomes an 8-word record of the statistics
// store, with its distribution code, bounds and tolerance.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/input/elements/named_values.h"
#include "engine/input/reader.h"

namespace qjeng {

namespace {

constexpr int32_t kRecordCountElement = 41;
constexpr int32_t kRecordBaseElement = 45;
constexpr int32_t kFirstRecord = 101;
constexpr int32_t kRecordWords = 8;
constexpr int32_t kRecordLimit = 1501; // a record's first element + 8 stays below this

struct Distribution {
  std::string_view name;
  int32_t code;
  float low;
  float high;
};
constexpr Distribution kPlain[] = {{"ud", 1, -1.0f, 1.0f}, {"nd", 3, -3.0f, 3.0f}};
constexpr Distribution kTables[] = {{"b5d", 5, 0, 0}, {"b5s", 7, 0, 0}, {"b6s", 9, 0, 0}};

bool IsPercent(std::string_view t) {
  return common::KeyEq(t, "%") == common::kTrue || common::KeyEq(t, "pct") == common::kTrue;
}

// One field of the group.
struct Item {
  bool number = false;
  std::string text;
  float value = 0.0f;
  bool hasUnit = false;
};

bool IsGroupField(int32_t k) {
  const int32_t kind = common::fieldTable().kind(k);
  return kind <= common::kKindStatNumber;
}

const Distribution *Find(std::string_view name, std::span<const Distribution> list) {
  for (const Distribution &d : list)
    if (common::KeyEq(name, d.name) == common::kTrue)
      return &d;
  return nullptr;
}

} // namespace

void ResetValueReaders() {
  StatOpt &s = statOpt();
  s.at(kRecordCountElement) = 0.0f;
  s.at(kRecordBaseElement) = static_cast<float>(kFirstRecord);
  s.tabulatedInUse = false;
  VarTab &v = varTab();
  v.count = 0;
  v.location.fill(0.0f);
  v.typeWord.fill(0.0f);
  v.current.fill(0.0f);
  v.start.fill(0.0f);
  v.link.fill(0.0f);
  v.unitCode.fill(0.0f);
  for (auto &u : v.unitWord)
    u.fill(' ');
}

void RdTolSpec(int32_t count, int32_t &error, int32_t &record) {
  error = 0;
  record = 0;
  const common::FieldTable &ft = common::fieldTable();
  int32_t k = cktState().cursor + 1;
  std::vector<Item> items;
  for (; k <= count && IsGroupField(k); ++k) {
    Item it;
    it.number = ft.kind(k) == common::kKindStatNumber;
    it.text = std::string(ft.text(k));
    it.value = ft.value(k);
    it.hasUnit = it.number && ft.factor(k) != 0.0f;
    items.push_back(it);
  }
  const int32_t groupEnd = k;
  cktState().cursor = std::min(groupEnd, count);
  // The number fields, with a percent mark folded into the number before it.
  std::vector<Item> numbers;
  std::vector<std::string> words;
  bool percent = false;
  size_t kPos = std::string::npos;
  for (const Item &it : items) {
    if (it.number) {
      numbers.push_back(it);
    } else if (IsPercent(it.text)) {
      percent = true;
    } else if (common::KeyEq(it.text, "k") == common::kTrue) {
      kPos = numbers.size();
      words.push_back(it.text);
    } else {
      words.push_back(it.text);
    }
  }
  if (words.empty()) {
    error = 509;
    return;
  }
  float low = 0.0f;
  float tol = 1.0f;
  float high = 0.0f;
  int32_t code = 0;
  float table = 0.0f;
  bool bounds = false;
  bool uniform = false;
  if (const Distribution *d = Find(words[0], kPlain); d != nullptr) {
    if (words.size() > 1 || (numbers.size() != 1 && numbers.size() != 3)) {
      error = 509;
      return;
    }
    for (const Item &n : numbers)
      if (n.hasUnit) {
        error = 510;
        return;
      }
    code = d->code;
    uniform = d->code == 1;
    low = d->low;
    high = d->high;
    if (numbers.size() == 1) {
      tol = numbers[0].value;
    } else {
      low = numbers[0].value;
      tol = numbers[1].value;
      high = numbers[2].value;
      bounds = true;
    }
  } else if (const Distribution *t = Find(words[0], kTables); t != nullptr) {
    if (words.size() != 2 || kPos == std::string::npos || numbers.size() != kPos + 1) {
      error = 509;
      return;
    }
    code = t->code;
    if (kPos == 1 || kPos == 2) {
      tol = numbers[0].value;
    } else if (kPos == 3 || kPos == 4) {
      low = numbers[0].value;
      tol = numbers[1].value;
      high = numbers[2].value;
      bounds = true;
    } else if (kPos != 0) {
      error = 509;
      return;
    }
    const float number = numbers[kPos].value;
    table = bounds ? std::fabs(number) : -std::fabs(number);
    statOpt().tabulatedInUse = true;
  } else {
    error = 509;
    return;
  }
  if (percent) {
    tol /= 100.0f;
    ++code;
  }
  StatOpt &s = statOpt();
  const auto records = static_cast<int32_t>(s.at(kRecordCountElement));
  const int32_t first = kFirstRecord + kRecordWords * records;
  if (first + kRecordWords >= kRecordLimit) {
    error = 180;
    return;
  }
  if (tol < 0.0f) {
    error = 514;
    return;
  }
  if (bounds && high <= low) {
    error = 511;
    return;
  }
  if (uniform && (low < -1.0f || high > 1.0f)) {
    error = 512;
    return;
  }
  for (int32_t w = 0; w < kRecordWords; ++w)
    s.at(first + w) = 0.0f;
  s.at(first) = static_cast<float>(code);
  s.at(first + 3) = low;
  s.at(first + 4) = tol;
  s.at(first + 5) = high;
  s.at(first + 6) = table;
  s.at(kRecordCountElement) = static_cast<float>(records + 1);
  // The areas that the slot map lays out from F come after the records.
  s.fill = std::max(s.fill, first + kRecordWords);
  record = first + 1;
}

} // namespace qjeng
