// What the engine frame uses of the matching-network synthesis: its interactive driver, which the
// command loop runs for command 5. The synthesis fills it in (engine/synthesis/syn_driver.cpp).
#pragma once

namespace qjeng {

// Serves the synthesis of the current command level: its first integer argument non-zero asks for
// one network from scratch (standalone), zero for one network per request element of the loaded
// circuit. A request element of an unknown kind leaves status 2000, detail 1.
void SynDriver();

} // namespace qjeng
