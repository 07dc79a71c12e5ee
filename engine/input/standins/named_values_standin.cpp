// Named values until their reader lands: the line is accepted and nothing is stored.
#include "engine/input/named_values.h"

namespace qjeng {

void DefValue(int32_t, int32_t, int32_t) {}

} // namespace qjeng
