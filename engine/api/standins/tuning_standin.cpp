// The tuning logic until the circuit-file input provides it: nothing is tunable and no parameter
// can be recorded.
#include "engine/api/seams/tuning.h"
#include "engine/api/standins/not_available.h"

namespace qjeng {

void ChkTune(int32_t, int32_t, std::string_view, int32_t &kind, std::array<int32_t, 2> &beginCols,
             std::array<int32_t, 2> &endCols, TuneItemTexts &) {
  kind = 0;
  beginCols = {0, 0};
  endCols = {0, 0};
}

int32_t TuneDef(int32_t &, std::string_view, std::string_view) {
  ReportNotAvailable("Tuning");
  return -1;
}

} // namespace qjeng
