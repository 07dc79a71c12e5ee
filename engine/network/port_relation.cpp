// Port relations and the forms solved from them.
#include "engine/network/port_relation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/network/conv_pr.h"
#include "engine/network/matrix_kind.h"

namespace qjeng {

namespace {

constexpr double kRef50 = 50.0;

// The size of a value for the pivot search: |re| + |im| orders pivots as the modulus does within a
// factor of sqrt(2) and costs no root.
double size1(Cplx z) { return std::fabs(z.real()) + std::fabs(z.imag()); }

// The power of two nearest above a positive size: scaling by it changes no digit. A normal size
// whose power above is finite takes its exponent field one up (what ldexp(1, ilogb(x) + 1) gives,
// without the two library calls); the rest goes through the library.
double powerOfTwoAbove(double x) {
  constexpr int kMantissaBits = 52;
  constexpr uint64_t kExponentMask = 0x7ff, kLargestFinite = 0x7fe;
  const uint64_t field = (std::bit_cast<uint64_t>(x) >> kMantissaBits) & kExponentMask;
  if (x > 0.0 && field >= 1 && field < kLargestFinite)
    return std::bit_cast<double>((field + 1) << kMantissaBits);
  return std::ldexp(1.0, std::ilogb(x) + 1);
}

// The power waves of a port referred to zr = R + jX (Kurokawa, |R| for a negative resistance):
// v = s (conj(zr) a + zr b) / sqrt|R|, i = s (a - b) / sqrt|R| with s the sign of R.
struct WaveMap {
  Cplx va, vb;
  double ia = 0.0;
};
bool waveMapOf(Cplx zr, WaveMap &w) {
  const double r = zr.real();
  if (r == 0.0 || !std::isfinite(r) || !std::isfinite(zr.imag()))
    return false;
  // Every port of every block read at every point usually has the same reference: its map (a
  // root and five divisions) is worked out once.
  static Cplx lastRef(std::numeric_limits<double>::quiet_NaN());
  static WaveMap lastMap;
  if (std::bit_cast<uint64_t>(zr.real()) == std::bit_cast<uint64_t>(lastRef.real()) &&
      std::bit_cast<uint64_t>(zr.imag()) == std::bit_cast<uint64_t>(lastRef.imag())) {
    w = lastMap;
    return true;
  }
  const double s = r > 0.0 ? 1.0 : -1.0, root = std::sqrt(std::fabs(r));
  w.va = s * std::conj(zr) / root;
  w.vb = s * zr / root;
  w.ia = s / root;
  lastRef = zr;
  lastMap = w;
  return true;
}

void reduceRelation(PortRelation &r, double tol);

// The equations and quantities r uses, into `to`: a relation holds room for 25 x 48 values and a
// point's two-port uses 2 x 4 of them, so a whole copy would cost far more than the solve.
void copyUsed(const PortRelation &r, PortRelation &to) {
  to.ports = r.ports;
  to.rows = r.rows;
  to.vars = r.vars;
  // A two-port's rows (four quantities) by fixed moves, without a library call each.
  if (r.vars == 4) {
    for (int32_t row = 0; row < r.rows; ++row)
      for (int32_t c = 0; c < 4; ++c)
        to(row, c) = r(row, c);
    return;
  }
  for (int32_t row = 0; row < r.rows; ++row)
    std::copy_n(&r(row, 0), r.vars, &to(row, 0));
}

// Work relations kept from call to call (made once, then every value read is written first).
PortRelation &scratchRelation(int32_t which) {
  static std::array<PortRelation, 3> kept;
  return kept[static_cast<size_t>(which)];
}

} // namespace

int32_t PortRelation::addRow() {
  if (rows >= kRelationRows)
    return -1;
  for (int32_t c = 0; c < kRelationVars; ++c)
    (*this)(rows, c) = 0.0;
  return rows++;
}

int32_t PortRelation::addVar() {
  if (vars >= kRelationVars)
    return -1;
  for (int32_t r = 0; r < rows; ++r)
    (*this)(r, vars) = 0.0;
  return vars++;
}

bool SolvedForm::all() const {
  for (int32_t j = 1; j <= ins; ++j)
    for (int32_t o = 1; o <= outs; ++o)
      if (!has(o, j))
        return false;
  return true;
}

bool RelationOfBlock(int32_t kind, int32_t n, const Mat23 &m, double tol, PortRelation &r) {
  if (n < 1 || n > kMatDim)
    return false;
  r.ports = n;
  r.vars = 2 * n;
  r.rows = 0;
  const auto square = [&](bool admittance) { // i - Y v = 0, or v - Z i = 0
    for (int32_t k = 1; k <= n; ++k) {
      const int32_t row = r.addRow();
      for (int32_t j = 1; j <= n; ++j)
        r(row, admittance ? r.v(j) : r.i(j)) = -m(k, j);
      r(row, admittance ? r.i(k) : r.v(k)) += 1.0;
    }
    reduceRelation(r, tol);
    return true;
  };
  if (kind == kKindY)
    return square(true);
  if (kind == kKindZ)
    return square(false);
  if (isS50(kind)) {
    const std::array<Cplx, kMatDim> refs = [] {
      std::array<Cplx, kMatDim> z{};
      z.fill(Cplx(kRef50));
      return z;
    }();
    return RelationOfS(n, m, std::span<const Cplx>(refs.data(), static_cast<size_t>(n)), tol, r);
  }
  if (isPortReduced(kind)) {
    // The form's own conversion to S at 50 ohms keeps the orders and codes of its exchanged ports.
    Mat23 w = m;
    std::array<Cplx, kMatDim> refs{};
    refs.fill(Cplx(kRef50));
    if (failedIn([&] {
          PYTS_MCV(n, kMatDim, w, std::span<const Cplx>(refs.data(), static_cast<size_t>(n)), kind);
        }))
      return false;
    return RelationOfS(n, w, std::span<const Cplx>(refs.data(), static_cast<size_t>(n)), tol, r);
  }
  return false;
}

bool RelationOfS(int32_t n, const Mat23 &s, std::span<const Cplx> zr, double tol, PortRelation &r) {
  if (n < 1 || n > kMatDim || zr.size() < static_cast<size_t>(n))
    return false;
  // b - S a = 0 in the waves, written over v and i.
  std::array<double, kMatDim> scale{}; // 1 / sqrt|R| per port
  for (int32_t k = 0; k < n; ++k) {
    WaveMap w;
    if (!waveMapOf(zr[static_cast<size_t>(k)], w))
      return false;
    scale[static_cast<size_t>(k)] = std::fabs(w.ia); // 1 / sqrt|R|, its sign dropped
  }
  r.ports = n;
  r.vars = 2 * n;
  r.rows = 0;
  // a = (v + zr i) / (2 sqrt|R|) and b = (v - conj(zr) i) / (2 sqrt|R|); the common 2 drops.
  for (int32_t k = 1; k <= n; ++k) {
    const int32_t row = r.addRow();
    for (int32_t j = 1; j <= n; ++j) {
      const Cplx zj = zr[static_cast<size_t>(j - 1)];
      const double aj = scale[static_cast<size_t>(j - 1)];
      r(row, r.v(j)) = -s(k, j) * aj;
      r(row, r.i(j)) = -s(k, j) * zj * aj;
    }
    const Cplx zk = zr[static_cast<size_t>(k - 1)];
    const double ak = scale[static_cast<size_t>(k - 1)];
    r(row, r.v(k)) += ak;
    r(row, r.i(k)) -= std::conj(zk) * ak;
  }
  reduceRelation(r, tol);
  return true;
}

bool ToWaves(const PortRelation &r, std::span<const Cplx> zr, PortRelation &waves) {
  const int32_t n = r.ports;
  if (zr.size() < static_cast<size_t>(n))
    return false;
  copyUsed(r, waves);
  for (int32_t k = 1; k <= n; ++k) {
    WaveMap w;
    if (!waveMapOf(zr[static_cast<size_t>(k - 1)], w))
      return false;
    for (int32_t row = 0; row < r.rows; ++row) {
      const Cplx p = r(row, r.v(k)), q = r(row, r.i(k));
      waves(row, r.v(k)) = p * w.va + q * w.ia; // the incident wave a_k
      waves(row, r.i(k)) = p * w.vb - q * w.ia; // the reflected wave b_k
    }
  }
  return true;
}

namespace {

// What an elimination leaves: the row each solved quantity was pivoted in (-1: none), the rows
// used as pivots, and the power-of-two scale d of each quantity (the scaled one is d x).
struct Elimination {
  std::array<int32_t, kRelationVars> pivotRow{};
  std::array<bool, kRelationRows> used{};
  std::array<double, kRelationVars> colScale{};
};

// Columns, then rows, scaled by powers of two to a largest entry near 1 (multiplied by the
// inverse power, which is exact: the same bits as the division) (a quantity's unit, volt,
// ampere or wave, and an equation's size decide nothing; only the relation's structure does), then
// Gauss-Jordan elimination with complete pivoting over the quantities `pivot` allows while a
// pivot is above tol, tol also being the relative rounding of the values.
// kRows and kVars, when not 0, are w's sizes known when compiled: the same steps in the same
// order, with loops the compiler lays out in full (a two-port's relation, read at every point).
// scaleColumns false: the quantities are in units of their own (the waves' units of a relation in
// wave units), which the scaling must keep.
template <int32_t kRows, int32_t kVars>
void eliminateSized(PortRelation &w, const std::array<bool, kRelationVars> &pivot, double tol, Elimination &e,
                    bool scaleColumns) {
  const int32_t rows = kRows > 0 ? kRows : w.rows, vars = kVars > 0 ? kVars : w.vars;
  for (int32_t c = 0; c < vars; ++c) {
    double big = 0.0;
    for (int32_t row = 0; scaleColumns && row < rows; ++row)
      big = std::max(big, size1(w(row, c)));
    e.colScale[static_cast<size_t>(c)] = big > 0.0 && std::isfinite(big) ? powerOfTwoAbove(big) : 1.0;
    const double inverse = 1.0 / e.colScale[static_cast<size_t>(c)];
    for (int32_t row = 0; scaleColumns && row < rows; ++row)
      w(row, c) *= inverse;
  }
  for (int32_t row = 0; row < rows; ++row) {
    double big = 0.0;
    for (int32_t c = 0; c < vars; ++c)
      big = std::max(big, size1(w(row, c)));
    if (big > 0.0 && std::isfinite(big)) {
      const double inverse = 1.0 / powerOfTwoAbove(big);
      for (int32_t c = 0; c < vars; ++c)
        w(row, c) *= inverse;
    }
  }
  e.pivotRow.fill(-1);
  e.used.fill(false);
  for (int32_t step = 0; step < rows; ++step) {
    int32_t pr = -1, pc = -1;
    double big = tol;
    for (int32_t row = 0; row < rows; ++row) {
      if (e.used[static_cast<size_t>(row)])
        continue;
      for (int32_t c = 0; c < vars; ++c)
        if (pivot[static_cast<size_t>(c)] && e.pivotRow[static_cast<size_t>(c)] < 0 &&
            size1(w(row, c)) > big) {
          big = size1(w(row, c));
          pr = row;
          pc = c;
        }
    }
    if (pr < 0)
      break;
    e.used[static_cast<size_t>(pr)] = true;
    e.pivotRow[static_cast<size_t>(pc)] = pr;
    const Cplx inv = 1.0 / w(pr, pc);
    for (int32_t c = 0; c < vars; ++c)
      w(pr, c) *= inv;
    w(pr, pc) = 1.0;
    for (int32_t row = 0; row < rows; ++row) {
      const Cplx factor = w(row, pc);
      if (row == pr || factor == 0.0)
        continue;
      // A difference within the rounding of what it subtracts is no quantity: it is 0. So the
      // admittances of lines at an exact pole (near 1e14, their finite part lost in rounding)
      // give the ideal transformer they stand for, not rounding noise.
      for (int32_t c = 0; c < vars; ++c) {
        const Cplx p = factor * w(pr, c), old = w(row, c), v = old - p;
        w(row, c) = size1(v) <= tol * (size1(old) + size1(p)) ? Cplx(0.0) : v;
      }
      w(row, pc) = 0.0;
    }
  }
}

void eliminate(PortRelation &w, const std::array<bool, kRelationVars> &pivot, double tol, Elimination &e,
               bool scaleColumns = true) {
  if (w.rows == 2 && w.vars == 4)
    eliminateSized<2, 4>(w, pivot, tol, e, scaleColumns);
  else
    eliminateSized<0, 0>(w, pivot, tol, e, scaleColumns);
}

// The relation in its reduced form: each equation solved for one quantity by elimination with
// complete pivoting. The same relation, but with no equation holding a huge multiple of another:
// a line at an exact pole stores admittances near 1e14 whose finite relation (v1 = -v2, i1 = i2)
// is only their difference, and a change of quantities (to power waves) would round it away.
void reduceRelation(PortRelation &r, double tol) {
  std::array<bool, kRelationVars> all{};
  all.fill(true);
  Elimination e;
  eliminate(r, all, tol, e);
  for (int32_t c = 0; c < r.vars; ++c)
    for (int32_t row = 0; row < r.rows; ++row)
      r(row, c) *= e.colScale[static_cast<size_t>(c)];
}

} // namespace

void SolveRelation(const PortRelation &r, std::span<const int32_t> out, std::span<const int32_t> in,
                   double tol, SolvedForm &f, bool scaleColumns) {
  f.outs = static_cast<int32_t>(std::min<size_t>(out.size(), kMatDim));
  f.ins = static_cast<int32_t>(std::min<size_t>(in.size(), kMatDim));
  f.defined.fill(false);
  const int32_t rows = r.rows, vars = r.vars;
  // Every quantity that is neither an output nor an input is solved for too, and dropped.
  std::array<int8_t, kRelationVars> role{}; // 0 eliminated, 1 output, 2 input
  for (int32_t k = 0; k < f.ins; ++k)
    if (in[static_cast<size_t>(k)] >= 0 && in[static_cast<size_t>(k)] < vars)
      role[static_cast<size_t>(in[static_cast<size_t>(k)])] = 2;
  for (int32_t k = 0; k < f.outs; ++k)
    if (out[static_cast<size_t>(k)] >= 0 && out[static_cast<size_t>(k)] < vars)
      role[static_cast<size_t>(out[static_cast<size_t>(k)])] = 1;
  std::array<bool, kRelationVars> solved{};
  for (int32_t c = 0; c < vars; ++c)
    solved[static_cast<size_t>(c)] = role[static_cast<size_t>(c)] != 2;
  PortRelation &w = scratchRelation(0);
  copyUsed(r, w);
  Elimination e;
  eliminate(w, solved, tol, e, scaleColumns);
  // An input may vary on its own unless an equation left without a solved quantity ties it.
  std::array<bool, kMatDim> free{};
  for (int32_t k = 0; k < f.ins; ++k) {
    const int32_t c = in[static_cast<size_t>(k)];
    bool ok = c >= 0 && c < vars;
    for (int32_t row = 0; ok && row < rows; ++row)
      ok = e.used[static_cast<size_t>(row)] || size1(w(row, c)) <= tol;
    free[static_cast<size_t>(k)] = ok;
  }
  for (int32_t o = 0; o < f.outs; ++o) {
    const int32_t c = out[static_cast<size_t>(o)];
    if (c < 0 || c >= vars || role[static_cast<size_t>(c)] != 1)
      continue;
    const int32_t pr = e.pivotRow[static_cast<size_t>(c)];
    if (pr < 0)
      continue;
    // Determined by the inputs alone: no solved quantity that stayed undetermined enters.
    bool unique = true;
    for (int32_t q = 0; unique && q < vars; ++q)
      unique = role[static_cast<size_t>(q)] == 2 || e.pivotRow[static_cast<size_t>(q)] >= 0 ||
               size1(w(pr, q)) <= tol;
    if (!unique)
      continue;
    for (int32_t k = 0; k < f.ins; ++k) {
      if (!free[static_cast<size_t>(k)])
        continue;
      const int32_t j = in[static_cast<size_t>(k)];
      // Back from the scaled quantities x~ = D x.
      const Cplx value =
          -w(pr, j) * (e.colScale[static_cast<size_t>(j)] / e.colScale[static_cast<size_t>(c)]);
      f.m(o + 1, k + 1) = value;
      f.defined[static_cast<size_t>(o + k * kMatDim)] =
          std::isfinite(value.real()) && std::isfinite(value.imag());
    }
  }
}

bool WaveUnitRelation(const PortRelation &r, double tol, PortRelation &units) {
  const int32_t n = r.ports;
  if (n < 1 || n > kMatDim)
    return false;
  std::array<Cplx, kMatDim> refs{};
  refs.fill(Cplx(kWaveUnitRef));
  SolvedForm s;
  FormOfRelation(r, kKindS, std::span<const Cplx>(refs.data(), static_cast<size_t>(n)), tol, s);
  if (s.outs != n || !s.all())
    return false;
  // S holds its entries to tol of its size: a coefficient within that of 0 is 0 (an entry of an
  // ideal short is -1 to rounding, the transmission past it rounding), or the elimination would
  // take its rounding for a quantity.
  double scale = 1.0;
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t k = 1; k <= n; ++k)
      scale = std::max(scale, std::abs(s.m(k, j)));
  const auto held = [&](Cplx c) { return std::abs(c) <= tol * scale ? Cplx(0.0) : c; };
  units.ports = n;
  units.vars = 2 * n;
  units.rows = 0;
  for (int32_t k = 1; k <= n; ++k) {
    const int32_t row = units.addRow();
    for (int32_t j = 1; j <= n; ++j) {
      const Cplx unit = j == k ? 1.0 : 0.0;
      units(row, units.v(j)) = held(unit - s.m(k, j));
      units(row, units.i(j)) = held(-(unit + s.m(k, j)));
    }
  }
  return true;
}

