// The weight list of a goal line: "w" and up to a given number of plain numbers after the cursor.
#include "engine/input/blocks/weight_list.h"

#include "common/reader/line_reader.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/input/field_quantities.h"
#include "engine/input/reader.h"

namespace qjeng {

void RdWList(int32_t maxCount, int32_t fieldCount, std::span<float> values, int32_t &count) {
  count = 0;
  CktState &s = cktState();
  const common::FieldTable &ft = common::fieldTable();
  fieldCount = std::min(fieldCount, ft.count);
  if (s.cursor >= fieldCount || !FieldIs(s.cursor + 1, "w") || !IsWordField(s.cursor + 1))
    return;
  ++s.cursor;
  s.currentField = s.cursor;
  const int32_t room = std::min(maxCount, static_cast<int32_t>(values.size()));
  while (count < room && s.cursor < fieldCount && ft.kind(s.cursor + 1) == common::kKindNumber) {
    if (!CheckNumField(s.cursor + 1, NumField::kGoalWeight))
      return;
    ++s.cursor;
    s.currentField = s.cursor;
    values[static_cast<size_t>(count++)] = ft.value(s.cursor);
  }
  if (count == 0) {
    CktRdErr(157);
    s.errCount = -1;
  }
}

} // namespace qjeng
