// Passive noise and two-port noise parameters: closed forms, a matched attenuator, the same
// two-port in admittance and 50-ohm scattering form, and the record checks of ClcNoi.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/network/element_matrix.h"
#include "engine/network/kernels.h"
#include "engine/network/noise.h"
#include "engine/network/testing/test_oracle.h"

namespace qjeng {
namespace {

namespace key = common::msgkey;

struct Figures {
  float rn = -1, gopt = -1, bopt = -1, fmin = -1, f = -1;
  int32_t ind = 9;
};

Figures noiPar(int32_t kind, Cplx m11, Cplx m21, double c11, double c22, Cplx c12, std::complex<float> zs) {
  Figures r;
  NoiPar(kind, m11.real(), m11.imag(), m21.real(), m21.imag(), c11, c22, c12.real(), c12.imag(), r.rn, r.gopt,
         r.bopt, r.fmin, zs, r.f, r.ind);
  return r;
}

Figures ofMatrices(int32_t kind, const Mat23 &m, const Mat23 &c, std::complex<float> zs) {
  return noiPar(kind, m(1, 1), m(2, 1), c(1, 1).real(), c(2, 2).real(), c(1, 2), zs);
}

TEST(PasNoi, ConductanceAndLosslessElements) {
  auto &em = elementMatrix();
  em.nTerm = 2;
  const double g = 0.01;
  em.Y(1, 1) = em.Y(2, 2) = Cplx(g, 0.3);
  em.Y(1, 2) = em.Y(2, 1) = Cplx(-g, -0.3);
  PasNoi(298.0f);
  EXPECT_NEAR(em.C(1, 1).real(), 298.0 * g, 1e-12);
  EXPECT_NEAR(em.C(1, 2).real(), -298.0 * g, 1e-12);
  EXPECT_NEAR(std::abs(em.C(1, 2).imag()), 0.0, 1e-12);
  em.Y(1, 1) = em.Y(2, 2) = Cplx(0.0, 0.3);
  em.Y(1, 2) = em.Y(2, 1) = Cplx(0.0, -0.3);
  PasNoi(298.0f);
  EXPECT_EQ(oracle::relDiff(em.C, Mat23{}, 2), 0.0);
}

TEST(NoiPar, DegenerateAndRefusedKinds) {
  const Figures none = noiPar(2, 0.02, 0.0, 1.0, 2.0, 0.5, {50.0f, 0.0f});
  EXPECT_EQ(none.ind, 0);
  EXPECT_EQ(none.rn, 0.0f);
  EXPECT_EQ(none.fmin, 1.0f);
  EXPECT_EQ(none.f, 1.0f);
  const Figures refused = noiPar(7, 0.02, 0.1, 1.0, 2.0, 0.5, {50.0f, 0.0f});
  EXPECT_EQ(refused.ind, -1);
  EXPECT_EQ(refused.rn, -1.0f);
  EXPECT_EQ(refused.f, -1.0f);
}

// T attenuator of power loss l between 50-ohm terminations.
Mat23 attenuator(double l) {
  const double k = std::sqrt(l), z0 = 50.0;
  const double r1 = z0 * (k - 1.0) / (k + 1.0), r2 = 2.0 * z0 * k / (k * k - 1.0);
  Mat23 z;
  z(1, 1) = z(2, 2) = r1 + r2;
  z(1, 2) = z(2, 1) = r2;
  return oracle::inverse(z, 2);
}

TEST(NoiPar, MatchedAttenuatorHasItsLossAsNoiseFactor) {
  for (double l : {2.0, 10.0}) {
    const Mat23 y = attenuator(l);
    const Figures r = ofMatrices(2, y, oracle::thermalNoise(y, 2, 298.0), {50.0f, 0.0f});
    EXPECT_NEAR(r.f, l, 1e-5 * l);
    // The source that gives Fmin has the optimum admittance.
    const std::complex<float> zopt = 1.0f / std::complex<float>(r.gopt, r.bopt);
    const Figures at = ofMatrices(2, y, oracle::thermalNoise(y, 2, 298.0), zopt);
    EXPECT_NEAR(at.f, r.fmin, 1e-5 * r.fmin);
  }
}

TEST(NoiPar, NoiseFactorCurveAndSaturation) {
  std::mt19937 rng(59);
  Mat23 y = oracle::randomPassive(rng, 2);
  y(2, 1) += 0.2; // gain
  Mat23 c = oracle::thermalNoise(y, 2, 298.0);
  c(2, 2) += 5.0;
  c(1, 2) += Cplx(0.5, 0.2);
  c(2, 1) = std::conj(c(1, 2));
  const Figures r = ofMatrices(2, y, c, {50.0f, 0.0f});
  for (std::complex<float> ys : {std::complex<float>(0.02f, 0.01f), std::complex<float>(0.005f, -0.03f)}) {
    const Figures at = ofMatrices(2, y, c, 1.0f / ys);
    const double want = r.fmin + r.rn / ys.real() * std::norm(ys - std::complex<float>(r.gopt, r.bopt));
    EXPECT_NEAR(at.f, want, 1e-5 * want);
  }
  for (std::complex<float> zs : {std::complex<float>(0.0f), std::complex<float>(0.0f, 30.0f)})
    EXPECT_EQ(ofMatrices(2, y, c, zs).f, 1e38f);
}

TEST(NoiPar, AdmittanceAndScatteringFormsAgree) {
  std::mt19937 rng(61);
  for (int trial = 0; trial < 5; ++trial) {
    Mat23 y = oracle::randomPassive(rng, 2);
    y(2, 1) += 0.1;
    Mat23 c = oracle::thermalNoise(oracle::randomPassive(rng, 2), 2, 298.0);
    const Figures fy = ofMatrices(2, y, c, {35.0f, 10.0f});
    auto &em = elementMatrix();
    em.Y = y;
    em.C = c;
    int32_t k = -2, m = 1;
    std::vector<int32_t> list(3);
    ReduRest(k, m, list, 2);
    ASSERT_EQ(em.kind, 100);
    const Figures fs = ofMatrices(100, em.Y, em.C, {35.0f, 10.0f});
    EXPECT_NEAR(fs.rn, fy.rn, 1e-4 * fy.rn) << trial;
    EXPECT_NEAR(fs.gopt, fy.gopt, 1e-4 * std::abs(fy.gopt)) << trial;
    EXPECT_NEAR(fs.bopt, fy.bopt, 1e-4 * std::abs(fy.bopt) + 1e-7) << trial;
    EXPECT_NEAR(fs.fmin, fy.fmin, 1e-5 * fy.fmin) << trial;
    EXPECT_NEAR(fs.f, fy.f, 1e-5 * fy.f) << trial;
  }
}

TEST(ClcNoi, RecordChecks) {
  auto &cc = circuit();
  const int32_t s = 3000;
  cc.at(s - 1) = 203.0f;
  cc.at(s) = 2.0f;
  Figures r;
  auto out = oracle::outcomeOf([&] { ClcNoi(r.rn, r.gopt, r.bopt, r.fmin, {50.0f, 0.0f}, r.f, s); });
  EXPECT_EQ(out.code, key::kNotNoiseRecord);
  EXPECT_EQ(out.flag, 1);
  EXPECT_EQ(common::errorWords().status, 513);
  EXPECT_EQ(common::errorWords().detail, 1);
  EXPECT_EQ(r.rn, -1.0f);

  cc.at(s - 1) = std::nanf("");
  out = oracle::outcomeOf([&] { ClcNoi(r.rn, r.gopt, r.bopt, r.fmin, {50.0f, 0.0f}, r.f, s); });
  EXPECT_EQ(out.code, key::kNotNoiseRecord);
  for (int32_t bad : {1, kCompiledCircuitWords - 11}) {
    out = oracle::outcomeOf([&] { ClcNoi(r.rn, r.gopt, r.bopt, r.fmin, {50.0f, 0.0f}, r.f, bad); });
    EXPECT_EQ(out.code, key::kCircuitPosition);
    EXPECT_EQ(common::errorWords().status, 513);
  }

  // A good record: the attenuator of 3 dB stored as words.
  const Mat23 y = attenuator(2.0);
  const Mat23 c = oracle::thermalNoise(y, 2, 298.0);
  cc.at(s - 1) = 202.0f;
  const float words[] = {2.0f,
                         float(y(1, 1).real()),
                         float(y(1, 1).imag()),
                         float(y(1, 2).real()),
                         float(y(1, 2).imag()),
                         float(y(2, 1).real()),
                         float(y(2, 1).imag()),
                         float(y(2, 2).real()),
                         float(y(2, 2).imag()),
                         float(c(1, 1).real()),
                         float(c(2, 2).real()),
                         float(c(1, 2).real()),
                         float(c(1, 2).imag())};
  for (int32_t i = 0; i < 13; ++i)
    cc.at(s + i) = words[i];
  out = oracle::outcomeOf([&] { ClcNoi(r.rn, r.gopt, r.bopt, r.fmin, {50.0f, 0.0f}, r.f, s); });
  EXPECT_EQ(out.flag, 0);
  EXPECT_EQ(common::errorWords().status, 0);
  EXPECT_NEAR(r.f, 2.0f, 1e-4);
}

} // namespace
} // namespace qjeng
