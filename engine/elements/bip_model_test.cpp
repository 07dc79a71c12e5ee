// The linear bipolar transistor: the intrinsic T model against its branches, noise that a real
// device can have, the collector-emitter resistance and the refusal of a gain of one.
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/elements/bip_model.h"

#include "engine/elements/testing/elm_fixture.h"
#include "engine/network/noise.h"

namespace qjeng::test {
namespace {

namespace mk = common::msgkey;

// a, f, t, ci, rc, re, ce, rb1, co, ro, rb2, rc1, rc2, re1, cbe, cbc, cce, lb, lc, le, nfac, tj, fc,
// rce, zbt, zct, zet, lbt, lct, let, cbcp, ccep, cbep
std::vector<double> typical() {
  return {0.99, 40e9, 1e-12, 0.05e-12, 0,        8.0,      0.5e-12, 10.0,   0,      0,   5.0,
          0,    2.0,  1.0,   0.05e-12, 0.02e-12, 0.03e-12, 0.3e-9,  0.3e-9, 0.1e-9, 1.0, -1,
          0,    0,    0,     0,        0,        0,        0,       0,      0,      0,   0};
}

TEST(BipModel, IntrinsicTModel) {
  double alpha = 0.98, fa = 10e9, tau = 1e-12, ci = 0.1e-12, gc = 1e-4, ce = 1e-12, ge = 0.1, fc = 0, t = 298,
         nfac = 1, rb1 = 0;
  const double f = 2e9, w = 2 * common::kPi * f;
  load({"bip", 1, {1, 2, 0}, f, {}});
  BipIntY(alpha, fa, tau, ci, gc, ce, ge, fc, t, nfac, rb1);
  const Cplx af = alpha * std::exp(Cplx(0, -w * tau)) / Cplx(1.0, f / fa);
  // Ye base-emitter, Yc base-collector, the collector source af ge (VB - VE).
  Mat23 want;
  const Cplx ye(ge, w * ce), yc(gc, w * ci);
  want(1, 1) = ye + yc;
  want(1, 3) = -ye;
  want(3, 1) = -ye;
  want(3, 3) = ye;
  want(1, 2) = -yc;
  want(2, 1) = -yc;
  want(2, 2) = yc;
  // The source's current leaves the base branch: the emitter current that reaches the collector.
  want(2, 1) += af * ge;
  want(2, 3) -= af * ge;
  want(1, 1) -= af * ge;
  want(1, 3) += af * ge;
  EXPECT_LT(oracle::relDiff(em().Y, want, 3), 1e-14);
}

TEST(BipModel, NoiseOfATypicalDeviceIsPhysical) {
  for (double f : {1e6, 1e8, 1e9, 5e9, 20e9}) {
    ASSERT_EQ(eval({"bip", 1, {1, 2, 0}, f, typical()}), 0) << f;
    const Mat23 &y = em().Y, &c = em().C;
    EXPECT_GE(c(1, 1).real(), 0.0) << f;
    EXPECT_GE(c(2, 2).real(), 0.0) << f;
    EXPECT_GE(c(1, 1).real() * c(2, 2).real() - std::norm(c(1, 2)), -1e-9 * c(1, 1).real() * c(2, 2).real())
        << f;
    float rn = 0, gopt = 0, bopt = 0, fmin = 0, f50 = 0;
    int32_t ind = 0;
    NoiPar(2, y(1, 1).real(), y(1, 1).imag(), y(2, 1).real(), y(2, 1).imag(), c(1, 1).real(), c(2, 2).real(),
           c(1, 2).real(), c(1, 2).imag(), rn, gopt, bopt, fmin, {50.0f, 0.0f}, f50, ind);
    EXPECT_GE(fmin, 1.0f - 1e-6f) << f;
  }
}

TEST(BipModel, CollectorEmitterResistanceKeepsZeroSums) {
  auto p = typical();
  p[23] = 100.0;
  ASSERT_EQ(eval({"bip", 1, {1, 2, 5}, 1e9, p}), 0);
  for (int i = 1; i <= 3; ++i) {
    Cplx r, c;
    for (int j = 1; j <= 3; ++j) {
      r += em().Y(i, j);
      c += em().Y(j, i);
    }
    EXPECT_LT(std::abs(r) + std::abs(c), 1e-12);
  }
}

TEST(BipModel, CurrentGain) {
  auto p = typical();
  p[0] = 1.0;
  expectRefused({"bip", 1, {1, 2, 0}, 1e9, p}, mk::kBipAlpha);
  // a 0 is taken as 0.001: the low-frequency transfer alpha ge with nothing else at the collector.
  std::vector<double> bare(33, 0.0);
  bare[5] = 10.0;
  bare[21] = -1;
  ASSERT_EQ(eval({"bip", 1, {1, 2, 0}, 1.0, bare}), 0);
  EXPECT_NEAR(em().Y(2, 1).real(), 0.001 / 10.0, 1e-12);
  // re 0: no emitter conductance, the noise still finite.
  p = typical();
  p[0] = 0.0;
  p[5] = 0.0;
  ASSERT_EQ(eval({"bip", 1, {1, 2, 0}, 1e9, p}), 0);
  EXPECT_TRUE(std::isfinite(em().C(1, 1).real()));
}

} // namespace
} // namespace qjeng::test
