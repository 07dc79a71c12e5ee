// The exports of the results side: the host gives back the string lists the engine handed over,
// asks the loaded nonlinear results for their harmonic indices and port counts, and parses response
// expressions. Nothing here runs a circuit.
#include <exception>

#include "common/msgkeys.h"
#include "engine/datamgr/dm_report.h"
#include "engine/datamgr/expr/expr_front.h"
#include "engine/datamgr/lists/string_list.h"
#include "engine/datamgr/results/results_access.h"
#include "qjeng.h"

extern "C" {

QJENG_API int freeStringList(StringList *list) { return qjeng::dm::freeStringList(list); }
QJENG_API int GetMaximumHarmNo(void) { return qjeng::dm::maximumHarmNo(); }
QJENG_API int GetOrigNPorts(const char *name) { return qjeng::dm::origPortCount(name); }

// Nothing of a failed parse leaves the library: the boundary answers 0.
QJENG_API int QJ7ParseExpression(const char *text, void *out, void * /*module*/, int isResponse,
                                 int traceIndex, int first, int asVectors, MessageClientFn msgClient) {
  try {
    return qjeng::dm::ParseExpression(text, out, isResponse, traceIndex, first, asVectors, msgClient);
  } catch (const std::exception &e) {
    qjeng::dm::DmReport("results_exports", __LINE__, 8, common::msgkey::kDmText, std::string(e.what()));
  } catch (...) {
  }
  return 0;
}

QJENG_API void SetDefaultTermination(float re, float im) { qjeng::dm::SetDefaultTermination(re, im); }

} // extern "C"
