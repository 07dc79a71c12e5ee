// The device libraries, model cards and named values of DATA blocks until their readers land:
// each reports that it is not available.
#include "common/msgkeys.h"
#include "engine/api/seams/input.h"
#include "engine/input/data_block.h"

namespace qjeng {

namespace {
// Reported at the line's first field; the caller counts the failure.
int32_t NotAvailable(std::string_view what) {
  const int32_t before = cktState().errCount;
  ReportText(1, common::msgkey::kNotAvailable, what, true);
  cktState().errCount = before;
  return 1;
}
} // namespace

int32_t ParseModelCard(std::string_view, int32_t) { return NotAvailable("Device libraries and model cards"); }
int32_t LoadDevLibs(int32_t) { return NotAvailable("Device libraries and model cards"); }
void RdCktItem(int32_t) { ReportText(1, common::msgkey::kNotAvailable, "Named values in DATA blocks", true); }

} // namespace qjeng
