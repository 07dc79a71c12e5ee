// A call from the solver room up to the oscillator room. engine_link_rooms_plant_test places this
// object among the solver's: the link-level room check must name the call and fail.
#include "engine/hb/osc/osc_entry.h"

namespace qjeng {

void PlantedUpwardCall() {
  int32_t status = 0;
  ToOneTone(status);
}

} // namespace qjeng
