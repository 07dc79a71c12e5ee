// Tunable items: the host points at a value of a circuit-text line and asks whether it can be
// tuned. The line is split by the engine's reader, the pointed field and its neighbours are
// classed, a table of the value forms finds the item, and the line's mark and the circuit blocks
// of the loaded circuit tell the element and its circuit.
#include "engine/tune/tune_items.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "common/linebuf/line_buffer.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/input/reader.h"
#include "engine/tune/tuning.h"

namespace qjeng {

namespace {

constexpr size_t kItemTaken = 128; // characters of the host's item that are looked at
constexpr int32_t kLastCircuitCode = 2000;

// Bit masks over the field classes.
using ClassMask = uint32_t;
constexpr ClassMask Bit(int32_t c) { return ClassMask{1} << c; }
constexpr ClassMask kAnyClass = ~ClassMask{0};
constexpr ClassMask Not(ClassMask m) { return ~m; }
constexpr int32_t kNoPercent = 99;
constexpr int32_t kFarBack = -4; // F of the one row whose first field depends on field i - 2

// One row of the value forms: the clicked class and its neighbours (PP is field i - 2), a field
// that must be "%", and the item's first and last fields and its value field relative to i.
struct PatternRow {
  ClassMask c;
  ClassMask pp, p, n1, n2, n3;
  int32_t percent;
  bool tunable;
  int32_t first, last, value;
};

constexpr ClassMask kClass16or17 = Bit(16) | Bit(17);
constexpr ClassMask kNot2_11_17 = Not(Bit(2) | Bit(11) | Bit(17));
constexpr ClassMask kN1Refused =
    Bit(0) | Bit(3) | Bit(4) | Bit(11) | Bit(12) | Bit(13) | Bit(14) | Bit(15) | Bit(16) | Bit(17);

// Rows are tried in order; the first that matches decides.
constexpr std::array<PatternRow, 24> kPatterns{{
    // a keyword or label followed by a plain number
    {Bit(1), kAnyClass, Bit(15) | Bit(17), kAnyClass, kAnyClass, kAnyClass, kNoPercent, true, -1, 0, 0},
    {Bit(1), kAnyClass, kAnyClass, kAnyClass, kAnyClass, kAnyClass, kNoPercent, false, 0, 0, 0},
    // numbers of "?" groups
    {Bit(2), kAnyClass, Bit(11), kAnyClass, kAnyClass, kAnyClass, -1, true, -3, 2, 0},
    {Bit(2), kAnyClass, Bit(17), Bit(2), Bit(2), kAnyClass, kNoPercent, true, -1, 2, 1},
    {Bit(2), kAnyClass, Bit(17), Bit(2), Bit(11), kAnyClass, 2, true, -1, 2, 0},
    {Bit(2), kAnyClass, Bit(17), Bit(11), kAnyClass, kAnyClass, 1, true, -1, 4, 2},
    {Bit(2), kAnyClass, Bit(17), Not(Bit(2)), kAnyClass, kAnyClass, kNoPercent, true, -1, 0, 0},
    {Bit(2), kAnyClass, Bit(2), Bit(2), kAnyClass, kAnyClass, kNoPercent, true, -2, 1, 0},
    {Bit(2), kAnyClass, Bit(2), Bit(11), kAnyClass, kAnyClass, 1, true, kFarBack, 1, -1},
    // the last of three numbers: the item of its middle number
    {Bit(2), Bit(2), Bit(2), Not(Bit(2) | Bit(11)), kAnyClass, kAnyClass, kNoPercent, true, -3, 0, -1},
    {Bit(2), kAnyClass, kNot2_11_17, Bit(0), kAnyClass, kAnyClass, kNoPercent, true, -1, 0, 0},
    {Bit(2), kAnyClass, kNot2_11_17, Bit(2), Bit(2), kAnyClass, kNoPercent, true, -1, 2, 1},
    {Bit(2), kAnyClass, kNot2_11_17, Bit(2), Bit(11), kAnyClass, 2, true, -1, 2, 0},
    {Bit(2), kAnyClass, kNot2_11_17, Bit(11), kAnyClass, kAnyClass, 1, true, -1, 4, 2},
    {Bit(2), kAnyClass, kAnyClass, kAnyClass, kAnyClass, kAnyClass, kNoPercent, false, 0, 0, 0},
    {Bit(3) | Bit(4), kAnyClass, kAnyClass, kAnyClass, kAnyClass, kAnyClass, kNoPercent, false, 0, 0, 0},
    // a keyword or circuit name clicked itself
    {Bit(16), kAnyClass, Bit(0) | Bit(17), kAnyClass, kAnyClass, kAnyClass, kNoPercent, false, 0, 0, 0},
    {kClass16or17, kAnyClass, kAnyClass, Bit(1), kAnyClass, kAnyClass, kNoPercent, true, 0, 1, 1},
    {kClass16or17, kAnyClass, kAnyClass, Bit(2), Not(Bit(2) | Bit(11)), kAnyClass, kNoPercent, true, 0, 1, 1},
    {kClass16or17, kAnyClass, kAnyClass, Bit(2), kAnyClass, Bit(2), 2, true, 0, 5, 3},
    {kClass16or17, kAnyClass, kAnyClass, Bit(2), Bit(2), Bit(2), kNoPercent, true, 0, 3, 2},
    {kClass16or17, kAnyClass, kAnyClass, Bit(2), Bit(2), kAnyClass, 3, true, 0, 3, 1},
    {kClass16or17, kAnyClass, kAnyClass, kN1Refused, kAnyClass, kAnyClass, kNoPercent, false, 0, 0, 0},
    {kAnyClass, kAnyClass, kAnyClass, kAnyClass, kAnyClass, kAnyClass, kNoPercent, false, 0, 0, 0},
}};

std::string_view Trimmed(std::string_view text) {
  const int32_t first = common::FstNB(text);
  if (first == 0)
    return {};
  return text.substr(static_cast<size_t>(first - 1), static_cast<size_t>(common::LenTrm(text) - first + 1));
}

} // namespace

int32_t CircuitEntry(std::string_view word) {
  const CircuitTable &t = circuitTable();
  for (int32_t i = 0; i < std::min(t.count, kMaxCircuits); ++i) {
    const auto &n = t.names[static_cast<size_t>(i)];
    if (common::KeyEq(std::string_view(n.data(), n.size()), word) == common::kTrue)
      return i;
  }
  return -1;
}

namespace {

bool ColonBetween1And2() {
  const common::FieldTable &ft = common::fieldTable();
  const std::string_view between = common::inputLine().slice(ft.end(1) + 1, ft.begin(2) - 1);
  return between.find(':') != std::string_view::npos;
}

int32_t Word(int32_t pos) {
  return (pos >= 1 && pos <= kCompiledCircuitWords) ? static_cast<int32_t>(std::lround(circuit().at(pos)))
                                                    : 0;
}

// The first word of the item's circuit that is a circuit definition at or after the first
// record of its block.
int32_t CircuitOfBlock(int32_t header) {
  const int32_t first = Word(header - 2);
  const CircuitTable &t = circuitTable();
  for (int32_t i = 0; i < std::min(t.count, kMaxCircuits); ++i) {
    const auto kind = static_cast<int32_t>(t.kinds[static_cast<size_t>(i)]);
    if (kind >= kCktPortsFirst && kind <= kCktPortsLast &&
        t.results[static_cast<size_t>(i)] >= static_cast<float>(first))
      return i;
  }
  return -1;
}

void PutText(std::string_view text, TuneText &out) { common::putPadded(text, out); }

} // namespace

int32_t TuneFieldClass(int32_t k, int32_t count) {
  if (k < 1 || k > count)
    return 0;
  const common::FieldTable &ft = common::fieldTable();
  const int32_t kind = ft.kind(k);
  if (kind == common::kKindNumber)
    return 1;
  if (kind == common::kKindOptNumber)
    return 2;
  if (kind == common::kKindStatNumber)
    return 3;
  if (kind == common::kKindNumberToken)
    return 4;
  if (kind <= -2 && kind >= -99)
    return 11;
  if (kind < -100)
    return 12;
  if (kind > 100)
    return 13;
  const bool name = CircuitEntry(ft.text(k)) >= 0;
  const bool labelled = count >= 2 && ColonBetween1And2();
  if (!name && (k == 1 || (k == 2 && labelled)))
    return 14;
  if (name && k == 1 && labelled)
    return 15;
  return name ? 16 : 17;
}

std::string FirstLineWord(int32_t line) {
  int32_t count = 0;
  int32_t current = 0;
  common::BufPos(count, current);
  std::array<char, common::kBufLineMax> text{};
  std::string word;
  for (int32_t n = std::min(line - 1, count); n >= 1; --n) {
    common::BufGo(n);
    int32_t length = 0;
    common::BufGet(text, length);
    const std::string_view t = Trimmed(
        std::string_view(text.data(), static_cast<size_t>(std::clamp(length, 0, common::kBufLineMax))));
    if (!t.empty() && t.front() == '+')
      continue;
    word = std::string(t.substr(0, t.find(' ')));
    break;
  }
  common::BufGo(current);
  return word;
}

int32_t BlockOfRecord(int32_t position) {
  int32_t segment = 0;
  int32_t slot = 0;
  for (int32_t guard = 0; guard < kCompiledCircuitWords; ++guard) {
    slot += 2;
    const int32_t code = Word(segment + slot - 1);
    if (code == 0) {
      const int32_t next = Word(segment + slot);
      if (slot != kDirPairWords + 2 || next < 1 || next >= kCompiledCircuitWords)
        return 0;
      segment = next - 1;
      slot = 0;
      continue;
    }
    if (code < 1 || slot > kDirPairWords + 2)
      return 0;
    if ((code >= 4 && code <= 7) || code > kLastCircuitCode)
      continue;
    const int32_t header = Word(segment + slot);
    for (int32_t p = header - 2; p > circuit().downFill && p >= 1; --p) {
      const int32_t r = Word(p);
      if (r == 0)
        break;
      if (r == position)
        return header;
    }
  }
  return 0;
}

void ChkTune(int32_t column, int32_t line, std::string_view item, int32_t &kind,
             std::array<int32_t, 2> &beginCols, std::array<int32_t, 2> &endCols, TuneItemTexts &texts) {
  kind = 0;
  beginCols = {0, 0};
  endCols = {0, 0};
  for (TuneText *t : {&texts.element, &texts.circuit, &texts.keyword, &texts.value, &texts.unit})
    t->fill(' ');
  const std::string_view trimmed = Trimmed(item.substr(0, std::min(item.size(), kItemTaken)));
  if (trimmed.empty())
    return;
  common::InputLine &in = common::inputLine();
  in.setText(trimmed);
  int32_t n = common::kRdResplit;
  common::RdLine(common::kConsoleUnit, n);
  if (n < 1)
    return;
  const common::FieldTable &ft = common::fieldTable();

  int32_t i = 1;
  while (i < n && column >= ft.begin(i + 1))
    ++i;
  int32_t c = TuneFieldClass(i, n);
  if (c == 14 || c == 11 || c == 12 || c == 13)
    return;
  if (c == 15) {
    const int32_t next = TuneFieldClass(i + 1, n);
    if (next != 1 && next != 2)
      return;
    ++i;
    c = next;
  }
  auto cls = [&](int32_t k) { return TuneFieldClass(k, n); };
  auto isPercent = [&](int32_t k) { return k >= 1 && k <= n && ft.text(k) == "%"; };
  const PatternRow *row = nullptr;
  for (const PatternRow &r : kPatterns) {
    if ((r.c & Bit(c)) == 0 || (r.pp & Bit(cls(i - 2))) == 0 || (r.p & Bit(cls(i - 1))) == 0 ||
        (r.n1 & Bit(cls(i + 1))) == 0 || (r.n2 & Bit(cls(i + 2))) == 0 || (r.n3 & Bit(cls(i + 3))) == 0)
      continue;
    if (r.percent != kNoPercent && !isPercent(i + r.percent))
      continue;
    row = &r;
    break;
  }
  if (row == nullptr || !row->tunable)
    return;
  const int32_t first =
      row->first == kFarBack ? i + (cls(i - 2) == 2 || cls(i - 2) == 11 ? -4 : -2) : i + row->first;
  const int32_t last = i + row->last;
  const int32_t valueField = i + row->value;
  if (first < 1 || last > n || valueField < 1 || valueField > n)
    return;

  // The value runs to its last digit or point; what follows is its unit word.
  const std::string_view valueText = ft.text(valueField);
  const size_t lastDigit = valueText.find_last_of("0123456789.");
  if (lastDigit == std::string_view::npos)
    return;
  beginCols[0] = ft.begin(valueField);
  endCols[0] = ft.begin(valueField) + static_cast<int32_t>(lastDigit) + 1;
  PutText(valueText.substr(0, lastDigit + 1), texts.value);
  PutText(valueText.substr(lastDigit + 1), texts.unit);
  beginCols[1] = ft.begin(first);
  endCols[1] = ft.end(last) + 1;
  if (ft.kind(last) < 0 && ft.kind(last) > -100) {
    // Inside a "?" group the item ends past its closing mark, or at the line's end without one.
    int32_t p = ft.end(last) + 1;
    while (p <= in.length && in.at(p) != '?')
      ++p;
    endCols[1] = std::min(p, in.length) + 1;
  }

  const int32_t c1 = cls(1);
  bool elementLine = c1 == 14;
  if (c1 == 15) {
    if (cls(2) == 14) {
      elementLine = true;
      PutText(ft.text(2), texts.element);
    } else {
      beginCols[1] = ft.begin(1);
      const auto &name = circuitTable().names[static_cast<size_t>(CircuitEntry(ft.text(1)))];
      PutText(common::trimmedRight(std::string_view(name.data(), name.size())), texts.keyword);
      kind = 2;
      return;
    }
  } else if (elementLine) {
    PutText(ft.text(1), texts.element);
  }
  if (!elementLine)
    return;
  PutText(ft.text(first), texts.keyword);
  if (texts.element[0] == '+')
    PutText(FirstLineWord(line), texts.element);
  const LineMarkMap &marks = lineMarkMap();
  if (line < 1 || line > kSubCktWords || marks.words[static_cast<size_t>(line - 1)] == 0)
    return;
  const int32_t header = BlockOfRecord(marks.words[static_cast<size_t>(line - 1)] / 10);
  const int32_t owner = header == 0 ? -1 : CircuitOfBlock(header);
  if (owner < 0)
    return;
  const auto &name = circuitTable().names[static_cast<size_t>(owner)];
  PutText(common::trimmedRight(std::string_view(name.data(), name.size())), texts.circuit);
  kind = 1;
}

} // namespace qjeng
