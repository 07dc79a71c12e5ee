// Elimination kernels of the element matrix.
#include "engine/network/kernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/network/conv_s.h"
#include "engine/network/element_matrix.h"
#include "engine/network/matrix_kind.h"
#include "engine/network/small_dense.h"

namespace qjeng {

namespace {

constexpr double kIsolated = 1e-12;          // coupling of an isolated row
constexpr double kDecoupled = 1e8;           // decoupled row in the drop phase: 1e8 times the threshold
constexpr double kNegligible = 1e-13 * 1e-5; // trailing block negligible against the kept block
constexpr double kToleranceStep = 0.10000000149011612; // single-precision 0.1
constexpr double kToleranceFloor = 1e-37;
constexpr double kPivotFloor = 1e-25; // Yreduce
constexpr double kZ0 = 50.0;
constexpr double kShortFloor = 1e-13; // |1 + s| of a one-port that is a short

double maxModulus(const Mat23 &a, int32_t r0, int32_t r1, int32_t c0, int32_t c1) {
  double big = 0.0;
  for (int32_t j = c0; j <= c1; ++j)
    for (int32_t i = r0; i <= r1; ++i)
      big = std::max(big, std::abs(a(i, j)));
  return big;
}

// Row n, then column n, copied over row and column c (positions 1..n).
void moveLastInto(Mat23 &a, int32_t c, int32_t n) {
  for (int32_t j = 1; j <= n; ++j)
    a(c, j) = a(n, j);
  for (int32_t i = 1; i <= n; ++i)
    a(i, c) = a(i, n);
}

void swapPositions(std::span<int32_t> list, int32_t len, int32_t p, int32_t q) {
  const auto count = std::min<size_t>(static_cast<size_t>(std::max(len, 0)), list.size());
  for (size_t i = 0; i < count; ++i) {
    if (list[i] == p)
      list[i] = q;
    else if (list[i] == q)
      list[i] = p;
  }
}

int32_t kindFor(int32_t m) { return m == 0 ? 0 : kKindPortReduced - 1 + m; }

// Schur complement on the last row and column, with the congruence T C T^H, T = [I, -t].
void eliminateLast(Mat23 &y, Mat23 &c, int32_t n) {
  const Cplx r = Cplx(1.0) / y(n, n);
  std::array<Cplx, kMatDim + 1> t{};
  for (int32_t i = 1; i < n; ++i)
    t[i] = y(i, n) * r;
  for (int32_t j = 1; j < n; ++j)
    for (int32_t i = 1; i < n; ++i) {
      y(i, j) -= t[i] * y(n, j);
      c(i, j) += -t[i] * std::conj(c(j, n)) - c(i, n) * std::conj(t[j]) + t[i] * std::conj(t[j]) * c(n, n);
    }
}

bool rowDecoupled(const Mat23 &y, int32_t r, int32_t k, double lim) {
  for (int32_t j = 1; j <= k; ++j)
    if (std::abs(y(r, j)) > lim)
      return false;
  return true;
}

bool colDecoupled(const Mat23 &y, int32_t c, int32_t k, double lim) {
  for (int32_t i = 1; i <= k; ++i)
    if (std::abs(y(i, c)) > lim)
      return false;
  return true;
}

// Drops decoupled rows and columns while the trailing block cannot be pivoted; n shrinks.
void dropPhase(Mat23 &y, Mat23 &c, int32_t k, int32_t &n, double t) {
  const double lim = kDecoupled * t;
  while (n > k) {
    int32_t r = 0;
    for (int32_t rr = n; rr > k && r == 0; --rr)
      if (rowDecoupled(y, rr, k, lim))
        r = rr;
    if (r == 0)
      return;
    std::array<Cplx, kMatDim + 1> rowY{}, rowC{}, colC{};
    for (int32_t j = 1; j <= k; ++j) {
      rowY[j] = y(r, j);
      rowC[j] = c(r, j);
      colC[j] = c(j, r);
      y(r, j) = y(n, j);
      c(r, j) = c(n, j);
      c(j, r) = c(j, n);
    }
    int32_t col = 0;
    for (int32_t cc = n; cc > k && col == 0; --cc)
      if (colDecoupled(y, cc, k, lim))
        col = cc;
    if (col == 0) {
      // Without a column to drop with it, the row copy would leave two copies of one equation.
      for (int32_t j = 1; j <= k; ++j) {
        y(r, j) = rowY[j];
        c(r, j) = rowC[j];
        c(j, r) = colC[j];
      }
      return;
    }
    for (int32_t i = 1; i <= k; ++i)
      y(i, col) = y(i, n);
    --n;
  }
}

// Converts the n-port admittance matrix in the work area to S at 50 ohms and its noise to the
// noise-wave form C_S = (Z0/4)(I + S) C_Y (I + S)^H, kept exactly Hermitian.
bool toScattering(int32_t n, bool plainDet) {
  auto &em = elementMatrix();
  std::array<Cplx, kMatDim> refs;
  refs.fill(Cplx(kZ0, 0.0));
  int32_t order = plainDet ? -n : n;
  if (failedIn([&] {
        YTOS_MCV(order, kMatDim, em.Y, std::span<const Cplx>(refs.data(), static_cast<size_t>(n)));
      }))
    return false;
  // Work matrices made once, their leading blocks written before they are read.
  static Mat23 w, wc;
  w.copyBlock(em.Y, n);
  for (int32_t i = 1; i <= n; ++i)
    w(i, i) += 1.0;
  matMul(w, em.C, n, wc);
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= j; ++i) {
      Cplx tij = 0.0, tji = 0.0;
      for (int32_t l = 1; l <= n; ++l) {
        tij += wc(i, l) * std::conj(w(j, l));
        tji += wc(j, l) * std::conj(w(i, l));
      }
      em.C(i, j) = kZ0 / 8.0 * (tij + std::conj(tji));
      em.C(j, i) = std::conj(em.C(i, j));
    }
  return true;
}

// Eliminates the m internal ports of the scattering form terminated in open circuits.
void eliminateInS(int32_t k, int32_t m, std::span<int32_t> nodeList) {
  auto &em = elementMatrix();
  for (int32_t i = k + 1; i <= k + m; ++i)
    em.Y(i, i) -= 1.0;
  double tol = kGaussTol;
  GaussPiv(k + m, k, m, 1, tol, nodeList);
  while (em.kind != 0 && tol > kToleranceFloor) {
    tol *= kToleranceStep;
    GaussPiv(k + m, k, m, 1, tol, nodeList);
  }
}

// The internal rows (constraints over the terminal voltages) and internal columns (multipliers
// feeding the terminal rows) that are combinations of the others, each set in rising order: ideal
// connections in a loop or a tree that ties one node twice (two ports of a block on one node, a
// transformer winding beside a short) state one constraint twice.
constexpr double kDependent = 1e-12; // what is left of a dependent row, against its own size
// Or rounding where the stage before formed it: a part of a line no more than a thousand units
// of rounding (kRounding) of the largest entry in its terminal's column (the admittance of a line
// at or near its pole, beside which the sparse stage forms the constraint; the small pivot that
// made the column large made the rounding of the line's other operands, up to a few hundred units
// of the column, as large) and negligible in its own line (kNegligiblePart, below the 6e-8 by which
// single-precision element values that differ at all differ); or a whole line within rounding of
// the largest constraint entry, or a line as stated within a few dozen units of rounding
// (kStatedRounding) of the largest entry at each of its terminals, a constraint that reads 0 = 0
// even where it is the only one. A constraint that is there stands ten thousand times above
// either, or is a large part of its line.
constexpr double kRounding = 1024.0 * std::numeric_limits<double>::epsilon();
constexpr double kNegligiblePart = 1e-8;
constexpr double kStatedRounding = 64.0 * std::numeric_limits<double>::epsilon();

std::vector<int32_t> dependentLines(const Mat23 &y, int32_t k, int32_t m, bool rows) {
  std::vector<std::vector<Cplx>> basis; // reduced lines, each with its pivot at `pivots`
  // The rounding each reduced line may carry at each terminal: a line as stated carries a thousand
  // units of the largest entry at each terminal; reduced by a basis line, it takes on that line's
  // rounding in proportion, its pivot's among it (so the rounding of a terminal with large
  // entries, divided by at the pivot, does not read as a part of a terminal with small ones).
  std::vector<std::vector<double>> allowances;
  std::vector<int32_t> pivots, dependent;
  double block = 0.0;                                     // the largest constraint entry
  std::vector<double> scale(static_cast<size_t>(k), 0.0); // the largest entry at each terminal
  for (int32_t t = 1; t <= k; ++t)
    for (int32_t i = 1; i <= k + m; ++i) {
      const double a = std::abs(rows ? y(i, t) : y(t, i));
      scale[static_cast<size_t>(t - 1)] = std::max(scale[static_cast<size_t>(t - 1)], a);
      if (i > k)
        block = std::max(block, a);
    }
  for (int32_t l = k + 1; l <= k + m; ++l) {
    std::vector<Cplx> v(static_cast<size_t>(k));
    std::vector<double> allowance(static_cast<size_t>(k));
    double size = 0.0;
    bool rounding = true; // the line as stated
    for (int32_t t = 1; t <= k; ++t) {
      const auto u = static_cast<size_t>(t - 1);
      v[u] = rows ? y(l, t) : y(t, l);
      allowance[u] = kRounding * scale[u];
      size = std::max(size, std::abs(v[u]));
      rounding = rounding && std::abs(v[u]) <= kStatedRounding * scale[u];
    }
    for (size_t b = 0; b < basis.size(); ++b) {
      const auto p = static_cast<size_t>(pivots[b]);
      const Cplx f = v[p] / basis[b][p];
      const double share = std::abs(f) * allowances[b][p] / std::abs(basis[b][p]);
      for (size_t t = 0; t < v.size(); ++t) {
        v[t] -= f * basis[b][t];
        allowance[t] += std::abs(f) * allowances[b][t] + share * std::abs(basis[b][t]);
      }
    }
    size_t pivot = 0;
    bool left = false;
    for (size_t t = 0; t < v.size(); ++t) {
      if (std::abs(v[t]) > std::abs(v[pivot]))
        pivot = t;
      const double r = std::abs(v[t]);
      left = left || (r > kDependent * size && (r > allowance[t] || r > kNegligiblePart * size));
    }
    if (!left || rounding || size <= kRounding * block) {
      dependent.push_back(l);
      continue;
    }
    basis.push_back(v);
    allowances.push_back(allowance);
    pivots.push_back(static_cast<int32_t>(pivot));
  }
  return dependent;
}

// The circuit whose reduction is under way, for the messages that name it: its name field as the
// circuit table holds it (padded with blanks or ended by a zero), trimmed only when a message is due.
std::string_view &reducedCircuit() {
  static std::string_view name;
  return name;
}

// A block whose ideal parts determine no port relation: refused, naming it.
void ReportUndetermined(int32_t repeated, int32_t alike) {
  auto &words = common::errorWords();
  words.code = common::msgkey::kIdealPartsUndetermined;
  common::SetRtn("ReduRest");
  std::string_view name = reducedCircuit();
  name = name.substr(0, std::min(name.find('\0'), name.size()));
  name = name.substr(0, name.find_last_not_of(' ') + 1);
  common::MsgRptI(common::msgkey::kIdealPartsUndetermined, common::kSevError, common::kModeDeliverNamed,
                  name.empty() ? std::string_view("(unnamed)") : name, repeated, alike);
  words.ErrFlag = 1;
}

// Drops the dependent constraints with as many dependent multipliers (their currents are not
// determined and feed nothing the others do not): the internal rows and columns left keep their
// order, the noise follows the rows. m comes back as the count kept; nothing changes when the
// counts differ. False when more constraints repeat others than currents do: a constraint stated
// twice while its current stays apart (two converters in opposition at a ratio of 1) leaves every
// such matrix singular whatever joins the terminals, with a terminal voltage free; the block
// determines no port relation.
bool dropDependent(int32_t k, int32_t &m, int32_t &repeated, int32_t &alike) {
  auto &em = elementMatrix();
  const std::vector<int32_t> rows = dependentLines(em.Y, k, m, true),
                             cols = dependentLines(em.Y, k, m, false);
  repeated = static_cast<int32_t>(rows.size());
  alike = static_cast<int32_t>(cols.size());
  if (rows.size() > cols.size())
    return false;
  if (rows.empty() || rows.size() != cols.size())
    return true;
  std::vector<int32_t> rowOf, colOf; // new position -> old
  for (int32_t i = 1; i <= k + m; ++i) {
    if (std::find(rows.begin(), rows.end(), i) == rows.end())
      rowOf.push_back(i);
    if (std::find(cols.begin(), cols.end(), i) == cols.end())
      colOf.push_back(i);
  }
  const Mat23 y = em.Y, c = em.C;
  const auto n = static_cast<int32_t>(rowOf.size());
  for (int32_t j = 1; j <= k + m; ++j)
    for (int32_t i = 1; i <= k + m; ++i)
      em.Y(i, j) = em.C(i, j) = 0.0;
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i) {
      const int32_t r = rowOf[static_cast<size_t>(i - 1)];
      em.Y(i, j) = y(r, colOf[static_cast<size_t>(j - 1)]);
      em.C(i, j) = c(r, rowOf[static_cast<size_t>(j - 1)]);
    }
  m = n - k;
  return true;
}

} // namespace

