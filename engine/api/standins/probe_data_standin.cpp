// The node-voltage-probe data until the results side lands: there are none, and the probe file can
// be neither made nor opened.
#include "engine/api/standins/not_available.h"
#include "engine/core/seams/results.h"

namespace qjeng {

int32_t vpIsOn() { return 0; }
int32_t vpClose() { return 0; }
int32_t vpCircuitList(const char *, void *) { return 0; }
int32_t vpOpenForRun() {
  ReportNotAvailable(kProbesName);
  return 0;
}
int32_t vpCreate() {
  ReportNotAvailable(kProbesName);
  return 0;
}
int32_t vpPutFrequencies(int32_t, std::span<const double>) { return 0; }

} // namespace qjeng
