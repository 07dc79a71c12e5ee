// The variables file until its reader lands: the previous-solution store stays empty.
#include "engine/core/seams/hbctl.h"

namespace qjeng {

void ReadVarFile(PrevSolStore &store, int32_t &status) {
  store = PrevSolStore{};
  status = 0;
}

} // namespace qjeng
