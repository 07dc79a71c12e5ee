// Passive noise and the two-port noise parameters, from the element matrix or a noise record.
#include "engine/network/noise.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/services/precise_blocks.h"
#include "engine/network/element_matrix.h"
#include "engine/network/matrix_kind.h"

namespace qjeng {

namespace {

constexpr double kTinyF = static_cast<double>(1e-37f);
constexpr double kNoiselessX = static_cast<double>(1e-14f);
// The optimum source conductance of a two-port with a noise current and no noise voltage: the
// short, as large an admittance as single precision holds with room (its reflection is -1).
constexpr double kShortYopt = 1e30;
constexpr double kZ0 = 50.0;
constexpr double kInvZ0F = static_cast<double>(0.02f);
constexpr float kSaturation = 1e38f;
constexpr int32_t kNoiseRecordCode = 202; // 200 + two ports
// A circuit's stored block begins at its start word, right after the n-port trailer (flag word,
// 200 + n): the record code is the word before the block, whoever hands the block over.
constexpr int32_t kNoiseCodeLead = 1;
constexpr int32_t kNoiseStatus = 513;

// The single-precision outputs of good parameters; a failure leaves them as they were.
void narrow(const NoiseParameters &p, float &rn, float &gopt, float &bopt, float &fmin, float &f) {
  if (p.ind != 0)
    return;
  rn = static_cast<float>(p.rn);
  gopt = static_cast<float>(p.gopt);
  bopt = static_cast<float>(p.bopt);
  fmin = static_cast<float>(p.fmin);
  f = p.unbounded ? kSaturation : static_cast<float>(p.f);
}

} // namespace

void PasNoi(float temperature) {
  auto &em = elementMatrix();
  const int32_t nt = std::clamp(em.nTerm, 0, kMatDim);
  const double t = temperature;
  for (int32_t j = 1; j <= nt; ++j)
    for (int32_t i = 1; i <= nt; ++i)
      em.C(i, j) = t * (em.Y(i, j) + std::conj(em.Y(j, i))) / 2.0;
}

NoiseParameters NoiParOf(int32_t kind, std::complex<double> m11, std::complex<double> m21, double c11,
                         double c22, std::complex<double> c12, std::complex<double> zs) {
  NoiseParameters p;
  const double c12r = c12.real(), c12i = c12.imag();
  double xr = 0.0, g = 0.0, b = 0.0, m = 0.0;
  // The noise factor at a source zs: without conductance (zero or purely reactive) it is unbounded.
  const auto factorAt = [&](double fm, auto term) {
    const std::complex<double> ys = std::norm(zs) < kTinyF ? std::complex<double>(0.0) : 1.0 / zs;
    if (std::norm(zs) < kTinyF || ys.real() <= 0.0) {
      p.f = kSaturation;
      p.unbounded = true;
      return;
    }
    p.f = fm + std::max(term(ys), 0.0);
  };
  if (kind == kKindY) {
    const double d = kNoiseRefTemp * std::norm(m21);
    if (std::fabs(d) < kTinyF)
      return p; // noiseless
    if (std::fabs(c22) < kTinyF) {
      // No noise current at port 2 with port 1 shorted, so none at port 1 from what port 2 sees
      // (a resistor in shunt at the input ahead of a lossless part): no noise voltage, Rn = 0, and
      // the input's noise current c11 alone, F = 1 + c11/(T0 Gs), least at the short. Noiseless
      // only where c11 vanishes too.
      if (std::fabs(c11) < kTinyF)
        return p;
      p.gopt = kShortYopt;
      factorAt(1.0, [&](std::complex<double> ys) { return c11 / (kNoiseRefTemp * ys.real()); });
      return p;
    }
    const double x = 1.0 / d;
    xr = c22 * x;
    b = (c12r * m21.imag() + m21.real() * c12i) / c22 - m11.imag();
    const double q = c22 * m11.real() - m21.real() * c12r + m21.imag() * c12i;
    double gg = q * q + std::norm(m21) * (c11 * c22 - (c12r * c12r + c12i * c12i));
    gg = gg < 0.0 ? 0.0 : std::sqrt(gg);
    g = gg / c22;
    m = (gg + q) * x;
  } else if (kind < kKindPortReduced) {
    p.ind = -1;
    return p;
  } else {
    if (std::abs(m21) < kTinyF)
      return p; // noiseless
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
    if (x <= kNoiselessX) {
      // No noise voltage: F = Fmin + Gn/Gs falls as the source conductance grows, so that the
      // optimum source is the short (an admittance beyond any other) where the noise current is
      // there at all; a two-port without either is noiseless, F = 1 for every source.
      p.rn = xr;
      if (k / kNoiseRefTemp > kNoiselessX)
        p.gopt = kShortYopt;
      p.fmin = 1.0 + 2.0 * std::max(w.real() / kNoiseRefTemp, 0.0);
      factorAt(p.fmin, [&](std::complex<double> ys) { return k / (kNoiseRefTemp * ys.real()); });
      return p;
    }
    b = -w.imag() / x;
    g = std::sqrt(std::max(k / x - b * b, 0.0));
    m = (g * x + w.real()) / kNoiseRefTemp;
  }
  p.rn = xr;
  p.gopt = g;
  p.bopt = b;
  p.fmin = 1.0 + 2.0 * std::max(m, 0.0);
  factorAt(p.fmin, [&](std::complex<double> ys) {
    return xr / ys.real() * ((ys.real() - g) * (ys.real() - g) + (ys.imag() - b) * (ys.imag() - b));
  });
  return p;
}

void NoiPar(int32_t kind, double m11r, double m11i, double m21r, double m21i, double c11, double c22,
            double c12r, double c12i, float &rn, float &gopt, float &bopt, float &fmin,
            std::complex<float> zs, float &f, int32_t &ind) {
  const NoiseParameters p =
      NoiParOf(kind, {m11r, m11i}, {m21r, m21i}, c11, c22, {c12r, c12i}, std::complex<double>(zs));
  ind = p.ind;
  narrow(p, rn, gopt, bopt, fmin, f);
}

NoiseParameters ClcNoiOf(std::complex<double> zs, int32_t s) {
  auto &words = common::errorWords();
  words.status = 0;
  words.detail = 0;
  NoiseParameters p;
  const auto fail = [&](int32_t key, int32_t i1 = common::kAbsentInt, int32_t i2 = common::kAbsentInt) {
    words.code = key;
    common::SetRtn("ClcNoi");
    common::MsgRptI(key, common::kSevError, common::kModeDeliverNamed, common::kAbsentText, i1, i2);
    words.ErrFlag = 1;
    words.status = kNoiseStatus;
    words.detail = 1;
    p.ind = -1;
    return p;
  };
  // The record reads words s - 1 .. s + 12.
  if (s - kNoiseCodeLead < 1 || s + 12 > kCompiledCircuitWords)
    return fail(common::msgkey::kCircuitPosition, s - kNoiseCodeLead, 13 + kNoiseCodeLead);
  const auto &cc = circuit();
  if (truncWord(cc.at(s - kNoiseCodeLead)) != kNoiseRecordCode)
    return fail(common::msgkey::kNotNoiseRecord);
  // The block's doubles where the solve kept them beside its words.
  std::array<double, 13> w{};
  if (!PreciseBlock(s, w))
    for (int32_t k = 0; k < 13; ++k)
      w[static_cast<size_t>(k)] = static_cast<double>(cc.at(s + k));
  p = NoiParOf(truncWord(w[0]), {w[1], w[2]}, {w[5], w[6]}, w[9], w[10], {w[11], w[12]}, zs);
  if (p.ind == -1)
    return fail(common::msgkey::kNotNoiseRecord);
  return p;
}

void ClcNoi(float &rn, float &gopt, float &bopt, float &fmin, std::complex<float> zs, float &f, int32_t s) {
  narrow(ClcNoiOf(std::complex<double>(zs), s), rn, gopt, bopt, fmin, f);
}

} // namespace qjeng
