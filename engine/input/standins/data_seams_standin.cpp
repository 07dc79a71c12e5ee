// The named values of DATA blocks until their reader lands: it reports that it is not available.
#include "common/msgkeys.h"
#include "engine/api/seams/input.h"
#include "engine/input/data_block.h"

namespace qjeng {

void RdCktItem(int32_t) { ReportText(1, common::msgkey::kNotAvailable, "Named values in DATA blocks", true); }

} // namespace qjeng