void SolveInWaveUnits(const PortRelation &units, std::span<const int32_t> out, std::span<const int32_t> in,
                      double tol, SolvedForm &f) {
  SolveRelation(units, out, in, tol, f, false);
  // v = sqrt(50) v' and i = i' / sqrt(50).
  const double root = std::sqrt(kWaveUnitRef);
  const auto unit = [&](int32_t q) {
    return q < units.ports ? root : q < 2 * units.ports ? 1.0 / root : 1.0;
  };
  for (int32_t k = 1; k <= f.ins; ++k)
    for (int32_t o = 1; o <= f.outs; ++o)
      f.m(o, k) *= unit(out[static_cast<size_t>(o - 1)]) / unit(in[static_cast<size_t>(k - 1)]);
}

bool FormOfRelation(const PortRelation &r, int32_t kind, std::span<const Cplx> zr, double tol,
                    SolvedForm &f) {
  const int32_t n = r.ports;
  f.outs = f.ins = 0;
  f.defined.fill(false);
  std::array<int32_t, kMatDim> out{}, in{};
  // The immittance and hybrid forms from the relation S at 50 ohms states in its waves' units,
  // where S exists: their entries exist where S fixes them within its precision.
  const bool immittance = kind == kKindY || kind == kKindZ ||
                          (n == 2 && (kind == kKindChain || kind == kKindH || kind == kKindG));
  PortRelation &units = scratchRelation(2);
  const bool inUnits = immittance && WaveUnitRelation(r, tol, units);
  const PortRelation &q = inUnits ? units : r;
  const auto solve = [&](auto outOf, auto inOf) {
    for (int32_t k = 1; k <= n; ++k) {
      out[static_cast<size_t>(k - 1)] = outOf(k);
      in[static_cast<size_t>(k - 1)] = inOf(k);
    }
    const std::span<const int32_t> o(out.data(), static_cast<size_t>(n)),
        i(in.data(), static_cast<size_t>(n));
    if (inUnits)
      SolveInWaveUnits(q, o, i, tol, f);
    else
      SolveRelation(q, o, i, tol, f);
    return true;
  };
  switch (kind) {
  case kKindY:
    return solve([&](int32_t k) { return q.i(k); }, [&](int32_t k) { return q.v(k); });
  case kKindZ:
    return solve([&](int32_t k) { return q.v(k); }, [&](int32_t k) { return q.i(k); });
  case kKindS: {
    PortRelation &waves = scratchRelation(1);
    if (!ToWaves(r, zr, waves)) {
      f.outs = f.ins = n;
      return true; // a reference without resistance: no entry exists
    }
    for (int32_t k = 1; k <= n; ++k) {
      out[static_cast<size_t>(k - 1)] = r.i(k);
      in[static_cast<size_t>(k - 1)] = r.v(k);
    }
    SolveRelation(waves, std::span<const int32_t>(out.data(), static_cast<size_t>(n)),
                  std::span<const int32_t>(in.data(), static_cast<size_t>(n)), tol, f);
    return true;
  }
  default:
    break;
  }
  if (n != 2)
    return false;
  switch (kind) {
  case kKindChain: // [v1; i1] = A [v2; -i2]
    solve([&](int32_t k) { return k == 1 ? q.v(1) : q.i(1); },
          [&](int32_t k) { return k == 1 ? q.v(2) : q.i(2); });
    f.m(1, 2) = -f.m(1, 2);
    f.m(2, 2) = -f.m(2, 2);
    return true;
  case kKindH: // [v1; i2] = H [i1; v2]
    return solve([&](int32_t k) { return k == 1 ? q.v(1) : q.i(2); },
                 [&](int32_t k) { return k == 1 ? q.i(1) : q.v(2); });
  case kKindG: // [i1; v2] = G [v1; i2]
    return solve([&](int32_t k) { return k == 1 ? q.i(1) : q.v(2); },
                 [&](int32_t k) { return k == 1 ? q.v(1) : q.i(2); });
  default:
    return false;
  }
}

} // namespace qjeng
