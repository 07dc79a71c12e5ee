// The keyword-line parser: global unit words, media, configurations, dimensions and
// electrical quantities, committed to the design only when the whole line applies.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/text/nearest_word.h"
#include "kez/lineprog/lineprog_internal.h"

namespace kez::detail {

namespace {

constexpr int kGroups = 6;
constexpr int kCells = 20;

// Keyword cells by group; positions beyond the listed words are blank.
const std::array<std::array<std::string_view, kCells>, kGroups> kKeyTable{{
    {"ms", "sl", "ss", "slot", "cpw", "gcpw", "isf", "unf", "bif", "cab", "twin", "osl"},
    {"kez", "cpl", "ccl", "bcl", "ocl", "acpl"},
    {"h", "h1", "b", "h2", "hu", "hl", "a", "ap", "b1", "do", "bl"},
    {"w", "wh", "w/", "s", "sh", "s/", "g", "gh", "g/", "wc", "w1", "w2", "d"},
    {"f", "z0", "ze", "zo", "zd", "zc", "zi", "zc1", "zc2", "zp1", "zp2", "k", "coup"},
    {"met1", "met2", "met3", "met4", "t", "t1", "t2", "t3"},
}};

// Value slot of each dimension keyword (group 3).
constexpr std::array<int, 11> kDimensionSlot{1, 1, 1, 8, 8, 9, 10, 10, 10, 17, 9};

bool isWord(const Field &f) { return f.kind > 0; }

// The group (1-based) and cell of a line keyword; group 0 for a word that is none.
std::pair<int, int> keywordCell(std::string_view word) {
  const std::string key = Key4(word);
  for (std::size_t g = 0; g < kKeyTable.size(); ++g)
    for (std::size_t c = 0; c < kKeyTable[g].size(); ++c)
      if (!kKeyTable[g][c].empty() && key == kKeyTable[g][c])
        return {static_cast<int>(g) + 1, static_cast<int>(c) + 1};
  return {0, 0};
}

// A keyword at field i found no value after it: the field after it is a number the reader could
// not read (such as "1e" or "NaN"), or there is none.
void failWithoutValue(LineFault &fault, int i, int n) {
  const SplitLine &s = splitLine();
  const bool valueWritten = i < n && s.at(i + 1).kind != 0 && keywordCell(s.at(i + 1).text).first == 0 &&
                            !IsSubstrateKeyword(s.at(i + 1).text);
  if (valueWritten)
    fault.fail(LineFault::kNotNumber, i, i + 1);
  else
    fault.fail(LineFault::kMissing, i);
}

Word4 unitOf(const Field &f) { return f.factor != 0 ? f.unit : MakeWord(""); }

// Stores up to three values into the three slots from first (1-based), blanking them first.
void storeValues(int first, const std::vector<const Field *> &vals) {
  DesignCommon &d = designCommon();
  for (int k = 0; k < 3; ++k) {
    auto idx = static_cast<std::size_t>(first - 1 + k);
    d.values[idx] = 0;
    d.unitWords[idx] = MakeWord("");
  }
  for (std::size_t k = 0; k < vals.size(); ++k) {
    auto idx = static_cast<std::size_t>(first - 1) + k;
    d.values[idx] = vals[k]->value;
    d.unitWords[idx] = unitOf(*vals[k]);
  }
}

// Widths and spacings (group 4); also "kez" with values. Returns false on a blank cell.
bool widthKeyword(int p, const std::vector<const Field *> &vals, const DesignHeader &header) {
  DesignCommon &d = designCommon();
  auto count = static_cast<float>(vals.size());
  switch (p) {
  case 1:
  case 2:
  case 3:
  case 11:
    d.wCount = count;
    d.wKind = p == 11 ? 1.0f : static_cast<float>(p);
    storeValues(2, vals);
    if (p == 3 && header.medium == kMs)
      Report(common::msgkey::kLineRatioOnMs, common::kSevWarning, common::kModeDeliver);
    return true;
  case 4:
  case 5:
  case 6:
  case 7:
  case 8:
  case 9:
    d.sCount = count;
    d.sKind = static_cast<float>((p - 4) % 3 + 1);
    storeValues(5, vals);
    return true;
  case 10:
  case 12:
    d.wcCount = count;
    d.wcFlag = 1.0f;
    storeValues(11, vals);
    return true;
  case 13:
    d.dCount = count;
    d.dKind = 1.0f;
    storeValues(14, vals);
    return true;
  default:
    return false;
  }
}

} // namespace

void UnitWords(int n, DesignHeader &header, bool &changed, LineFault &fault, ConsumedMarks &marks) {
  changed = false;
  fault = LineFault{};
  if (n < 1) {
    fault.fail(LineFault::kWhole, 0);
    return;
  }
  const SplitLine &s = splitLine();
  DesignCommon &d = designCommon();
  for (int i = 1; i <= n && i <= kMaxFields; ++i) {
    if (!isWord(s.at(i)))
      continue;
    bool alone = i == n || i + 1 > kMaxKeywordField || isWord(s.at(i + 1));
    if (!alone)
      continue;
    std::string typed = s.at(i).text.substr(0, 4);
    Word4 word = MakeWord(typed);
    if (WordText(word).empty())
      continue;
    if (KeyEq(typed, "oh") || KeyEq(typed, "db")) {
      marks[static_cast<std::size_t>(i)] = false;
      continue;
    }
    int32_t code = 0;
    float factor = 0;
    bool bad = false;
    LenUnit(header, word, code, factor, bad);
    if (!bad && code > 0) {
      header.lengthUnit = code;
      d.lengthUnitWord = MakeWord(typed);
      d.lengthFactor = factor;
      changed = true;
      marks[static_cast<std::size_t>(i)] = false;
      continue;
    }
    word = MakeWord(typed);
    FrqWord(header, word, code, factor, bad);
    if (!bad && code > 0) {
      header.frequencyUnit = code;
      d.freqUnitWord = MakeWord(typed);
      changed = true;
      marks[static_cast<std::size_t>(i)] = false;
    }
  }
}

// The keywords whose three values are a sweep: start, stop and step.
bool IsSweepKeyword(std::string_view word) {
  for (std::string_view k : {"F", "W", "W/", "D", "S", "WC", "G"})
    if (KeyEq(word, k))
      return true;
  return false;
}

bool IsSweepLine(int n) {
  const SplitLine &s = splitLine();
  if (n != 4 || s.count() < 4 || !isWord(s.at(1)) || !IsSweepKeyword(s.at(1).text))
    return false;
  for (int i = 2; i <= 4; ++i)
    if (s.at(i).kind != 0)
      return false;
  return true;
}

namespace {

// What a value keyword takes: a size above 0 (a dimension or a target impedance: 0 would read as
// "not given" and the calculator would only miss it later), a size of at least 0 (the optional
// heights and the box, where 0 means none), or any number (the offset WC, frequencies, the
// coupling, the dispersion words).
enum class ValueRule { kAny, kAtLeastZero, kAboveZero };

ValueRule valueRule(int group, int pos) {
  switch (group) {
  case 2: // "kez" with values is the ratio W/
    return ValueRule::kAboveZero;
  case 3: // h h1 b h2 hu hl a ap b1 do bl
    return pos >= 5 && pos <= 8 ? ValueRule::kAtLeastZero : ValueRule::kAboveZero;
  case 4: // w wh w/ s sh s/ g gh g/ wc w1 w2 d
    return pos == 10 ? ValueRule::kAny : ValueRule::kAboveZero;
  case 5: // f z0 ze zo zd zc zi zc1 zc2 zp1 zp2 k coup
    return (pos >= 2 && pos <= 4) || (pos >= 8 && pos <= 11) ? ValueRule::kAboveZero : ValueRule::kAny;
  default:
    return ValueRule::kAny;
  }
}

// The first value of the keyword at field i that its rule refuses, named at its field.
bool valuesAllowed(int group, int pos, int i, const std::vector<const Field *> &vals, LineFault &fault) {
  const ValueRule rule = valueRule(group, pos);
  for (std::size_t k = 0; k < vals.size(); ++k) {
    const float v = vals[k]->value;
    const int field = i + 1 + static_cast<int>(k);
    if (rule == ValueRule::kAboveZero && !(v > 0.0f)) {
      fault.fail(LineFault::kNotAbove, i, field, 0.0f);
      return false;
    }
    if (rule == ValueRule::kAtLeastZero && !(v >= 0.0f)) {
      fault.fail(LineFault::kBelow, i, field, 0.0f);
      return false;
    }
  }
  return true;
}

} // namespace

void LineKeys(int n, DesignHeader &header, ParamBlock &params, FreqWords &freq, bool &changed,
              LineFault &fault, ConsumedMarks &marks) {
  changed = false;
  if (n < 1)
    return;
  const SplitLine &s = splitLine();
  DesignCommon &d = designCommon();
  std::vector<std::pair<int, int>> seen; // the value keywords of the line
  int i = 1;
  while (i <= n) {
    if (i > kMaxKeywordField) {
      fault.fail(LineFault::kWhole, 0);
      return;
    }
    const Field &f = s.at(i);
    // A lone unit word taken by UnitWords ("A", the angstrom) is not also the keyword "a".
    if (!isWord(f) || !marks[static_cast<std::size_t>(i)]) {
      ++i;
      continue;
    }
    const auto [group, pos] = keywordCell(f.text);
    if (group == 0) {
      ++i;
      continue;
    }
    marks[static_cast<std::size_t>(i)] = false;
    // A value keyword given twice would keep only its second values.
    if (group >= 3 && group <= 5) {
      if (std::find(seen.begin(), seen.end(), std::pair(group, pos)) != seen.end()) {
        fault.fail(LineFault::kTwice, i);
        return;
      }
      seen.emplace_back(group, pos);
    }
    std::vector<const Field *> vals;
    int next = i + 1;
    while (next <= n && s.at(next).kind == 0) {
      if (next > kMaxKeywordField || vals.size() == 3) {
        fault.fail(next > kMaxKeywordField ? LineFault::kWhole : LineFault::kTooManyValues, i);
        return;
      }
      vals.push_back(&s.at(next));
      ++next;
    }
    // A sweep runs up from its start to its stop by its step, as the circuit reader's frequency
    // sweeps do: a step not above 0, or a stop not above the start, would give one row in silence.
    // Start and stop compare in one unit: both with a unit of their own, or both without.
    if (vals.size() == 3 && IsSweepKeyword(f.text)) {
      if (!(vals[2]->value > 0.0f)) {
        fault.fail(LineFault::kStepNotAbove, i, i + 3);
        return;
      }
      if ((vals[0]->factor == 0.0f) == (vals[1]->factor == 0.0f) && !(vals[1]->value > vals[0]->value)) {
        fault.fail(LineFault::kStopNotAbove, i, i + 2);
        return;
      }
    }
    if (!valuesAllowed(group, pos, i, vals, fault))
      return;
    switch (group) {
    case 1:
      header.medium = pos;
      header.configuration = kSingle;
      changed = true;
      WriteDrawing(pos);
      break;
    case 2:
      if (!vals.empty()) {
        if (pos == 1) {
          changed = true;
          widthKeyword(3, vals, header);
        }
        break;
      }
      header.configuration = pos;
      changed = true;
      if (pos == kSingle) {
        header.medium = kMs;
        WriteDrawing(kMs);
      } else if (pos == kBcl || pos == kOcl) {
        header.medium = kSl;
        WriteDrawing(pos == kBcl ? kDrawBcl : kDrawOcl);
      } else if (pos == kAcpl) {
        WriteDrawing(kDrawAcpl);
      } else if (header.medium >= kMs && header.medium <= kSs) {
        WriteDrawing(kDrawCplMs + header.medium - 1);
      } else {
        // No coupled models here: the single line of the same medium stays.
        Report(common::msgkey::kLineNoCoupled, common::kSevInformation, common::kModeDeliver);
        header.configuration = kSingle;
        WriteDrawing(header.medium);
      }
      break;
    case 3: {
      if (vals.empty() || pos > static_cast<int>(kDimensionSlot.size())) {
        failWithoutValue(fault, i, n);
        return;
      }
      auto slot = static_cast<std::size_t>(kDimensionSlot[static_cast<std::size_t>(pos - 1)] - 1);
      d.values[slot] = vals[0]->value;
      d.unitWords[slot] = unitOf(*vals[0]);
      changed = true;
      break;
    }
    case 4:
      if (!widthKeyword(pos, vals, header)) {
        fault.fail(LineFault::kWhole, i);
        return;
      }
      changed = true;
      break;
    case 5: {
      bool needsValue = pos != 1 && pos != 5 && pos != 6 && pos != 7;
      if ((needsValue && vals.empty()) || pos > 13) {
        failWithoutValue(fault, i, n);
        return;
      }
      changed = true;
      float v = vals.empty() ? 0.0f : vals[0]->value;
      switch (pos) {
      case 1:
        d.freqCount = static_cast<float>(vals.size());
        freq = {0, 0, 0};
        d.freqValues.fill(0);
        d.freqUnitWords.fill(MakeWord(""));
        for (std::size_t k = 0; k < vals.size(); ++k) {
          d.freqValues[k] = vals[k]->value;
          d.freqUnitWords[k] = unitOf(*vals[k]);
        }
        break;
      case 2:
        params[kParamZ0] = v;
        break;
      case 3:
        params[kParamZE] = v;
        break;
      case 4:
        params[kParamZO] = v;
        break;
      case 5:
      case 6:
        params[kParamDispersion] = 0.0f;
        break;
      case 7:
        params[kParamDispersion] = 1.0f;
        break;
      case 8:
        params[kParamZC1] = v;
        break;
      case 9:
        params[kParamZC2] = v;
        break;
      case 10:
        params[kParamZP1] = v;
        break;
      case 11:
        params[kParamZP2] = v;
        break;
      default:
        // A coupling in dB, kept negative to tell it from an even-mode impedance; 0 dB would
        // make the even mode infinite.
        if (v == 0.0f) {
          ReportR(common::msgkey::kLineCouplingRange, common::kSevError, common::kModeDeliver, {}, v);
          fault.fail(LineFault::kWhole, i);
          break;
        }
        params[kParamZE] = v > 0 ? -v : v;
        break;
      }
      break;
    }
    default:
      // Metal layers: MetSubKeys reads the keyword's own fields.
      next = i + 1 + (pos <= 4 ? 2 : 1);
      break;
    }
    i = next;
  }
}

namespace {

// The lengths of the line, P (physical) and E (electrical), each a keyword with one number: their
// fields are taken from the stages, and their values go to the entry words once the line applies.
std::vector<int> LengthKeys(int n, LineFault &fault, ConsumedMarks &marks) {
  const SplitLine &s = splitLine();
  std::vector<int> keys;
  for (int i = 1; i <= n && i <= kMaxKeywordField && !fault.failed(); ++i) {
    if (!isWord(s.at(i)) || !marks[static_cast<std::size_t>(i)] ||
        (!KeyEq(s.at(i).text, "P") && !KeyEq(s.at(i).text, "E")))
      continue;
    if (i == n || s.at(i + 1).kind != 0)
      failWithoutValue(fault, i, n);
    else if (i + 1 < n && s.at(i + 2).kind == 0)
      fault.fail(LineFault::kTooManyValues, i);
    marks[static_cast<std::size_t>(i)] = false;
    keys.push_back(i);
  }
  return keys;
}

} // namespace

void KeyLine(int n, EntryState &es) {
  DesignRecord copy;
  DesGet(copy);
  // The stages write dimensions and metals straight into the design: a line that fails at any
  // word is taken back whole, wherever the bad word stands.
  const DesignCommon before = designCommon();
  ConsumedMarks marks{};
  for (int i = 1; i <= n && i <= kMaxFields; ++i)
    marks[static_cast<std::size_t>(i)] = true;
  bool changedU = false, changedL = false, changedM = false;
  LineFault fault;
  const std::vector<int> lengths = LengthKeys(n, fault, marks);
  if (!fault.failed())
    UnitWords(n, copy.header, changedU, fault, marks);
  LineKeys(n, copy.header, copy.params, copy.freq, changedL, fault, marks);
  if (!fault.failed()) {
    MetSubKeys(n, changedM, fault, marks);
    if (!fault.failed() && (changedU || changedL || changedM || !lengths.empty())) {
      DesPut(copy);
      const SplitLine &s = splitLine();
      for (const int i : lengths)
        TakeValueKey(es, s.at(i).text, s.at(i + 1));
      return;
    }
  }
  if (fault.failed())
    designCommon() = before;
  std::string_view line = splitLine().line;
  while (!line.empty() && (line.back() == ' ' || line.back() == '\0'))
    line.remove_suffix(1);
  ReportRefusedLine(line, fault);
}

std::string NearestKeyword(std::string_view word) {
  std::vector<std::string_view> known;
  for (const auto &group : kKeyTable)
    for (const std::string_view k : group)
      if (!k.empty())
        known.push_back(k);
  const std::span<const std::string_view> substrate = SubstrateKeywords();
  known.insert(known.end(), substrate.begin(), substrate.end());
  known.insert(known.end(), {"p", "e"});
  std::string nearest = common::NearestWord(word, known);
  for (char &c : nearest)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return nearest;
}

bool IsValueKeyword(std::string_view word) {
  const int group = keywordCell(word).first;
  return (group >= 3 && group <= 5) || IsSubstrateKeyword(word);
}

void ReportRefusedLine(std::string_view line, const LineFault &fault) {
  NoteRefusedLine();
  const SplitLine &s = splitLine();
  const auto fieldText = [&s](int i) { return i >= 1 && i <= s.count() ? s.at(i).text : std::string(); };
  const std::string nearest =
      fault.kind == LineFault::kUnknownWord ? NearestKeyword(fieldText(fault.field)) : "";
  KeepRefusedKeywords(s.count(), nearest);
  BeginLineMessages(common::kSevWarning);
  Report(common::msgkey::kLineBadKeyword, common::kSevWarning, common::kModeDeliver, line);
  auto upper = [](std::string t) {
    for (char &c : t)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return t;
  };
  const std::string keyword = upper(fieldText(fault.keyword));
  const std::string value = fieldText(fault.field);
  auto say = [](int32_t key, std::initializer_list<std::string_view> texts) {
    ReportTexts(key, common::kSevWarning, texts);
  };
  switch (fault.kind) {
  case LineFault::kNotNumber:
    say(common::msgkey::kLineValueNotNumber, {keyword, value});
    break;
  case LineFault::kMissing:
    say(common::msgkey::kLineValueMissing, {keyword});
    break;
  case LineFault::kBelow:
  case LineFault::kNotAbove:
    say(fault.kind == LineFault::kBelow ? common::msgkey::kLineValueBelow
                                        : common::msgkey::kLineValueNotAbove,
        {keyword, ShortNumber(fault.floor), value});
    break;
  case LineFault::kUnknownWord:
    if (!nearest.empty())
      say(common::msgkey::kLineUnknownWordNear, {value, nearest});
    else
      say(common::msgkey::kLineUnknownWord, {value});
    break;
  case LineFault::kTooManyValues:
    say(common::msgkey::kLineTooManyValues, {keyword});
    break;
  case LineFault::kStepNotAbove:
    say(common::msgkey::kLineStepNotAbove, {keyword, value});
    break;
  case LineFault::kStopNotAbove:
    say(common::msgkey::kLineStopNotAbove, {keyword, value});
    break;
  case LineFault::kTwice:
    say(common::msgkey::kLineKeywordTwice, {keyword});
    break;
  case LineFault::kNone:
  case LineFault::kWhole:
    break;
  }
  // The caret stands under the field at fault, else under its keyword.
  const int at = fault.field > 0 ? fault.field : fault.keyword;
  EndLineMessages(common::kSevWarning, line, at >= 1 && at <= s.count() ? s.at(at).column : 0);
}

} // namespace kez::detail
