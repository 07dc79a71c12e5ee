// The planted upward reference of the hb rooms: engine_link_rooms_plant_hb_test places this object
// in the lowest room, the solver, and the link-level room check must name its call up to the
// oscillator search and fail.
// Planted: qjeng::ToOneTone(int&) of osc
#include "engine/hb/osc/osc_entry.h"

namespace qjeng {

void PlantedUpwardCall() {
  int32_t status = 0;
  ToOneTone(status);
}

} // namespace qjeng
