// Tune parameters: the host names a circuit-text line, a parameter and a value text; the value
// goes straight into the compiled circuit, or a sweep is armed that "ana" runs one analysis per
// value through the command stack. The first definition after a tuning start leaves a note of it
// in the run's report file.
#include "engine/tune/tune_params.h"
#include "engine/core/blocks/circuit_layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/linebuf/line_buffer.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "common/numeric/numeric_hooks.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/services/clr_nxt.h"
#include "engine/core/services/runfiles.h"
#include "engine/input/elements/element_types.h"
#include "engine/input/elements/eval_expr.h"
#include "engine/input/elements/param_quantity.h"
#include "engine/input/reader.h"
#include "engine/linear/solve/solve.h"
#include "engine/tune/tune_console.h"
#include "engine/tune/tune_items.h"
#include "engine/tune/tuning.h"

namespace qjeng {

namespace {

TuneAnalysis gTuneAnalysis = nullptr;

// A step's analysis: the one the program set, else the report that none is available, which ends
// the sweep as a failed analysis would.
void RunTuneAnalysis() {
  if (gTuneAnalysis != nullptr) {
    gTuneAnalysis();
    return;
  }
  common::SetErrFlag(1);
  common::msg_report_key_plain(common::kSevError, common::msgkey::kNotAvailable,
                               std::string("Circuit analysis"));
  common::errorWords().status = common::msgkey::kNotAvailable;
}

constexpr int32_t kStateListType = 110; // whose parameter lists state records use
constexpr int32_t kNamedValueDigit = 9; // line-mark digit of a named value
constexpr int32_t kInfoWidth = 60;
constexpr int32_t kMaxLoopLevels = 4 * kTuneSweepMaxSteps; // the command loop's own bound

int32_t Word(int32_t pos) {
  return (pos >= 1 && pos <= kCompiledCircuitWords) ? static_cast<int32_t>(std::lround(circuit().at(pos)))
                                                    : 0;
}

void Push(int32_t code) {
  common::commandStack().current.code = code;
  common::PutNxt();
}

void ClearLevelArgs() {
  common::commandStack().current.arg1 = 0;
  common::commandStack().current.arg2 = 0;
}

// The note of the first definition after a tuning start, in the run's report file.
void WriteTuneInfo(int32_t line, std::string_view name, std::string_view valueText) {
  const int32_t unit = common::cnstblk().auditUnit;
  bool opened = false;
  if (!common::UnitIsOpen(unit)) {
    if (!LinearLoad() || !MayAppendAudit())
      return;
    const common::UnitOpenSpec append{common::UnitStatus::Old, common::UnitForm::Formatted,
                                      common::UnitAccess::Append, 0, true};
    if (common::UnitOpen(unit, common::fileBlk().auditName, append) != common::kIoStatOk)
      return;
    opened = true;
  }
  std::array<char, 8> number{};
  std::snprintf(number.data(), number.size(), "%5d", std::clamp(line, -9999, 99999));
  const std::string head = "# Tune Information ";
  for (int32_t i = 0; i < 4; ++i)
    common::UnitWriteText(unit, "");
  common::UnitWriteText(unit, head + std::string(static_cast<size_t>(kInfoWidth) - head.size(), '#'));
  common::UnitWriteText(unit, "");
  common::UnitWriteText(unit, std::string(10, ' ') + "Line:" + number.data() + std::string(8, ' ') +
                                  "Tune: " + std::string(common::trimmedRight(name)) + "=" +
                                  std::string(common::trimmedRight(valueText)));
  common::UnitWriteText(unit, "");
  common::UnitWriteText(unit, std::string(static_cast<size_t>(kInfoWidth), '#'));
  if (opened)
    common::UnitClose(unit);
}

std::string_view Trimmed(std::string_view text) {
  const int32_t first = common::FstNB(text);
  if (first == 0)
    return {};
  return text.substr(static_cast<size_t>(first - 1), static_cast<size_t>(common::LenTrm(text) - first + 1));
}

// The words an entry of the record takes, by its marker.
int32_t EntrySize(int32_t marker) {
  if (marker == 2 || marker == 16 || marker == 27 || marker == 4)
    return 4;
  return marker == 17 ? 3 : 2;
}

} // namespace

int32_t FindParWord(int32_t position, std::string_view name, int32_t &word, int32_t &rangeFlag,
                    float &value) {
  word = 0;
  rangeFlag = 0;
  value = 0.0f;
  const int32_t header = BlockOfRecord(position);
  if (header == 0 || !InCompiledCircuit(position))
    return 2;
  const bool paired = Word(header) == 2 || Word(header) == 8;
  int32_t type = Word(position);
  if (IsMarkedRecord(type))
    type -= kMarkedRecord;
  const ElementTypeTable &t = elementTypes();
  int32_t nodes = 0;
  int32_t extra = 0;
  int32_t listType = type;
  if (type >= 1 && type <= t.TypeCount && type < kElementTypeLast) {
    nodes = static_cast<int32_t>(t.MaxNodes[static_cast<size_t>(type)]);
  } else if (IsStateRecord(type)) {
    nodes = 2 * (type - kStateRecordBase);
    extra = 2;
    listType = kStateListType;
  } else {
    return 2;
  }
  int32_t q = position + 1 + (paired ? 2 * nodes : nodes) + extra;
  const bool model = Word(q) == kModelMarker;
  int32_t variant = model ? Word(q + 1) : Word(q);
  q += model ? 2 : 1;
  if (model && variant <= 0)
    return 2; // every value comes from the model: the line holds none of its own
  variant = std::abs(variant);
  const auto ti = static_cast<size_t>(listType);
  const auto variants = static_cast<int32_t>(t.VariantNum[ti]);
  if (variants == 0)
    return 2;
  const int32_t list =
      static_cast<int32_t>(t.FirstVariant[ti]) + (variants < 0 ? std::max(variant, 1) - 1 : 0);
  if (list < 1 || list > kMaxVariants)
    return 2;
  const auto count = static_cast<int32_t>(t.VarParCount[static_cast<size_t>(list)]);
  const auto firstPar = static_cast<int32_t>(t.VarFirstPar[static_cast<size_t>(list)]);
  for (int32_t i = 0; i < count && InCompiledCircuit(q); ++i) {
    const bool expression = IsExprMark(circuit().at(q));
    const int32_t marker = expression ? 0 : Word(q);
    const int32_t p = firstPar + i;
    const bool match = p >= 1 && p <= kMaxParams &&
                       common::KeyEq(std::string_view(t.ParName[static_cast<size_t>(p)].data(), 8),
                                     Trimmed(name)) == common::kTrue;
    if (!match) {
      q += EntrySize(marker);
      continue;
    }
    // The value word is the word the element loader reads the value from.
    switch (marker) {
    case 27:
    case 4:
      word = Word(q + 2);
      rangeFlag = 1;
      break;
    case 16:
    case 2:
      word = q + 2;
      rangeFlag = 1;
      break;
    case 3:
      word = Word(q + 1);
      break;
    case 15: {
      const int32_t r = Word(q + 1);
      word = InCompiledCircuit(r) ? r + (Word(r) == 17 ? 1 : 2) : 0;
      break;
    }
    case 1:
      word = q + 1;
      break;
    default:
      return 1;
    }
    if (!InCompiledCircuit(word)) {
      word = 0;
      return 1;
    }
    value = circuit().at(word);
    return 0;
  }
  return 2;
}

void TuneStep(int32_t code) {
  TuneState &ts = tuneState();
  if (common::StopRequested()) {
    // The host asked to stop: the sweep ends where it is.
    ts.SweepActive = 0;
    common::errorWords().status = kStopStatus;
    return;
  }
  ++ts.SweepCount;
  ts.sweepValue = static_cast<float>(ts.SweepCount) * ts.sweepStep + ts.sweepStart;
  if (ts.sweepValue > ts.sweepStop || ts.SweepCount > kTuneSweepMaxSteps) {
    ts.SweepActive = 0;
    return;
  }
  // In line mode the value goes through the circuit text; the console may pause the sweep and
  // change its value before the analysis.
  for (int32_t pass = 0; pass < 2; ++pass) {
    if (ts.TuneMode == 1) {
      if (!TuneLineModeStep(ts.sweepValue))
        return;
    } else if (InCompiledCircuit(ts.tunedWord)) {
      circuit().at(ts.tunedWord) = ts.sweepValue;
    }
    if (pass == 1 || ts.PauseFlag != 1)
      break;
    if (!TunePause())
      return;
  }
  ClearLevelArgs();
  Push(code);
  Push(kTuneAnalysisLevel);
}

namespace {

TuneRefusal gRefusal;

// A refusal of a definition kept in words (what is wrong and what to write); the code is returned.
template <common::MessageArgValue... A> int32_t Refuse(int32_t code, int32_t key, const A &...args) {
  gRefusal.key = key;
  gRefusal.args = {common::msgarg_of(args)...};
  return code;
}

// The role of value field k of a definition: a value alone, or a sweep's start, stop and step.
std::string_view Role(int32_t k, int32_t fields) {
  static constexpr std::string_view kRoles[] = {"start", "stop", "step"};
  return fields == 1 ? "value" : kRoles[static_cast<size_t>(std::clamp(k, 1, 3) - 1)];
}

} // namespace

const TuneRefusal &LastTuneRefusal() { return gRefusal; }

common::Quantity TunedQuantity(int32_t position, std::string_view name, std::string &keyword) {
  keyword.clear();
  if (!InCompiledCircuit(position))
    return common::Quantity::kAny;
  int32_t type = Word(position);
  if (IsMarkedRecord(type))
    type -= kMarkedRecord;
  const ElementTypeTable &t = elementTypes();
  if (type < 1 || type > t.BuiltinCount)
    return common::Quantity::kAny; // a state record or a user model's: its values take any suffix
  const int32_t header = BlockOfRecord(position);
  const bool paired = header != 0 && (Word(header) == 2 || Word(header) == 8);
  const auto nodes = static_cast<int32_t>(t.MaxNodes[static_cast<size_t>(type)]);
  const int32_t q = position + 1 + (paired ? 2 * nodes : nodes);
  const int32_t variant = std::abs(Word(q) == kModelMarker ? Word(q + 1) : Word(q));
  const bool alternatives = t.VariantNum[static_cast<size_t>(type)] < 0;
  keyword = ElementKeyword(type);
  return ParamQuantity(keyword, alternatives ? variant : 0, name);
}

int32_t TuneApply(int32_t line, std::string_view name, std::string_view valueText) {
  TuneState &ts = tuneState();
  ts.TuneMode = 2;
  if (ts.SweepActive == 1 && ts.SweepCount >= 0) {
    TuneStep(kTuneStepLevel);
    return 0;
  }
  common::inputLine().setText(valueText.substr(0, std::min<size_t>(valueText.size(), common::kBufLineMax)));
  int32_t n = common::kRdResplit;
  common::RdLine(common::kConsoleUnit, n);
  gRefusal = {};
  const std::string written(common::trimmedRight(valueText));
  if (n != 1 && n != 3 && n != 4)
    return Refuse(1, common::msgkey::kTuneDefFields, written, std::max(n, 0));
  const common::FieldTable &ft = common::fieldTable();
  const std::string_view word = common::trimmedRight(name);
  if (word == "ana") {
    ts.PauseFlag = 0;
    ClearLevelArgs();
    if (ts.SweepActive == 1 && ts.SweepCount < 0) {
      ts.SweepCount = 0;
      Push(kTuneStepLevel);
    } else {
      Push(0);
    }
    Push(kTuneAnalysisLevel);
    return 0;
  }
  if (word == "end") {
    ClrNxt();
    return 0;
  }
  // The numbers of the definition: plain numbers, in the parameter's units (checked below).
  for (int32_t k = 1; k <= std::min(n, 3); ++k)
    if (ft.kind(k) != common::kKindNumber)
      return Refuse(3 + k, common::msgkey::kTuneDefNotNumber, std::string(ft.text(k)), Role(k, n));
  const float start = ft.value(1);
  float stop = start;
  float step = 0.0f;
  if (n >= 3) {
    stop = ft.value(2);
    step = ft.value(3);
    if (n == 4) {
      if (ft.text(4) != "%")
        return Refuse(7, common::msgkey::kTuneDefPercent, std::string(ft.text(4)));
      step = (stop - start) * step * 0.01f;
    }
    // A sweep that does not advance would never reach its stop value.
    if (stop - start < step || !(step > 0.0f))
      return Refuse(8, common::msgkey::kTuneDefSweep, written);
    const double steps = std::floor(static_cast<double>(stop - start) / static_cast<double>(step)) + 1.0;
    if (steps > kTuneSweepMaxSteps) {
      common::msg_report_key_plain(common::kSevError, common::msgkey::kTuneSweepTooLong,
                                   static_cast<int32_t>(std::min(steps, 2.0e9)));
      common::msg_flush();
      return 8;
    }
  }
  // Only a line that compiled into a record or a named value can take a value.
  const LineMarkMap &marks = lineMarkMap();
  int32_t count = 0;
  int32_t current = 0;
  common::BufPos(count, current);
  if (line < 1 || line > std::min(count, kSubCktWords) || marks.words[static_cast<size_t>(line - 1)] <= 0)
    return Refuse(10, common::msgkey::kTuneDefNoLine, line, count);
  const int32_t entry = marks.words[static_cast<size_t>(line - 1)];
  const int32_t position = entry / 10;
  int32_t target = 0;
  if (entry % 10 == kNamedValueDigit) {
    target = position;
  } else {
    int32_t rangeFlag = 0;
    float old = 0.0f;
    const int32_t found = FindParWord(position, name, target, rangeFlag, old);
    const std::string parameter(common::trimmedRight(name));
    if (found == 1)
      return Refuse(9, common::msgkey::kTuneDefNoValue, parameter, line);
    if (found != 0)
      return Refuse(10, common::msgkey::kTuneDefNoParam, parameter, line);
    // A number of another quantity than the parameter measures is refused, as on its line.
    std::string keyword;
    const common::Quantity q = TunedQuantity(position, parameter, keyword);
    for (int32_t k = 1; k <= std::min(n, 3); ++k)
      if (const std::optional<ReaderMessage> m = UnitMiss(k, q, parameter + " of " + keyword)) {
        gRefusal.key = m->key;
        gRefusal.args = m->args;
        return 3 + k;
      }
  }
  if (!InCompiledCircuit(target))
    return 10;
  if (n >= 3) {
    ts.sweepStart = start;
    ts.sweepStop = stop;
    ts.sweepStep = step;
    ts.SweepCount = -1;
    ts.SweepActive = 1;
  }
  ts.sweepValue = start;
  ts.tunedWord = target;
  circuit().at(target) = start;
  return 0;
}

void SetTuneAnalysis(TuneAnalysis run) { gTuneAnalysis = run; }
TuneAnalysis tuneAnalysis() { return gTuneAnalysis; }

int32_t TuneDef(int32_t &line, std::string_view name, std::string_view valueText) {
  common::CommandStack &cs = common::commandStack();
  cs.current.code = kTuneStepLevel;
  int32_t result = 0;
  for (int32_t guard = 0; guard < kMaxLoopLevels; ++guard) {
    const int32_t code = cs.current.code;
    if (code == kTuneAnalysisLevel) {
      common::BufGo(1);
      circuit().circuitState = 2;
      RunTuneAnalysis();
      result = 0;
    } else if (code == kTuneStepLevel) {
      TuneState &ts = tuneState();
      if (ts.TuneInfoPending != 0) {
        WriteTuneInfo(line, name, valueText);
        ts.TuneInfoPending = 0;
      }
      result = TuneApply(line, name, valueText);
    } else {
      return result;
    }
    common::PopNxt();
  }
  return result;
}

} // namespace qjeng
