// Named values: a name defined as a number, an optimisation range or an equation, with the uses
// that came before the definition filled in.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/core/blocks/check_room.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/input/elements/named_values.h"
#include "engine/input/field_quantities.h"
#include "engine/input/reader.h"

namespace qjeng {

bool IsOptWord(int32_t k) {
  const int32_t kind = common::fieldTable().kind(k);
  return kind < -1 && kind > common::kKindStatNumber;
}

namespace {

constexpr int32_t kMaxChainSteps = 50000;
constexpr int32_t kMarkValue = 9; // line mark digit of a value line
constexpr float kRangeMarker = 16.0f;
constexpr float kOneNumberMarker = 2.0f;
constexpr int32_t kRangeFactor = 4;

// Fills the uses waiting in the name's chain: an expression's "$" use gets the value's position
// (an equation's becomes a "$$$$" use), an element's named-value use (marker 3) the value's
// position, the marker 6 and the expression's position, or the marker 15 and the range entry's
// position. False with reader error 27 when a use does not fit.
bool FillUses(int32_t head, int32_t kind, int32_t position, int32_t entry) {
  CompiledCircuit &c = circuit();
  int32_t use = head;
  constexpr float kElementNamed = 3.0f;
  for (int32_t step = 0; step < kMaxChainSteps && InCompiledCircuit(use) && use > 1; ++step) {
    const auto next = static_cast<int32_t>(c.at(use));
    float &marker = c.at(use - 1);
    if (IsCodeWord(marker, "$")) {
      if (kind == kCktEquation)
        marker = CodeWord("$$$$");
      c.at(use) = static_cast<float>(position);
    } else if (marker == kElementNamed) {
      marker = kind == kCktEquation ? 6.0f : (kind == kCktVariable ? 15.0f : kElementNamed);
      c.at(use) = static_cast<float>(kind == kCktVariable ? entry : position);
    } else {
      ReadErr(27, cktState().cursor, ErrAction::kCount);
      return false;
    }
    use = next;
  }
  return true;
}

bool IsVariableField(int32_t k) { return common::fieldTable().kind(k) == common::kKindOptNumber; }

} // namespace

int32_t ReadRangeGroup(int32_t k, int32_t count, float factor, std::array<float, 4> &entry, int32_t &next) {
  const common::FieldTable &ft = common::fieldTable();
  std::vector<int32_t> fields;
  for (next = k; next <= count && (IsVariableField(next) || IsOptWord(next)); ++next)
    fields.push_back(next);
  auto isNum = [&](size_t i) { return i < fields.size() && IsVariableField(fields[i]); };
  auto isPct = [&](size_t i) {
    if (i >= fields.size() || isNum(i))
      return false;
    const std::string_view t = ft.text(fields[i]);
    return common::KeyEq(t, "%") == common::kTrue || common::KeyEq(t, "pct") == common::kTrue;
  };
  auto isSig = [&](size_t i) {
    return i < fields.size() && !isNum(i) && common::KeyEq(ft.text(fields[i]), "sig") == common::kTrue;
  };
  auto val = [&](size_t i) { return ft.value(fields[i]); };
  for (size_t i = 0; i < fields.size(); ++i)
    if (isSig(i))
      return 506;
  if (fields.size() == 1 && isNum(0)) {
    const float v = val(0);
    entry = {kOneNumberMarker, v < 0 ? factor * v : 0.0f, v, v < 0 ? 0.0f : factor * v};
    return 0;
  }
  if (fields.size() == 3 && isNum(0) && isNum(1) && isNum(2)) {
    entry = {kRangeMarker, val(0), val(1), val(2)};
    return entry[1] <= entry[2] && entry[2] <= entry[3] ? 0 : 20;
  }
  if (fields.size() == 3 && isNum(0) && isNum(1) && isPct(2)) {
    const float v = val(0);
    const float d = std::fabs(v * val(1) / 100.0f);
    entry = {kRangeMarker, v - d, v, v + d};
    return 0;
  }
  if (fields.size() == 5 && isNum(0) && isPct(1) && isNum(2) && isNum(3) && isPct(4)) {
    const float v = val(2);
    entry = {kRangeMarker, v - std::fabs(v * val(0) / 100.0f), v, v + std::fabs(v * val(3) / 100.0f)};
    return 0;
  }
  return 176;
}

namespace {

// A "#" group after the value at `position`.
bool Tolerance(int32_t count, int32_t position) {
  const int32_t k = cktState().cursor;
  if (k + 1 > count || common::fieldTable().kind(k + 1) > common::kKindStatNumber)
    return true;
  int32_t error = 0;
  int32_t record = 0;
  RdTolSpec(count, error, record);
  if (error != 0) {
    ReadErr(error, k + 1, ErrAction::kCount);
    return false;
  }
  statOpt().at(record) = static_cast<float>(position);
  return true;
}

} // namespace

void DefValue(int32_t entry, int32_t field, int32_t count) {
  CircuitTable &t = circuitTable();
  if (entry < 1 || entry > std::min(t.count, kMaxCircuits))
    return;
  const auto i = static_cast<size_t>(entry - 1);
  CompiledCircuit &c = circuit();
  const common::FieldTable &ft = common::fieldTable();
  cktState().cursor = field;
  if (static_cast<int32_t>(t.kinds[i]) != kCktPending) {
    ReadErr(10, field, ErrAction::kCount);
    return;
  }
  const auto chain = static_cast<int32_t>(t.results[i]);
  const int32_t kind = ft.kind(field);
  if (StartsExpression(field)) {
    int32_t status = 0;
    int32_t position = 0;
    CompileExpr(status, position);
    if (status != 0) {
      ReadErr(21, cktState().cursor, ErrAction::kStop);
      return;
    }
    // The chain as the compilation left it: an equation that names itself added its own use,
    // which then leads back to the equation and is refused as a cycle when it is evaluated.
    const auto uses = static_cast<int32_t>(t.results[i]);
    t.kinds[i] = static_cast<float>(kCktEquation);
    t.results[i] = static_cast<float>(position);
    FillUses(uses, kCktEquation, position, position);
    return;
  }
  if (kind == common::kKindNumber) {
    // Only a tolerance group may follow the value of a "name:" line ("x: 1 2" is not a value).
    if (field > 1 && ColonAfter(field - 1) && field < count && ft.kind(field + 1) > common::kKindStatNumber) {
      ReadErr(17, field + 1, ErrAction::kCount);
      return;
    }
    // The ambient temperature is a temperature: written without a suffix, in kelvin.
    const auto &name = t.names[i];
    if (common::KeyEq(std::string_view(name.data(), name.size()), "tambient") == common::kTrue &&
        !CheckNumField(field, NumField::kAmbient, ErrAction::kCount))
      return;
    KeepNamedSuffix(entry - 1, field);
    if (ChkRoom(1) != 0)
      return;
    const int32_t position = c.upFill;
    if (!FillUses(chain, kCktValue, position, position))
      return;
    c.at(c.upFill++) = ft.value(field);
    t.kinds[i] = static_cast<float>(kCktValue);
    t.results[i] = static_cast<float>(position);
    MarkLine(10 * position + kMarkValue);
    Tolerance(count, position);
    return;
  }
  if (kind == common::kKindOptNumber || IsOptWord(field)) {
    VarTab &v = varTab();
    if (v.count >= kMaxVariables) {
      ReadErr(218, field, ErrAction::kStop);
      return;
    }
    std::array<float, 4> range{};
    int32_t next = 0;
    if (const int32_t e = ReadRangeGroup(field, count, kRangeFactor, range, next); e != 0) {
      ReadErr(e, field, ErrAction::kCount);
      return;
    }
    for (int32_t k = field; k < next; ++k)
      if (IsVariableField(k))
        KeepNamedSuffix(entry - 1, k);
    if (ChkRoom(4) != 0)
      return;
    const int32_t marker = c.upFill;
    const int32_t nominal = marker + 2;
    if (!FillUses(chain, kCktVariable, nominal, marker))
      return;
    for (float w : range)
      c.at(c.upFill++) = w;
    t.kinds[i] = static_cast<float>(kCktVariable);
    t.results[i] = static_cast<float>(marker);
    MarkLine(10 * nominal + kMarkValue);
    const auto slot = static_cast<size_t>(v.count++);
    v.location[slot] = static_cast<float>(nominal);
    v.typeWord[slot] = range[0];
    v.current[slot] = range[2];
    v.start[slot] = range[2];
    const std::string_view unit = ft.unitWord(field);
    std::copy_n(unit.begin(), std::min<size_t>(unit.size(), 4), v.unitWord[slot].begin());
    v.unitCode[slot] = ft.factor(field);
    cktState().cursor = next - 1;
    Tolerance(count, nominal);
    return;
  }
  ReadErr(22, field, ErrAction::kCount);
}

} // namespace qjeng
