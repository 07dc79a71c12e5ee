// The display traces of a response: one trace per curve of the value, appended to the host's
// trace set with its x data, y data, names and the y axis it is drawn against.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/datamgr/expr/expr_value.h"
#include "qjeng.h"

namespace qjeng::dm {

// Builds the traces of the response's value into the host's trace set `out`; true when the call
// went through (a full set or a value without data is shown as a message, not a failure).
bool BuildExprTraces(void *out, int32_t traceIndex, ExprValue &work);
// The same on a typed set. traceIndex 1 to 4 puts the traces on that y axis; any other value
// chooses the axis by unit.
void BuildTraces(TraceSet &set, int32_t traceIndex, ExprValue &work);

// The axis unit code of a whole unit text (case-blind "Hz", "dBm", ...) into axis.unitCode: 0
// when the text was recognised, 1 otherwise (the code is then 0).
int32_t AxisUnitCode(AxisRecord &axis, std::string_view unit);
// The unit code of the first unit word that the text contains ("MA" is 7: it holds "A").
int32_t TraceUnitCode(std::string_view unit);

// The trace exports: see qjeng.h.
int32_t FreeTraceSet(TraceSet *set);            // FreeTraceVectors
int32_t FreeOneTrace(TraceRecord *trace);       // FreeSingleTraceVector
double *NewHostTrace(TraceSet *set, int32_t n); // GetMemTrace

} // namespace qjeng::dm
