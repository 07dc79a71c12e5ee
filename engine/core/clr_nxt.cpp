// ClrNxt as the linear run and the output dialogue need it until the optimisation area takes it
// over: the pending commands of the command stack are dropped.
#include "common/msg/error_report.h"
#include "engine/core/seams/optim.h"

namespace qjeng {

void ClrNxt() { common::commandStack().depth = 0; }

} // namespace qjeng
