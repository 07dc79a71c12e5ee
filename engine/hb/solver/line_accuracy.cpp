// The relative accuracy of the lines of a harmonic-balance state.
#include "engine/hb/solver/line_accuracy.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "engine/core/nonlinear/hb_blocks.h"

namespace qjeng {

namespace {

constexpr double kTinyLambda = 1e-30;

int32_t Lines() { return std::clamp(hbSpectrum().lines, 0, std::min(kPortLines, kMaxSpectralLines)); }

// One port's lines 0..H: each line's deviation and magnitude; the port judged as a whole, since
// the floor follows its largest line.
struct PortLines {
  std::array<double, kPortLines + 1> deviation{}, magnitude{};
  double largest() const { return *std::max_element(magnitude.begin(), magnitude.begin() + Lines() + 1); }
};

void Judge(const PortLines &p, double scale, int32_t port, bool voltage, double reltol, LineAccuracy &worst) {
  const int32_t H = Lines();
  for (int32_t k = 0; k <= H; ++k) {
    const auto u = static_cast<size_t>(k);
    const double bound = reltol * (p.magnitude[u] + kLineFloor * scale);
    double ratio = 0.0;
    if (bound > 0.0)
      ratio = p.deviation[u] / bound;
    else if (p.deviation[u] > 0.0)
      ratio = std::numeric_limits<double>::infinity();
    if (!(ratio <= worst.ratio)) // a deviation that is no number is the worst of all
      worst = {std::isnan(ratio) ? std::numeric_limits<double>::infinity() : ratio, port, k, voltage};
  }
}

// Every port judged, each against the larger of its own largest line and the floor below the
// largest line of all the ports: a port that carries next to nothing (an undriven gate, a junction
// held at 0 V) has only round-off on its lines, which no step can settle relative to themselves.
LineAccuracy JudgeAll(const std::vector<PortLines> &ports, bool voltage, double reltol) {
  double all = 0.0;
  for (const PortLines &p : ports)
    all = std::max(all, p.largest());
  LineAccuracy worst;
  for (size_t j = 0; j < ports.size(); ++j)
    Judge(ports[j], std::max(ports[j].largest(), kLineFloor * all), static_cast<int32_t>(j + 1), voltage,
          reltol, worst);
  return worst;
}

} // namespace

LineAccuracy CurrentLineAccuracy(double reltol) {
  if (!(reltol > 0.0))
    return {};
  const int32_t N = std::clamp(hbDims().devicePorts, 0, std::min(kMaxNlPorts, kMaxLinPorts));
  struct HbLinCurrents &lin = hbLinCurrents();
  std::vector<PortLines> ports(static_cast<size_t>(N));
  for (int32_t j = 1; j <= N; ++j) {
    const PortSpectrum &dev = portCurrent().at(j);
    PortLines &p = ports[static_cast<size_t>(j - 1)];
    p.deviation[0] = std::abs(dev.dc - lin.C0(j));
    p.magnitude[0] = std::max(std::abs(dev.dc), std::abs(lin.C0(j)));
    for (int32_t k = 1; k <= Lines(); ++k) {
      const auto u = static_cast<size_t>(k);
      p.deviation[u] = std::abs(dev.line(k) - lin.CK(k, j));
      p.magnitude[u] = std::max(std::abs(dev.line(k)), std::abs(lin.CK(k, j)));
    }
  }
  return JudgeAll(ports, false, reltol);
}

LineAccuracy StepLineAccuracy(const PortSpectrumSet &before, double lambda, double reltol) {
  if (!(reltol > 0.0))
    return {};
  const double full = 1.0 / std::clamp(lambda, kTinyLambda, 1.0);
  const int32_t S = std::clamp(hbDims().states, 0, kMaxNlPorts);
  std::vector<PortLines> states(static_cast<size_t>(S));
  for (int32_t s = 1; s <= S; ++s) {
    const PortSpectrum &now = portState().at(s), &was = before.at(s);
    PortLines &p = states[static_cast<size_t>(s - 1)];
    p.deviation[0] = full * std::abs(now.dc - was.dc);
    p.magnitude[0] = std::abs(now.dc);
    for (int32_t k = 1; k <= Lines(); ++k) {
      const auto u = static_cast<size_t>(k);
      p.deviation[u] = full * std::abs(now.line(k) - was.line(k));
      p.magnitude[u] = std::abs(now.line(k));
    }
  }
  return JudgeAll(states, true, reltol);
}

LineAccuracy Worse(const LineAccuracy &a, const LineAccuracy &b) { return b.ratio > a.ratio ? b : a; }

bool &statesSettled() {
  static bool settled = false;
  return settled;
}

} // namespace qjeng
