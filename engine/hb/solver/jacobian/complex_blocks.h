// The small dense pieces the device-level steps of the Newton stages need: four complex
// primitives, the derivative waveforms of a plug-in model device in the layout of the built-in
// devices, a device's small-signal response to its own port voltages through the transform, and
// the preconditioner columns of the Newton-Krylov iteration that belong to plug-in model devices.
//
// Device work block: 60 doubles per device, three n x n groups column-major (G1 the network side,
// G2 the device conductance, C the device capacitance), n up to 4.
//
// The DC unknown of a state s stands for lo + (hi - lo)(u - 1) (the state's DC range), so a DC
// column carries the width hi - lo of its state and the DC excitation of a transform 2 (hi - lo),
// as the built-in families' columns do.
#pragma once

#include <complex>
#include <cstdint>
#include <span>

#include "engine/core/nonlinear/dev_lines.h"

namespace qjeng {

using Cplx = std::complex<double>;

Cplx CplxMake(double re, double im);
Cplx CplxAdd(Cplx a, Cplx b);
// True when the real parts or the imaginary parts differ.
bool CplxNe(Cplx a, Cplx b);
Cplx CplxMul(Cplx a, Cplx b);

inline constexpr int32_t kDevBlockWords = 60;
inline constexpr int32_t kDevBlockMaxPorts = 4;

// G1, G2 and C of an n-port device block (column-major, 1-based).
struct DevBlockView {
  std::span<const double> block;
  int32_t n = 0;
  double G1(int32_t i, int32_t j) const { return at(0, i, j); }
  double G2(int32_t i, int32_t j) const { return at(1, i, j); }
  double C(int32_t i, int32_t j) const { return at(2, i, j); }

private:
  double at(int32_t group, int32_t i, int32_t j) const {
    const size_t k = static_cast<size_t>(group * n * n + (j - 1) * n + (i - 1));
    return k < block.size() ? block[k] : 0.0;
  }
};

// Plug-in device d of N ports (its spectra record found through the solver's services): the
// N x N identity, then Re line k of each of the N x N conductance spectra, then of each
// capacitance spectrum, into `out` (at least 3 N^2 values, record order (a - 1) N + b); the time
// samples of each spectrum (SpecToTime, S per entry, entries S apart) into `samples` from
// `position`, which advances by 2 N^2 S + 1. The conductance spectra are the record's (the
// derivative by the port voltage with the charge's time variation folded in, the form the built-in
// families' conductance waveforms take). status 0; -1 with the plug-in key when the device has no
// record, with the size key when N is outside 1..4, its record's port count or the arrays.
void InitDevBlock(int32_t d, int32_t N, int32_t k, int32_t &position, int32_t S, std::span<double> samples,
                  std::span<double> out, int32_t &status);

// What BuildConvMatrix transforms: the device's n port voltage spectra and states (for the DC
// range), the H lines with their signed transform bins and angular frequencies, the transform
// length T, and the conductance then the capacitance waveforms (entry (i, j) at
// ((i - 1) n + j - 1)(T + 1), the capacitance block n^2 (T + 1) further) from `position`.
struct ConvMatrixInput {
  std::span<const PortSpectrum> V;
  std::span<const int32_t> states;
  int32_t H = 0;
  std::span<const int32_t> bins;
  std::span<const double> omega;
  int32_t T = 0;
  std::span<const double> waves;
};
// The small-signal response of the device to its own port voltages: per port, the filtered voltage
// (the band-limited excitation, the DC value carrying its state's range) into `filtered`, and the
// response current G x excitation + C x derivative into `response`. position advances by
// 2 n^2 (T + 1) + 1. status 0, the transform's status, or -1 with the size key for sizes outside
// the arrays.
void BuildConvMatrix(const ConvMatrixInput &in, int32_t &position, std::span<PortSpectrum> filtered,
                     std::span<PortSpectrum> response, int32_t &status);

// A pair of n x n complex blocks (row-major, (i - 1) n + j - 1): the derivative by the real part of
// a port's line phasor and the one by its imaginary part.
struct BlockPair {
  std::span<const Cplx> re;
  std::span<const Cplx> im;
};
// Where the rows of a preconditioner column go: the linear subnetwork's port matrix at the line
// (np x np, column-major), the port numbers of the device, the port numbers of every nonlinear
// device port that the subnetwork couples, and the row of each port number (0-based, real part;
// the imaginary part NS further).
struct PrecondRows {
  std::span<const Cplx> Y;
  int32_t np = 0;
  std::span<const int32_t> devicePorts;
  std::span<const int32_t> allPorts;
  int32_t NS = 0;
};
// One column per port and part (real, imaginary) of the pair, 2 NS entries each from `position`
// (advanced by 2 NS per column): with network on, the products of the subnetwork admittance
// between every nonlinear port and the device's ports with the block entries; with it off, the
// block entries themselves at the device's own rows. status 0, or -1 with the size key when a
// column passes the end of `out`.
void FormNewtonRows(const BlockPair &blocks, int32_t n, const PrecondRows &rows, bool network,
                    std::span<double> out, int32_t &position, int32_t &status);
// From the device block: P = G1, j P, Q = G2 + j omega_k C and j Q; FormNewtonRows with (P, j P) on
// the network side, then with (Q, j Q) on the device's own rows.
void FormNewtonBlock(const DevBlockView &block, double omegaK, const PrecondRows &rows, std::span<double> out,
                     int32_t &position, int32_t &status);
// The DC columns of the device: per port j, NS entries from `position` (advanced by NS): R = G1
// and I = G2 of the block times the range of port j's state; every nonlinear port gets the DC
// admittance Y0 (q x q) toward the device's ports times R, the device's own rows I.
void ScaleDevMatrix(const DevBlockView &block, std::span<const int32_t> devicePorts,
                    std::span<const int32_t> deviceStates, std::span<const int32_t> allPorts,
                    std::span<const double> Y0, int32_t q, int32_t NS, std::span<double> out,
                    int32_t &position, int32_t &status);

// The width hi - lo of state s's DC range (0 outside the states).
double DcRange(int32_t s);

} // namespace qjeng
