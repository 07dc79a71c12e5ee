// The loaders of the circuit-file input as the frame's own tests see them: no circuit is read,
// each reports that the circuit-file input is not available. The engine links the reader instead.
#include "engine/api/standins/not_available.h"
#include "engine/core/circuit_blocks.h"
#include "engine/core/seams/input.h"

namespace qjeng {

bool LoadLinCkt() {
  ReportNotAvailable(kInputName);
  return false;
}
bool LoadNlCkt() {
  ReportNotAvailable(kInputName);
  return false;
}
void PreScan() {
  ReportNotAvailable(kInputName);
  cktState().errCount = -1;
}
void RdCktFile() {
  ReportNotAvailable(kInputName);
  cktState().errCount = -1;
}

} // namespace qjeng
