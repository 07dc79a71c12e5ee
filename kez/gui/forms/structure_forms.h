// The view factories of the five structure forms, by structure 1..5 (microstrip, edge-coupled
// microstrip, stripline, edge-coupled stripline, coaxial cable), for the document templates.
#pragma once

#include <cstdint>

#include "kez/gui/forms/doc_templates.h"

namespace kez {

// The factory of a structure's form; an empty factory for a number outside 1..5.
ViewFactory StructureFormFactory(int32_t structure);

} // namespace kez
