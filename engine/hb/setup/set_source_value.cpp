// The control seam's SetSourceValue, on its own so that a test may put its own in its place while
// it reads the source levels.
#include "engine/hb/setup/source_values.h"

namespace qjeng {

void SetSourceValue(double value, int32_t form, double phase, int32_t phaseUnit, int32_t source) {
  EnterSourceValue(value, form, phase, phaseUnit, source);
}

} // namespace qjeng
