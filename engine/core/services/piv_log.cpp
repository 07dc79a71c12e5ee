// The pivot-pair log, bound as the target of the element models' AddNodePair so that they
// and the kernels of the linear analysis fill one log.
#include <algorithm>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "engine/core/blocks/linear_blocks.h"
#include "linephys/coupled_line_admittance.h"

namespace qjeng {

// The element models translate terminal numbers through the current element's node list.
void BindPivLog() {
  PivLog &log = pivLog();
  auto &element = common::currentElement();
  auto &target = linephys::coupledLineTargets().pairs;
  target.count = &element.PivLogCount;
  target.capacity = kPivLogPairs;
  target.first = log.first;
  target.second = log.second;
  target.nodeMap = element.ElmNode;
}

PivLog &pivLog() {
  static PivLog log;
  return log;
}

bool PivLogAppend(int32_t a, int32_t b) {
  auto &count = common::currentElement().PivLogCount;
  // The count stops at the capacity, so that no reader of the log walks past its arrays.
  if (count < 0 || count >= kPivLogPairs) {
    count = std::clamp(count, 0, kPivLogPairs);
    common::errorWords().ErrFlag = linephys::kPairLogFull;
    return false;
  }
  pivLog().first[static_cast<size_t>(count)] = a;
  pivLog().second[static_cast<size_t>(count)] = b;
  ++count;
  return true;
}

int32_t LogNodePair(int32_t a, int32_t b) {
  PivLogAppend(a, b);
  return 0;
}

} // namespace qjeng
