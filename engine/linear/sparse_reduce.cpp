// Sparse elimination of internal nodes with the noise congruence of every step.
#include "engine/linear/sparse_reduce.h"

#include <algorithm>
#include <cmath>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/elements/element_matrix.h"
#include "engine/linear/accessors.h"

namespace qjeng {

namespace {

namespace key = common::msgkey;

constexpr float kCouplingFloor = 1.0000000195e-25f;
constexpr float kSmallFloor = 9.9999998e-14f;
constexpr double kAbsoluteFloor = 1e-13; // times L
constexpr double kLastNodeFloor = 1e-7;
constexpr double kRelativeFloor = 2.0 * 9.999999974752427e-7;
// Ranges of the two options, so that a value that never went through the option table cannot
// make L infinite or negative.
constexpr double kPivlimLow = 1e-20, kPivlimHigh = 0.01, kPivmulHigh = 1e36;

void fail(int32_t k) {
  common::errorWords().code = k;
  common::SetRtn("ReduYS");
  common::MsgRptI(k, common::kSevError, common::kModeDeliverNamed);
  common::errorWords().ErrFlag = 1;
}

// A new entry from the pool during elimination: the next free one, cyclically, at most m tries.
int32_t takeEntry(ReductionWork &work, int32_t m) {
  for (int32_t tries = 0; tries < m; ++tries) {
    work.poolCursor = work.poolCursor >= m ? 1 : work.poolCursor + 1;
    if (work.col[static_cast<size_t>(work.poolCursor)] == 0) {
      work.poolUsed = std::max(work.poolUsed, work.poolCursor);
      return work.poolCursor;
    }
  }
  return 0;
}

// The entry of the list of i with column j, or 0; prev receives its predecessor (0 at the head)
// or, when absent, the last entry whose column is above j.
int32_t findEntry(const ReductionWork &work, int32_t i, int32_t j, int32_t &prev) {
  prev = 0;
  for (int32_t e = work.head[static_cast<size_t>(i)]; e != 0; e = work.link[static_cast<size_t>(e)]) {
    const int32_t c = work.col[static_cast<size_t>(e)];
    if (c == j)
      return e;
    if (c < j)
      return 0;
    prev = e;
  }
  return 0;
}

void linkAfter(ReductionWork &work, int32_t i, int32_t prev, int32_t e) {
  auto &next = prev == 0 ? work.head[static_cast<size_t>(i)] : work.link[static_cast<size_t>(prev)];
  work.link[static_cast<size_t>(e)] = next;
  next = e;
}

// Y(r, c) of the current structure.
Cplx valueAt(const ReductionWork &work, int32_t r, int32_t c) {
  if (r == c)
    return work.diagY[static_cast<size_t>(r)];
  int32_t prev = 0;
  if (r < c) {
    const int32_t e = findEntry(work, c, r, prev);
    return e == 0 ? Cplx(0.0) : work.yji[static_cast<size_t>(e)];
  }
  const int32_t e = findEntry(work, r, c, prev);
  return e == 0 ? Cplx(0.0) : work.yij[static_cast<size_t>(e)];
}

// The largest modulus over positions 1..last, from the lists (any number of positions).
double largestModulus(const ReductionWork &work, int32_t last) {
  double big = last >= 1 ? std::abs(work.diagY[1]) : 0.0;
  for (int32_t k = 1; k <= last; ++k) {
    big = std::max(big, std::abs(work.diagY[static_cast<size_t>(k)]));
    for (int32_t e = work.head[static_cast<size_t>(k)]; e != 0; e = work.link[static_cast<size_t>(e)])
      big = std::max(
          {big, std::abs(work.yji[static_cast<size_t>(e)]), std::abs(work.yij[static_cast<size_t>(e)])});
  }
  return big;
}

// Copies positions 1..min(i, 23) into the dense admittance matrix for the final stage.
void copyDense(const ReductionWork &work, int32_t i) {
  auto &y = elementMatrix().Y;
  const int32_t last = std::min(i, kMatDim);
  for (int32_t c = 1; c <= last; ++c)
    for (int32_t r = 1; r <= last; ++r)
      y(r, c) = 0.0;
  for (int32_t k = 1; k <= last; ++k) {
    y(k, k) = work.diagY[static_cast<size_t>(k)];
    for (int32_t e = work.head[static_cast<size_t>(k)]; e != 0; e = work.link[static_cast<size_t>(e)]) {
      const int32_t j = work.col[static_cast<size_t>(e)];
      y(j, k) = work.yji[static_cast<size_t>(e)];
      y(k, j) = work.yij[static_cast<size_t>(e)];
    }
  }
}

// Whether position i has a coupling worth eliminating (else it is passed over).
bool coupled(const ReductionWork &work, int32_t i) {
  int32_t e = work.head[static_cast<size_t>(i)];
  auto above = [&](int32_t x, float floor) {
    return MagSum(work.yji[static_cast<size_t>(x)]) > floor ||
           MagSum(work.yij[static_cast<size_t>(x)]) > floor;
  };
  while (e != 0 && !above(e, kCouplingFloor))
    e = work.link[static_cast<size_t>(e)];
  if (e == 0)
    return false;
  if (MagSum(work.diagY[static_cast<size_t>(i)]) > kSmallFloor)
    return true;
  for (; e != 0; e = work.link[static_cast<size_t>(e)])
    if (above(e, kSmallFloor))
      return true;
  return false;
}

// One Schur step on position i. False when the pool ran out.
bool eliminate(ReductionWork &work, int32_t i, int32_t m) {
  const Cplx y = work.diagY[static_cast<size_t>(i)], c = work.diagC[static_cast<size_t>(i)];
  for (int32_t e1 = work.head[static_cast<size_t>(i)]; e1 != 0; e1 = work.link[static_cast<size_t>(e1)]) {
    const auto u = static_cast<size_t>(e1);
    const int32_t a = work.col[u];
    const Cplx s = work.yji[u] / y, t = work.yij[u] / y, cai = work.cji[u];
    work.diagY[static_cast<size_t>(a)] -= t * work.yji[u];
    const Cplx d = std::conj(s) * c - std::conj(cai);
    work.diagC[static_cast<size_t>(a)] += d * s - std::conj(s) * cai;
    for (int32_t e2 = work.link[u]; e2 != 0; e2 = work.link[static_cast<size_t>(e2)]) {
      const auto v = static_cast<size_t>(e2);
      const int32_t b = work.col[v];
      const Cplx s2 = work.yji[v] / y;
      int32_t prev = 0;
      int32_t e = findEntry(work, a, b, prev);
      if (e == 0) {
        e = takeEntry(work, m);
        if (e == 0)
          return false;
        const auto w = static_cast<size_t>(e);
        work.col[w] = b;
        work.yji[w] = work.yij[w] = work.cji[w] = 0.0;
        linkAfter(work, a, prev, e);
      }
      const auto w = static_cast<size_t>(e);
      work.yji[w] -= t * work.yji[v];
      work.yij[w] -= s * work.yij[v];
      work.cji[w] += s2 * d - work.cji[v] * std::conj(s);
    }
  }
  return true;
}

} // namespace

PivotSettings &pivotSettings() {
  static PivotSettings settings;
  return settings;
}

float MagSum(Cplx z) {
  return static_cast<float>(static_cast<long double>(std::fabs(z.real())) + std::fabs(z.imag()));
}

void AddCoupling(Cplx yji, Cplx yij, Cplx cji, int32_t j, int32_t i, int32_t n, int32_t m,
                 ReductionWork &work) {
  const auto size = static_cast<int32_t>(work.head.size()) - 1;
  if (j < 1 || i < 1 || j > i || i > n || i > size) {
    common::MsgRptI(key::kCouplingPositions, common::kSevDebug, common::kModeHold, common::kAbsentText, i, j);
    fail(key::kCouplingRefused);
    return;
  }
  int32_t prev = 0;
  const int32_t found = findEntry(work, i, j, prev);
  if (found != 0) {
    const auto f = static_cast<size_t>(found);
    work.yji[f] += yji;
    work.yij[f] += yij;
    work.cji[f] += cji;
    return;
  }
  if (work.poolCursor >= m || work.poolCursor + 1 >= static_cast<int32_t>(work.col.size())) {
    fail(key::kEntryPoolFull);
    return;
  }
  const int32_t e = ++work.poolCursor;
  work.poolUsed = std::max(work.poolUsed, e);
  const auto f = static_cast<size_t>(e);
  work.col[f] = j;
  work.yji[f] = yji;
  work.yij[f] = yij;
  work.cji[f] = cji;
  linkAfter(work, i, prev, e);
}

void MovePosition(int32_t i, int32_t j, int32_t nMax, ReductionWork &work) {
  // The same as exchanging neighbouring positions from j up to i, done in one pass over the lists
  // that change: position j becomes i and j + 1..i move one down.
  const auto size = static_cast<int32_t>(work.head.size()) - 1;
  if (j < 1 || j >= i || i > size)
    return;
  const bool probes = VPOnFlag() != 0;
  if (probes)
    for (size_t node = 1; node < work.posMap.size(); ++node) {
      int32_t &p = work.posMap[node];
      if (p == j)
        p = i;
      else if (p > j && p <= i)
        --p;
    }
  const auto uj = static_cast<size_t>(j), ui = static_cast<size_t>(i);
  for (std::vector<Cplx> *d : {&work.diagY, &work.diagC}) {
    // One block copy rather than std::rotate's element swaps: this runs at every pivot move.
    const Cplx top = (*d)[uj];
    std::copy(d->begin() + static_cast<std::ptrdiff_t>(uj) + 1,
              d->begin() + static_cast<std::ptrdiff_t>(ui) + 1, d->begin() + static_cast<std::ptrdiff_t>(uj));
    (*d)[ui] = top;
  }
  // The moved position's new list: its couplings to j + 1..i, seen from its side (highest first),
  // then its old list, whose columns stay below j.
  int32_t moved = work.head[uj];
  for (int32_t r = j + 1; r <= i; ++r) {
    const auto ur = static_cast<size_t>(r);
    int32_t prev = 0;
    for (int32_t e = work.head[ur]; e != 0;) {
      const auto ue = static_cast<size_t>(e);
      const int32_t next = work.link[ue], c = work.col[ue];
      if (c < j)
        break;
      if (c == j) {
        (prev == 0 ? work.head[ur] : work.link[static_cast<size_t>(prev)]) = next;
        std::swap(work.yji[ue], work.yij[ue]);
        work.cji[ue] = std::conj(work.cji[ue]);
        work.col[ue] = r - 1;
        work.link[ue] = moved;
        moved = e;
        break;
      }
      work.col[ue] = c - 1;
      prev = e;
      e = next;
    }
    work.head[ur - 1] = work.head[ur];
  }
  work.head[ui] = moved;
  // Positions above i: their couplings to j..i follow the new numbering. Without voltage probes
  // nothing reads these lists again (they were eliminated or passed over), so they are left.
  if (!probes)
    return;
  const int32_t top = std::min(nMax, size);
  for (int32_t r = i + 1; r <= top; ++r) {
    const auto ur = static_cast<size_t>(r);
    int32_t prev = 0, atJ = 0, beforeRange = 0;
    for (int32_t e = work.head[ur]; e != 0; e = work.link[static_cast<size_t>(e)]) {
      const auto ue = static_cast<size_t>(e);
      const int32_t c = work.col[ue];
      if (c < j)
        break;
      if (c > i)
        beforeRange = e;
      if (c == j) {
        atJ = e;
        (prev == 0 ? work.head[ur] : work.link[static_cast<size_t>(prev)]) = work.link[ue];
        break;
      }
      if (c <= i)
        work.col[ue] = c - 1;
      prev = e;
    }
    if (atJ != 0) {
      work.col[static_cast<size_t>(atJ)] = i;
      linkAfter(work, r, beforeRange, atJ);
    }
  }
}

void ReduYS(int32_t nTot, int32_t nMax, int32_t nd, int32_t &kept, NodalMatrix &ym, ReductionWork &work) {
  kept = 0;
  const int32_t n = std::abs(ym.n), m = std::abs(ym.m);
  auto position = [&](int32_t node) {
    return node >= 1 && node < static_cast<int32_t>(work.posMap.size())
               ? work.posMap[static_cast<size_t>(node)]
               : -1;
  };
  for (int32_t k = 1; k <= ym.pairCount; ++k) {
    const auto u = static_cast<size_t>(k);
    if (ym.pairRow[u] == -1)
      continue;
    const int32_t pr = position(ym.pairRow[u]), pc = position(ym.pairCol[u]);
    if (pr <= 0 || pc <= 0 || pr == pc)
      continue;
    if (pr < pc)
      AddCoupling(ym.pairY[u], ym.pairYT[u], ym.pairC[u], pr, pc, n, m, work);
    else
      AddCoupling(ym.pairYT[u], ym.pairY[u], std::conj(ym.pairC[u]), pc, pr, n, m, work);
    if (common::errorWords().ErrFlag != 0)
      return;
  }
  work.col[0] = 0;
  const auto &options = pivotSettings();
  const double pivlim = std::clamp(options.pivlim, kPivlimLow, kPivlimHigh);
  const double pivmul = std::clamp(options.pivmul, 0.0, kPivmulHigh);
  const double l = std::log10(0.01 / pivlim);
  const bool marked = (common::currentElement().ElmMarked & 1) != 0;
  nTot = std::min<int32_t>(nTot, static_cast<int32_t>(work.head.size()) - 1);
  for (int32_t i = nTot; i >= nd + 1; --i) {
    if (!coupled(work, i))
      continue;
    double p = MagSum(work.diagY[static_cast<size_t>(i)]);
    if (p < pivlim && i > nd + 1) {
      int32_t best = i;
      for (int32_t j = nd + 1; j < i; ++j) {
        const double q = MagSum(work.diagY[static_cast<size_t>(j)]);
        if (q > p) {
          p = q;
          best = j;
          if (p >= pivlim * pivmul)
            break;
        }
      }
      if (best != i)
        MovePosition(i, best, nMax, work);
    }
    if (p < l * kAbsoluteFloor || (!marked && i == nd + 1 && p < kLastNodeFloor)) {
      copyDense(work, i);
      const double big = largestModulus(work, i - 1);
      if (p == 0.0 || p < kRelativeFloor * big) {
        // The rest goes to the dense stage, apart from trailing positions dominated by their
        // own diagonal.
        int32_t k = i;
        while (k - 1 > 0 && k > nd) {
          double off = std::abs(valueAt(work, k, 1));
          for (int32_t r = 1; r < k; ++r)
            off = std::max({off, std::abs(valueAt(work, k, r)), std::abs(valueAt(work, r, k))});
          if (std::abs(valueAt(work, k, k)) < off)
            break;
          --k;
        }
        kept = k - nd;
        return;
      }
    }
    if (!eliminate(work, i, m)) {
      common::errorWords().ErrFlag = 1;
      ym.m = -std::abs(ym.m);
      return;
    }
  }
}

} // namespace qjeng
