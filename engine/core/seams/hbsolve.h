// The operations of the harmonic-balance solver that other floors call: the Kron reduction of a
// complex port matrix with its noise correlation, the error norms, the size of the unknown vector's state
// part and the optimisation variables inside the unknown vector. The harmonic-balance solver fills them in.
#pragma once

#include <complex>
#include <cstdint>
#include <span>

namespace qjeng {

// Eliminates the trailing rows and columns nkeep+1..n of the complex matrix A (column-major,
// 1-based, leading dimension ld), leaving the matrix of the leading nkeep ports with the others
// open; with bit 0 of withNoise set the noise-correlation matrix B (same layout, Hermitian) is
// carried through the same elimination. n returns the order reached: nkeep, or more when no pivot
// of modulus 1e-15 was left. No message; spans shorter than ld x n, or ld below n, change nothing.
void CplxReduce(std::span<std::complex<double>> A, std::span<std::complex<double>> B, int32_t ld, int32_t &n,
                int32_t nkeep, int32_t withNoise);

// The linearised admittance of the devices and its noise counterpart: element (i, j) of block k
// (one 4 x 4 block per device), as the linearised small-signal analysis left them. An index
// outside the last allocation reads 0.
void lin_yk_get(std::complex<double> &c, int32_t i, int32_t j, int32_t k);
void lin_ykn_get(std::complex<double> &c, int32_t i, int32_t j, int32_t k);
// The linear subnetwork's admittance at the device ports for one harmonic (0 for DC) into matrix
// (column-major, leading dimension ld), as the linear-calculation mode word of HbCtl asks; status
// non-zero on failure.
void LINCALC(int32_t harmonic, std::span<std::complex<double>> matrix, int32_t ld, int32_t &status);
// The linearised admittance block of nonlinear device `device` (from 1) at the frequency, from its
// linear block in the device data (the first device work array, one column per device); size
// returns the block's order (its ports, column-major with leading dimension size).
void DevLinAdmit(double frequency, int32_t device, std::span<const double> deviceData,
                 std::span<std::complex<double>> block, int32_t &size, int32_t &status);
// atan2(y, x) in (-pi, pi], 0 at the origin.
double Atan2Zero(double y, double x);

// Evaluates the harmonic-balance error norms and the output values afresh (final 0: every output);
// status 0 or the failure's.
void HbErrNorm(int32_t final, int32_t &status);

// Power in watts at external port p, line h (h <= 0: the DC supply power of bias port p); for a
// driven port the power reflected towards its source.
double PortPower(int32_t h, int32_t p);
// The impedance port p sees at line h; (1e300, 0) when no current flows there.
void PortImped(int32_t h, int32_t p, std::complex<double> &Z);

// The device blocks of the Newton-Krylov path that the solver builds: the linearised 60-word block
// of built-in device `device` (from 1) gathered into its column of the caller's block array (network
// side in words 1..30, device side in 31..60).
void DevLinBlock(int32_t device, std::span<double> column);
// The device derivative step's form of the solver's InitDevBlock for user-model device `device`
// (nc ports, M the grid size of the spectrum plan, nh words per slot): its Jacobian waveforms placed
// at word `position` of the waveform vector, which advances past them (2 nc^2 nh + 1 words), and
// its block column (identity, then the time-averaged dI/dV and dQ/dV). status 0; -1 (reported)
// for a grid size other than the plan's, a port count outside 1..4, a position past the 32-bit
// range, or what the solver's form refuses.
void InitDevBlockStep(int32_t device, int32_t nc, int32_t M, int64_t &position, int32_t nh,
                      std::span<double> waveforms, std::span<double> column, int32_t &status);
struct ConvGrid {
  int32_t H = 0;                 // spectral lines
  int32_t M = 0;                 // grid size
  int32_t N = 0;                 // time-grid length
  std::span<const int32_t> bins; // signed FFT bin of grid lines 0..M
  std::span<const double> omega; // angular frequency of lines 0..M
};
// The derivative step's form of the solver's BuildConvMatrix: the user-model device's contribution
// to the Jacobian-vector product. Its perturbation is read from x (per line Re V1..Vn, Im V1..Vn
// from acOffset, DC V1..Vn from dcOffset, n its family's controlling voltages); the filtered
// voltage is added to aux and the response current to y at the same places; its waveforms are
// read from `position`, which advances past them (2 n^2 (N + 1) + 1 words). status 0, the
// transform's, or -1 (reported) for sizes outside the vectors or the helpers' limits.
void BuildConvMatrixStep(int32_t device, std::span<const double> x, const ConvGrid &grid, int64_t acOffset,
                         int64_t dcOffset, int64_t &position, std::span<const double> waveforms,
                         std::span<double> aux, std::span<double> y, int32_t &status);

// The length of the state part of the unknown vector: states x (2H + 1).
int32_t HbVarCount();

// The optimisation variables of the unknown vector: a view (no copy) of the NOptVar entries after
// the state part of the vector the solver laid out last, with their count; empty while no vector
// is laid out. With them, for placing the variables: the number of circuit-parameter variables
// among them, the devices whose parameters depend on a variable (numbers from 1), and per source
// (numbers from 1) its resistance, its unit word and its entry of the source-value table (empty
// until the harmonic-balance sources are set up).
struct HbSolVarView {
  std::span<double> values;
  int32_t count = 0;
  int32_t paramCount = 0;
  std::span<const int32_t> varDevices;
  std::span<const double> sourceR;
  std::span<const int32_t> sourceUnit;
  std::span<double> sourceValues;
};
HbSolVarView HbSolVar();

// The scratch arrays of one Newton stage of the Newton-Krylov path (newton_with_temps,
// array_store.h): W1 the device derivative spectra, W2 the factored preconditioner blocks, W3 the
// Krylov workspace, W4 the device derivative step's scratch, W5 ten columns (real, and complex over
// the same storage); W6 and W7 the line-search stage's own.
struct NewtonStageTemps {
  std::span<double> w1, w2, w3, w4, w5, w6, w7;
};
// The Newton-Krylov iteration and the Newton iteration with line search (x the error value it
// starts from); status 0, 1501 on a stop, or the first failure's.
void NewtonKrylovStage(const NewtonStageTemps &temps, int32_t &status);
void NewtonLineSearchStage(const NewtonStageTemps &temps, double x, int32_t &status);

} // namespace qjeng
