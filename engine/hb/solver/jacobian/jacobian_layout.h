// The Jacobian assembly: HbJacob sizes the Newton system of one harmonic-balance point, extends
// the spectral grid by the sum and difference products of the lines (the product grid and the
// transform bins of the conversion plan), couples the devices that the linear subnetwork joins
// strongly enough, numbers the entries and lays the Jacobian out dense or bordered banded. It fills
// no element; the stamps do that through the tables made here.
//
// Entries: the spectral entries of each device line by line (2c per device and line, c its
// controlling-voltage count: the real parts of its states, then the imaginary parts), then those of
// the user-defined device elements line by line (two per port or auxiliary equation), then one DC
// entry per state. EntryPositionMap gives each entry's row and column in the Jacobian: the
// position of the same value in the unknown vector (line by line when LineMajorOrder is on, device
// by device otherwise; lines in the vector's order KPERM).
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>

#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/hb/solver/jacobian/jacobian_store.h"

namespace qjeng {

struct RunOptions;

inline constexpr int32_t kDenseLayout = 0;
inline constexpr int32_t kBandedLayout = 2;
inline constexpr int32_t kMaxDevicePortsPerDevice = 4; // the size of the stamp blocks
inline constexpr int32_t kMaxJacobDevices = 10;
// Entries numbered after the unknown vector's own: two per further unknown (the oscillation
// frequency).
inline constexpr int32_t kExtraJacobEntries = 2;
// The band solver's status word under the banded layout: the coupling blocks are left out.
inline constexpr int32_t kBandBlockApproximation = 1;

// The sizes and layout HbJacob leaves for the gradient driver, the band solver and jac_alloc.
struct JacobLayout {
  int32_t NSPEC = 0;          // spectral entries
  int32_t NS = 0;             // DC entries (states)
  int32_t N = 0;              // order
  int32_t lines = 0;          // H
  int32_t entriesPerLine = 0; // B: spectral entries per line
  int32_t reach = 0;          // L
  int32_t layout = kDenseLayout;
  int32_t m = 0;     // band half-width
  int32_t width = 1; // 2m + 1
  int32_t s12 = 0, s21 = 0, s22 = 0;
  int32_t length = 0; // doubles of the Jacobian
  bool lineMajor = false;
};
JacobLayout &jacobLayout();

// The reduced sampling plan's words that HbJacob reads: the line reach L (0: all H lines) and
// the product limits; a limit of 0 takes the sampling plan's Jacobian order (NHJ, MAXORJ, NOJ and
// NBJ of HbSampl, which honour the options nhj, maxorj, noj, nbj) once the plan has set it, else
// the option when given, else the spectrum's orders (2 H for one tone, MAXOR, NO and NB for two).
struct JacobPlanWords {
  int32_t reach = 0;
  int32_t oneToneLimit = 0;
  int32_t maxOrder = 0;
  int32_t noj = 0;
  int32_t nbj = 0;
};
JacobPlanWords &jacobPlanWords();

// LineSumTable(k, l) and LineDiffTable(k, l): the signed grid position of the product of lines
// k and l (the sum, or l - k); 0 when not kept, negative when the conjugate is meant.
struct LineProductTables {
  std::array<std::array<int32_t, kMaxSpectralLines>, kMaxSpectralLines> sum{};
  std::array<std::array<int32_t, kMaxSpectralLines>, kMaxSpectralLines> diff{};
  // 1-based; callers keep k and l within 1..31.
  int32_t &LineSumTable(int32_t k, int32_t l) {
    return sum[static_cast<size_t>(k - 1)][static_cast<size_t>(l - 1)];
  }
  int32_t &LineDiffTable(int32_t k, int32_t l) {
    return diff[static_cast<size_t>(k - 1)][static_cast<size_t>(l - 1)];
  }
};
LineProductTables &lineProductTables();

// The entry pairs (real and imaginary part) per line of the user-defined device elements' item:
// one per port and one per auxiliary equation.
int32_t UserEntriesPerLine();
// The ports of the user-defined device elements.
int32_t UserPortCount();
// The first port (state) of device d and its controlling-voltage count; ports follow in device
// order from 1.
int32_t DeviceFirstPort(int32_t d);
int32_t DeviceEntryCount(int32_t d);

// Y: the admittance of the linear subnetwork per line as its solve leaves it, n x n x H over all
// its n ports (device ports first; column-major, i fastest), read when analytic derivatives are on.
// EntryPositionMap holds at least N + 2 integers, offsets at least N rows. status 0, or -1 after a reported
// failure. The product orders (nhj, maxorj, noj, nbj), the coupling threshold q and the analytic
// switch anader come from the options handed.
void HbJacob(std::span<const std::complex<double>> Y, std::span<int32_t> EntryPositionMap,
             const JacColumnOffsets &offsets, const RunOptions &options, int32_t &status);

} // namespace qjeng
