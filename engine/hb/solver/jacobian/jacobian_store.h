// The Jacobian store: the two integer maps that the assembly (HbJacob) fills and every stamp
// reads, the dimension queries, and the bound-checked element writer with its two index checks,
// which report a violation as one line on the error stream instead of writing out of bounds. The
// plug-in model devices stamp through its helpers; the built-in families use the unchecked
// accessors of jacobian_array.h.
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

namespace qjeng {

// JacBlockKind: the four blocks of the Jacobian.
enum JacBlockKind : int32_t {
  kSpectralBySpectral = 1, // spectral row, spectral column
  kSpectralByDc = 2,       // spectral row, DC column
  kDcBySpectral = 3,       // DC row, spectral column
  kDcByDc = 4,             // DC row, DC column
};
inline constexpr int32_t kBlockKinds = 4;

// JacColumnOffsets: element (row r, column c) of block kind k is Jacobian element at(c, k) + r.
// A view of the caller's integers, column k of length ld (at least the order N).
struct JacColumnOffsets {
  std::span<int32_t> data;
  int32_t ld = 0;
  int32_t &at(int32_t c, int32_t k) const {
    return data[static_cast<size_t>(k - 1) * static_cast<size_t>(ld) + static_cast<size_t>(c - 1)];
  }
};

// DeviceCouplingList (nd x nd, entry (i, d) the i-th item coupled to device d; nd + 1 stands for
// the user-defined device elements) with the count per device; DeviceBlockMap (H x D, entry
// (k, d) the 0-based offset of item d's block at line k within the spectral entries).
struct JacobMaps {
  std::vector<int32_t> coupling;
  std::vector<int32_t> coupledCount;
  int32_t devices = 0;
  std::vector<int32_t> blocks;
  int32_t lines = 0;
  int32_t items = 0;
  // Where DeviceBlockMap's entry (k, d) is held; inline for the column walk, which reads it for
  // every line and item of every column.
  size_t blockAt(int32_t k, int32_t d) const {
    return static_cast<size_t>(d - 1) * static_cast<size_t>(lines) + static_cast<size_t>(k - 1);
  }
};
JacobMaps &jacobMaps();

void AllocJacobMaps(int32_t &status);
void SetCoupledDevice(int32_t i, int32_t d, int32_t value);
void GetCoupledDevice(int32_t i, int32_t d, int32_t &value);
void SetDeviceBlock(int32_t k, int32_t d, int32_t value);
void GetDeviceBlock(int32_t k, int32_t d, int32_t &value);
// The number of items coupled to device d (0 outside the list).
int32_t CoupledCount(int32_t d);

// Dimensions, read from the solver state on every call.
void GetNHarmPorts(int32_t &H, int32_t &NS);
// The controlling-voltage count of device i's family; nv unchanged when the device has none.
void GetDevNV(int32_t i, int32_t &nv);
void GetNumDev(int32_t &nd);
// Bit 0 of the oscillator-noise column word, the frequency unknown's position, the oscillator
// sweep point, the device-evaluation interface's two words and three sizes of the solver state
// (the states, the user elements' first state, the spectral order NSPEC).
void GetHBDims(std::span<int32_t, 8> dims);

// Checked operations: SetJacob writes element k (1..recorded length) and returns status 0, else
// one error-stream line and status 1; JacobIndex gives a + (b - 1) c - 1, or -1 with a line when
// negative; CheckRowCol gives 0 when 1 <= row, col <= limit, else -1 with a line.
void SetJacob(int32_t k, double v, int32_t &status);
int32_t JacobIndex(int32_t a, int32_t b, int32_t c);
int32_t CheckRowCol(int32_t row, int32_t col, int32_t limit);

// The stamping helpers of the plug-in devices: every write goes through SetJacob, rows and columns
// are checked against the system order (2H + 1) NS; the first failure ends the helper and its
// status (non-zero) is returned.
// (row, real column) := re[index], (row, imaginary column) := im[index] (skipped when im is empty).
int32_t StampPair(const JacColumnOffsets &offsets, int32_t kind, int32_t row, int32_t colRe, int32_t colIm,
                  std::span<const double> re, std::span<const double> im, int32_t index);
// The 2 x 2 real block of one complex row pair against one complex column pair; y may be absent.
int32_t StampRealImag(const JacColumnOffsets &offsets, int32_t kind, int32_t rowRe, int32_t rowIm,
                      int32_t colRe, int32_t colIm, std::complex<double> x, const std::complex<double> *y);
// The DC rows of a plug-in device with ports ports[0..N-1] (DC unknowns NSPEC + port): for each
// port pair G0(i, j) x (hi - lo of column j's state) plus the device's conductance g(i, j)
// (row-major N x N, unscaled), then for every other device port t, G0(port i, t) scaled alike.
// G0 is the DC admittance of the linear subnetwork over np ports (column-major).
int32_t StampDcBlock(const JacColumnOffsets &offsets, std::span<const int32_t> ports,
                     std::span<const double> g, std::span<const double> G0, int32_t np, int32_t nspec);
// One line of a device's n x n complex block (row-major): rows rows[i], column pairs
// (colsRe[j], colsIm[j]), kind 3 offsets.
int32_t StampLineBlocks(const JacColumnOffsets &offsets, std::span<const int32_t> rows,
                        std::span<const int32_t> colsRe, std::span<const int32_t> colsIm,
                        std::span<const std::complex<double>> block);

} // namespace qjeng