void GaussPiv(int32_t listLen, int32_t k, int32_t &m, int32_t listSwitch, double tol,
              std::span<int32_t> nodeList) {
  auto &em = elementMatrix();
  Mat23 &y = em.Y;
  Mat23 &c = em.C;
  if (k < 0 || m < 0 || k + m > kMatDim) {
    m = std::clamp(m, 0, kMatDim);
    return;
  }
  const double tau = std::fabs(tol);
  int32_t n = k + m;
  while (m > 0 && n > k) {
    const double big = maxModulus(y, 1, n, 1, n);
    const double t = std::min(tau, tau * std::max(tau, big));
    int32_t p = n, q = n;
    double best = std::abs(y(n, n));
    for (int32_t pp = k + 1; pp <= n; ++pp)
      for (int32_t qq = k + 1; qq <= n; ++qq)
        if (std::abs(y(pp, qq)) > best) {
          best = std::abs(y(pp, qq));
          p = pp;
          q = qq;
        }
    if (best < t) {
      if (best != 0.0)
        dropPhase(y, c, k, n, t);
      break;
    }
    if (q != n) {
      swapCols(y, q, n, n);
      if (listSwitch == 0)
        swapPositions(nodeList, listLen, q, n);
    }
    if (p != n) {
      swapRows(y, p, n, n);
      swapRows(c, p, n, n);
      swapCols(c, p, n, n);
    }
    eliminateLast(y, c, n);
    --n;
  }
  m = n - k;
  if (m > 0 && m >= k) {
    const double t2 = std::max(tau * maxModulus(y, 1, n, 1, n), tau);
    const int32_t candidates = m;
    int32_t pos = k + 1;
    for (int32_t seen = 0; seen < candidates && pos <= n; ++seen, ++pos) {
      bool negligible = true;
      for (int32_t j = 1; j < n && negligible; ++j)
        negligible = std::abs(y(pos, j)) <= t2 && std::abs(y(j, pos)) <= t2;
      if (!negligible)
        continue;
      moveLastInto(y, pos, n);
      moveLastInto(c, pos, n);
      --n;
      --m;
    }
  }
  em.kind = kindFor(m);
}

