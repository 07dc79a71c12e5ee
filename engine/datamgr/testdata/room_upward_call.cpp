// The planted upward reference of the datamgr rooms: engine_link_rooms_plant_datamgr_test places
// this object in the lowest room, the vectors, and the link-level room check must name its call up
// to the response expressions and fail.
// Planted: qjeng::dm::ExprWorkValue() of expr
#include "engine/datamgr/expr/expr_front.h"

namespace qjeng {

void PlantedUpwardCall() { dm::ExprWorkValue(); }

} // namespace qjeng
