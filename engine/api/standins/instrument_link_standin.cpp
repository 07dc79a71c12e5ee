// The instrument link until the results side binds it: no link is found and there are no data to
// read again.
#include "engine/core/seams/results.h"

namespace qjeng {

int32_t LoadVNAFunctions() { return 0; }
int32_t ReadVNAData() { return -1; }

} // namespace qjeng
