// The electrical performance lines of the last nonlinear run.
#include "engine/core/results/performance_lines.h"

namespace qjeng {

std::vector<std::string> &performanceLines() {
  static std::vector<std::string> lines;
  return lines;
}

bool &pathTableWritten() {
  static bool written = false;
  return written;
}

} // namespace qjeng
