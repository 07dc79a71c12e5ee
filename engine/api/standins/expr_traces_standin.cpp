// The trace builder of the response expressions until it lands: the response is not delivered.
#include "engine/api/standins/not_available.h"
#include "engine/datamgr/expr/expr_traces.h"

namespace qjeng::dm {

bool BuildExprTraces(void *, int32_t, ExprValue &) {
  ReportNotAvailable(kTracesName);
  return false;
}

} // namespace qjeng::dm
