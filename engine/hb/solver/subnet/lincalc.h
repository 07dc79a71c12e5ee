// The linear subnetwork per harmonic: LINCALC solves the linear network at DC and at every
// spectral line and keeps its port matrices in the hybrid form that the error evaluation works
// with, where each current-source port is swept (its injected current becomes the independent
// quantity, its voltage the dependent one), with the noise correlation when the noise analysis
// asks for it.
//
// The subnetwork is seen through n = N + S ports: the device ports 1..N (all controlling ports of
// the devices, in device order) and the external ports N+1..N+S (the circuit's ports, then its
// bias ports). The arrays are the caller's, column-major from 1:
//   Y0   n x n real         the hybrid DC matrix (the real part of the DC port matrix, swept)
//   YK   n x n x H complex  the hybrid matrix of line k = 1..H
//   YKn  m x m x H complex  the noise correlation of line k (not swept); m = n when the noise or
//                           linearised analysis wants it, else 1
// N, S, m and H come from the solver state (HbDims, HbSpectrum).
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/input/nlstore/circuit_setup.h"

namespace qjeng {

using HbCplx = std::complex<double>;

// The fixed limits of the sweep blocks: the device ports and external ports of a run.
inline constexpr int32_t kMaxExternalPorts = kMaxOuterPorts; // also the most ports a sweep can take
inline constexpr int32_t kMaxSubnetPorts = kMaxDevicePorts + kMaxExternalPorts;

// Offsets of element (i, j) of an order-n matrix and of (i, j, k) of a stack of them.
inline size_t MatAt(int32_t n, int32_t i, int32_t j) {
  return static_cast<size_t>(i - 1) + static_cast<size_t>(j - 1) * static_cast<size_t>(n);
}
inline size_t StackAt(int32_t n, int32_t i, int32_t j, int32_t k) {
  return MatAt(n, i, j) + static_cast<size_t>(k - 1) * static_cast<size_t>(n) * static_cast<size_t>(n);
}

// The extents of the three arrays as the solver state gives them.
struct SubnetExtents {
  int32_t devicePorts = 0; // N
  int32_t externalPorts = 0;
  int32_t ports = 0;      // n
  int32_t noiseOrder = 1; // m
  int32_t lines = 0;      // H
};
SubnetExtents subnetExtents();

// Fills Y0, YK and YKn as far as the solver state asks: status 0, -1 after a reported failure,
// 1501 when the host asked to stop (no message). Sizes outside the fixed limits, or arrays too
// short for them, are reported with their name and write nothing.
void LINCALC(std::span<double> Y0, std::span<HbCplx> YK, std::span<HbCplx> YKn, int32_t &status);

// Every tabulated-data record interpolated again from the circuit's frequency list, where the
// caller has put the line frequencies f0, f1, ...
void InterpolateTables();
// The same at the present line frequencies: f0..f(lines) into the circuit's frequency list first.
void InterpolateTablesAtLines(int32_t lines);

// The current-source sweep of Y0, or of YK(., ., k), in place: status 0, -1 after a reported
// singular block (the matrix is then unchanged), 1501 when the host stopped the inversion.
void CurSrcSweepD(std::span<double> Y0, int32_t &status);
void CurSrcSweepZ(int32_t k, std::span<HbCplx> YK, int32_t &status);

// The tables LINCALC keeps between calls: the frequency slots of the last call (DC, then each
// line) and, separately for DC and for the lines, the sweep's port classes (1 kept, -1 swept, 0 a
// current-source port with no connection, left out) with its work blocks.
struct FreqSlot {
  double freq = 0.0; // hertz
  int32_t line = 0;  // 0 for DC
};
template <class T> struct SweepWork {
  std::array<int32_t, kMaxSubnetPorts> open{};
  std::array<int32_t, kMaxSubnetPorts> cls{};
  int32_t swept = 0; // m2
  std::array<T, kMaxExternalPorts * kMaxExternalPorts> block{}, inverse{};
  std::array<T, kMaxSubnetPorts * kMaxExternalPorts> t{}; // Y_AB Bi
  std::array<T, kMaxExternalPorts * kMaxSubnetPorts> u{}; // -Bi Y_BA
};
struct LinCalcTables {
  std::array<FreqSlot, kMaxSpectralLines + 1> slots{};
  int32_t slotCount = 0;
  SweepWork<double> dc;
  SweepWork<HbCplx> lines;
};
LinCalcTables &linCalcTables();

} // namespace qjeng