void DropIsoRows(int32_t listLen, int32_t k, int32_t &m, std::span<int32_t> nodeList) {
  auto &em = elementMatrix();
  const bool moveList = m >= 0;
  m = std::abs(m);
  if (k < 0 || k + m > kMatDim) {
    m = std::clamp(m, 0, kMatDim);
    return;
  }
  int32_t n = k + m;
  while (m >= 1) {
    int32_t r = 0;
    for (int32_t rr = n; rr >= n - m + 1 && r == 0; --rr) {
      bool isolated = true;
      for (int32_t q = 1; q <= n && isolated; ++q)
        isolated = q == rr || (std::abs(em.Y(q, rr)) <= kIsolated && std::abs(em.Y(rr, q)) <= kIsolated);
      if (isolated)
        r = rr;
    }
    if (r == 0)
      break;
    if (r != n) {
      // The noise rows belong to the same node equations, so they move with Y.
      moveLastInto(em.Y, r, n);
      moveLastInto(em.C, r, n);
      if (moveList)
        swapPositions(nodeList, listLen, r, n);
    }
    --n;
    --m;
  }
  em.kind = kindFor(m);
}

void ReduRest(int32_t &k, int32_t &m, std::span<int32_t> nodeList, int32_t mode) {
  auto &em = elementMatrix();
  if (k < 0) {
    k = -k;
    const int32_t n = mode == kReduRestEliminate ? k + m : k;
    em.kind = kKindS50 - 1 + m;
    if (n > kMatDim || !toScattering(n, true))
      return;
    if (mode == kReduRestEliminate)
      eliminateInS(k, m, nodeList);
    em.kind = kKindS50 - 1 + m;
    return;
  }
  if (m <= 0 || k == 0) {
    m = 0;
    em.kind = 0;
    return;
  }
  const int32_t n = k + m;
  if (n > kMatDim)
    return;
  // The trailing block is negligible against the kept block and against the internal rows' own
  // couplings: beside a near-short at a terminal (a large kept block) the tiny trailing entries of
  // a line at a pole still carry its finite internal unknowns. A block within a few dozen units of
  // rounding of the couplings holds constraints whose zero block the sparse stage formed with its
  // rounding (ties of ideal windings): the S form would state the ties as a singular I + S.
  const double couplings = std::max(maxModulus(em.Y, k + 1, n, 1, k), maxModulus(em.Y, 1, k, k + 1, n));
  const double lim = std::min(maxModulus(em.Y, 1, k, 1, k), couplings) * kNegligible;
  const double trailing = maxModulus(em.Y, k + 1, n, k + 1, n);
  if (trailing <= lim || trailing <= kStatedRounding * couplings) {
    // Constraints stated twice would leave no pivot to the constraint reduction, and more
    // constraints than terminals would read as every terminal tied to its reference.
    int32_t repeated = 0, alike = 0;
    if (!dropDependent(k, m, repeated, alike))
      return ReportUndetermined(repeated, alike);
    if (m == 0) {
      em.kind = 0;
      return;
    }
    m = std::min(m, k);
    if (m == k)
      em.kind = kKindPortReduced - 1 + k;
    else
      Yreduce(k, m);
    return;
  }
  const int32_t mIn = m;
  m = std::min(m, k);
  // Every internal port is eliminated in the scattering domain, whatever the limit above.
  if (!toScattering(n, false))
    return;
  eliminateInS(k, mIn, nodeList);
  if (k == 1) {
    // A one-port: the admittance itself, or the short-circuit form when S is -1.
    const Cplx s = em.Y(1, 1);
    const Cplx den = 1.0 + s;
    if (!(std::abs(den) > kShortFloor)) {
      m = 1;
      em.kind = kKindPortReduced;
      return;
    }
    em.Y(1, 1) = (1.0 - s) / (kZ0 * den);
    em.C(1, 1) = 4.0 / kZ0 * em.C(1, 1) / std::norm(den);
    m = 0;
    em.kind = 0;
    return;
  }
  // The label's new nodes stay below the terminal count, so that the expansion never reads the
  // block as all terminals shorted.
  m = std::min(mIn, k - 1);
  em.kind = kKindS50 - 1 + m;
}

