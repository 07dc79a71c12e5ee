// The recording grid routines.
#include "engine/devices/testing/dc_grid_double.h"

#include <cstdio>

#include "engine/devices/models/mosfet_dc_grid.h"

namespace qjeng {

namespace devtest {

// Definitions of the two grid routines that log their arguments instead of filling the grid. Both
// append to this one list in call order; it lasts for the whole process, so a test must clear it
// to drop earlier calls.
std::vector<std::string> &DcGridCalls() {
  static std::vector<std::string> calls;
  return calls;
}

} // namespace devtest

namespace {

// %g keeps six significant digits: 0.1234567 is recorded as 0.123457.
std::string Text(const char *name, double a, double b, int32_t n, double c = 0.0, bool third = false) {
  char line[160];
  if (third)
    std::snprintf(line, sizeof line, "%s %g %g %g %d", name, a, b, c, n);
  else
    std::snprintf(line, sizeof line, "%s %g %g %d", name, a, b, n);
  return line;
}

} // namespace

void BiasGrid(double low, double high, double scale, int32_t n, std::span<double>) {
  devtest::DcGridCalls().push_back(Text("BiasGrid", low, high, n, scale, true));
}
void GateGrid(double top, double bottom, int32_t n, std::span<double>) {
  devtest::DcGridCalls().push_back(Text("GateGrid", top, bottom, n));
}

} // namespace qjeng
