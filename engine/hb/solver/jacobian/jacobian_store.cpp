// The Jacobian store: the coupling list and block map, the dimension queries and the checked
// writer with its stamping helpers.
#include "engine/hb/solver/jacobian/jacobian_store.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/hb/solver/jacobian/jacobian_array.h"
#include "engine/hb/solver/jacobian/jacobian_layout.h"

namespace qjeng {

namespace {

// The one instance behind every accessor below. Its devices and lines fields are the strides used
// to address coupling and blocks, so they must change together with the vectors, as AllocJacobMaps
// does.
JacobMaps gMaps;

// Positive for a refused element write, negative for a refused row, column or index. Both are
// non-zero, which is what the helpers test to stop.
constexpr int32_t kWriteRefused = 1;
constexpr int32_t kIndexRefused = -1;

// One complete line on the error stream, flushed at once.
void StreamLine(std::string_view prefix, std::string_view text) {
  // Written by length, since a string_view need not end in a null character.
  std::fwrite(prefix.data(), 1, prefix.size(), stderr);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

int32_t RefuseIndex(std::string_view text) {
  StreamLine("Exception:", text);
  return kIndexRefused;
}

// Both i and d count from 1 and are not range-checked. With 3 devices, entry (2, 1) is at 1 * 3 +
// 0 = 3.
size_t CouplingAt(int32_t i, int32_t d) {
  return static_cast<size_t>(i - 1) * static_cast<size_t>(gMaps.devices) + static_cast<size_t>(d - 1);
}

// The order of the harmonic-balance system that the helpers check against, cut to the rows the
// offset table holds.
int32_t SystemOrder(const JacColumnOffsets &offsets) {
  // One line and two states give (2 * 1 + 1) * 2 = 6. The cut to offsets.ld keeps a checked column
  // from reading the offsets of the next block kind.
  int32_t H = 0, NS = 0;
  GetNHarmPorts(H, NS);
  return std::min((2 * H + 1) * NS, offsets.ld);
}

// Writes v at (row, column) of block kind `kind` after the row/column check.
int32_t WriteChecked(const JacColumnOffsets &offsets, int32_t kind, int32_t row, int32_t col, double v) {
  // This must come before offsets.at, which indexes with col unchecked.
  if (CheckRowCol(row, col, SystemOrder(offsets)) != 0)
    return kIndexRefused;
  int32_t status = 0;
  // The column offset plus the 1-based row is a 1-based element number, which SetJacob checks
  // again against the array itself.
  SetJacob(offsets.at(col, kind) + row, v, status);
  return status;
}

double DcSpan(int32_t state) {
  // A state outside the table gets width 0, so its column is stamped as zero instead of reading
  // past the limits.
  if (state < 1 || state > kMaxHbStates)
    return 0.0;
  const DcLimit &box = dcLimitTable().at(state);
  return box.hi - box.lo;
}

} // namespace

JacobMaps &jacobMaps() { return gMaps; }

// The status argument is unnamed and never written, so the caller's value survives.
void AllocJacobMaps(int32_t &) {
  int32_t H = 0, NS = 0, nd = 0;
  GetNHarmPorts(H, NS);
  GetNumDev(nd);
  // All user elements together count as one item, numbered nd + 1, however many there are.
  const int32_t items = nd + (UserEntriesPerLine() > 0 ? 1 : 0);
  gMaps = JacobMaps{};
  gMaps.devices = nd;
  gMaps.lines = H;
  gMaps.items = items;
  // nd rows suffice: a device can couple to at most nd - 1 others plus the user group.
  gMaps.coupling.assign(static_cast<size_t>(nd) * static_cast<size_t>(nd), 0);
  gMaps.coupledCount.assign(static_cast<size_t>(nd), 0);
  gMaps.blocks.assign(static_cast<size_t>(H) * static_cast<size_t>(items), 0);
}

// These four accessors check nothing: the maps must be allocated and the indices in range.
void SetCoupledDevice(int32_t i, int32_t d, int32_t value) { gMaps.coupling[CouplingAt(i, d)] = value; }
void GetCoupledDevice(int32_t i, int32_t d, int32_t &value) { value = gMaps.coupling[CouplingAt(i, d)]; }
void SetDeviceBlock(int32_t k, int32_t d, int32_t value) { gMaps.blocks[gMaps.blockAt(k, d)] = value; }
void GetDeviceBlock(int32_t k, int32_t d, int32_t &value) { value = gMaps.blocks[gMaps.blockAt(k, d)]; }

int32_t CoupledCount(int32_t d) {
  return d >= 1 && static_cast<size_t>(d) <= gMaps.coupledCount.size()
             ? gMaps.coupledCount[static_cast<size_t>(d - 1)]
             : 0;
}

void GetNHarmPorts(int32_t &H, int32_t &NS) {
  H = hbSpectrum().lines;
  NS = hbDims().states;
}

void GetDevNV(int32_t i, int32_t &nv) {
  // On either failed test nv keeps its old value, so the caller must set it beforehand.
  const int32_t f = FamilyOfDevice(i);
  if (!HasFamilyRow(f) || f > devFamilyTable().count())
    return;
  nv = devFamilyTable().row(f).unknowns;
}

// A negative count becomes 0, as AllocJacobMaps converts it to an unsigned size.
void GetNumDev(int32_t &nd) { nd = std::max(nlDevTab().count, 0); }

void GetHBDims(std::span<int32_t, 8> dims) {
  const OscSearchState &osc = oscSearchState();
  const HbDims &d = hbDims();
  dims[0] = IsOn(analysisFlags().NOISEFLAG) && IsOn(analysisFlags().OSCFLAG) ? 1 : 0;
  dims[1] = osc.OscFreqPos;
  dims[2] = osc.step;
  dims[3] = d.devicePorts;
  dims[4] = d.externalPorts;
  dims[5] = d.states;
  dims[6] = d.firstExtraState;
  dims[7] = jacobLayout().NSPEC;
}

void SetJacob(int32_t k, double v, int32_t &status) {
  status = 0;
  JacobianArray &jac = jacobianArray();
  // The smaller of the recorded length and the storage really held, so a recorded length of 0
  // refuses every write even while values still has elements.
  const int64_t held = std::min<int64_t>(jac.length, static_cast<int64_t>(jac.values.size()));
  if (k < 1 || k > held) {
    StreamLine("Pointer To Jacobian Exception:", "SetJacob: Access Violation");
    status = kWriteRefused;
    return;
  }
  jac.values[static_cast<size_t>(k - 1)] = v;
}

int32_t JacobIndex(int32_t a, int32_t b, int32_t c) {
  // Formed in 64 bits so that the product cannot overflow: (3, 2, 7) gives 3 + 7 - 1 = 9, and (0,
  // 1, 7) gives -1 and is refused.
  const int64_t at = int64_t{a} + (int64_t{b} - 1) * c - 1;
  if (at < 0)
    return RefuseIndex("Invalid index Calculation");
  return static_cast<int32_t>(at);
}

int32_t CheckRowCol(int32_t row, int32_t col, int32_t limit) {
  // The row is tested first, so a pair wrong in both reports only the row.
  if (row > limit || row < 1)
    return RefuseIndex("Invalid Row Calculation");
  if (col > limit || col < 1)
    return RefuseIndex("Invalid Col Calculation");
  return 0;
}

int32_t StampPair(const JacColumnOffsets &offsets, int32_t kind, int32_t row, int32_t colRe, int32_t colIm,
                  std::span<const double> re, std::span<const double> im, int32_t index) {
  // The 1-based index picks the same position in both arrays. If the imaginary write fails, the
  // real one stays in place.
  const size_t at = static_cast<size_t>(index - 1);
  if (const int32_t s = WriteChecked(offsets, kind, row, colRe, re[at]); s != 0)
    return s;
  if (im.empty())
    return 0;
  return WriteChecked(offsets, kind, row, colIm, im[at]);
}

int32_t StampRealImag(const JacColumnOffsets &offsets, int32_t kind, int32_t rowRe, int32_t rowIm,
                      int32_t colRe, int32_t colIm, std::complex<double> x, const std::complex<double> *y) {
  if (const int32_t s = WriteChecked(offsets, kind, rowRe, colRe, x.real()); s != 0)
    return s;
  // x fills the real column and y the imaginary one: x = 1 + 2i, y = 3 + 4i give rows (1, 3) and
  // (2, 4). Without y the imaginary column keeps what it held.
  if (y != nullptr)
    if (const int32_t s = WriteChecked(offsets, kind, rowRe, colIm, y->real()); s != 0)
      return s;
  if (const int32_t s = WriteChecked(offsets, kind, rowIm, colRe, x.imag()); s != 0)
    return s;
  if (y != nullptr)
    return WriteChecked(offsets, kind, rowIm, colIm, y->imag());
  return 0;
}

int32_t StampDcBlock(const JacColumnOffsets &offsets, std::span<const int32_t> ports,
                     std::span<const double> g, std::span<const double> G0, int32_t np, int32_t nspec) {
  const int32_t n = static_cast<int32_t>(ports.size());
  auto write = [&](int32_t portRow, int32_t portCol, double v) {
    // JacobIndex returns a 0-based row, hence the row + 1 below: nspec 6 and port 2 give 7, then
    // row 8.
    const int32_t row = JacobIndex(nspec + portRow, 1, 1);
    if (row < 0)
      return kIndexRefused;
    const int32_t col = nspec + portCol;
    if (CheckRowCol(row + 1, col, SystemOrder(offsets)) != 0)
      return kIndexRefused;
    int32_t status = 0;
    SetJacob(offsets.at(col, kDcByDc) + row + 1, v, status);
    return status;
  };
  auto y0 = [&](int32_t i, int32_t j) {
    return G0[static_cast<size_t>(j - 1) * static_cast<size_t>(np) + (i - 1)];
  };
  for (int32_t i = 0; i < n; ++i) {
    const int32_t pi = ports[static_cast<size_t>(i)];
    for (int32_t j = 0; j < n; ++j) {
      const int32_t pj = ports[static_cast<size_t>(j)];
      // G0 is addressed by port number, g by position in ports. The sum is scaled by the column's
      // range: (4 + 0.25) * 5 = 21.25.
      const double v = (y0(pi, pj) + g[static_cast<size_t>(i * n + j)]) * DcSpan(pj);
      if (const int32_t s = write(pi, pj, v); s != 0)
        return s;
    }
    // The subnetwork's ports past the device states are its terminations: no unknown, no column.
    for (int32_t t = 1; t <= std::min(np, SystemOrder(offsets) - nspec); ++t) {
      // The device's own columns are already stamped, and SetJacob assigns rather than adds, so a
      // second write would lose the g part.
      if (std::find(ports.begin(), ports.end(), t) != ports.end())
        continue;
      if (const int32_t s = write(pi, t, y0(pi, t) * DcSpan(t)); s != 0)
        return s;
    }
  }
  return 0;
}

int32_t StampLineBlocks(const JacColumnOffsets &offsets, std::span<const int32_t> rows,
                        std::span<const int32_t> colsRe, std::span<const int32_t> colsIm,
                        std::span<const std::complex<double>> block) {
  const size_t n = rows.size();
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      const std::complex<double> v = block[i * n + j];
      // One-element arrays let StampPair serve a single value, always with index 1.
      const double re[] = {v.real()}, im[] = {v.imag()};
      if (const int32_t s = StampPair(offsets, kDcBySpectral, rows[i], colsRe[j], colsIm[j], re, im, 1);
          s != 0)
        return s;
    }
  return 0;
}

} // namespace qjeng
