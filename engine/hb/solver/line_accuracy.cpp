// The relative accuracy of the lines of a harmonic-balance state.
#include "engine/hb/solver/line_accuracy.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>

#include "engine/core/nonlinear/hb_blocks.h"

namespace qjeng {

namespace {

constexpr double kTinyLambda = 1e-30;

int32_t Lines() { return std::clamp(hbSpectrum().lines, 0, std::min(kPortLines, kMaxSpectralLines)); }

// One port's lines 0..H: each line's deviation and magnitude; the port judged as a whole, since
// the floor follows its largest line.
struct PortLines {
  std::array<double, kPortLines + 1> deviation{}, magnitude{};
};

void Judge(const PortLines &p, int32_t port, bool voltage, double reltol, LineAccuracy &worst) {
  const int32_t H = Lines();
  const double largest = *std::max_element(p.magnitude.begin(), p.magnitude.begin() + H + 1);
  for (int32_t k = 0; k <= H; ++k) {
    const auto u = static_cast<size_t>(k);
    const double bound = reltol * (p.magnitude[u] + kLineFloor * largest);
    double ratio = 0.0;
    if (bound > 0.0)
      ratio = p.deviation[u] / bound;
    else if (p.deviation[u] > 0.0)
      ratio = std::numeric_limits<double>::infinity();
    if (!(ratio <= worst.ratio)) // a deviation that is no number is the worst of all
      worst = {std::isnan(ratio) ? std::numeric_limits<double>::infinity() : ratio, port, k, voltage};
  }
}

} // namespace

LineAccuracy CurrentLineAccuracy(double reltol) {
  LineAccuracy worst;
  if (!(reltol > 0.0))
    return worst;
  const int32_t N = std::clamp(hbDims().devicePorts, 0, std::min(kMaxNlPorts, kMaxLinPorts));
  HbLinCurrents &lin = hbLinCurrents();
  for (int32_t j = 1; j <= N; ++j) {
    const PortSpectrum &dev = portCurrent().at(j);
    PortLines p;
    p.deviation[0] = std::abs(dev.dc - lin.C0(j));
    p.magnitude[0] = std::max(std::abs(dev.dc), std::abs(lin.C0(j)));
    for (int32_t k = 1; k <= Lines(); ++k) {
      const auto u = static_cast<size_t>(k);
      p.deviation[u] = std::abs(dev.line(k) - lin.CK(k, j));
      p.magnitude[u] = std::max(std::abs(dev.line(k)), std::abs(lin.CK(k, j)));
    }
    Judge(p, j, false, reltol, worst);
  }
  return worst;
}

LineAccuracy StepLineAccuracy(const PortSpectrumSet &before, double lambda, double reltol) {
  LineAccuracy worst;
  if (!(reltol > 0.0))
    return worst;
  const double full = 1.0 / std::clamp(lambda, kTinyLambda, 1.0);
  const int32_t S = std::clamp(hbDims().states, 0, kMaxNlPorts);
  for (int32_t s = 1; s <= S; ++s) {
    const PortSpectrum &now = portState().at(s), &was = before.at(s);
    PortLines p;
    p.deviation[0] = full * std::abs(now.dc - was.dc);
    p.magnitude[0] = std::abs(now.dc);
    for (int32_t k = 1; k <= Lines(); ++k) {
      const auto u = static_cast<size_t>(k);
      p.deviation[u] = full * std::abs(now.line(k) - was.line(k));
      p.magnitude[u] = std::abs(now.line(k));
    }
    Judge(p, s, true, reltol, worst);
  }
  return worst;
}

LineAccuracy Worse(const LineAccuracy &a, const LineAccuracy &b) { return b.ratio > a.ratio ? b : a; }

} // namespace qjeng
