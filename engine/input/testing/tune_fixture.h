// Test helper of the tuning tests: the value of an element's parameter as the next load sees it.
#pragma once

#include <cstdint>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/input/elements/element_loader.h"

namespace qjeng::testing {

// Parameter k of the first element of the type in the walk; -12345 when there is none.
inline float LoadedPar(int32_t type, int32_t k) {
  common::ResetCurrentElement();
  common::SetErrFlag(0);
  elementWalk().recordKind = -998;
  common::CurrentElement &e = common::currentElement();
  for (int i = 0; i < 50; ++i) {
    NxtElm();
    if (e.ElmType == type)
      return e.ElmPar[static_cast<size_t>(k - 1)];
    if (e.ElmType == -999)
      break;
  }
  return -12345.0f;
}

} // namespace qjeng::testing
