// The seams through which a lower floor of the engine calls a higher one. Each header of this
// folder holds one table of operations: the floors below call through it, the floor that owns the
// operations fills it in when the engine is initialised (engine/api), so that no library of a
// lower floor names a symbol of a higher one. engine/api/engine_bindings.cpp lists every seam of
// the engine, who calls it, who fills it and why it stands.
#pragma once

#include <string_view>
#include <vector>

namespace qjeng {

// The tables with an operation left unbound, by name; empty once the engine is initialised.
std::vector<std::string_view> UnboundSeams();

} // namespace qjeng
