// Test support: grid routines of the DC characteristic that record each call ("BiasGrid low high
// scale n", "GateGrid top bottom n") and leave the grid alone.
#pragma once

#include <string>
#include <vector>

namespace qjeng::devtest {

std::vector<std::string> &DcGridCalls();

} // namespace qjeng::devtest
