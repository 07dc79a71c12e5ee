// The node-voltage-probe file until the results side lands: it cannot be made.
#include "engine/api/seams/results.h"
#include "engine/api/standins/not_available.h"

namespace qjeng {

int32_t vpCreate() {
  ReportNotAvailable("Node-voltage probes");
  return 0;
}

int32_t vpPutFrequencies(int32_t, std::span<const double>) { return 0; }

} // namespace qjeng
