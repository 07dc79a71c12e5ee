// The seam tables of the ground floor, and the check that the engine's initialisation bound them.
#include "engine/core/seams/seams.h"

#include <utility>

#include "engine/core/seams/devices.h"
#include "engine/core/seams/hb_devices.h"
#include "engine/core/seams/optim.h"
#include "engine/core/seams/report.h"
#include "engine/core/seams/results.h"

namespace qjeng {

DevicesSeam &devicesSeam() {
  static DevicesSeam table;
  return table;
}
HbDeviceSeam &hbDeviceSeam() {
  static HbDeviceSeam table;
  return table;
}
OptimSeam &optimSeam() {
  static OptimSeam table;
  return table;
}
ReportSeam &reportSeam() {
  static ReportSeam table;
  return table;
}
ResultsSeam &resultsSeam() {
  static ResultsSeam table;
  return table;
}

std::vector<std::string_view> UnboundSeams() {
  std::vector<std::string_view> unbound;
  const std::pair<std::string_view, bool> tables[] = {
      {"devices", devicesSeam().complete()},    {"harmonic-balance devices", hbDeviceSeam().complete()},
      {"optimisation", optimSeam().complete()}, {"report", reportSeam().complete()},
      {"results", resultsSeam().complete()},
  };
  for (const auto &[name, complete] : tables)
    if (!complete)
      unbound.push_back(name);
  return unbound;
}

} // namespace qjeng
