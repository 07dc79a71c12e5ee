// The block stamps, the entry offset of the user-defined device elements' ports and the parts of
// the column walk that need no family values.
#include "engine/hb/solver/jacobian/block_stamps.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <vector>

#include "engine/core/nonlinear/hb_blocks.h"

namespace qjeng {

namespace {

// The Jacobian position of an entry number (0 for absent).
int32_t Position(std::span<const int32_t> map, int32_t entry) {
  // Entry numbers count from 1 while the map is indexed from 0. A map value of 0 also marks the
  // row as absent, so callers test the result rather than the entry.
  return entry > 0 ? map[static_cast<size_t>(entry - 1)] : 0;
}

// jac_add without its call: every analytic element of the fill passes through the stamps, and
// the call cost more than the addition.
void AddAt(std::vector<double> &J, int32_t k, double v) {
  assert(k >= 1 && static_cast<size_t>(k) <= J.size());
  J[static_cast<size_t>(k - 1)] += v;
}

} // namespace

// Column pairs are left as they are, so one set of columns can be stamped against successive sets
// of rows. n may not exceed kStampPairs.
void ClearStampRows(int32_t n, StampBlock &b) {
  for (int32_t j = 1; j <= n; ++j) {
    b.row(j) = {0, 0};
    for (int32_t m = 1; m <= n; ++m)
      b.dRe(j, m) = b.dIm(j, m) = {};
  }
}

void ClearStampBlock(int32_t n, StampBlock &b) {
  ClearStampRows(n, b);
  for (int32_t m = 1; m <= n; ++m)
    b.col(m) = {0, 0};
}

void StampComplexPair(std::span<const int32_t> EntryPositionMap, const JacColumnOffsets &offsets,
                      const StampBlock::Pair &row, const StampBlock::Pair &column, std::complex<double> dRe,
                      std::complex<double> dIm, int32_t kind) {
  // The rows are looked up first, so a pair with both rows absent reads no column offset; spectral
  // elements outside the band are dropped there too.
  stamps_detail::AddComplexPair(jacobianArray().values, jacobLayout(), EntryPositionMap, offsets, row, column,
                                dRe, dIm, kind);
}

void StampComplexBlock(std::span<const int32_t> EntryPositionMap, const JacColumnOffsets &offsets, int32_t nr,
                       int32_t nc, const StampBlock &b, int32_t kind) {
  for (int32_t j = 1; j <= nr; ++j)
    for (int32_t m = 1; m <= nc; ++m)
      StampComplexPair(EntryPositionMap, offsets, b.row(j), b.col(m), b.dRe(j, m), b.dIm(j, m), kind);
}

// Unlike the complex stamps this makes no band test; WalkDeviceColumn calls it only with the two
// DC-row kinds.
void StampRealRow(std::span<const int32_t> EntryPositionMap, const JacColumnOffsets &offsets, int32_t nc,
                  std::span<const int32_t> columns, int32_t rowEntry, std::span<const double> values,
                  int32_t kind) {
  const int32_t r = Position(EntryPositionMap, rowEntry);
  if (r == 0)
    return;
  std::vector<double> &J = jacobianArray().values;
  for (int32_t m = 0; m < nc; ++m) {
    const int32_t c = columns[static_cast<size_t>(m)];
    if (c != 0)
      AddAt(J, r + offsets.at(c, kind), values[static_cast<size_t>(m)]);
  }
}

// With a first element of 2 ports and 1 aux entry, port 3 opens the second element: a is 3 by
// then, so the offset is 7.
int32_t ExtraStateEntry(int32_t j) {
  int32_t a = 0, port = 0;
  for (const UserElementRange &e : hbUserElements().elements) {
    for (int32_t p = 1; p <= e.ports; ++p, ++a)
      if (++port == j)
        return 2 * a + 1;
    // Aux entries take up room in the item but no port number, so a advances and port does not; a
    // negative count adds nothing.
    a += std::max(e.aux, 0);
  }
  return 2 * a - 1;
}

namespace stamps_detail {

int32_t WalkItems(int32_t d, bool dcColumn, std::span<int32_t, kMaxJacobDevices + 1> items) {
  int32_t nd = 0, count = 0;
  GetNumDev(nd);
  if (!dcColumn) {
    for (int32_t i = 1; i <= CoupledCount(d) && count < kMaxJacobDevices + 1; ++i)
      GetCoupledDevice(i, d, items[static_cast<size_t>(count++)]);
    return count;
  }
  // Device d itself is left out because WalkDeviceColumn stamps its own rows after the items, and
  // listing it would add them twice.
  for (int32_t e = 1; e <= nd && count < kMaxJacobDevices + 1; ++e)
    if (e != d)
      items[static_cast<size_t>(count++)] = e;
  // Number nd + 1 stands for the user elements' item; the walk recognises it by item > nd.
  if (UserEntriesPerLine() > 0 && count < kMaxJacobDevices + 1)
    items[static_cast<size_t>(count++)] = nd + 1;
  return count;
}

bool LinePasses(int32_t k, int32_t i) { return LinePasses(lineProductTables(), k, i); }

// The base is the entry number just before the item's first: with base 0 and 3 ports, port 2 has
// its real part at entry 2 and its imaginary part at 5.
int32_t BlockBase(int32_t i, int32_t item) {
  int32_t base = 0;
  GetDeviceBlock(i, item, base);
  return base;
}

} // namespace stamps_detail

} // namespace qjeng
