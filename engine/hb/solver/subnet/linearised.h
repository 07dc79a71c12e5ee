// The linearised small-signal analysis around a solved harmonic-balance point: every nonlinear
// device is linearised about its operating point (its admittance Yd and, with the noise analysis,
// its noise correlation Nd), added to the linear subnetwork at the small-signal frequency (the
// frequency of line 1) and the whole reduced to the circuit's ports. The Nyquist variant of the
// stability analysis forms instead the determinant of the device-port block.
//
// A device's linear block (60 words, column d of the first device work array) holds the network
// side in words 1..30 and the device side in 31..60 (devwave_slots.h): P, the derivatives of the
// port voltages the network sees, and Q, those of the device's port currents, each with respect to
// the device's states. The device admittance is dw/du = Q P^-1.
//
// The matrices of one device (P, Q, Y, N) are 4 x 4 complex, column-major, element (i, j) at
// (i - 1) + 4 (j - 1).
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>

#include "engine/core/nonlinear/hb_arrays.h"
#include "engine/hb/solver/subnet/lincalc.h"

namespace qjeng {

inline constexpr int32_t kLinOrder = 4;
using LinMatrix = std::array<HbCplx, kLinOrder * kLinOrder>;
inline HbCplx &At4(LinMatrix &m, int32_t i, int32_t j) {
  return m[static_cast<size_t>(i - 1 + kLinOrder * (j - 1))];
}
inline const HbCplx &At4(const LinMatrix &m, int32_t i, int32_t j) {
  return m[static_cast<size_t>(i - 1 + kLinOrder * (j - 1))];
}

// The linearised analysis's result beside the port matrices: the reference magnitude of the
// Nyquist determinant (from the first point of a run) and the determinant output value of the
// latest point.
struct LinearisedResult {
  double reference = 0.0;
  HbCplx determinant;
};
LinearisedResult &linearisedResult();

// The caller's arrays: Y0, YK and YKn of the linear subnetwork (lincalc.h), the two evaluation work
// areas passed to the device evaluation, and the two device work arrays (60 and 15 doubles per
// device).
struct LinearisedArrays {
  std::span<double> Y0;
  std::span<HbCplx> YK, YKn;
  std::span<double> evalA, evalB;
  std::span<double> work1, work2;
};

// Where the run arrays hold the linear subnetwork's port matrices and their noise correlation (YK
// and YKn, lincalc.h), with their leading dimensions: after LinearizedAna the leading block of the
// first matrix of each is the circuit ports' admittance and its noise correlation.
struct LinearisedPortMatrices {
  std::span<const HbCplx> YK, YKn;
  int32_t ld = 1, noiseLd = 1;
};
LinearisedPortMatrices linearisedPortMatrices(const HbArrays &arrays);

// The driver: status 0, -1 after a reported failure, 1501 on the host's stop. Every exit puts back
// the analytic-derivative switches, the bipolar-fold switch, the line count, the device evaluation
// words and the circuit ports' source kinds and terminations. On success YK(., ., 1) holds, in its
// leading Nc x Nc block, the port admittance of the Nc circuit ports (YKn their noise correlation
// when the noise analysis is on); in the Nyquist variant linearisedResult() holds the determinant.
void LinearizedAna(const LinearisedArrays &a, int32_t &status);

// The ports of device d: its family's controlling voltages (0 outside the table, at most 4).
int32_t DevLinPorts(int32_t d);

// Device d's admittance Yd = Q P^-1 at f hertz, from its linear block `column`: P and Q are built
// from the block and Q is overwritten with Yd (P with the factors of P). With store 1 Yd goes to
// the linearised admittance arrays as block d. status 0, 1501 on a stop, -1 after a reported
// failure (a short block). A singular P goes through the factorisation's floors.
void DevLinAdmit(int32_t d, double f, std::span<const double> column, LinMatrix &P, LinMatrix &Q,
                 int32_t store, int32_t &status);

// The bipolar series-resistance fold of device d's admittance Y (families 4, 11, 12; others
// unchanged). A fold with resistance r at port p takes the series r back out of the port:
// Y(i, j) = C(i, j) + r C(i, p) C(p, j) / (1 - r C(p, p)), C the matrix before the fold. A fold
// whose resistance is below 1e-18 in magnitude or not finite, or whose denominator vanishes, is
// skipped.
void FoldBipY(int32_t d, LinMatrix &Y);
// One such fold at port p of an np-port Y.
void PortFold(LinMatrix &Y, int32_t np, int32_t p, double r);

// Device d's noise correlation into N from its noise column (nq1..nq15) and its admittance Y, by
// family, stored normalised to 4k as block d of the linearised noise arrays.
void DevLinNoise(int32_t d, std::span<const double> noise, LinMatrix &N, const LinMatrix &Y);

// The linearised small-signal analysis around the solved point, over the run arrays (its admittance
// arrays allocated by lin_yk_alloc); status 0 or the failure's.
void lin_yk_run(const HbArrays &arrays, int32_t &status);

// The linearised admittance block of nonlinear device `device` (from 1) at the frequency, from its
// linear block in the device data (the first device work array, one column per device); size
// returns the block's order (its ports, column-major with leading dimension size).
void DevLinAdmit(double frequency, int32_t device, std::span<const double> deviceData,
                 std::span<std::complex<double>> block, int32_t &size, int32_t &status);

} // namespace qjeng
