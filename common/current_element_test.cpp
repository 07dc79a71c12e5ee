// The frequency words of the current element in the two precisions the engine forms them in.
#include "common/current_element.h"

#include <gtest/gtest.h>

#include "common/numeric/constants.h"

namespace common {
namespace {

TEST(CurrentElement, FrequencyWordsInBothPrecisions) {
  struct Case {
    double f;
    AngularPrecision precision;
    double omega;
  };
  // 1.1 GHz is not a float: the single-precision form rounds the frequency before it multiplies.
  const Case cases[] = {
      {1.1e9, AngularPrecision::kSingle, static_cast<double>(kTwoPiSingle * 1.1e9f)},
      {1.1e9, AngularPrecision::kDouble, 1.1e9 * kTwoPiFifteenDigits},
      {0.0, AngularPrecision::kDouble, 0.0},
  };
  for (const Case &c : cases) {
    ResetCurrentElement();
    SetElementFrequency(c.f, c.precision);
    const CurrentElement &e = currentElement();
    EXPECT_EQ(e.ElmFreq, static_cast<float>(c.f));
    EXPECT_EQ(e.ElmFreqD, c.f);
    EXPECT_EQ(e.ElmOmega, c.omega) << c.f;
  }
  // The two forms differ at this frequency: each side keeps its own.
  SetElementFrequency(1.1e9, AngularPrecision::kSingle);
  const double single = currentElement().ElmOmega;
  SetElementFrequency(1.1e9, AngularPrecision::kDouble);
  EXPECT_NE(single, currentElement().ElmOmega);
  EXPECT_NEAR(single / currentElement().ElmOmega, 1.0, 1e-7);
}

} // namespace
} // namespace common
