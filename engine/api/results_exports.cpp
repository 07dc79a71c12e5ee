// The exports of the results side: the host gives back the string lists the engine handed over,
// names the results of a nonlinear run and asks the loaded ones for their harmonic indices and port
// counts. Nothing here runs a circuit or talks to the host.
#include "engine/api/call_turn.h"
#include "engine/datamgr/results/extraction_state.h"
#include "engine/datamgr/results/results_access.h"
#include "engine/datamgr/tools/string_list.h"
#include "qjeng.h"

extern "C" {

// The list is the host's: giving it back touches no engine state.
QJENG_API int freeStringList(StringList *list) { return qjeng::dm::freeStringList(list); }
QJENG_API int GetMaximumHarmNo(void) {
  return qjeng::InTurn("GetMaximumHarmNo", 0, [] { return qjeng::dm::maximumHarmNo(); });
}
QJENG_API int GetOrigNPorts(const char *name) {
  return qjeng::InTurn("GetOrigNPorts", 0, [&] { return qjeng::dm::origPortCount(name); });
}
QJENG_API int qjDataExtractFilename(const char *path) {
  return qjeng::InTurn("qjDataExtractFilename", 0, [&] {
    return qjeng::dm::setExtractFilename(path != nullptr ? std::string_view(path) : std::string_view());
  });
}

} // extern "C"
