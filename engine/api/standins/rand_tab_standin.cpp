// The "b5s" sample tables until the statistics land: none are loaded.
#include "engine/core/seams/optim.h"

namespace qjeng {

void FillRandTab(int32_t /*limit*/, int32_t &samples, int32_t &tables) {
  samples = 0;
  tables = 0;
}

} // namespace qjeng
