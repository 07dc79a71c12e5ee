// The section layout of the noise waveforms, the reading of a device's noise table and the
// interpolation at a bias point.
#include "engine/hb/noise/noise_tables.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/interp/spline.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/devices/dev_families.h"
#include "engine/devices/records/dev_records.h"

namespace qjeng {

namespace {

// Item codes of the keyed polynomial record.
enum PolyCode : int32_t {
  kCodeXLo = 1,
  kCodeXHi = 2,
  kCodeYLo = 3,
  kCodeYHi = 4,
  kCodeN1 = 5,
  kCodeN2 = 6,
  kCodeN3 = 7,
  kCodeFlicker = 8,
  kCodeFlicker2 = 9,
  kCodeX = 10,
  kCodeX2 = 11,
  kCodeFurther1 = 12,
  kCodeFurther2 = 13,
  kCodeFlicker2Alt = 23,
};
constexpr int32_t kPolyItems = 13;
constexpr int32_t kMaxPolyOrder = 64; // rows or columns of one coefficient matrix
constexpr int32_t kMaxAxisPoints = 10000;
constexpr int32_t kMaxItems = 6;
constexpr double kDefaultX = 1.0;
constexpr double kDefaultX2 = 2.0;

// Header words of the tables (1-based).
constexpr int32_t kWordNx = 2;
constexpr int32_t kWordNy = 3;
constexpr int32_t kWordItems = 4;
constexpr int32_t kWordRanges = 5;

// A whole number in lo..hi.
bool WholeIn(double v, int32_t lo, int32_t hi, int32_t &out) {
  if (!(v >= lo && v <= hi) || v != std::trunc(v))
    return false;
  out = static_cast<int32_t>(v);
  return true;
}

// Reads values one after another from a span, refusing to pass its end.
class WordReader {
public:
  explicit WordReader(std::span<const double> w) : w_(w) {}
  bool next(double &v) {
    if (pos_ >= w_.size())
      return false;
    v = w_[pos_++];
    return true;
  }
  bool take(size_t n, std::vector<double> &out) {
    if (n > w_.size() - pos_)
      return false;
    out.assign(w_.begin() + static_cast<std::ptrdiff_t>(pos_),
               w_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
    pos_ += n;
    return true;
  }

private:
  std::span<const double> w_;
  size_t pos_ = 0;
};

bool ReadRange(double lo, double hi, BiasRange &r) {
  if (!(lo <= hi))
    return false; // also refuses NaN bounds
  r = {lo, hi};
  return true;
}

bool Ascending(const std::vector<double> &v) {
  for (size_t i = 1; i < v.size(); ++i)
    if (!(v[i] > v[i - 1]))
      return false;
  return true;
}

NoiseTableForm TableFormOf(int32_t family) {
  const DevFamilySpec *row = DeviceFamily(family);
  return row != nullptr ? row->noise.table : NoiseTableForm::kGrid;
}

double Word(std::span<const double> data, int32_t n) {
  return n >= 1 && static_cast<size_t>(n) <= data.size() ? data[static_cast<size_t>(n - 1)]
                                                         : std::numeric_limits<double>::quiet_NaN();
}

bool ReadGrid(std::span<const double> data, NoiseTable &t) {
  int32_t nx = 0, ny = 0, g = 0;
  if (!WholeIn(Word(data, kWordNx), 1, kMaxAxisPoints, nx) ||
      !WholeIn(Word(data, kWordNy), 1, kMaxAxisPoints, ny) ||
      !WholeIn(Word(data, kWordItems), 0, kMaxItems, g))
    return false;
  if (!ReadRange(Word(data, kWordRanges), Word(data, kWordRanges + 1), t.x) ||
      !ReadRange(Word(data, kWordRanges + 2), Word(data, kWordRanges + 3), t.y))
    return false;
  if (data.size() < static_cast<size_t>(kNoiseDataStart - 1))
    return false;
  WordReader r(data.subspan(kNoiseDataStart - 1));
  if (!r.take(static_cast<size_t>(nx), t.xAxis) || !r.take(static_cast<size_t>(ny), t.yAxis) ||
      !Ascending(t.xAxis) || !Ascending(t.yAxis))
    return false;
  const size_t cells = static_cast<size_t>(nx) * static_cast<size_t>(ny);
  t.grid.assign(static_cast<size_t>(g), {});
  t.second.assign(static_cast<size_t>(g), std::vector<double>(cells));
  for (int32_t k = 0; k < g; ++k) {
    if (!r.take(cells, t.grid[static_cast<size_t>(k)]))
      return false;
    common::Spl2Cof(t.yAxis, t.grid[static_cast<size_t>(k)], nx, ny, t.second[static_cast<size_t>(k)]);
  }
  return true;
}

bool ReadScatter(std::span<const double> data, NoiseTable &t) {
  int32_t n = 0, g = 0;
  if (!WholeIn(Word(data, kWordNx), 1, kMaxAxisPoints, n) ||
      !WholeIn(Word(data, kWordItems), 0, kMaxItems, g))
    return false;
  if (!ReadRange(Word(data, kWordRanges), Word(data, kWordRanges + 1), t.x) ||
      !ReadRange(Word(data, kWordRanges + 2), Word(data, kWordRanges + 3), t.y) ||
      !ReadRange(Word(data, kWordRanges + 4), Word(data, kWordRanges + 5), t.z))
    return false;
  if (data.size() < static_cast<size_t>(kNoiseDataStart - 1))
    return false;
  WordReader r(data.subspan(kNoiseDataStart - 1));
  const auto count = static_cast<size_t>(n);
  if (!r.take(count, t.X) || !r.take(count, t.Y) || !r.take(count, t.Z))
    return false;
  t.values.assign(static_cast<size_t>(g), {});
  for (auto &v : t.values)
    if (!r.take(count, v))
      return false;
  return true;
}

} // namespace

bool NoiseSectionLayout(int32_t family, NoiseSections &out) {
  const DevFamilySpec *row = DeviceFamily(family);
  if (row == nullptr || !row->noise.hasLayout)
    return false;
  out.section = row->noise.layout;
  return true;
}

double NearBiasPts(double x, double y, double z, std::span<const double> X, std::span<const double> Y,
                   std::span<const double> Z, std::span<const double> V, const BiasRange &xRange,
                   const BiasRange &yRange) {
  const size_t n = std::min({X.size(), Y.size(), Z.size(), V.size()});
  const bool inside = x > xRange.lo && x < xRange.hi && y > yRange.lo && y < yRange.hi;
  const size_t m = std::min<size_t>(inside ? 4 : 3, n);
  if (m == 0)
    return 0.0;
  auto dist = [&](size_t p) {
    return std::sqrt((x - X[p]) * (x - X[p]) + (y - Y[p]) * (y - Y[p]) + (z - Z[p]) * (z - Z[p]));
  };
  std::array<size_t, 4> kept{};
  std::array<double, 4> d{};
  for (size_t j = 0; j < m; ++j) {
    kept[j] = j;
    d[j] = dist(j);
  }
  for (size_t p = m; p < n; ++p) {
    size_t far = 0;
    for (size_t j = 1; j < m; ++j)
      if (d[j] > d[far])
        far = j;
    const double dp = dist(p);
    if (dp < d[far]) {
      kept[far] = p;
      d[far] = dp;
    }
  }
  // On kept points the weights below all vanish but for them: their mean is the value there.
  double onSum = 0.0;
  int32_t onCount = 0;
  for (size_t j = 0; j < m; ++j)
    if (d[j] == 0.0) {
      onSum += V[kept[j]];
      ++onCount;
    }
  if (onCount > 0)
    return onSum / onCount;
  std::array<double, 4> w{};
  double S = 0.0;
  for (size_t j = 0; j < m; ++j) {
    w[j] = 1.0;
    for (size_t i = 0; i < m; ++i)
      if (i != j)
        w[j] *= d[i];
    S += w[j];
  }
  if (S == 0.0)
    S = 1.0;
  double result = 0.0;
  for (size_t j = 0; j < m; ++j)
    result += w[j] / S * V[kept[j]];
  return result;
}

double NoisePoly::value(double x, double y) const {
  double v = 0.0;
  if (present())
    common::Poly2D(v, x, y, c, columns, rows);
  return v;
}

bool NoisePolyTable(std::span<const double> words, NoisePolyData &out) {
  out = NoisePolyData{};
  WordReader r(words);
  for (int32_t item = 0; item < kPolyItems; ++item) {
    double codeWord = 0.0, v = 0.0;
    int32_t code = 0;
    if (!r.next(codeWord) || !WholeIn(codeWord, 1, kCodeFlicker2Alt, code))
      return false;
    switch (code) {
    case kCodeXLo:
    case kCodeXHi:
    case kCodeYLo:
    case kCodeYHi: {
      if (!r.next(v) || std::isnan(v))
        return false;
      BiasRange &b = out.range[code <= kCodeXHi ? 0 : 1];
      (code == kCodeXLo || code == kCodeYLo ? b.lo : b.hi) = v;
      break;
    }
    case kCodeN1:
    case kCodeN2:
    case kCodeN3: {
      NoisePoly &p = out.N[static_cast<size_t>(code - kCodeN1)];
      double rows = 0.0, columns = 0.0;
      if (!r.next(rows) || !r.next(columns) || !WholeIn(rows, 0, kMaxPolyOrder, p.rows) ||
          !WholeIn(columns, 0, kMaxPolyOrder, p.columns) ||
          !r.take(static_cast<size_t>(p.rows) * static_cast<size_t>(p.columns), p.c))
        return false;
      break;
    }
    case kCodeFlicker:
    case kCodeFlicker2:
    case kCodeFlicker2Alt:
      if (!r.next(v))
        return false;
      (code == kCodeFlicker ? out.flicker : out.flicker2) = v;
      break;
    case kCodeX:
    case kCodeX2:
      if (!r.next(v))
        return false;
      (code == kCodeX ? out.X : out.X2) = v > 0.0 ? v : (code == kCodeX ? kDefaultX : kDefaultX2);
      break;
    case kCodeFurther1:
    case kCodeFurther2:
      if (!r.next(v))
        return false;
      out.further[static_cast<size_t>(code - kCodeFurther1)] = v;
      break;
    default:
      return false;
    }
  }
  // Bounds given in the wrong order would make clamping meaningless.
  for (BiasRange &b : out.range)
    if (!(b.lo <= b.hi))
      return false;
  if (out.flicker > 0.0 || out.flicker2 > 0.0)
    out.F = kPolyFlickerMode;
  return true;
}

int32_t NoiseTable::index(NoiseItem item) const {
  const auto i = static_cast<int32_t>(item);
  if (fet)
    return i;
  return item == NoiseItem::kK ? 0 : (item == NoiseItem::kA ? 1 : -1);
}

bool NoiseTable::has(NoiseItem item) const {
  if (kind == kTableKindPoly)
    return item <= NoiseItem::kN3Re && poly.N[static_cast<size_t>(item)].present();
  const int32_t i = index(item);
  const size_t count = scatter ? values.size() : grid.size();
  return i >= 0 && static_cast<size_t>(i) < count;
}

double NoiseTable::value(NoiseItem item, double xv, double yv, double zv) const {
  if (!has(item))
    return 0.0;
  if (kind == kTableKindPoly)
    return poly.N[static_cast<size_t>(item)].value(xv, yv);
  const auto i = static_cast<size_t>(index(item));
  if (scatter)
    return NearBiasPts(xv, yv, zv, X, Y, Z, values[i], x, y);
  double v = 0.0;
  common::Spl2Val(xAxis, yAxis, grid[i], second[i], static_cast<int32_t>(xAxis.size()),
                  static_cast<int32_t>(yAxis.size()), xv, yv, v);
  return v;
}

void NoiseTableSetup(int32_t family, int32_t device, std::span<const double> data, NoiseTable &out,
                     int32_t &status) {
  status = 0;
  out = NoiseTable{};
  out.fet = TableFormOf(family) == NoiseTableForm::kFetRecord;
  out.scatter = TableFormOf(family) == NoiseTableForm::kScatter;
  int32_t kind = 0;
  bool ok = WholeIn(Word(data, 1), kTableKindPoly, kTableKindFlicker, kind);
  out.kind = kind;
  if (ok && kind == kTableKindPoly) {
    ok = out.fet && NoisePolyTable(data.subspan(1), out.poly);
    out.x = out.poly.range[0];
    out.y = out.poly.range[1];
  } else if (ok) {
    ok = out.scatter ? ReadScatter(data, out) : ReadGrid(data, out);
  }
  if (!ok) {
    common::MsgRptI(common::msgkey::kNoiseTableRefused, common::kSevError, common::kModeDeliver,
                    DeviceFullName(device));
    status = -1;
    out = NoiseTable{};
  }
}

} // namespace qjeng
