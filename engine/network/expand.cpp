// Expansion of port-reduced, scattering and short-circuit element forms.
#include "engine/network/expand.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/network/dense_lu.h"
#include "engine/network/element_matrix.h"
#include "engine/network/kernels.h"
#include "engine/network/matrix_kind.h"
#include "engine/network/small_dense.h"

namespace qjeng {

namespace {

constexpr double kZ0 = 50.0;
constexpr double kNewCoupling = 0.01; // entries of the decoupled new rows of the scattering form
constexpr double kNewDiagonal = 2.0;

// Every terminal tied to its reference: the pairs go to the log and no matrix is stamped.
// Stops at the first refused pair with ErrFlag 20 (added stays m).
void logShortedTerminals(int32_t nt, int32_t m, int32_t &added, int32_t pairSwitch) {
  const auto &element = common::currentElement();
  added = m;
  for (int32_t i = 1; i <= nt; ++i) {
    const bool stored = pairSwitch == 0 ? PivLogAppend(element.ElmNode[static_cast<size_t>(i - 1)], 0)
                                        : PivLogAppend(element.ElmPairs[static_cast<size_t>(2 * i - 2)],
                                                       element.ElmPairs[static_cast<size_t>(2 * i - 1)]);
    if (!stored)
      return;
  }
  elementMatrix().kind = 0;
  added = 0;
}

// Common start of both expanders: m new nodes, or the short-circuit form when m reaches the
// terminal count. False when nothing is left to expand; the callers report a size beyond 23
// before they get here, so such a call only sets the flag.
bool beginExpansion(int32_t nt, int32_t m, int32_t &added, int32_t pairSwitch) {
  added = 0;
  if (m >= nt) {
    logShortedTerminals(nt, m, added, pairSwitch);
    return false;
  }
  if (nt < 1 || m < 0 || nt + m > kMatDim) {
    common::errorWords().ErrFlag = 1;
    return false;
  }
  added = m;
  return true;
}

// A position code read by truncation and kept inside the terminals.
int32_t code(double value, int32_t nt) { return std::clamp(truncWord(value), 1, nt); }

} // namespace

void ReduElm(int32_t kind, int32_t &added) {
  auto &em = elementMatrix();
  em.kind = 0;
  added = 0;
  if (kind < kKindPortReduced)
    return;
  em.kind = kind;
  if (kind >= kKindS50)
    ReduElmS(em.nTerm, added, 0);
  else
    ReduElmK(em.nTerm, added, 0);
}

void ReduElmK(int32_t nt, int32_t &added, int32_t pairSwitch) {
  auto &em = elementMatrix();
  const int32_t m = em.kind - (kKindPortReduced - 1);
  if (!beginExpansion(nt, m, added, pairSwitch))
    return;
  Mat23 &y = em.Y;
  Mat23 &c = em.C;
  const int32_t nf = nt - m, n = nt + m;
  std::array<int32_t, kMatDim + 1> p{}, q{};
  p[1] = code(y(nt, nt).real(), nt);
  q[1] = code(y(nt, nt).imag(), nt);
  for (int32_t s = 2; s <= m; ++s) {
    p[s] = code(y(nt, nt - s + 1).real(), nt);
    q[s] = code(y(nt - s + 1, nt).imag(), nt);
  }
  // Exchanged rows and columns move to the new positions e = x + m.
  for (int32_t r = 1; r <= m; ++r) {
    const int32_t x = nf + r, e = nt + r;
    for (int32_t j = 1; j <= nf; ++j) {
      y(e, j) = y(x, j);
      c(e, j) = c(x, j);
    }
    for (int32_t r2 = 1; r2 <= m; ++r2)
      c(e, nt + r2) = c(x, nf + r2);
  }
  for (int32_t r = 1; r <= m; ++r) {
    const int32_t x = nf + r, e = nt + r;
    for (int32_t i = 1; i <= nf; ++i) {
      y(i, e) = y(i, x);
      c(i, e) = c(i, x);
      y(i, x) = 0.0;
    }
  }
  // The exchanged terminals' own equations carry no noise: their noise has moved with them.
  for (int32_t r = 1; r <= m; ++r) {
    const int32_t x = nf + r;
    for (int32_t j = 1; j <= n; ++j) {
      c(x, j) = 0.0;
      c(j, x) = 0.0;
    }
  }
  // Unit rows I_x = V_e, and constraint rows 0 = Cv V_f - V_x.
  for (int32_t r = 1; r <= m; ++r) {
    const int32_t x = nf + r, e = nt + r;
    for (int32_t j = 1; j <= n; ++j)
      y(x, j) = 0.0;
    y(x, e) = 1.0;
    for (int32_t j = nf + 1; j <= n; ++j)
      y(e, j) = 0.0;
    y(e, x) = -1.0;
  }
  // Undo the pivot exchanges: columns (voltages) by p, rows (equations, with their noise) by q.
  for (int32_t s = m; s >= 1; --s) {
    if (p[s] != s)
      swapCols(y, nt - s + 1, nt - p[s] + 1, n);
    if (q[s] != s) {
      swapRows(y, nt - s + 1, nt - q[s] + 1, n);
      swapRows(c, nt - s + 1, nt - q[s] + 1, n);
      swapCols(c, nt - s + 1, nt - q[s] + 1, n);
    }
  }
}

namespace {

// The scattering form with one new node per terminal, whose voltage is the terminal's incident
// voltage u = V + Z0 I. With V = (I + S) u / 2 and I = (I - S) u / (2 Z0), the terminal rows read
// I = V / Z0 - S u / Z0 (the new rows' equation added to I = (I - S) u / (2 Z0)) and the new rows
// 0 = V / Z0 - (I + S) u / (2 Z0): every entry is bounded by the S-parameters, so a block at a
// pole of its admittance (I + S singular: a line of a multiple of 180 degrees, a near-short)
// stays finite and exact, and eliminating the new nodes gives Y = (I - S)(I + S)^-1 / Z0 wherever
// it exists. Noise waves c with <c c^H> = C_S enter as currents w = 2 c / sqrt(Z0) on the
// terminal rows and w / 2 on the new rows, whose elimination leaves the currents (I + S)^-1 w of
// the admittance form.
void expandWaves(int32_t nt) {
  auto &em = elementMatrix();
  Mat23 &y = em.Y;
  Mat23 &c = em.C;
  // The block's S and correlation, its nt x nt corners only, into copies made once.
  static Mat23 s, cs;
  s.copyBlock(y, nt);
  cs.copyBlock(c, nt);
  const int32_t n = 2 * nt;
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i) {
      y(i, j) = 0.0;
      c(i, j) = 0.0;
    }
  for (int32_t i = 1; i <= nt; ++i) {
    y(i, i) = 1.0 / kZ0;
    y(nt + i, i) = 1.0 / kZ0;
    for (int32_t j = 1; j <= nt; ++j) {
      const Cplx unit = i == j ? Cplx(1.0) : Cplx(0.0);
      y(i, nt + j) = -s(i, j) / kZ0;
      y(nt + i, nt + j) = -(unit + s(i, j)) / (2.0 * kZ0);
      // C_S (i, j) is stored upper-triangular by some models: read it Hermitian.
      const Cplx cij = i <= j ? cs(i, j) : std::conj(cs(j, i));
      const Cplx w = 4.0 / kZ0 * cij; // the correlation of the terminal rows' currents
      c(i, j) = w;
      c(i, nt + j) = w / 2.0;
      c(nt + i, j) = w / 2.0;
      c(nt + i, nt + j) = w / 4.0;
    }
  }
}

} // namespace

