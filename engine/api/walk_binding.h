// The walk of the loaded circuit that the linear run takes, bound at engine initialisation.
#pragma once

namespace qjeng {

void BindLoadedCircuitWalk();

} // namespace qjeng
