// The element reader until it lands: the leading node fields enter the node list of the circuit;
// no record is stored.
#include <cmath>

#include "common/reader/line_reader.h"
#include "engine/input/circuit_block.h"
#include "engine/input/element_reader.h"
#include "engine/input/reader.h"

namespace qjeng {

void RdElmLine(int32_t, int32_t field, int32_t count) {
  const common::FieldTable &ft = common::fieldTable();
  for (int32_t k = field + 1; k <= count && ft.kind(k) == common::kKindNumber; ++k) {
    const auto node = static_cast<int32_t>(std::lround(ft.value(k)));
    if (node < 0) {
      ReadErr(191, k, ErrAction::kCount);
      return;
    }
    int32_t index = 0;
    if (const int32_t e = NodeIndex(node, true, index); e != 0) {
      ReadErr(e, k, ErrAction::kCount);
      return;
    }
  }
}

} // namespace qjeng
