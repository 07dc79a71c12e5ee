// The Jacobian block stamps of the analytic derivative families: a scratch StampBlock of up to 4
// row pairs and 4 column pairs with the derivatives DRe and DIm, added into the JacobianArray at
// the positions the entry map and the column offsets give (dense, banded or packed alike), and
// the column walk that every family shares: which rows one column of a device touches.
//
// In a complex derivative the real part belongs to the real-part row and the imaginary part to the
// imaginary-part row. Entry or column 0 means absent and is skipped; indices are trusted.
#pragma once

#include <array>
#include <cassert>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "engine/hb/solver/jacobian/jacobian_array.h"
#include "engine/hb/solver/jacobian/jacobian_layout.h"
#include "engine/hb/solver/jacobian/jacobian_store.h"

namespace qjeng {

inline constexpr int32_t kStampPairs = 4;

// Pair j (1-based) is (real part, imaginary part): column positions, or row entry numbers.
struct StampBlock {
  using Pair = std::array<int32_t, 2>;
  using Matrix = std::array<std::array<std::complex<double>, kStampPairs>, kStampPairs>;
  std::array<Pair, kStampPairs> cols{};
  std::array<Pair, kStampPairs> rows{};
  Matrix DRe{}; // DRe(j, m): row pair j by the real part of column pair m
  Matrix DIm{}; // by the imaginary part
  Pair &col(int32_t m) { return cols[static_cast<size_t>(m - 1)]; }
  Pair &row(int32_t j) { return rows[static_cast<size_t>(j - 1)]; }
  std::complex<double> &dRe(int32_t j, int32_t m) {
    return DRe[static_cast<size_t>(j - 1)][static_cast<size_t>(m - 1)];
  }
  std::complex<double> &dIm(int32_t j, int32_t m) {
    return DIm[static_cast<size_t>(j - 1)][static_cast<size_t>(m - 1)];
  }
  const Pair &col(int32_t m) const { return cols[static_cast<size_t>(m - 1)]; }
  const Pair &row(int32_t j) const { return rows[static_cast<size_t>(j - 1)]; }
  std::complex<double> dRe(int32_t j, int32_t m) const {
    return DRe[static_cast<size_t>(j - 1)][static_cast<size_t>(m - 1)];
  }
  std::complex<double> dIm(int32_t j, int32_t m) const {
    return DIm[static_cast<size_t>(j - 1)][static_cast<size_t>(m - 1)];
  }
};

// Row pairs 1..n absent and the leading n x n parts of DRe and DIm zero.
void ClearStampRows(int32_t n, StampBlock &b);
// As ClearStampRows, and column pairs 1..n absent.
void ClearStampBlock(int32_t n, StampBlock &b);
// Adds the block (nr row pairs, nc column pairs) of block kind `kind`.
void StampComplexBlock(std::span<const int32_t> EntryPositionMap, const JacColumnOffsets &offsets, int32_t nr,
                       int32_t nc, const StampBlock &b, int32_t kind);
// StampComplexBlock of one row pair by one column pair: row (entries of the real and imaginary
// row), column (Jacobian columns), the derivatives by the column's real and imaginary part.
void StampComplexPair(std::span<const int32_t> EntryPositionMap, const JacColumnOffsets &offsets,
                      const StampBlock::Pair &row, const StampBlock::Pair &column, std::complex<double> dRe,
                      std::complex<double> dIm, int32_t kind);
// Adds values[m] at (row of rowEntry, columns[m]) for every present column.
void StampRealRow(std::span<const int32_t> EntryPositionMap, const JacColumnOffsets &offsets, int32_t nc,
                  std::span<const int32_t> columns, int32_t rowEntry, std::span<const double> values,
                  int32_t kind);
// The offset of port j (1-based) of the user-defined device elements within their item: 2 x (the
// entries before it) + 1; 2 x (all entries) - 1 when j is not found.
int32_t ExtraStateEntry(int32_t j);

// One column of device d under derivation: a spectral line k (its real and imaginary column
// positions) or, with k = 0, the DC column of one state.
struct WalkColumn {
  int32_t device = 0;
  int32_t line = 0;
  int32_t colRe = 0; // the column position (the DC column when line is 0)
  int32_t colIm = 0;
  bool dcRows = true; // false: the spectral rows only (a family that stamps the DC rows apart)
};

// What a family gives for each row the column touches:
//  spectral(t, i, own, dRe, dIm): row pair of port t at line i (own: t is a port of the device);
//    the derivative by the real-part column and by the imaginary-part column (dIm unused for a
//    DC column);
//  dc(j, own, dRe, dIm): the DC row of state j, the real derivatives by the two columns (dIm
//    unused for a DC column).
// The walk: spectral rows of the coupled items at the lines that pass the line test (every other
// device and user port at every line for a DC column), the device's own rows at the same lines,
// then the DC rows of every state.
template <class Spectral, class Dc>
void WalkDeviceColumn(std::span<const int32_t> map, const JacColumnOffsets &offsets, const WalkColumn &col,
                      Spectral &&spectral, Dc &&dc);

// ---- implementation of the walk

namespace stamps_detail {
// StampComplexPair into the Jacobian values J under layout L, inlined into the column walk: the
// walk stamps every analytic element, and a call with its look-ups of the layout and the array
// for each cost more than the additions.
// A column pair with its columns' offsets under one block kind (none for an absent column),
// fetched once for all the rows a column walk stamps.
struct ColumnPairAt {
  StampBlock::Pair column{};
  std::array<int32_t, 2> offset{};
};
inline ColumnPairAt ColumnPairOffsets(const JacColumnOffsets &offsets, const StampBlock::Pair &column,
                                      int32_t kind) {
  ColumnPairAt c{column, {}};
  for (size_t e = 0; e < 2; ++e)
    if (column[e] != 0)
      c.offset[e] = offsets.at(column[e], kind);
  return c;
}
inline void AddComplexPairAt(std::vector<double> &J, const JacobLayout &L, std::span<const int32_t> map,
                             const StampBlock::Pair &row, const ColumnPairAt &column,
                             std::complex<double> dRe, std::complex<double> dIm, int32_t kind) {
  auto position = [&](int32_t entry) { return entry > 0 ? map[static_cast<size_t>(entry - 1)] : 0; };
  const int32_t rRe = position(row[0]);
  const int32_t rIm = position(row[1]);
  if (rRe == 0 && rIm == 0)
    return;
  const int32_t cRe = column.column[0], cIm = column.column[1];
  // Under the banded layout a spectral-by-spectral element outside the band has no storage: its
  // offset would land in a neighbouring column or past the array, so it is left out.
  const bool banded = kind == kSpectralBySpectral && L.layout == kBandedLayout;
  auto add = [&](int32_t r, int32_t c, int32_t offset, double v) {
    if (banded && std::abs(r - c) > L.m)
      return;
    const int32_t k = r + offset;
    assert(k >= 1 && static_cast<size_t>(k) <= J.size());
    J[static_cast<size_t>(k - 1)] += v;
  };
  if (rRe != 0 && cRe != 0)
    add(rRe, cRe, column.offset[0], dRe.real());
  if (rRe != 0 && cIm != 0)
    add(rRe, cIm, column.offset[1], dIm.real());
  if (rIm != 0 && cRe != 0)
    add(rIm, cRe, column.offset[0], dRe.imag());
  if (rIm != 0 && cIm != 0)
    add(rIm, cIm, column.offset[1], dIm.imag());
}
inline void AddComplexPair(std::vector<double> &J, const JacobLayout &L, std::span<const int32_t> map,
                           const JacColumnOffsets &offsets, const StampBlock::Pair &row,
                           const StampBlock::Pair &column, std::complex<double> dRe, std::complex<double> dIm,
                           int32_t kind) {
  auto present = [&](int32_t entry) { return entry > 0 && map[static_cast<size_t>(entry - 1)] != 0; };
  if (!present(row[0]) && !present(row[1]))
    return; // nothing to add, and no column offset to read
  AddComplexPairAt(J, L, map, row, ColumnPairOffsets(offsets, column, kind), dRe, dIm, kind);
}
// The items whose spectral rows a column of device d touches: the coupled ones for a spectral
// column, every other device and the user item for a DC column.
int32_t WalkItems(int32_t d, bool dcColumn, std::span<int32_t, kMaxJacobDevices + 1> items);
// Whether line i passes the line test of a column at line k (t: the line product tables). Inline:
// the walk asks it for every line of every column.
inline bool LinePasses(LineProductTables &t, int32_t k, int32_t i) {
  return i == k || t.LineSumTable(k, i) != 0 || t.LineDiffTable(k, i) != 0;
}
bool LinePasses(int32_t k, int32_t i);
// The row pair of entry offsets e, e2 of item `item` at line i.
int32_t BlockBase(int32_t i, int32_t item);
} // namespace stamps_detail

template <class Spectral, class Dc>
void WalkDeviceColumn(std::span<const int32_t> map, const JacColumnOffsets &offsets, const WalkColumn &col,
                      Spectral &&spectral, Dc &&dc) {
  namespace sd = stamps_detail;
  const JacobLayout &L = jacobLayout();
  const bool dcColumn = col.line == 0;
  const int32_t kind = dcColumn ? kSpectralByDc : kSpectralBySpectral;
  int32_t nd = 0;
  GetNumDev(nd);
  const StampBlock::Pair columnPair = {col.colRe, dcColumn ? 0 : col.colIm};
  const sd::ColumnPairAt columnAt = sd::ColumnPairOffsets(offsets, columnPair, kind);
  std::vector<double> &J = jacobianArray().values;
  auto stampRow = [&](int32_t t, int32_t i, bool own, int32_t rowRe, int32_t rowIm) {
    std::complex<double> dRe{}, dIm{};
    spectral(t, i, own, dRe, dIm);
    sd::AddComplexPairAt(J, L, map, {rowRe, rowIm}, columnAt, dRe, dIm, kind);
  };
  // The first port and the entry count of each item walked, looked up once for every line.
  struct ItemPorts {
    int32_t first = 0, count = 0;
  };
  auto portsOf = [&](int32_t item) {
    return item <= nd ? ItemPorts{DeviceFirstPort(item), DeviceEntryCount(item)}
                      : ItemPorts{DeviceFirstPort(nd + 1), 0};
  };
  const JacobMaps &maps = jacobMaps();
  auto stampItem = [&](int32_t item, const ItemPorts &ports, int32_t i) {
    const int32_t base = maps.blocks[maps.blockAt(i, item)];
    if (item <= nd) {
      const int32_t first = ports.first, P = ports.count;
      for (int32_t l = 1; l <= P; ++l)
        stampRow(first + l - 1, i, item == col.device, base + l, base + P + l);
      return;
    }
    const int32_t firstUser = ports.first;
    for (int32_t j = 1; j <= UserPortCount(); ++j) {
      const int32_t e = ExtraStateEntry(j);
      stampRow(firstUser + j - 1, i, false, base + e, base + e + 1);
    }
  };
  std::array<int32_t, kMaxJacobDevices + 1> items{};
  std::array<ItemPorts, kMaxJacobDevices + 1> itemPorts{};
  const int32_t count = sd::WalkItems(col.device, dcColumn, items);
  for (int32_t n = 0; n < count; ++n)
    itemPorts[static_cast<size_t>(n)] = portsOf(items[static_cast<size_t>(n)]);
  const ItemPorts ownPorts = portsOf(col.device);
  LineProductTables &products = lineProductTables();
  for (int32_t i = 1; i <= L.lines; ++i) {
    if (!dcColumn && !sd::LinePasses(products, col.line, i))
      continue;
    for (int32_t n = 0; n < count; ++n)
      stampItem(items[static_cast<size_t>(n)], itemPorts[static_cast<size_t>(n)], i);
    stampItem(col.device, ownPorts, i);
  }
  if (!col.dcRows)
    return;
  const int32_t rowKind = dcColumn ? kDcByDc : kDcBySpectral;
  const int32_t first = DeviceFirstPort(col.device), P = DeviceEntryCount(col.device);
  const std::array<int32_t, 2> columns = {col.colRe, dcColumn ? 0 : col.colIm};
  for (int32_t j = 1; j <= L.NS; ++j) {
    std::array<double, 2> values{};
    dc(j, j >= first && j < first + P, values[0], values[1]);
    StampRealRow(map, offsets, 2, columns, L.NSPEC + j, values, rowKind);
  }
}

} // namespace qjeng