void Yreduce(int32_t k, int32_t &m) {
  auto &em = elementMatrix();
  if (m <= 0) {
    m = 0;
    em.kind = 0;
    return;
  }
  m = std::min(m, k);
  if (m == k) {
    em.kind = kKindPortReduced - 1 + m;
    return;
  }
  const int32_t n = k + m;
  if (n > kMatDim)
    return;
  Mat23 y = em.Y, c = em.C;
  std::array<int32_t, kMatDim + 1> p{}, q{};
  auto fail = [] { ConvFail(common::msgkey::kYreducePivot, "Yreduce"); };

  // Constraint pivots: Gaussian elimination of the internal rows over the terminal columns, from
  // the last row up, picking the column of largest modulus.
  Mat23 rows = y;
  for (int32_t s = 1; s <= m; ++s) {
    const int32_t rho = k + m - s + 1, col0 = k - s + 1;
    int32_t col = col0;
    double best = std::abs(rows(rho, col0));
    for (int32_t cc = col0 - 1; cc >= 1; --cc)
      if (std::abs(rows(rho, cc)) > best) {
        best = std::abs(rows(rho, cc));
        col = cc;
      }
    if (!(best >= kPivotFloor))
      return fail();
    p[s] = k - col + 1;
    if (col != col0) {
      swapCols(y, col, col0, n);
      swapCols(rows, col, col0, n);
    }
    for (int32_t r = k + 1; r < rho; ++r) {
      const Cplx f = rows(r, col0) / rows(rho, col0);
      for (int32_t j = 1; j <= k; ++j)
        rows(r, j) -= f * rows(rho, j);
    }
  }
  // Multiplier pivots: the same over the terminal rows of the internal columns, from the last
  // column. Rows are node equations, so the noise rows and columns follow.
  Mat23 cols = y;
  for (int32_t s = 1; s <= m; ++s) {
    const int32_t kap = k + m - s + 1, row0 = k - s + 1;
    int32_t row = row0;
    double best = std::abs(cols(row0, kap));
    for (int32_t rr = row0 - 1; rr >= 1; --rr)
      if (std::abs(cols(rr, kap)) > best) {
        best = std::abs(cols(rr, kap));
        row = rr;
      }
    if (!(best >= kPivotFloor))
      return fail();
    q[s] = k - row + 1;
    if (row != row0) {
      swapRows(y, row, row0, n);
      swapRows(cols, row, row0, n);
      swapRows(c, row, row0, n);
      swapCols(c, row, row0, n);
    }
    for (int32_t i = 1; i <= k; ++i) {
      if (i == row0)
        continue;
      const Cplx f = cols(i, kap) / cols(row0, kap);
      for (int32_t j = k + 1; j <= n; ++j)
        cols(i, j) -= f * cols(row0, j);
    }
  }

  // Blocks of the permuted matrix: free 1..nf, exchanged nf+1..k, internal k+1..n.
  const int32_t nf = k - m;
  Mat23 w, kqInv;
  {
    Mat23 rp, kq;
    for (int32_t b = 1; b <= m; ++b)
      for (int32_t a = 1; a <= m; ++a) {
        rp(a, b) = y(k + a, nf + b);
        kq(a, b) = y(nf + a, k + b);
      }
    w.setIdentity(m);
    kqInv.setIdentity(m);
    if (!solveInPlace(rp, w, m, 0.0) || !solveInPlace(kq, kqInv, m, 0.0))
      return fail();
  }
  // Cv = -W R_F; Y_T' = Y(T, F) + Y(T, P) Cv; B = K_F K_Q^-1; A = Y_F' - B Y_Q'.
  Mat23 cv, yt, b, a;
  for (int32_t j = 1; j <= nf; ++j)
    for (int32_t r = 1; r <= m; ++r) {
      Cplx s = 0.0;
      for (int32_t l = 1; l <= m; ++l)
        s -= w(r, l) * y(k + l, j);
      cv(r, j) = s;
    }
  for (int32_t j = 1; j <= nf; ++j)
    for (int32_t i = 1; i <= k; ++i) {
      Cplx s = y(i, j);
      for (int32_t l = 1; l <= m; ++l)
        s += y(i, nf + l) * cv(l, j);
      yt(i, j) = s;
    }
  for (int32_t j = 1; j <= m; ++j)
    for (int32_t i = 1; i <= nf; ++i) {
      Cplx s = 0.0;
      for (int32_t l = 1; l <= m; ++l)
        s += y(i, k + l) * kqInv(l, j);
      b(i, j) = s;
    }
  for (int32_t j = 1; j <= nf; ++j)
    for (int32_t i = 1; i <= nf; ++i) {
      Cplx s = yt(i, j);
      for (int32_t l = 1; l <= m; ++l)
        s -= b(i, l) * yt(nf + l, j);
      a(i, j) = s;
    }
  // Noise of the form: free rows J'_F - B J'_Q with J' = J_T - Y(T, P) W J_R, exchanged
  // voltages -W J_R; C becomes T C T^H.
  std::vector<Cplx> tn(static_cast<size_t>(k * n));
  auto at = [&](int32_t i, int32_t j) -> Cplx & { return tn[static_cast<size_t>((i - 1) + (j - 1) * k)]; };
  Mat23 g; // Y(T, P) W
  for (int32_t j = 1; j <= m; ++j)
    for (int32_t i = 1; i <= k; ++i)
      for (int32_t l = 1; l <= m; ++l)
        g(i, j) += y(i, nf + l) * w(l, j);
  auto jp = [&](int32_t i, int32_t j) { return j <= k ? Cplx(i == j ? 1.0 : 0.0) : -g(i, j - k); };
  for (int32_t j = 1; j <= n; ++j) {
    for (int32_t i = 1; i <= nf; ++i) {
      Cplx s = jp(i, j);
      for (int32_t l = 1; l <= m; ++l)
        s -= b(i, l) * jp(nf + l, j);
      at(i, j) = s;
    }
    for (int32_t r = 1; r <= m; ++r)
      at(nf + r, j) = j <= k ? Cplx(0.0) : -w(r, j - k);
  }
  Mat23 cf;
  for (int32_t j = 1; j <= k; ++j)
    for (int32_t i = 1; i <= k; ++i) {
      Cplx s = 0.0;
      for (int32_t u = 1; u <= n; ++u) {
        Cplx cu = 0.0;
        for (int32_t v = 1; v <= n; ++v)
          cu += c(u, v) * std::conj(at(j, v));
        s += at(i, u) * cu;
      }
      cf(i, j) = s;
    }

  Mat23 out;
  for (int32_t j = 1; j <= nf; ++j) {
    for (int32_t i = 1; i <= nf; ++i)
      out(i, j) = a(i, j);
    for (int32_t r = 1; r <= m; ++r)
      out(nf + r, j) = cv(r, j);
  }
  for (int32_t r = 1; r <= m; ++r)
    for (int32_t i = 1; i <= nf; ++i)
      out(i, nf + r) = b(i, r);
  out(k, k) = Cplx(p[1], q[1]);
  for (int32_t s = 2; s <= m; ++s) {
    out(k, k - s + 1) = Cplx(p[s], 0.0);
    out(k - s + 1, k) = Cplx(0.0, q[s]);
  }
  em.Y = out;
  em.C = Mat23{};
  for (int32_t j = 1; j <= k; ++j)
    for (int32_t i = 1; i <= k; ++i)
      em.C(i, j) = cf(i, j);
  em.kind = kKindPortReduced - 1 + m;
}

void SetReducedCircuit(std::string_view name) { reducedCircuit() = name; }

} // namespace qjeng
