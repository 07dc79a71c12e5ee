// Two-port figures against closed forms and against the textbook relations they must satisfy.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "common/numeric/constants.h"
#include "engine/core/seams/report.h"
#include "engine/report/linear/lin_common.h"
#include "engine/report/linear/testing/linout_kit.h"

namespace qjeng {
namespace {

using C = std::complex<float>;

// Loads the matrix and its polar form in the order TwoPortGain needs, without any conversion.
TwoPortFigures figures(C s11, C s12, C s21, C s22) {
  kit::work(2, {s11, s12, s21, s22});
  linout::polarTwoPort();
  TwoPortFigures f;
  TwoPortGain(f);
  return f;
}

TEST(TwoPortGain, ClosedFormCases) {
  const float r = 1.0f / std::sqrt(2.0f);
  {
    SCOPED_TRACE("matched through");
    // D = -1 gives K = (1 + 1) * 0.5 = 1 exactly. The limit belongs to case 4, so MSG is reported:
    // ratio 1, or 0 dB.
    const TwoPortFigures f = figures(0, 1, 1, 0);
    EXPECT_NEAR(f.d.real(), -1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(f.k, 1.0f);
    EXPECT_EQ(f.caseCode, 4);
    EXPECT_NEAR(f.msg, 0.0f, 1e-6f);
  }
  {
    SCOPED_TRACE("isolator");
    const TwoPortFigures f = figures(0, 0, 1, 0);
    EXPECT_EQ(f.caseCode, 2);
    EXPECT_FLOAT_EQ(f.mag, 1.0f); // a ratio, not dB
    EXPECT_EQ(f.k, 999.9f);
  }
  {
    SCOPED_TRACE("no transmission");
    const TwoPortFigures f = figures(0.5f, 0, 0, 0.5f);
    // K is set to 1000 here and clamped.
    EXPECT_EQ(f.caseCode, 1);
    EXPECT_EQ(f.k, 999.9f);
  }
  {
    SCOPED_TRACE("reverse only");
    EXPECT_EQ(figures(0, 0.5f, 0, 0).caseCode, 3);
  }
  {
    SCOPED_TRACE("matched pad");
    // S11 = S22 = 0 makes C1 and C2 zero, so both matching reflections are exactly zero.
    const TwoPortFigures f = figures(0, r, r, 0);
    EXPECT_NEAR(f.k, 1.25f, 1e-5f);
    EXPECT_EQ(f.caseCode, 6);
    EXPECT_NEAR(f.msg, 0.0f, 1e-5f);
    EXPECT_NEAR(f.mag, -3.0103f, 1e-3f);
    EXPECT_EQ(f.gms, C(0, 0));
    EXPECT_EQ(f.gml, C(0, 0));
  }
}

TEST(TwoPortGain, KOfTwoWithPositiveB1) {
  // S11 = S22 = 0, S12 S21 = p real: K = (p^2 + 1) / (2 p) = 2 gives p = 2 - sqrt(3).
  const float p = 2.0f - std::sqrt(3.0f);
  const float s21 = 0.5f, s12 = p / s21;
  // B1 = 1 - p^2, about 0.93, is positive, so the gain uses K - sqrt(K^2 - 1) = 2 - sqrt(3).
  const TwoPortFigures f = figures(0, s12, s21, 0);
  EXPECT_NEAR(f.k, 2.0f, 1e-4f);
  ASSERT_GT(f.b1, 0.0f);
  const double msg = s21 / s12;
  EXPECT_NEAR(f.mag, 10.0 * std::log10(msg * (2.0 - std::sqrt(3.0))), 1e-3);
}

TEST(TwoPortGain, TinyNegativeB1OfPassiveTwoPort) {
  // B1 = 1 + |S11|^2 - |S22|^2 - |D|^2 = -0.005 with S11 = 0, S12 = 0 (D = 0): |S22|^2 = 1.005.
  const float s22 = std::sqrt(1.005f);
  // |S21| = 0.5 counts as passive, so the tiny B1 turns positive; with 1.5 on the next line it
  // keeps its sign.
  EXPECT_NEAR(figures(0, 0, 0.5f, s22).b1, 0.005f, 1e-5f);
  EXPECT_NEAR(figures(0, 0, 1.5f, s22).b1, -0.005f, 1e-5f);
}

TEST(TwoPortGain, KClampedBothWays) {
  // K is 0.5 / 1e-8 = 5e7 here. With S11 = 2 the numerator becomes (1 - 4) * 0.5, so K is -1.5e8
  // and meets the lower limit.
  EXPECT_EQ(figures(0, 1e-4f, 1e-4f, 0).k, 999.9f);
  EXPECT_EQ(figures(2.0f, 1e-4f, 1e-4f, 0).k, -999.9f);
}

// Transducer gain for a given source and load, computed without K or MAG. The load enters twice:
// directly, and through the input reflection gin that the source sees.
double transducer(C s11, C s12, C s21, C s22, C gs, C gl) {
  const std::complex<double> gin(ReflThru(s11, s12, s21, s22, gl));
  const double num = std::norm(std::complex<double>(s21)) * (1.0 - std::norm(std::complex<double>(gs))) *
                     (1.0 - std::norm(std::complex<double>(gl)));
  const double den = std::norm(1.0 - std::complex<double>(s22) * std::complex<double>(gl)) *
                     std::norm(1.0 - gin * std::complex<double>(gs));
  return num / den;
}

TEST(TwoPortGain, RandomTwoPortsFollowTheStabilityAndMatchRelations) {
  std::mt19937 rng(1234);
  // Magnitudes up to 1.5 bring in active and unstable two-ports as well as passive ones.
  std::uniform_real_distribution<float> mag(0.0f, 1.5f), ang(-common::kPiSingle, common::kPiSingle);
  auto any = [&] { return std::polar(mag(rng), ang(rng)); };
  int32_t checkedMatch = 0;
  for (int i = 0; i < 1000; ++i) {
    const C s11 = any(), s12 = any(), s21 = any(), s22 = any();
    const TwoPortFigures f = figures(s11, s12, s21, s22);
    const std::complex<double> d = std::complex<double>(s11) * std::complex<double>(s22) -
                                   std::complex<double>(s12) * std::complex<double>(s21);
    // A single-number stability measure: mu above 1 means unconditionally stable, which must agree
    // with case 6 although TwoPortGain decides by K and |D|.
    const double mu = (1.0 - std::norm(std::complex<double>(s11))) /
                      (std::abs(std::complex<double>(s22) - d * std::conj(std::complex<double>(s11))) +
                       std::abs(std::complex<double>(s12) * std::complex<double>(s21)));
    // Next to the boundary, rounding may put the two criteria on different sides, so those samples
    // are not compared.
    if (std::fabs(mu - 1.0) > 1e-4) {
      EXPECT_EQ(f.caseCode == 6, mu > 1.0) << i << " mu " << mu;
    }
    if (f.caseCode == 5 || f.caseCode == 6) {
      // At a simultaneous match each termination is the conjugate of the reflection seen at its
      // port while the other one is in place. This holds in case 5 too.
      const C gin = ReflThru(s11, s12, s21, s22, f.gml);
      const C gout = ReflThru(s22, s12, s21, s11, f.gms);
      EXPECT_NEAR(std::abs(f.gms - std::conj(gin)), 0.0f, 2e-3f) << i;
      EXPECT_NEAR(std::abs(f.gml - std::conj(gout)), 0.0f, 2e-3f) << i;
      if (f.caseCode == 6) {
        const double gt = transducer(s11, s12, s21, s22, f.gms, f.gml);
        // MAG is turned back from dB to a ratio; in case 6 the transducer gain at the match must
        // equal it.
        EXPECT_NEAR(gt / std::pow(10.0, f.mag / 10.0), 1.0, 1e-3) << i;
        ++checkedMatch;
      }
    }
  }
  // Makes sure that the gain comparison ran on enough case 6 samples to mean something.
  EXPECT_GT(checkedMatch, 20);
}

TEST(ReflThru, LoadSeenThroughTwoPort) {
  // A matched through shows the load itself; an isolator hides it.
  EXPECT_EQ(ReflThru(0, 1, 1, 0, C(0.3f, 0.1f)), C(0.3f, 0.1f));
  // With S12 = 0 the product b c vanishes, so only S11 remains whatever the load.
  EXPECT_EQ(ReflThru(C(0.2f), 0, 1, 0, C(0.9f)), C(0.2f));
}

} // namespace
} // namespace qjeng
