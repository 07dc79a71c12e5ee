// The exports of the results side: the host gives back the string lists the engine handed over, and
// asks the loaded nonlinear results for their harmonic indices and port counts. Nothing here runs a
// circuit or talks to the host.
#include "engine/datamgr/lists/string_list.h"
#include "engine/datamgr/results/results_access.h"
#include "qjeng.h"

extern "C" {

QJENG_API int freeStringList(StringList *list) { return qjeng::dm::freeStringList(list); }
QJENG_API int GetMaximumHarmNo(void) { return qjeng::dm::maximumHarmNo(); }
QJENG_API int GetOrigNPorts(const char *name) { return qjeng::dm::origPortCount(name); }

} // extern "C"
