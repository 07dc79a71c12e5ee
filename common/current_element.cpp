// The one current-element block of the process.
#include "common/current_element.h"

namespace common {

namespace {
CurrentElement gCurrentElement;
} // namespace

CurrentElement &currentElement() { return gCurrentElement; }

void ResetCurrentElement() { gCurrentElement = CurrentElement{}; }

} // namespace common
