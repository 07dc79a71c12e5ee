// The exports of the results side: the host gives back the string lists the engine handed over.
// Nothing here runs a circuit or talks to the host.
#include "engine/datamgr/lists/string_list.h"
#include "qjeng.h"

extern "C" {

QJENG_API int freeStringList(StringList *list) { return qjeng::dm::freeStringList(list); }

} // extern "C"
