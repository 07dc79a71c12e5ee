// The message context of element models: the element's keyword as the routine name and the
// circuit that holds the element as the subject.
#pragma once

#include <cstdint>

namespace qjeng {

// Makes the keyword of element type k the routine name of the message context; returns k.
int32_t ClrElmCtx(int32_t type);

// Makes the name of the port circuit that holds the current element the subject of the message
// context (" UNKNOWN" when no circuit holds it).
void FndElmNam();

} // namespace qjeng
