// The frequency words of the current element: the frequency in both precisions, omega in double.
#include "common/current_element.h"

#include <gtest/gtest.h>

#include <cmath>

namespace common {
namespace {

TEST(CurrentElement, FrequencyWordsInDoublePrecision) {
  // 1,000,000,001 Hz and 2,300,000,007 Hz are not floats (the nearest lie 1 and 7 Hz away): an
  // angular frequency formed from the float would be off by parts in 10^9, far outside the
  // tolerance. Pi comes from its closed form, acos(-1).
  for (const double f : {1.000000001e9, 2.300000007e9, 0.0}) {
    ResetCurrentElement();
    SetElementFrequency(f, AngularPrecision::kDouble);
    const CurrentElement &e = currentElement();
    EXPECT_EQ(e.ElmFreq, static_cast<float>(f));
    EXPECT_EQ(e.ElmFreqD, f);
    EXPECT_NEAR(e.ElmOmega, 2.0 * std::acos(-1.0) * f, 1e-14 * f) << f;
  }
}

} // namespace
} // namespace common
