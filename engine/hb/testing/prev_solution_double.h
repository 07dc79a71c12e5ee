// What ReadVarFile gives a test: the store and the status (prev_solution_double.cpp).
#pragma once

#include <cstdint>

#include "engine/hb/setup/prev_solution.h"

namespace qjeng::testing {

void SetPrevSolution(PrevSolStore store, int32_t status = 0);

} // namespace qjeng::testing
