// The display traces of a response (the trace builder): the seam the expression front end hands
// its value through.
#pragma once

#include <cstdint>

#include "engine/datamgr/expr/expr_value.h"

namespace qjeng::dm {

// Builds the traces of the response's value into the host's trace set `out`; true when they
// were delivered.
bool BuildExprTraces(void *out, int32_t traceIndex, ExprValue &work);

} // namespace qjeng::dm
