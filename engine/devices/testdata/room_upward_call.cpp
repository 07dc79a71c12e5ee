// The planted upward reference of the devices rooms: engine_link_rooms_plant_devices_test places
// this object in the lowest room, the shared base (whose dev_eval.h declares the call), and the
// link-level room check must name its call up to the family table, which defines it, and fail.
// Planted: qjeng::KeepLinBlock(int, int) of table
#include "engine/devices/dev_eval.h"

namespace qjeng {

void PlantedUpwardCall() { KeepLinBlock(1, 1); }

} // namespace qjeng
