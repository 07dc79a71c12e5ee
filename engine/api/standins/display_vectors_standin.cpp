// The display file's vector writers until the DC pre-analysis lands: nothing is written and
// nothing fails.
#include "engine/core/seams/hbctl.h"

namespace qjeng {

void WriteIntVec(int32_t, int32_t, int32_t, std::span<const int32_t>, int32_t &status) { status = 0; }
void WriteRealVec(int32_t, std::span<const double>, int32_t, std::span<const double>, int32_t,
                  int32_t &status) {
  status = 0;
}

} // namespace qjeng
