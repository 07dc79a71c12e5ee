// The binding of the engine's floors to one another: every seam table of a lower floor filled with
// the routines of the floor that owns them. Part of the engine's initialisation.
#pragma once

namespace qjeng {

void BindEngineSeams();

} // namespace qjeng
