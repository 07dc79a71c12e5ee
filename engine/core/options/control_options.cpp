// The control options of a run: the values set for the run (ControlValueList: one value per
// option id, kept in the order the ids were first stored) over the defaults of the option table,
// and the setting of one option by name: the look-up (names compared without regard to case), the
// conversion of the value by the option's type, the range check and the store. Every refusal is
// reported with the key of its reason, severity error, and this file's name and line as context.
#include "engine/core/options/control_options.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "common/reader/number_syntax.h"
#include "common/text/nearest_word.h"
#include "engine/core/options/control_option_table.h"
#include "engine/core/options/run_options.h"

namespace qjeng {

namespace {

struct ControlValueList {
  std::vector<std::pair<int32_t, double>> values;
  ControlStoreHook hook = nullptr;
};

ControlValueList &valueList() {
  static ControlValueList list;
  return list;
}

std::pair<int32_t, double> *Find(int32_t id) {
  auto &v = valueList().values;
  const auto it = std::find_if(v.begin(), v.end(), [id](const auto &p) { return p.first == id; });
  return it == v.end() ? nullptr : &*it;
}

} // namespace

double ctrlGetValue(int32_t id) {
  if (const auto *set = Find(id))
    return set->second;
  const auto row = std::find_if(ControlOptionTable.begin(), ControlOptionTable.end(),
                                [id](const ControlOption &o) { return o.id == id; });
  return row == ControlOptionTable.end() ? 0.0 : row->defaultValue;
}

int32_t ctrlGetTruncated(int32_t id) { return optionTruncated(ctrlGetValue(id)); }

int32_t ctrlGetRounded(int32_t id) { return optionRounded(ctrlGetValue(id)); }

int32_t ctrlStoreValue(int32_t id, double value) {
  if (auto *set = Find(id)) {
    set->second = value;
    RefreshRunOptions();
    return 0;
  }
  ControlValueList &list = valueList();
  if (list.hook != nullptr && !list.hook())
    return -1;
  try {
    list.values.emplace_back(id, value);
  } catch (const std::bad_alloc &) {
    return -1;
  }
  RefreshRunOptions();
  return 0;
}

void ctrlClearValues() {
  std::vector<std::pair<int32_t, double>>().swap(valueList().values);
  RefreshRunOptions();
}

bool ctrlIsSet(int32_t id) { return Find(id) != nullptr; }

void SetControlStoreHook(ControlStoreHook hook) { valueList().hook = hook; }

// ---- setting one option by name

namespace {

namespace mk = common::msgkey;

constexpr std::string_view kSource = "engine/core/options/control_options.cpp";

template <class... A> int32_t Refuse(int line, int32_t key, const A &...args) {
  common::msg_report_key(common::msg_fmt_context("%s:%d", kSource, line), common::kSevError, key, args...);
  return -1;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// The value's integer part is the marker: no number was given.
bool IsNotSet(double value) { return std::trunc(value) == NotSetMarker; }

// The option's table position (1-based), 0 for none.
int32_t PositionOf(std::string_view name) {
  const auto row = std::find_if(ControlOptionTable.begin(), ControlOptionTable.end(),
                                [name](const ControlOption &o) { return SameWord(o.name, name); });
  return row == ControlOptionTable.end() ? 0 : static_cast<int32_t>(row - ControlOptionTable.begin()) + 1;
}

// The value a keyword stores, or none when the option has no such keyword.
std::optional<double> KeywordValue(const ControlOption &o, std::string_view word) {
  for (const OptionKeyword &k : o.keywords) {
    if (k.name == kKeywordEnd)
      break;
    if (SameWord(k.name, word))
      return k.value;
  }
  return std::nullopt;
}

// A number an integer option holds as it is: whole and within the integers the run reads it as
// (optionTruncated makes anything else 0).
bool IsWholeInteger(double value) {
  return std::trunc(value) == value && std::fabs(value) <= static_cast<double>(INT32_MAX);
}

// The value to store, or none after reporting why the pair is refused.
std::optional<double> Convert(const ControlOption &o, int32_t position, std::string_view name,
                              const char *text, double value) {
  switch (o.type) {
  case OptionType::kReal:
  case OptionType::kInteger:
    // An infinity or a NaN, given as a number (a host's record) or as the text of one that the
    // circuit-file reader could not hold (inf, 1e999): the same refusal either way.
    if ((!IsNotSet(value) && !std::isfinite(value)) ||
        (IsNotSet(value) && text != nullptr &&
         common::ClassifyNumberText(text) == common::NumberSyntax::kNotFinite)) {
      Refuse(__LINE__, mk::kCtrlNotFinite, name);
      return std::nullopt;
    }
    // A word or no value at all.
    if (IsNotSet(value)) {
      Refuse(__LINE__, mk::kNoptNoValue);
      return std::nullopt;
    }
    // A fraction would be cut without a word, as a count written 2.9 for 2 (the command line's
    // --opt refuses it too).
    if (o.type == OptionType::kInteger && !IsWholeInteger(value)) {
      Refuse(__LINE__, mk::kCtrlNotWhole, name, value);
      return std::nullopt;
    }
    if (ctrlCheckRange(name, value, position) != 0)
      return std::nullopt;
    return value;
  case OptionType::kKeyword: {
    if (text == nullptr || *text == '\0') {
      Refuse(__LINE__, mk::kCtrlNoKeyword, name);
      return std::nullopt;
    }
    const std::optional<double> v = KeywordValue(o, text);
    if (!v)
      Refuse(__LINE__, mk::kCtrlBadKeyword, text);
    return v;
  }
  case OptionType::kOnOff:
    if (text == nullptr && value == NotSetMarker) {
      Refuse(__LINE__, mk::kNoptRangeUnit);
      return std::nullopt;
    }
    if (IsNotSet(value)) {
      if (text != nullptr && SameWord(text, "off"))
        return 0.0;
      if (text != nullptr && SameWord(text, "on"))
        return 1.0;
      Refuse(__LINE__, mk::kCtrlNotOnOff);
      return std::nullopt;
    }
    if (!std::isfinite(value)) {
      Refuse(__LINE__, mk::kCtrlNotOnOff);
      return std::nullopt;
    }
    if (!IsWholeInteger(value)) {
      Refuse(__LINE__, mk::kCtrlNotWhole, name, value);
      return std::nullopt;
    }
    return value == 0.0 ? 0.0 : 1.0;
  }
  return std::nullopt;
}

// Characters of a span of one integer per character, up to its first 0.
std::string Chars(std::span<const int32_t> chars) {
  std::string s;
  for (int32_t c : chars) {
    if (c == 0)
      break;
    s += c > 0 && c < 256 ? static_cast<char>(c) : '?';
  }
  return s;
}

} // namespace

int32_t ctrlOptionPosition(int32_t id) {
  const auto row = std::find_if(ControlOptionTable.begin(), ControlOptionTable.end(),
                                [id](const ControlOption &o) { return o.id == id; });
  return row == ControlOptionTable.end() ? 0 : static_cast<int32_t>(row - ControlOptionTable.begin()) + 1;
}

int32_t ctrlCheckRange(std::string_view name, double value, int32_t position) {
  if (position < 1 || position > static_cast<int32_t>(ControlOptionTable.size()))
    return 0;
  const ControlOption &o = ControlOptionTable[static_cast<size_t>(position - 1)];
  // Whether it comes from a CTRL line or from a host's options record, no option takes an
  // infinity or a NaN: "above 0" must not let one through.
  if (!std::isfinite(value))
    return Refuse(__LINE__, mk::kCtrlNotFinite, name);
  switch (o.range) {
  case RangeKind::kAbove:
    return value > o.min ? 0 : Refuse(__LINE__, mk::kCtrlNotAbove, name, o.min);
  case RangeKind::kBelow:
    return value < o.max ? 0 : Refuse(__LINE__, mk::kCtrlNotBelow, name, o.max);
  case RangeKind::kAtLeast:
    return value >= o.min ? 0 : Refuse(__LINE__, mk::kCtrlBelowMin, name, o.min);
  case RangeKind::kAtMost:
    return value <= o.max ? 0 : Refuse(__LINE__, mk::kCtrlAboveMax, name, o.max);
  case RangeKind::kAboveAtMost:
    return value > o.min && value <= o.max ? 0
                                           : Refuse(__LINE__, mk::kCtrlOutsideHalfOpen, name, o.min, o.max);
  case RangeKind::kWithinClosed:
    return value >= o.min && value <= o.max ? 0
                                            : Refuse(__LINE__, mk::kCtrlOutsideClosed, name, o.min, o.max);
  case RangeKind::kNone:
    break;
  }
  return 0;
}

int32_t ctrlOptionNamed(std::string_view name) { return PositionOf(name); }

int32_t ctrlSetOption(const char *name, const char *text, double value) {
  if (name == nullptr)
    return -1;
  const int32_t position = PositionOf(name);
  if (position == 0) {
    std::vector<std::string_view> names;
    for (const ControlOption &o : ControlOptionTable)
      names.push_back(o.name);
    const std::string nearest = common::NearestWord(name, names);
    if (!nearest.empty())
      return Refuse(__LINE__, mk::kCtrlNear, name, nearest);
    return Refuse(__LINE__, mk::kCardParam, name);
  }
  const ControlOption &o = ControlOptionTable[static_cast<size_t>(position - 1)];
  const std::optional<double> stored = Convert(o, position, name, text, value);
  if (!stored)
    return -1;
  // The pair is refused, not lost in silence: the caller marks its input as failed.
  if (ctrlStoreValue(o.id, *stored) != 0)
    return Refuse(__LINE__, mk::kCtrlNotStored);
  return 0;
}

int32_t ctrlParseOption(std::span<const int32_t> name, std::span<const int32_t> text, double value) {
  if (name.empty())
    return -1;
  try {
    const std::string n = Chars(name);
    const std::optional<std::string> t = text.empty() ? std::nullopt : std::optional(Chars(text));
    return ctrlSetOption(n.c_str(), t ? t->c_str() : nullptr, value) == 0 ? 0 : -1;
  } catch (const std::bad_alloc &) {
    return -1;
  }
}

} // namespace qjeng
