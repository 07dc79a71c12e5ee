// The planted upward reference of the linear rooms: engine_link_rooms_plant_linear_test places this
// object in the lowest room, the nodal matrix, and the link-level room check must name its call up
// to the run and fail.
// Planted: qjeng::LinRun() of run
#include "engine/linear/run/run_entries.h"

namespace qjeng {

void PlantedUpwardCall() { LinRun(); }

} // namespace qjeng
