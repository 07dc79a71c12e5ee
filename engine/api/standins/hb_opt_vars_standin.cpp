// The harmonic-balance optimisation variables until the optimisation area places them: there are
// none.
#include "engine/optim/var_place.h"
#include "platform/standin.h"

ORV_STANDIN(hb_optimisation_variables);

namespace qjeng {

void HbOptVars(std::vector<HbOptVar> &vars) { vars.clear(); }

} // namespace qjeng
