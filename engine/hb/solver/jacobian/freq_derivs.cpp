// The tone-frequency derivatives of the analytic device families.
#include "engine/hb/solver/jacobian/freq_derivs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "engine/hb/solver/jacobian/jacobian_layout.h"
#include "engine/hb/solver/jacobian/quantity_derivs.h"
#include "engine/hb/solver/jacobian/state_columns.h"
#include "engine/hb/solver/unknown_vector.h"

namespace qjeng {

namespace {

constexpr double kHalf = 0.5; // a DC row holds the mean: half of the line formula at position 0

// The phasor of each state at line m, or its conjugate, times one quantity's frequency-dependent
// spectra at grid position q: C + 2jw C2 - tau e Gd (or C - 2jw C2 - tau e* Gd).
struct FreqKernel {
  const DevWave &dw;
  const StateFamily &family;
  std::span<const int32_t> states;
  // The caller sets w and e = exp(-j w tau) afresh for each line m before calling at(); tau stays
  // fixed for the device.
  double w = 0.0, tau = 0.0;
  std::complex<double> e{1.0, 0.0};

  std::complex<double> at(size_t n, int32_t q, bool conjugate, int32_t m) const {
    const StateQuantity &qt = family.quantities[n];
    const int32_t s = states[static_cast<size_t>(qt.state - 1)];
    // A state that is not a nonlinear port adds nothing, so the sums need no test of their own.
    if (!IsNlPort(s))
      return {};
    const std::complex<double> v = portState().at(s).line(m);
    // The response factor jw C + (jw)^2 C2 + e Gd has the w-derivative j (C + 2jw C2 - tau e Gd).
    // The leading j, and the minus sign it takes in the conjugate term, are left to the caller.
    const std::complex<double> jw2(0.0, 2.0 * w);
    const std::complex<double> k = conjugate ? WaveAt(dw, qt.slots.C, q) - jw2 * WaveAt(dw, qt.slots.C2, q) -
                                                   tau * std::conj(e) * WaveAt(dw, qt.slots.Gd, q)
                                             : WaveAt(dw, qt.slots.C, q) + jw2 * WaveAt(dw, qt.slots.C2, q) -
                                                   tau * e * WaveAt(dw, qt.slots.Gd, q);
    return (conjugate ? std::conj(v) : v) * k;
  }
};

// Which quantities enter: the network side of the first port only (its C spectra), the device
// side of every port.
bool Enters(const StateQuantity &q) { return !q.network || q.port == 1; }

// Sums, over the lines m that move with the tone, the products that fall on DC and on each line Y.
// devWave() takes no device argument, so it must already hold this device's derivative spectra,
// and portState() the phasors they belong to.
void FamilyFreqDeriv(const StateFamily &f, std::span<const int32_t> ports, std::span<const int32_t> states,
                     double tau, DevFreqDerivArrays &out) {
  const int32_t H = std::clamp(jacobLayout().lines, 0, kMaxSpectralLines);
  for (const int32_t p : ports) {
    // An invalid port ends the routine before anything is summed, with the ports ahead of it
    // already cleared.
    if (!IsNlPort(p))
      return;
    out.netDc(p) = 0.0;
    out.devDc(p) = 0.0;
    for (int32_t Y = 1; Y <= H; ++Y)
      out.netLine(p, Y) = out.devLine(p, Y) = {};
  }
  LineProductTables &t = lineProductTables();
  FreqKernel kernel{devWave(), f, states};
  kernel.tau = tau;
  for (int32_t m = 1; m <= H; ++m) {
    kernel.w = LineAngularFrequency(m);
    kernel.e = std::exp(std::complex<double>(0.0, -kernel.w * tau));
    const std::complex<double> J = ToneHarmonic(m);
    // A line with harmonic index 0 for this tone keeps its frequency, so its phasor contributes
    // nothing.
    if (J == 0.0)
      continue;
    for (size_t n = 0; n < f.quantities.size(); ++n) {
      const StateQuantity &q = f.quantities[n];
      if (!Enters(q) || q.port < 1 || q.port > static_cast<int32_t>(ports.size()))
        continue;
      const int32_t p = ports[static_cast<size_t>(q.port - 1)];
      auto line = [&](int32_t Y) -> std::complex<double> & {
        return q.network ? out.netLine(p, Y) : out.devLine(p, Y);
      };
      for (int32_t Y = 1; Y <= H; ++Y) {
        // Position 0 is a real product only when Y == m; from the table, 0 marks a pair to skip,
        // hence the separate test.
        const int32_t a = Y == m ? 0 : t.LineDiffTable(m, Y);
        if (Y == m || a != 0)
          line(Y) += J * kernel.at(n, a, false, m);
        const int32_t b = t.LineSumTable(m, Y);
        if (b != 0)
          line(Y) -= J * kernel.at(n, b, true, m);
      }
      // DC takes positions -m and m. Where these spectra are conjugates, the kernels are z and z*:
      // for J = j and z = 2 + 3j, j(6j) = -6, halved below to -3 = Re(jz).
      const double dc = (J * (kernel.at(n, -m, false, m) - kernel.at(n, m, true, m))).real();
      (q.network ? out.netDc(p) : out.devDc(p)) += dc;
    }
  }
  // Halved once, after every line is summed. Enters() admits network quantities of port 1 only, so
  // the other ports' netDc is still zero.
  out.netDc(ports[0]) *= kHalf;
  for (const int32_t p : ports)
    out.devDc(p) *= kHalf;
}

} // namespace

DevFreqDerivArrays &devFreqDerivArrays() {
  static DevFreqDerivArrays arrays;
  return arrays;
}

std::complex<double> ToneHarmonic(int32_t m) {
  int32_t t = 1;
  const SwitchedContinuation &sw = switchedContinuation();
  // Sweeping a source value leaves t at 1. With harmonics {2, 3, 5}, a swept index of 2 gives 3j
  // and an index of 5 gives 5j.
  if (IsOn(analysisFlags().SWTCON) && sw.sweptKind == kSweptFrequency)
    t = sw.index == 1 || sw.index == 2 ? sw.index : 3;
  // An m outside the table yields zero, which FamilyFreqDeriv treats as a line that does not move.
  if (m < 0 || m > kMaxSpectralLines)
    return {};
  return {0.0,
          static_cast<double>(hbSpectrum().harmonics[static_cast<size_t>(m)][static_cast<size_t>(t - 1)])};
}

void Dev1FreqDeriv(int32_t p, int32_t s, DevFreqDerivArrays &out) {
  const std::array ports{p}, states{s};
  // With tau = 0 the Gd term drops out, leaving only C and C2.
  FamilyFreqDeriv(OneStateFamily(), ports, states, 0.0, out);
}

void Dev2FreqDeriv(int32_t p1, int32_t p2, int32_t s1, int32_t s2, double tau, DevFreqDerivArrays &out) {
  // The order matters: the family's quantity table picks ports and states by their 1-based place
  // in these arrays.
  const std::array ports{p1, p2}, states{s1, s2};
  FamilyFreqDeriv(TwoStateFamily(), ports, states, tau, out);
}

void Dev3FreqDeriv(int32_t p1, int32_t p2, int32_t p3, int32_t s1, int32_t s2, int32_t s3, double tau,
                   DevFreqDerivArrays &out) {
  const std::array ports{p1, p2, p3}, states{s1, s2, s3};
  FamilyFreqDeriv(ThreeStateFamily(), ports, states, tau, out);
}

} // namespace qjeng
