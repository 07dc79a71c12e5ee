// What the engine frame uses of the matching-network synthesis: its interactive driver, which the
// command loop runs for command 5. The synthesis fills it in; until it lands the stand-in reports
// that it is not available.
#pragma once

namespace qjeng {

void SynDriver();

} // namespace qjeng
