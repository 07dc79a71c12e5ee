// Elliptic filters: the order of a classic design, R(1) = 1 and the ripple at the edge, the poles
// against the magnitude they must give, the mapped responses, losslessness, and the refusals.
#include "common/msgkeys.h"
#include "engine/elements/elliptic_filters.h"
#include "engine/elements/testing/elm_fixture.h"

namespace qjeng::test {
namespace {

namespace mk = common::msgkey;

TEST(Elliptic, ClassicDesign) {
  EllipticDesign d;
  int32_t key = 0;
  ASSERT_TRUE(designElliptic(0.5, 40, 1 / 1.5, d, key));
  EXPECT_EQ(d.n, 5);
  EXPECT_NEAR(ellipticR(d, 1.0), 1.0, 1e-9);
  // Every zero of R beyond the stop edge.
  for (double w : d.w)
    EXPECT_GT(w, 1.5);
  // |prod (W^2 - X^2) / prod (jX - p)|^2 is 1/(1 + eps^2 R^2) up to one constant.
  auto h2 = [&d](double x) {
    Cplx v = 1.0;
    for (double w : d.w)
      v *= w * w - x * x;
    for (const Cplx &p : d.poles)
      v /= Cplx(0, x) - p;
    return std::norm(v);
  };
  const double c0 = h2(0.3) * (1 + d.eps2 * std::pow(ellipticR(d, 0.3), 2));
  for (double x : {0.0, 0.5, 0.9, 1.0, 1.2, 2.0, 7.0}) {
    const double r = ellipticR(d, x);
    EXPECT_NEAR(h2(x) * (1 + d.eps2 * r * r) / c0, 1.0, 1e-6) << x;
  }
  for (const Cplx &p : d.poles)
    EXPECT_LT(p.real(), 0.0);
}

TEST(Elliptic, LowPassResponse) {
  const double fc = 1e9, fs = 1.5e9;
  EllipticDesign d;
  int32_t key = 0;
  ASSERT_TRUE(designElliptic(0.5, 40, fc / fs, d, key));
  for (double f : {0.2e9, 0.8e9, 1e9, 1.2e9, 1.6e9, 3e9}) {
    ASSERT_EQ(eval({"ellpf", 1, {1, 2}, f, {0.5, 40, fc, fs}}), 0);
    const Mat23 s = sOfY();
    const double r = ellipticR(d, f / fc);
    EXPECT_NEAR(std::norm(s(2, 1)), 1 / (1 + d.eps2 * r * r), 1e-6) << f;
    EXPECT_NEAR(std::norm(s(1, 1)) + std::norm(s(2, 1)), 1.0, 1e-6);
  }
  ASSERT_EQ(eval({"ellpf", 1, {1, 2}, fc, {0.5, 40, fc, fs}}), 0);
  EXPECT_NEAR(-20 * std::log10(std::abs(sOfY()(2, 1))), 0.5, 1e-3);
  // Near a transmission zero nothing goes through.
  ASSERT_EQ(eval({"ellpf", 1, {1, 2}, fc * d.w[0] * (1 + 1e-7), {0.5, 40, fc, fs}}), 0);
  EXPECT_LT(std::abs(sOfY()(2, 1)), 1e-3);
}

TEST(Elliptic, MappedResponses) {
  const double fl = 0.7e9, fa = 0.9e9, fb = 1.1e9, fh = 1.5e9;
  // Symmetric edges: fl fh = fa fb after the step, here made so from the start.
  const double fhs = fa * fb / fl;
  const double f0 = std::sqrt(fa * fb), band = fb - fa;
  EllipticDesign d;
  int32_t key = 0;
  ASSERT_TRUE(designElliptic(0.2, 30, band / (fhs - fl), d, key));
  for (double f : {0.6e9, 0.95e9, 1.05e9, 1.3e9}) {
    ASSERT_EQ(eval({"elbpf", 1, {1, 2}, f, {0.2, 30, fl, fa, fb, fhs}}), 0);
    const double r = ellipticR(d, (f * f - f0 * f0) / (f * band));
    EXPECT_NEAR(std::norm(sOfY()(2, 1)), 1 / (1 + d.eps2 * r * r), 1e-5) << f;
    ASSERT_EQ(eval({"elbrf", 1, {1, 2}, f, {0.2, 30, fl, fa, fb, fhs}}), 0);
    const double rr = ellipticR(d, f * band / (f * f - f0 * f0));
    EXPECT_NEAR(std::norm(sOfY()(2, 1)), 1 / (1 + d.eps2 * rr * rr), 1e-5) << f;
  }
  ASSERT_EQ(eval({"elhpf", 1, {1, 2}, 2e9, {0.5, 40, 1e9, 1.5e9}}), 0);
  EXPECT_EQ(eval({"elbpf", 1, {1, 2}, 1e9, {0.2, 30, fl, fa, fb, fh}}), 0);
  EXPECT_EQ(eval({"elhpf", 1, {1, 2}, 0.0, {0.5, 40, 1e9, 1.5e9}}), 0);
}

TEST(Elliptic, Refusals) {
  common::MessageCapture capture;
  expectRefused({"ellpf", 1, {1, 2}, 1e9, {0.5, 40, 1.5e9, 1e9}}, mk::kElmParOutOfRange);
  expectRefused({"ellpf", 1, {1, 2}, 1e9, {0.5, 0.5, 1e9, 1.5e9}}, mk::kElmParOutOfRange);
  expectRefused({"ellpf", 1, {1, 2}, 1e9, {0, 40, 1e9, 1.5e9}}, mk::kElmParOutOfRange);
  expectRefused({"elbpf", 1, {1, 2}, 1e9, {0.5, 40, 0.9e9, 0.95e9, 1.05e9, 1.0e9}}, mk::kElmParOutOfRange);
  expectRefused({"ellpf", 1, {1, 2}, 1e9, {0.001, 300, 1e9, 1.0001e9}}, mk::kFilterOrder);
  EXPECT_EQ(common::messageContext().currentRoutine, "ellpf") << "reported under the element's keyword";
  EXPECT_FALSE(capture.contains("not found")) << capture.texts();
}

} // namespace
} // namespace qjeng::test
