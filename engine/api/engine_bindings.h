// The binding of the engine's floors to one another: every seam table of a lower floor filled with
// the routines of the floor that owns them, and the hook tables through which a lower room calls
// the room above (the devices' hooks come with the family rows). The engine's initialisation calls
// it.
#pragma once

namespace qjeng {

void BindEngineSeams();

} // namespace qjeng
