// The line-model block: one per process, filled by the line elements before each evaluation.
#include "linephys/line_model_block.h"

namespace linephys {

LineMod &lineMod() {
  static LineMod block;
  return block;
}

} // namespace linephys
