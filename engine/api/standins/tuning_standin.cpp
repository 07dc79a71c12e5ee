// The tuning logic until the circuit-file input provides it: nothing is tunable, no parameter
// can be recorded, the console dialogue is not there and the editor's line check refuses every
// change.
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

void TunDialog(int32_t) { ReportNotAvailable("Console tuning dialogue"); }

void TuneLineCheck(int32_t mode, int32_t &refused) {
  refused = 0;
  if (mode != 2)
    return;
  ReportNotAvailable("Line check of the tuning editor");
  refused = 1;
}

} // namespace qjeng
