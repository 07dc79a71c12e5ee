// One evaluation of the harmonic-balance error at the present state: the currents the linear
// subnetwork draws at its ports from the port voltages and the sources, the supply powers, the
// largest and smallest port currents and the Newton tolerance derived from them.
#pragma once

#include <complex>
#include <cstdint>
#include <span>

#include "engine/hb/solver/lincalc.h"

namespace qjeng {

// The error evaluation's results and words kept between calls: the largest and smallest port
// current of the latest evaluation, the Newton tolerance, the tolerance-relaxation count of the
// Newton stages, the coupling width of the pass and the width last built, the new-pass flag, and
// the oscillator probe (admittance Gp, voltage Vp, the current Ip it drew).
struct HbEvalState {
  double IMAX = 0.0;
  double IMIN = 0.0;
  double newtonTol = 0.0;
  int32_t relaxCount = 0;
  int32_t couplingWidth = 0;
  int32_t builtWidth = -1;
  bool newPass = false;
  double probeG = 0.0;
  std::complex<double> probeV{};
  std::complex<double> probeI{};
};
HbEvalState &hbEvalState();

// The most the relaxation count multiplies the tolerance by: 10^15.
inline constexpr int32_t kMaxRelaxation = 15;

// C0 and CK of the linear subnetwork from the port voltages and the sources (Y0 n x n, YK
// n x n x H, column-major from 1), the DC supply powers, IMAX and IMIN, then the Newton tolerance.
// status 0.
void HbLinCurrents(std::span<const double> Y0, std::span<const HbCplx> YK, int32_t &status);
// The Newton tolerance from option hbtol, the tone count and IMIN/IMAX.
void HbNewtonTol();

} // namespace qjeng
