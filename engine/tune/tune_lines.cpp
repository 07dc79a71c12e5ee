// The circuit-text side of the console tuning tools: a tuned line read again into the compiled
// circuit, the line editor's check that a changed line only changed values, a tuned value written
// back into its line in the unit written there, the line mode of a sweep and the test drivers.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/linebuf/line_buffer.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/reader/unit_suffixes.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/input/elements/element_types.h"
#include "engine/tune/ckt_edit_detail.h"
#include "engine/tune/tune_console.h"
#include "engine/tune/tune_items.h"
#include "engine/tune/tune_params.h"
#include "engine/tune/tuning.h"

namespace qjeng {

namespace msgkey = common::msgkey;
using common::kSevError;
using common::kSevInformation;

namespace {

constexpr size_t kMaxSavedFields = 100;
constexpr int32_t kNamedValueDigit = 9;
constexpr int32_t kValueDigits = 6;

// One field of the line as it was before a change.
struct SavedField {
  int32_t kind = 0;
  std::string text;
};

struct LineCheckState {
  int32_t line = 0;
  std::vector<SavedField> fields;
};

LineCheckState &lineCheckState() {
  static LineCheckState state;
  return state;
}

int32_t Split(std::string_view text) {
  common::inputLine().setText(text);
  int32_t n = common::kRdResplit;
  common::RdLine(common::kConsoleUnit, n);
  return std::max(n, 0);
}

bool IsNumberKind(int32_t kind) { return kind == common::kKindNumber || kind == common::kKindOptNumber; }

std::vector<SavedField> FieldsOf(std::string_view text) {
  const int32_t n = Split(text);
  std::vector<SavedField> fields;
  const common::FieldTable &ft = common::fieldTable();
  for (int32_t k = 1; k <= n && fields.size() < kMaxSavedFields; ++k)
    fields.push_back({ft.kind(k), std::string(ft.text(k))});
  return fields;
}

// The key that refuses the changed fields, 0 when only values changed (a "?" group put around a
// value adds two numbers).
int32_t CompareFields(const std::vector<SavedField> &before, const std::vector<SavedField> &after) {
  if (after.size() != before.size() && after.size() != before.size() + 2)
    return msgkey::kTuneCheckCount;
  size_t b = 0;
  bool grouped = after.size() == before.size();
  for (size_t a = 0; a < after.size() && b < before.size(); ++a, ++b) {
    const SavedField &x = before[b];
    const SavedField &y = after[a];
    if (!grouped && IsNumberKind(x.kind) && y.kind == common::kKindOptNumber && a + 2 < after.size() &&
        after[a + 1].kind == common::kKindOptNumber && after[a + 2].kind == common::kKindOptNumber) {
      grouped = true;
      a += 2;
      continue;
    }
    if (IsNumberKind(x.kind) != IsNumberKind(y.kind) || (!IsNumberKind(x.kind) && x.kind != y.kind))
      return msgkey::kTuneCheckKind;
    if (!IsNumberKind(x.kind) && common::KeyEq(x.text, y.text) != common::kTrue)
      return msgkey::kTuneCheckWord;
  }
  return grouped ? 0 : msgkey::kTuneCheckGroup;
}

// The number a value form gives: a plain number, or the middle of a "?" group of three.
bool ValueAt(int32_t k, int32_t n, float &value) {
  const common::FieldTable &ft = common::fieldTable();
  if (ft.kind(k) == common::kKindNumber) {
    value = ft.value(k);
    return true;
  }
  if (ft.kind(k) != common::kKindOptNumber)
    return false;
  const bool three =
      k + 2 <= n && ft.kind(k + 1) == common::kKindOptNumber && ft.kind(k + 2) == common::kKindOptNumber;
  value = three ? ft.value(k + 1) : ft.value(k);
  return true;
}

int32_t MarkOf(int32_t line) {
  if (line < 1 || line > kSubCktWords)
    return 0;
  return lineMarkMap().words[static_cast<size_t>(line - 1)];
}

// The value in the unit written after it: the stored value divided by what one of that unit is.
bool InUnit(float value, std::string_view unit, double &shown) {
  if (common::LenTrm(unit) == 0) {
    shown = value;
    return true;
  }
  const common::NumResult one = common::RdNum("1" + std::string(common::trimmedRight(unit)));
  if (one.status == common::kNumNone || one.suffixPos == 0)
    return false;
  if (one.factor == common::kFactorCelsius || one.factor == common::kFactorFahrenheit) {
    shown = common::InSuffixUnit(value, one.factor, false);
  } else if (one.status == common::kNumSpecial || one.value == 0.0f) {
    shown = value;
  } else {
    shown = static_cast<double>(value) / static_cast<double>(one.value);
  }
  return true;
}

} // namespace

void ReparseLine(int32_t line, int32_t &error) {
  error = 0;
  const std::string text = edit::LineAt(line);
  const int32_t n = Split(text);
  const common::FieldTable &ft = common::fieldTable();
  const int32_t mark = MarkOf(line);
  auto fail = [&](int32_t key) {
    edit::Msg(kSevError, key);
    error = 1;
  };
  if (n < 1 || mark <= 0) {
    fail(msgkey::kTuneRereadBad);
    return;
  }
  const bool separated =
      n >= 2 && common::LenTrm(common::inputLine().slice(ft.end(1) + 1, ft.begin(2) - 1)) > 0;
  const int32_t keyField = separated ? 2 : 1;
  const bool continuation = ft.text(1) == "+";
  if (continuation || FindElmType(ft.text(keyField)) > 0) {
    // Each parameter keyword followed by a value takes that value in the element's record.
    for (int32_t k = keyField + 1; k < n; ++k) {
      if (IsNumberKind(ft.kind(k)) || ft.kind(k) <= 0)
        continue;
      float value = 0.0f;
      if (!ValueAt(k + 1, n, value))
        continue;
      int32_t word = 0;
      int32_t range = 0;
      float old = 0.0f;
      if (FindParWord(mark / 10, ft.text(k), word, range, old) == 0)
        circuit().at(word) = value;
    }
    return;
  }
  const int32_t entry = CircuitEntry(ft.text(1));
  if (entry < 0) {
    fail(msgkey::kTuneRereadBad);
    return;
  }
  if (static_cast<int32_t>(circuitTable().kinds[static_cast<size_t>(entry)]) == kCktEquation) {
    fail(msgkey::kTuneRereadEquation);
    return;
  }
  float value = 0.0f;
  if (!separated || mark % 10 != kNamedValueDigit || !ValueAt(2, n, value)) {
    fail(msgkey::kTuneRereadNoLabel);
    return;
  }
  circuit().at(mark / 10) = value;
}

void TuneLineCheck(int32_t mode, int32_t &refused) {
  refused = 0;
  LineCheckState &st = lineCheckState();
  const int32_t line = edit::CurrentLine();
  if (mode == 1) {
    st.line = line;
    st.fields = FieldsOf(edit::LineAt(line));
    common::BufGo(line);
    return;
  }
  const int32_t key = CompareFields(st.fields, FieldsOf(edit::LineAt(line)));
  common::BufGo(line);
  if (key != 0) {
    edit::Msg(kSevError, key);
    refused = 1;
    return;
  }
  int32_t error = 0;
  ReparseLine(line, error);
  common::BufGo(line);
  refused = error != 0 ? 1 : 0;
}

int32_t WriteBackValue(int32_t line, std::string_view parameter, float value) {
  const int32_t current = edit::CurrentLine();
  const std::string text = edit::LineAt(line);
  const int32_t lead = std::max(common::FstNB(text), 1) - 1;
  const std::string trimmed = text.substr(static_cast<size_t>(lead));
  const int32_t n = Split(trimmed);
  const common::FieldTable &ft = common::fieldTable();
  int32_t column = ft.begin(1);
  for (int32_t k = 1; k <= n; ++k)
    if (!IsNumberKind(ft.kind(k)) && common::KeyEq(ft.text(k), parameter) == common::kTrue) {
      column = ft.begin(k);
      break;
    }
  int32_t kind = 0;
  std::array<int32_t, 2> begin{};
  std::array<int32_t, 2> end{};
  TuneItemTexts texts{};
  ChkTune(column, line, trimmed, kind, begin, end, texts);
  common::BufGo(std::max(current, 1));
  if (kind == 0)
    return 2;
  if (begin[0] < 1 || end[0] <= begin[0])
    return 3;
  double shown = 0.0;
  if (!InUnit(value, std::string_view(texts.unit.data(), texts.unit.size()), shown))
    return 5;
  std::string updated = text.substr(0, static_cast<size_t>(lead + begin[0] - 1)) +
                        common::Real2Txt(static_cast<float>(shown), kValueDigits) +
                        text.substr(static_cast<size_t>(
                            std::min<int32_t>(lead + end[0] - 1, static_cast<int32_t>(text.size()))));
  std::string rest;
  if (updated.size() > static_cast<size_t>(common::kBufLineMax)) {
    // The rest goes to a continuation line after the last separator that fits.
    const size_t cut = updated.find_last_of("= ,", static_cast<size_t>(common::kBufLineMax - 1));
    if (cut == std::string::npos || cut == 0)
      return 6;
    rest = "+ " + updated.substr(cut + 1);
    updated.erase(cut + 1);
  }
  common::BufGo(line);
  common::BufRepl(updated);
  if (!rest.empty()) {
    common::BufIns(rest);
    // The lines after the split move down by one.
    LineMarkMap &map = lineMarkMap();
    if (line < kSubCktWords) {
      std::copy_backward(map.words.begin() + line, map.words.end() - 1, map.words.end());
      std::copy_backward(map.names.begin() + line, map.names.end() - 1, map.names.end());
      map.words[static_cast<size_t>(line)] = 0;
      map.names[static_cast<size_t>(line)].fill(' ');
      map.NoteWritten(std::max(map.written, line) + 1);
    }
  }
  common::BufGo(std::max(current, 1));
  return 0;
}

int32_t TuneTestName(std::string_view element, int32_t line, std::string_view parameter,
                     std::string_view valueText) {
  if (!element.empty())
    line = ElemCodeByName(element);
  if (line < 1 || line > edit::LineCount())
    return 2;
  const int32_t r =
      TuneDef(line, common::padded(parameter, kTuneTextLength), common::padded(valueText, kTuneTextLength));
  if (r != 0)
    return r;
  return WriteBackValue(line, parameter, circuit().at(tuneState().tunedWord));
}

bool TuneLineModeStep(float value) {
  TuneState &ts = tuneState();
  const int32_t line = ts.lineModeLine;
  if (line < 1 || line > edit::LineCount())
    return false;
  int32_t word = 0;
  int32_t range = 0;
  float old = 0.0f;
  // The value goes into the text of the line and the line is read again.
  const std::string text = edit::LineAt(line);
  const int32_t n = Split(text);
  std::string parameter;
  for (int32_t k = 1; k < n && parameter.empty(); ++k)
    if (!IsNumberKind(common::fieldTable().kind(k)) &&
        FindParWord(MarkOf(line) / 10, common::fieldTable().text(k), word, range, old) == 0 &&
        word == ts.tunedWord)
      parameter = common::fieldTable().text(k);
  if (MarkOf(line) % 10 == kNamedValueDigit)
    parameter = text.substr(0, text.find(':'));
  int32_t error = 1;
  if (!parameter.empty() && WriteBackValue(line, parameter, value) == 0)
    ReparseLine(line, error);
  if (error != 0) {
    edit::Msg(kSevInformation, msgkey::kTuneLineModeFailed);
    ts.SweepActive = 0;
    return false;
  }
  return true;
}

void TuneTestLine() {
  if (!edit::Ask(edit::EditQ::kTestOutput))
    return;
  if (!edit::Ask(edit::EditQ::kTestLine) || !edit::FieldIsNumber(1))
    return;
  int32_t line = static_cast<int32_t>(common::fieldTable().value(1));
  if (line <= 0 || line > edit::LineCount())
    return;
  const std::string text = edit::LineAt(line);
  edit::Show(" " + text);
  if (!edit::Ask(edit::EditQ::kTestColumn) || !edit::FieldIsNumber(1))
    return;
  int32_t column = static_cast<int32_t>(common::fieldTable().value(1));
  int32_t kind = 0;
  std::array<int32_t, 2> begin{};
  std::array<int32_t, 2> end{};
  TuneItemTexts texts{};
  ChkTune(column, line, text, kind, begin, end, texts);
  edit::Show(" TUNABLE = " + std::to_string(kind));
  if (kind == 0)
    return;
  auto t = [](const TuneText &x) {
    return std::string(common::trimmedRight(std::string_view(x.data(), x.size())));
  };
  edit::Show(" COLUMN = " + std::to_string(column) + "  ROW = " + std::to_string(line) +
             "  TYPE CODE = " + std::to_string(kind) + " BEGIN = " + std::to_string(begin[0]) + " " +
             std::to_string(begin[1]) + "  END = " + std::to_string(end[0]) + " " + std::to_string(end[1]) +
             " CIRC = " + t(texts.circuit) + "  ELEM = " + t(texts.element) + "  KEYW = " + t(texts.keyword) +
             "  TVAL = " + t(texts.value) + " TUNIT = " + t(texts.unit));
  const std::string keyword = t(texts.keyword);
  for (;;) {
    if (!edit::Ask(edit::EditQ::kTestTuneField) || edit::FieldCount() == 0)
      return;
    const std::string answer(edit::LineText());
    const bool ana = common::KeyEq(answer, "ana") == common::kTrue;
    const int32_t r = TuneDef(line, common::padded(ana ? "ana" : keyword, kTuneTextLength),
                              common::padded(ana ? "0" : answer, kTuneTextLength));
    edit::Show(" EDTUNE RETURN CODE = " + std::to_string(r));
  }
}

} // namespace qjeng