void ReduElmS(int32_t nt, int32_t &added, int32_t pairSwitch) {
  auto &em = elementMatrix();
  const int32_t m = em.kind - (kKindS50 - 1);
  if (!beginExpansion(nt, m, added, pairSwitch))
    return;
  if (2 * nt <= kMatDim) {
    expandWaves(nt);
    added = nt;
    return;
  }
  // Too many terminals for a node each: the admittance form with m decoupled new nodes.
  Mat23 &y = em.Y;
  Mat23 &c = em.C;
  const int32_t n = nt + m;
  for (int32_t j = nt + 1; j <= n; ++j) {
    for (int32_t col = 1; col <= nt; ++col) {
      const int32_t d = j - col;
      y(j, col) = d % m == 0 ? Cplx(kNewCoupling * ((d / m) % 2 == 0 ? 1.0 : -1.0)) : Cplx(0.0);
    }
    for (int32_t i = 1; i <= n; ++i) {
      y(i, j) = i == j ? Cplx(kNewDiagonal) : Cplx(0.0);
      c(i, j) = 0.0;
      c(j, i) = 0.0;
    }
  }
  for (int32_t i = 1; i <= n; ++i)
    y(i, i) += 1.0;
  if (failedIn([&] { DCINVS_MPM(y, n); }))
    return;
  // C_Y = (4/Z0) P C_S P^H and Y = (2/Z0) P - I/Z0 with P = (I + S)^-1.
  Mat23 pc;
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i)
      for (int32_t l = 1; l <= n; ++l)
        pc(i, j) += y(i, l) * c(l, j);
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= j; ++i) {
      Cplx tij = 0.0, tji = 0.0;
      for (int32_t l = 1; l <= n; ++l) {
        tij += pc(i, l) * std::conj(y(j, l));
        tji += pc(j, l) * std::conj(y(i, l));
      }
      c(i, j) = 2.0 / kZ0 * (tij + std::conj(tji));
      c(j, i) = std::conj(c(i, j));
    }
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i)
      y(i, j) = 2.0 / kZ0 * y(i, j) - (i == j ? Cplx(1.0 / kZ0) : Cplx(0.0));
}

} // namespace qjeng
