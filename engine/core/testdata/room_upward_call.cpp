// The planted upward reference of the core rooms: engine_link_rooms_plant_core_test places this
// object in the lowest room, the control options, and the link-level room check must name its call
// up to the results file's record layer and fail.
// Planted: qjeng::MarkResultsFileBroken() of results
#include "engine/core/results/results_stage.h"

namespace qjeng {

void PlantedUpwardCall() { MarkResultsFileBroken(); }

} // namespace qjeng
