// The one current-element block of the process.
#include "common/current_element.h"
#include "common/numeric/constants.h"

namespace common {

CurrentElement detail::gCurrentElement;
using detail::gCurrentElement;

void SetElementFrequency(double f, AngularPrecision /*precision*/) {
  CurrentElement &e = gCurrentElement;
  e.ElmFreq = static_cast<float>(f);
  e.ElmFreqD = f;
  e.ElmOmega = f * kTwoPiFifteenDigits;
}

void ResetCurrentElement() { gCurrentElement = CurrentElement{}; }

} // namespace common
