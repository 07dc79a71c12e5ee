// Butterworth and Chebyshev ladder filter elements: the prototype ladder designed from a few
// specifications, mapped to low-pass, high-pass, band-pass or band-reject, with finite Q and the
// thermal noise of its losses.
#include <array>
#include <cmath>
#include <complex>
#include <span>

#include "common/current_element.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/elements/elm_lib.h"
#include "engine/elements/elm_models.h"
#include "engine/elements/line_elements.h"
#include "engine/network/conv_yza.h"
#include "engine/network/element_matrix.h"
#include "engine/network/matrix_kind.h"
#include "engine/network/noise.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

using Cplx = std::complex<double>;

constexpr int32_t kMaxLadder = 110; // room of the prototype table
constexpr double kLowestF = 1e-6;   // where the high-pass and band-pass variables stay finite

enum Response { kLowPass = 0, kHighPass = 1, kBandPass = 2, kBandReject = 3 };

void refuse(int32_t key) { reportElementError("BCF", key); }

} // namespace

void ladderPrototype(bool chebyshev, int32_t n, double edge, std::span<double> g) {
  auto at = [&g](int32_t k) -> double & { return g[static_cast<size_t>(k - 1)]; };
  if (!chebyshev) {
    const double s = std::pow(std::pow(10.0, edge / 10.0) - 1.0, 1.0 / (2.0 * n));
    for (int32_t k = 1; k <= n; ++k)
      at(k) = 2.0 * std::sin((2.0 * k - 1.0) * common::kPi / (2.0 * n)) * s;
    return;
  }
  const double beta = std::log(1.0 / std::tanh(edge / 17.37));
  const double gamma = std::sinh(beta / (2.0 * n));
  auto a = [n](int32_t k) { return std::sin((2.0 * k - 1.0) * common::kPi / (2.0 * n)); };
  auto b = [n, gamma](int32_t k) { return gamma * gamma + std::pow(std::sin(k * common::kPi / n), 2); };
  at(1) = 2.0 * a(1) / gamma;
  for (int32_t k = 2; k <= n; ++k)
    at(k) = 4.0 * a(k - 1) * a(k) / (b(k - 1) * at(k - 1));
}

void BCF(int32_t code) {
  const auto &e = common::currentElement();
  ElementMatrix &em = elementMatrix();
  const auto response = static_cast<Response>((code - 1) % 4);
  const bool chebyshev = code >= 5;
  const double nValue = std::trunc(par(1));
  const double t = par(2), qu = par(3), rre = par(4), edge = par(5);
  const double fc = par(6), fl = par(6), fu = par(7);
  if (!(nValue >= 1.0 && nValue <= kMaxLadder))
    return refuse(mk::kFilterOrder);
  const auto n = static_cast<int32_t>(nValue);
  const bool band = response == kBandPass || response == kBandReject;
  if (!band && fc <= 0.0)
    return refuse(mk::kFilterEdge);
  if (band && fl <= 0.0)
    return refuse(mk::kFilterEdge);
  if (band && fu <= fl)
    return refuse(mk::kFilterBand);
  if ((chebyshev ? 3.0 : edge) < 1.0)
    return refuse(mk::kFilterAttenuation);
  if (qu <= 1.0)
    return refuse(mk::kFilterQ);
  // A ripple of 0 would make the Chebyshev prototype infinite.
  if (chebyshev && !(edge > 0.0))
    return reportElementError("BCF", mk::kElmParOutOfRange, "RIP");
  double f = e.ElmFreqD;
  if (response != kLowPass && f < kLowestF)
    f = kLowestF;
  double v = f, fs = fc, qEff = qu;
  if (response == kHighPass) {
    v = -fc / f;
    fs = 1.0;
  } else if (band) {
    const double f0 = std::sqrt(fl * fu), b = fu - fl;
    const double x = (f / f0 - f0 / f) * f0 / b;
    v = response == kBandPass ? x : 1.0 / (x == 0.0 ? 1e-30 : x);
    fs = 1.0;
    qEff = qu * b / f0;
  }
  std::array<double, kMaxLadder + 1> g{};
  ladderPrototype(chebyshev, n, edge, std::span<double>(g).subspan(1, static_cast<size_t>(n)));
  for (int32_t k = 1; k <= n; ++k)
    g[static_cast<size_t>(k)] *= k % 2 == 1 ? 1.0 / (rre * fs) : rre / fs;
  const double d = qEff != 0.0 ? fs / qEff : 0.0;
  Cplx m11 = 1.0, m12 = 0.0, m21 = 0.0, m22 = 1.0;
  for (int32_t k = 1; k <= n; ++k) {
    const Cplx w = g[static_cast<size_t>(k)] * Cplx(d, v);
    if (k % 2 == 1) { // shunt admittance
      m11 += m12 * w;
      m21 += m22 * w;
    } else { // series impedance
      m12 += m11 * w;
      m22 += m21 * w;
    }
  }
  em.Y(1, 1) = m11;
  em.Y(1, 2) = m12;
  em.Y(2, 1) = m21;
  em.Y(2, 2) = m22;
  ChainToTwoPort(static_cast<float>(t));
}

} // namespace qjeng
