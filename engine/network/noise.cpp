// Passive noise and the two-port noise parameters, from the element matrix or a noise record.
#include "engine/network/noise.h"

#include <algorithm>
#include <cmath>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/network/element_matrix.h"
#include "engine/network/matrix_kind.h"

namespace qjeng {

namespace {

constexpr double kTinyF = static_cast<double>(1e-37f);
constexpr double kNoiselessX = static_cast<double>(1e-14f);
constexpr double kZ0 = 50.0;
constexpr double kInvZ0F = static_cast<double>(0.02f);
constexpr float kSaturation = 1e38f;
constexpr int32_t kNoiseRecordCode = 202; // 200 + two ports
// A circuit's stored block begins at its start word, right after the n-port trailer (flag word,
// 200 + n): the record code is the word before the block, whoever hands the block over.
constexpr int32_t kNoiseCodeLead = 1;
constexpr int32_t kNoiseStatus = 513;

} // namespace

void PasNoi(float temperature) {
  auto &em = elementMatrix();
  const int32_t nt = std::clamp(em.nTerm, 0, kMatDim);
  const double t = temperature;
  for (int32_t j = 1; j <= nt; ++j)
    for (int32_t i = 1; i <= nt; ++i)
      em.C(i, j) = t * (em.Y(i, j) + std::conj(em.Y(j, i))) / 2.0;
}

void NoiPar(int32_t kind, double m11r, double m11i, double m21r, double m21i, double c11, double c22,
            double c12r, double c12i, float &rn, float &gopt, float &bopt, float &fmin,
            std::complex<float> zs, float &f, int32_t &ind) {
  ind = 0;
  const auto noiseless = [&] {
    rn = 0.0f;
    gopt = 0.0f;
    bopt = 0.0f;
    fmin = 1.0f;
    f = 1.0f;
  };
  const std::complex<double> m11(m11r, m11i), m21(m21r, m21i);
  double xr = 0.0, g = 0.0, b = 0.0, m = 0.0;
  if (kind == kKindY) {
    const double d = kNoiseRefTemp * std::norm(m21);
    if (std::fabs(d) < kTinyF || std::fabs(c22) < kTinyF)
      return noiseless();
    const double x = 1.0 / d;
    xr = c22 * x;
    b = (c12r * m21i + m21r * c12i) / c22 - m11i;
    const double p = c22 * m11r - m21r * c12r + m21i * c12i;
    double gg = p * p + std::norm(m21) * (c11 * c22 - (c12r * c12r + c12i * c12i));
    gg = gg < 0.0 ? 0.0 : std::sqrt(gg);
    g = gg / c22;
    m = (gg + p) * x;
  } else if (kind < kKindPortReduced) {
    ind = -1;
    return;
  } else {
    if (std::abs(m21) < kTinyF)
      return noiseless();
    double x = 0.0, k = 0.0;
    std::complex<double> w;
    if (kind < kKindS50) {
      const std::complex<double> q = m11 / m21;
      x = c22 / std::norm(m21);
      k = std::norm(q) * c22 + c11 - 2.0 * (q.real() * c12r + q.imag() * c12i);
      w = (c22 * std::conj(q) - std::complex<double>(c12r, -c12i)) / m21;
    } else {
      const std::complex<double> a = (1.0 + m11) / m21, bb = (1.0 - m11) / m21;
      x = kZ0 * (std::norm(a) * c22 + c11 - 2.0 * (a.real() * c12r + a.imag() * c12i));
      k = kInvZ0F * (std::norm(bb) * c22 + c11 + 2.0 * (bb.real() * c12r + bb.imag() * c12i));
      w = {(c22 * a.real() - c12r) * bb.real() + (c22 * a.imag() - c12i) * bb.imag() + c12r * a.real() +
               c12i * a.imag() - c11,
           // The correlation <i_n e_n*> of the input-referred sources, whose imaginary part gives
           // -Bopt X as in the admittance form.
           -(c22 * a.imag() - c12i) * bb.real() + (c22 * a.real() - c12r) * bb.imag() + c12i * a.real() -
               c12r * a.imag()};
    }
    x = std::max(x, 0.0);
    k = std::max(k, 0.0);
    xr = x / kNoiseRefTemp;
    const std::complex<float> ys = zs == std::complex<float>(0.0f) ? std::complex<float>(0.0f) : 1.0f / zs;
    const double gs = ys.real();
    if (x <= kNoiselessX) {
      rn = static_cast<float>(xr);
      gopt = 0.0f;
      bopt = 0.0f;
      const double fm = 1.0 + 2.0 * std::max(w.real() / kNoiseRefTemp, 0.0);
      fmin = static_cast<float>(fm);
      f = std::norm(zs) < kTinyF || gs <= 0.0
              ? kSaturation
              : static_cast<float>(fm + std::max(k / (kNoiseRefTemp * gs), 0.0));
      return;
    }
    b = -w.imag() / x;
    g = std::sqrt(std::max(k / x - b * b, 0.0));
    m = (g * x + w.real()) / kNoiseRefTemp;
  }
  rn = static_cast<float>(xr);
  gopt = static_cast<float>(g);
  bopt = static_cast<float>(b);
  const double fm = 1.0 + 2.0 * std::max(m, 0.0);
  fmin = static_cast<float>(fm);
  // A source without conductance (zero or purely reactive) sees an unbounded noise factor.
  if (std::norm(zs) < kTinyF) {
    f = kSaturation;
    return;
  }
  const std::complex<float> ys = 1.0f / zs;
  const double gs = ys.real(), bs = ys.imag();
  if (gs <= 0.0) {
    f = kSaturation;
    return;
  }
  const double term = xr / gs * ((gs - g) * (gs - g) + (bs - b) * (bs - b));
  f = static_cast<float>(fm + std::max(term, 0.0));
}

void ClcNoi(float &rn, float &gopt, float &bopt, float &fmin, std::complex<float> zs, float &f, int32_t s) {
  auto &words = common::errorWords();
  words.status = 0;
  words.detail = 0;
  const auto fail = [&](int32_t key, int32_t i1 = common::kAbsentInt, int32_t i2 = common::kAbsentInt) {
    words.code = key;
    common::SetRtn("ClcNoi");
    common::MsgRptI(key, common::kSevError, common::kModeDeliverNamed, common::kAbsentText, i1, i2);
    words.ErrFlag = 1;
    words.status = kNoiseStatus;
    words.detail = 1;
  };
  // The record reads words s - 1 .. s + 12.
  if (s - kNoiseCodeLead < 1 || s + 12 > kCompiledCircuitWords)
    return fail(common::msgkey::kCircuitPosition, s - kNoiseCodeLead, 13 + kNoiseCodeLead);
  const auto &cc = circuit();
  if (truncWord(cc.at(s - kNoiseCodeLead)) != kNoiseRecordCode)
    return fail(common::msgkey::kNotNoiseRecord);
  auto word = [&](int32_t k) { return static_cast<double>(cc.at(s + k)); };
  int32_t ind = 0;
  NoiPar(truncWord(cc.at(s)), word(1), word(2), word(5), word(6), word(9), word(10), word(11), word(12), rn,
         gopt, bopt, fmin, zs, f, ind);
  if (ind == -1)
    fail(common::msgkey::kNotNoiseRecord);
}

} // namespace qjeng
