// The frequency words of the current element: the frequency in both precisions, omega in double.
#include "common/current_element.h"

#include <gtest/gtest.h>

#include "common/numeric/constants.h"

namespace common {
namespace {

TEST(CurrentElement, FrequencyWordsInDoublePrecision) {
  // 1.1 GHz is not a float: the angular frequency is formed from the double, not the float.
  for (const double f : {1.1e9, 2.3e9, 0.0}) {
    ResetCurrentElement();
    SetElementFrequency(f, AngularPrecision::kDouble);
    const CurrentElement &e = currentElement();
    EXPECT_EQ(e.ElmFreq, static_cast<float>(f));
    EXPECT_EQ(e.ElmFreqD, f);
    EXPECT_EQ(e.ElmOmega, f * kTwoPiFifteenDigits) << f;
    EXPECT_NEAR(e.ElmOmega, 2.0 * kPi * f, 1e-14 * f) << f;
  }
}

} // namespace
} // namespace common
