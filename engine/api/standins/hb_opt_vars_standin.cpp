// The harmonic-balance optimisation variables until the optimisation area places them: there are
// none.
#include "engine/core/seams/optim.h"

namespace qjeng {

void HbOptVars(std::vector<HbOptVar> &vars) { vars.clear(); }

} // namespace qjeng
