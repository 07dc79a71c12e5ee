// The device derivative blocks of the Newton-Krylov solver: the matrix-free product of the
// harmonic-balance Jacobian with a perturbation (mode 0) and the block preconditioner (mode 1).
//
// The harmonic-balance vector: first the AC part, device after device, for each device and each line
// 1..H the 2 NV values Re V1 .. Re VNV, Im V1 .. Im VNV; then the DC part, S values, NV per device
// (S: the controlling voltages of all devices). The auxiliary-value vector of mode 0 has the same
// layout and receives the device's terms R1..R3 that the linear subnetwork sees. The coupling of the
// linear subnetwork: D, the real P x P matrix at DC, and E(l), the complex P x P matrix of line l,
// both column-major and indexed by device port numbers (P: the device ports of the problem), E(l)
// following E(l - 1). The preconditioner factors: per line a real 2S x 2S LU factorisation with its
// 2S pivots, lines 1..H in order, then the S x S factorisation of DC with its S pivots.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>

namespace qjeng {

inline constexpr int32_t kDevDerivProduct = 0;
inline constexpr int32_t kDevDerivPrecond = 1;
// Status of a preconditioner solve that failed after the first point of a run.
inline constexpr int32_t kPrecondFailedLater = -101;

// The ten FFT work columns of the product, each at least N + 2 doubles: four inputs (a controlling
// voltage, its first and second time derivative, its delayed value) and six outputs (R1..R3,
// I1..I3).
inline constexpr int32_t kFftColumns = 10;
using FftColumns = std::array<std::span<double>, kFftColumns>;

// mode 0: y = J x with the waveforms of the latest EvAllDev, the auxiliary values into aux; mode 1:
// y = M^-1 x with aux as the gathered work vector and the preconditioner's factors. `work` is the
// solver's further work, which these blocks do not need. status 0; a transform's status; 1501 when
// the host stopped a preconditioner solve; -1 (with key 1088) or kPrecondFailedLater for a failed
// solve; -1 (reported) when a size or reference lies outside the tables or an array is shorter
// than the layout, and then nothing is written. y is written only when status is 0.
void DevDeriv(std::span<const double> x, int32_t mode, std::span<double> y, std::span<const double> D,
              std::span<const std::complex<double>> E, std::span<const double> waveforms,
              std::span<double> aux, std::span<const double> factors, std::span<const int32_t> pivots,
              const FftColumns &fftWork, std::span<double> work, int32_t &status);

// The line-major order of the preconditioner: for each line, the 2S values of its block, each
// device's 2 NV values at its place; then the S DC values. PrecScatter is the inverse copy. Spans
// shorter than S (2H + 1) values change nothing.
void PrecGather(std::span<const double> x, std::span<double> w);
void PrecScatter(std::span<const double> w, std::span<double> y);
// Solves each line's system and then DC's in place in w. status 0, 1501 on a host stop (polled
// before each solve), -1 with key 1088 on the first point of a run or kPrecondFailedLater later
// for a solve that LAPACK refused.
void PrecSolve(std::span<double> w, std::span<const double> factors, std::span<const int32_t> pivots,
               int32_t &status);

} // namespace qjeng
