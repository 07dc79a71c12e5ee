// The loaded nonlinear results until their loader lands: there is nothing to forget.
#include "engine/core/seams/results.h"

namespace qjeng {

void clearResultsLoaded() {}

} // namespace qjeng
