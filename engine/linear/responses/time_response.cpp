// Impulse, step and pulse responses from swept frequency data.
#include "engine/linear/responses/time_response.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "common/numeric/constants.h"
#include "common/transform/timedomain.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/services/small_services.h"
#include "engine/linear/figures/twoport_figures.h"
#include "engine/linear/responses/response_lists.h"

namespace qjeng {

namespace {

constexpr float kRiseFactor = 2.1972246f; // ln 9: 10 to 90 percent rise of a Gaussian-like edge
constexpr float kLeadFraction = 0.125f;   // the samples start one eighth of the span before zero

struct Window {
  float e = 0.0f, g = 1.0f;
  // Factor of sample u over length len; 0 beyond the window.
  float factor(int32_t u, int32_t len) const {
    if (static_cast<float>(u) * g >= static_cast<float>(len))
      return 0.0f;
    return e == 0.0f ? 1.0f
                     : std::pow(std::cos(static_cast<float>(u) * common::kPiSingle * g / (2.0f * len)), e);
  }
};

Window makeWindow(double &w, float bandwidth, float step) {
  Window win;
  const float h = kRiseFactor / (common::kTwoPiSingle * bandwidth), l = kLeadFraction / step;
  if (w < 0.0)
    w = h;
  if (w < h) {
    w = 0.0;
    return win;
  }
  w = std::min(w, 10.0 * l);
  const float wf = static_cast<float>(w);
  // At the shortest rise time the cosine reaches 0 (or rounds below it): the exponent's limit.
  const float cosine = std::cos(common::kPiSingle * h * 0.5f / wf);
  win.e = cosine <= 0.0f ? 3.0f : std::min(std::log(cosine) / std::log(std::sqrt(2.0f) * 0.5f), 3.0f);
  win.g = std::acos(std::pow(0.5f, 1.0f / 6.0f)) * 2.0f * wf / (common::kPiSingle * h);
  return win;
}

bool flagSet(int32_t word) { return (word & 1) != 0; }

// The n complex results of the transform to y (2n doubles), rotated to start before zero.
void deliver(const std::vector<std::complex<float>> &x, int32_t n, std::span<double> y) {
  for (int32_t i = 0; i < n; ++i) {
    y[static_cast<size_t>(2 * i)] = x[static_cast<size_t>(i)].real();
    y[static_cast<size_t>(2 * i + 1)] = x[static_cast<size_t>(i)].imag();
  }
  PermC8(2 * n, y);
}

} // namespace

int32_t TimeDomKind() {
  const auto &plan = freqDef();
  return flagSet(plan.pulseFlag) ? 2 : flagSet(plan.timeFlag) ? 1 : 0;
}

int32_t NTimePts() { return TimeDomKind() != 0 ? freqDef().timePoints : -1; }

void TimeParm(int32_t n, float &fmax, float &df, float &dt, int32_t &ntime, float &f0, float &tau, float &dfp,
              float &t0) {
  const auto &plan = freqDef();
  const auto &cc = circuit();
  const int32_t h = cc.GroupDelayPairs;
  ntime = 0;
  if (TimeDomKind() == 0 || n != plan.expectedPoints || n < 2 || cc.nFreq != (std::abs(h) + 1) * n)
    return;
  const int32_t last = cc.freqListPos + cc.nFreq - 1 - (h == -1 ? 1 : 0);
  if (last < 1 || last > kCompiledCircuitWords)
    return;
  fmax = cc.at(last);
  df = fmax / static_cast<float>(n - 1);
  dt = plan.dt;
  ntime = plan.timePoints;
  f0 = plan.f0;
  tau = plan.tau;
  dfp = plan.dfp;
  if (flagSet(plan.timeFlag))
    t0 = kLeadFraction / df + dt;
  else
    t0 = kLeadFraction / dfp + dt;
}

void TimeAxis(int32_t n, int32_t &ntime, std::span<double> t) {
  float fmax = 0, df = 0, dt = 0, f0 = 0, tau = 0, dfp = 0, t0 = 0;
  TimeParm(n, fmax, df, dt, ntime, f0, tau, dfp, t0);
  ntime = std::min(std::max(ntime, 0), static_cast<int32_t>(t.size()));
  for (int32_t i = 1; i <= ntime; ++i)
    t[static_cast<size_t>(i - 1)] = static_cast<double>(i) * dt - t0;
}

void ImpResp(int32_t n, std::span<const double> re, std::span<const double> im, double &w, int32_t &ntime,
             std::span<double> y) {
  float fmax = 0, df = 0, dt = 0, f0 = 0, tau = 0, dfp = 0, t0 = 0;
  TimeParm(n, fmax, df, dt, ntime, f0, tau, dfp, t0);
  if (ntime == 0)
    return;
  if (re.size() < static_cast<size_t>(n) || im.size() < static_cast<size_t>(n) ||
      y.size() < static_cast<size_t>(2 * n) || common::Radix2Exponent(n) < 1) {
    ntime = 0;
    return;
  }
  // Work sized per call, so that no n overflows it.
  std::vector<std::complex<float>> x(static_cast<size_t>(n) + 1);
  for (int32_t u = 0; u < n; ++u)
    x[static_cast<size_t>(u)] = {static_cast<float>(re[static_cast<size_t>(u)]),
                                 static_cast<float>(im[static_cast<size_t>(u)])};
  const Window win = makeWindow(w, fmax + df, df);
  for (int32_t u = 0; u < n; ++u)
    x[static_cast<size_t>(u)] *= win.factor(u, n);
  common::FreqToTime(x, n, dt);
  deliver(x, n, y);
}

void StepResp(int32_t n, std::span<const double> re, std::span<const double> im, double &w, int32_t &ntime,
              std::span<double> y) {
  ImpResp(n, re, im, w, ntime, y);
  if (ntime == 0)
    return;
  const double half = 0.5 * freqDef().dt;
  const int32_t count = std::min(ntime, static_cast<int32_t>(y.size()));
  double previous = y[0], sum = half * y[0];
  y[0] = sum;
  for (int32_t k = 1; k < count; ++k) {
    const double current = y[static_cast<size_t>(k)];
    sum += half * (previous + current);
    previous = current;
    y[static_cast<size_t>(k)] = sum;
  }
}

void PulseResp(int32_t n, std::span<const double> re, std::span<const double> im, double &w, int32_t &ntime,
               std::span<double> y) {
  float fmax = 0, df = 0, dt = 0, f0 = 0, tau = 0, dfp = 0, t0 = 0;
  TimeParm(n, fmax, df, dt, ntime, f0, tau, dfp, t0);
  if (ntime == 0 || n == 0)
    return;
  const int32_t n2 = ntime / 2;
  // The fold reads S[N2 - k] and f[N2 + k]: the list must hold 2 N2 - 1 points around f0.
  if (n2 < 1 || n < 2 * n2 - 1 || re.size() < static_cast<size_t>(n) || im.size() < static_cast<size_t>(n) ||
      y.size() < static_cast<size_t>(2 * n2) || common::Radix2Exponent(n2) < 1) {
    ntime = 0;
    return;
  }
  std::vector<float> f(static_cast<size_t>(n) + 1);
  int32_t capacity = n;
  GetFrqList(capacity, std::span<float>(f.data() + 1, static_cast<size_t>(n)));
  std::vector<std::complex<float>> s(static_cast<size_t>(n) + 2);
  for (int32_t u = 1; u <= n; ++u)
    s[static_cast<size_t>(u)] = {static_cast<float>(re[static_cast<size_t>(u - 1)]),
                                 static_cast<float>(im[static_cast<size_t>(u - 1)])};
  const Window win = makeWindow(w, static_cast<float>(n2) * dfp, dfp);
  const std::complex<float> centre = s[static_cast<size_t>(n2)];
  const float phi = std::abs(centre) == 0.0f ? 0.0f : SafeAtan2(centre.imag(), centre.real());
  for (int32_t k = 0; k < n2; ++k) {
    const auto a = static_cast<size_t>(n2 + k), b = static_cast<size_t>(n2 - k);
    if (b < 1 || a > static_cast<size_t>(n))
      break;
    const float x = common::kPiSingle * tau * (f[a] - f0);
    // sin(x)/x takes its limit 1 at the carrier.
    const float c = k == 0 || x == 0.0f ? tau / 2.0f : tau / 2.0f * std::sin(x) / x;
    const std::complex<float> j(0.0f, 1.0f);
    s[a] = c * (std::exp(-j * (phi + x)) * s[a] + std::conj(std::exp(j * (x - phi)) * s[b]));
  }
  std::vector<std::complex<float>> x(static_cast<size_t>(n2) + 1);
  for (int32_t u = 0; u < n2; ++u)
    x[static_cast<size_t>(u)] = win.factor(u, n2) * s[static_cast<size_t>(n2 + u)];
  common::FreqToTime(x, n2, dt);
  deliver(x, n2, y);
}

} // namespace qjeng
