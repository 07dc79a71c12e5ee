// The exports of the response-expression front end. Nothing of a failed parse leaves the library:
// the boundary answers 0. Each call takes the engine call's turn.
#include <exception>
#include <string>

#include "common/msgkeys.h"
#include "engine/api/call_turn.h"
#include "engine/datamgr/dm_report.h"
#include "engine/datamgr/expr/expr_front.h"
#include "engine/datamgr/expr/traces.h"
#include "qjeng.h"

extern "C" {

QJENG_API int QJ7ParseExpression(const char *text, void *out, void * /*module*/, int isResponse,
                                 int traceIndex, int first, int asVectors, MessageClientFn msgClient) {
  return qjeng::InTurn("QJ7ParseExpression", 0, [&] {
    try {
      return qjeng::dm::ParseExpression(text, out, isResponse, traceIndex, first, asVectors, msgClient);
    } catch (const std::exception &e) {
      qjeng::dm::DmReport("expr_exports", __LINE__, 8, common::msgkey::kDmText, std::string(e.what()));
    }
    return 0;
  });
}

QJENG_API void SetDefaultTermination(float re, float im) {
  qjeng::InTurn("SetDefaultTermination", [&] { qjeng::dm::SetDefaultTermination(re, im); });
}

// The trace records are the host's: releasing or extending one touches no engine state.
QJENG_API int FreeTraceVectors(TraceSet *set) { return qjeng::dm::FreeTraceSet(set); }

QJENG_API int FreeSingleTraceVector(TraceRecord *trace) { return qjeng::dm::FreeOneTrace(trace); }

QJENG_API double *GetMemTrace(TraceSet *set, int n) { return qjeng::dm::NewHostTrace(set, n); }

} // extern "C"
