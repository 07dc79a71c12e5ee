// Sparse elimination of internal nodes with the noise congruence of every step.
#include "engine/linear/reduce/sparse_reduce.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/linear/nodal/accessors.h"
#include "engine/linear/reduce/complex_quotient.h"
#include "engine/network/cplx_pivot.h"
#include "engine/network/element_matrix.h"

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
  const auto u = static_cast<size_t>(e);
  work.link[u] = next;
  if (next != 0)
    work.prev[static_cast<size_t>(next)] = e;
  next = e;
  work.prev[u] = prev;
  work.owner[u] = i;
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

// diag -= update, 0 where that cancels to rounding (the nodes that ideal windings tie: their
// admittances cancel to 1e-16 of the ones eliminated before), so that no later step or the dense
// stage divides by rounding; eliminate() and the replay alike.
[[gnu::always_inline]] inline void TakeFromDiagonal(Cplx &diag, Cplx update) {
  const Cplx before = diag;
  diag = before - update;
  if (CancelledToRounding(diag, before, update))
    diag = 0.0;
}

// The largest coupling of position i with the positions before it: its list, walked by `next`
// from `e` (0 ends it), so that a replay can walk its kept copy.
template <class Next> double couplingAlong(const ReductionWork &work, int32_t e, Next next) {
  double off = 0.0;
  for (; e != 0; e = next(e))
    off = std::max(
        {off, std::abs(work.yji[static_cast<size_t>(e)]), std::abs(work.yij[static_cast<size_t>(e)])});
  return off;
}

double couplingOf(const ReductionWork &work, int32_t i) {
  return couplingAlong(work, work.head[static_cast<size_t>(i)],
                       [&work](int32_t e) { return work.link[static_cast<size_t>(e)]; });
}

// A pivot below the search limit that is what is left of a cancellation, wherever it falls
// against the absolute floors: it is 0, and the dense stage keeps the position instead of
// dividing by rounding. Its couplings are looked at only for such a pivot.
template <class Coupling> bool roundingPivot(double p, double pivlim, Coupling coupling) {
  return p > 0.0 && p < pivlim && RoundingPivot(p, coupling());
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

// MagSum(z) > floor, for a floor that is a normal single-precision value. The double-precision
// sum is within a unit of its last place of the exact one, so at more than twice the floor, or
// under half of it, the answer is known; only near the floor is the single-precision value
// (through the extended-precision sum) formed.
bool magSumAbove(Cplx z, float floor) {
  const double s = std::fabs(z.real()) + std::fabs(z.imag());
  if (s > 2.0 * static_cast<double>(floor))
    return true;
  if (s < 0.5 * static_cast<double>(floor))
    return false;
  return MagSum(z) > floor;
}

// Whether position i has a coupling worth eliminating (else it is passed over). The list is
// walked by `next` from `e` (0 ends it), so that a replay can walk its kept copy.
template <class Next>
[[gnu::always_inline]] inline bool coupledAlong(const ReductionWork &work, int32_t i, int32_t e, Next next) {
  auto above = [&](int32_t x, float floor) {
    return magSumAbove(work.yji[static_cast<size_t>(x)], floor) ||
           magSumAbove(work.yij[static_cast<size_t>(x)], floor);
  };
  while (e != 0 && !above(e, kCouplingFloor))
    e = next(e);
  if (e == 0)
    return false;
  if (magSumAbove(work.diagY[static_cast<size_t>(i)], kSmallFloor))
    return true;
  for (; e != 0; e = next(e))
    if (above(e, kSmallFloor))
      return true;
  return false;
}

bool coupled(const ReductionWork &work, int32_t i) {
  return coupledAlong(work, i, work.head[static_cast<size_t>(i)],
                      [&work](int32_t e) { return work.link[static_cast<size_t>(e)]; });
}

// Recording: the reduction goes on unrecorded where a replay could not follow it.
void stopRecording(ReductionWork &work) { work.recording = nullptr; }

// Records the length and the entries of position x's list as it stands.
void recordList(ReductionWork &work, int32_t x) {
  std::vector<int32_t> &steps = work.recording->steps;
  const size_t length = steps.size();
  steps.push_back(0);
  for (int32_t e = work.head[static_cast<size_t>(x)]; e != 0; e = work.link[static_cast<size_t>(e)])
    steps.push_back(e);
  steps[length] = static_cast<int32_t>(steps.size() - length - 1);
}

// Records the step at top position x; its flags (1 coupled, 2 searched) are filled in later.
size_t recordStep(ReductionWork &work, int32_t x) {
  std::vector<int32_t> &steps = work.recording->steps;
  steps.push_back(x);
  const size_t flag = steps.size();
  steps.push_back(0);
  recordList(work, x);
  return flag;
}

// One Schur step on position i. False when the pool ran out.
bool eliminate(ReductionWork &work, int32_t i, int32_t m) {
  const Cplx y = work.diagY[static_cast<size_t>(i)], c = work.diagC[static_cast<size_t>(i)];
  const ComplexQuotient by(y);
  // The pivot's own list does not change during the step, so each quotient yji / y is formed once
  // for the first entries and taken again by the inner loop. They are kept as plain doubles: an
  // array of complex values would be cleared at every step.
  constexpr int32_t kKept = 8;
  std::array<double, 2 * kKept> quotient;
  const auto kept = [&quotient](int32_t k) {
    return Cplx(quotient[static_cast<size_t>(2 * k)], quotient[static_cast<size_t>(2 * k + 1)]);
  };
  int32_t listed = 0;
  for (int32_t e = work.head[static_cast<size_t>(i)]; e != 0 && listed < kKept;
       e = work.link[static_cast<size_t>(e)], ++listed) {
    const Cplx q = by(work.yji[static_cast<size_t>(e)]);
    quotient[static_cast<size_t>(2 * listed)] = q.real();
    quotient[static_cast<size_t>(2 * listed + 1)] = q.imag();
  }
  int32_t k1 = 0;
  for (int32_t e1 = work.head[static_cast<size_t>(i)]; e1 != 0;
       e1 = work.link[static_cast<size_t>(e1)], ++k1) {
    const auto u = static_cast<size_t>(e1);
    const int32_t a = work.col[u];
    const Cplx s = k1 < listed ? kept(k1) : by(work.yji[u]);
    const Cplx t = by(work.yij[u]), cai = work.cji[u];
    TakeFromDiagonal(work.diagY[static_cast<size_t>(a)], t * work.yji[u]);
    const Cplx d = std::conj(s) * c - std::conj(cai);
    work.diagC[static_cast<size_t>(a)] += d * s - std::conj(s) * cai;
    int32_t k2 = k1 + 1;
    for (int32_t e2 = work.link[u]; e2 != 0; e2 = work.link[static_cast<size_t>(e2)], ++k2) {
      const auto v = static_cast<size_t>(e2);
      const int32_t b = work.col[v];
      const Cplx s2 = k2 < listed ? kept(k2) : by(work.yji[v]);
      int32_t prev = 0;
      int32_t e = findEntry(work, a, b, prev);
      if (e == 0) {
        e = takeEntry(work, m);
        if (e == 0)
          return false;
        if (work.recording != nullptr)
          work.recording->fresh.push_back(e);
        const auto w = static_cast<size_t>(e);
        work.col[w] = b;
        work.yji[w] = work.yij[w] = work.cji[w] = 0.0;
        linkAfter(work, a, prev, e);
        work.colNext[w] = work.colHead[static_cast<size_t>(b)];
        work.colHead[static_cast<size_t>(b)] = e;
      }
      if (work.recording != nullptr)
        work.recording->steps.push_back(e);
      const auto w = static_cast<size_t>(e);
      work.yji[w] -= t * work.yji[v];
      work.yij[w] -= s * work.yij[v];
      work.cji[w] += s2 * d - work.cji[v] * std::conj(s);
    }
  }
  return true;
}

// The settings of one reduction.
struct ReductionRun {
  double pivlim = 0.0, pivmul = 0.0;
  double l = 0.0; // log10(0.01 / pivlim), the scale of the absolute pivot floor
  bool marked = false;
  int32_t nd = 0, m = 0;
};

ReductionRun settings(int32_t nd, int32_t m) {
  ReductionRun run;
  const auto &options = pivotSettings();
  run.pivlim = std::clamp(options.pivlim, kPivlimLow, kPivlimHigh);
  run.pivmul = std::clamp(options.pivmul, 0.0, kPivmulHigh);
  // The options rarely change within a run, and every reduction of every point asks.
  static double lastPivlim = std::numeric_limits<double>::quiet_NaN(), lastL = 0.0;
  if (std::bit_cast<uint64_t>(run.pivlim) != std::bit_cast<uint64_t>(lastPivlim)) {
    lastL = std::log10(0.01 / run.pivlim);
    lastPivlim = run.pivlim;
  }
  run.l = lastL;
  run.marked = (common::currentElement().ElmMarked & 1) != 0;
  run.nd = nd;
  run.m = m;
  return run;
}

// The end of one step at position i with pivot measure p: the dense stage when the pivot is too
// small, else the elimination. True when the reduction is over (kept set, or the pool ran out).
bool stepEnds(ReductionWork &work, const ReductionRun &run, int32_t i, double p, int32_t &kept,
              NodalMatrix &ym) {
  const int32_t nd = run.nd;
  const auto poolOut = [&] {
    common::errorWords().ErrFlag = 1;
    ym.m = -std::abs(ym.m);
    return true;
  };
  if (p < run.l * kAbsoluteFloor || (!run.marked && i == nd + 1 && p < kLastNodeFloor) ||
      roundingPivot(p, run.pivlim, [&] { return couplingOf(work, i); })) {
    copyDense(work, i);
    const double big = largestModulus(work, i - 1);
    if (p > 0.0 && RoundingPivot(p, couplingOf(work, i))) {
      work.diagY[static_cast<size_t>(i)] = 0.0;
      p = 0.0;
    }
    if (p == 0.0 || p < kRelativeFloor * big) {
      // The rest goes to the dense stage, apart from trailing positions dominated by their
      // own diagonal: those are eliminated here, their multipliers at most 1. Small as such a
      // position's admittances are, they are not nothing: left out, the position would stand
      // grounded, and its admittances (the common mode of a line beside its return conductor,
      // 1e-8 S) would shunt the nodes it touches, 1e-6 of S at ordinary references.
      int32_t k = i;
      while (k - 1 > 0 && k > nd) {
        const double off = couplingOf(work, k);
        if (std::abs(valueAt(work, k, k)) < off)
          break;
        if (off > 0.0 && !eliminate(work, k, run.m))
          return poolOut();
        --k;
      }
      copyDense(work, k);
      kept = k - nd;
      return true;
    }
  }
  return !eliminate(work, i, run.m) && poolOut();
}

// The elimination with positions left where they stand. When the pivot search picks a lower
// position, the numbered loop moves it to the top and shifts every position between down by one;
// the remaining positions keep their order either way and each step does the same arithmetic, so
// the lower position can be eliminated where it stands, its couplings found through the column
// index. Only the numbers of eliminated positions differ, and without voltage probes nothing reads
// them. A tree of pivot measures answers the search. When the dense stage is reached the live
// positions are numbered as the numbered loop would have them, and that loop goes on.
class StandingElimination {
public:
  StandingElimination(ReductionWork &work, const ReductionRun &run, int32_t nTot)
      : w_(work), run_(run), nTot_(nTot), tree_(work, run.nd, run.pivlim, run.pivmul) {}

  // The position from which the numbered loop goes on: nd when all inner positions are done, -1
  // when the reduction is over.
  int32_t run(int32_t &kept, NodalMatrix &ym) {
    const int32_t nd = run_.nd;
    if (nTot_ <= nd || nTot_ >= tree_.leaves())
      return nTot_;
    index();
    int32_t live = nTot_ - nd, top = nTot_;
    while (live > 0) {
      while (w_.alive[static_cast<size_t>(top)] == 0)
        --top;
      const int32_t i = nd + live; // the number the top position has in the numbered loop
      const size_t flag = w_.recording != nullptr ? recordStep(w_, top) : 0;
      if (!coupled(w_, top)) {
        retire(top);
        --live;
        continue;
      }
      int32_t x = top;
      double p = MagSum(w_.diagY[static_cast<size_t>(top)]);
      const bool searched = p < run_.pivlim && live > 1;
      if (searched)
        x = tree_.pivot(top, p);
      const int32_t moved = x != top ? detachUpper(x) : 0;
      // x's list now holds every coupling it has.
      const bool dense = p < run_.l * kAbsoluteFloor || (!run_.marked && i == nd + 1 && p < kLastNodeFloor) ||
                         roundingPivot(p, run_.pivlim, [&] { return couplingOf(w_, x); });
      if (dense) {
        stopRecording(w_);
        renumber(x, i);
        return stepEnds(w_, run_, i, p, kept, ym) ? -1 : i - 1;
      }
      if (w_.recording != nullptr)
        recordPivot(flag, searched, x, moved);
      if (!eliminate(w_, x, run_.m)) {
        stopRecording(w_);
        common::errorWords().ErrFlag = 1;
        ym.m = -std::abs(ym.m);
        return -1;
      }
      w_.alive[static_cast<size_t>(x)] = 0;
      tree_.eliminated(x, [this, x](auto set) {
        for (int32_t e = w_.head[static_cast<size_t>(x)]; e != 0; e = w_.link[static_cast<size_t>(e)])
          set(w_.col[static_cast<size_t>(e)]);
      });
      --live;
    }
    return nd;
  }

private:
  // Previous links, owners and the column index of the loaded lists; every inner position alive.
  void index() {
    std::fill(w_.colHead.begin(), w_.colHead.begin() + nTot_ + 1, 0);
    for (int32_t r = 1; r <= nTot_; ++r) {
      int32_t before = 0;
      for (int32_t e = w_.head[static_cast<size_t>(r)]; e != 0; e = w_.link[static_cast<size_t>(e)]) {
        const auto u = static_cast<size_t>(e);
        w_.prev[u] = before;
        w_.owner[u] = r;
        const auto c = static_cast<size_t>(w_.col[u]);
        w_.colNext[u] = w_.colHead[c];
        w_.colHead[c] = e;
        before = e;
      }
      w_.alive[static_cast<size_t>(r)] = 1;
    }
    tree_.build(nTot_);
  }

  void retire(int32_t k) {
    w_.alive[static_cast<size_t>(k)] = 0;
    tree_.retire(k);
  }

  // A search step records the pivot it chose, the couplings it took from the lists above (their
  // values turn round) and the pivot's list as the elimination reads it.
  void recordPivot(size_t flag, bool searched, int32_t x, int32_t moved) {
    std::vector<int32_t> &steps = w_.recording->steps;
    steps[flag] = searched ? 3 : 1;
    if (!searched)
      return;
    w_.recording->searches = true;
    steps.push_back(x);
    steps.push_back(moved);
    steps.insert(steps.end(), w_.rank.begin(), w_.rank.begin() + moved);
    recordList(w_, x);
  }

  // Takes the couplings of x out of the lists of the live positions above it and puts them, seen
  // from x, at the head of its own list (highest column first), as the move to the top would; their
  // entries are left in rank[0..count).
  int32_t detachUpper(int32_t x) {
    int32_t count = 0;
    for (int32_t e = w_.colHead[static_cast<size_t>(x)]; e != 0; e = w_.colNext[static_cast<size_t>(e)]) {
      const auto u = static_cast<size_t>(e);
      const int32_t r = w_.owner[u];
      if (w_.col[u] != x || r <= x || w_.alive[static_cast<size_t>(r)] == 0)
        continue;
      const int32_t next = w_.link[u], before = w_.prev[u];
      (before == 0 ? w_.head[static_cast<size_t>(r)] : w_.link[static_cast<size_t>(before)]) = next;
      if (next != 0)
        w_.prev[static_cast<size_t>(next)] = before;
      std::swap(w_.yji[u], w_.yij[u]);
      w_.cji[u] = std::conj(w_.cji[u]);
      w_.col[u] = r;
      w_.rank[static_cast<size_t>(count++)] = e;
    }
    auto found = w_.rank.begin();
    std::sort(found, found + count, [&](int32_t a, int32_t b) {
      return w_.col[static_cast<size_t>(a)] < w_.col[static_cast<size_t>(b)];
    });
    for (int32_t k = 0; k < count; ++k) {
      const int32_t e = w_.rank[static_cast<size_t>(k)];
      linkAfter(w_, x, 0, e);
    }
    return count;
  }

  // Numbers the live positions as the numbered loop has them when x is its top position i.
  void renumber(int32_t x, int32_t i) {
    const int32_t nd = run_.nd;
    int32_t next = nd;
    for (int32_t k = nd + 1; k <= nTot_; ++k)
      if (w_.alive[static_cast<size_t>(k)] != 0 && k != x)
        w_.rank[static_cast<size_t>(k)] = ++next;
    w_.rank[static_cast<size_t>(x)] = i;
    for (int32_t k = 1; k <= nd; ++k)
      w_.rank[static_cast<size_t>(k)] = k;
    for (int32_t k = nd + 1; k <= nTot_; ++k) {
      if (w_.alive[static_cast<size_t>(k)] == 0)
        continue;
      for (int32_t e = w_.head[static_cast<size_t>(k)]; e != 0; e = w_.link[static_cast<size_t>(e)]) {
        const auto u = static_cast<size_t>(e);
        w_.col[u] = w_.rank[static_cast<size_t>(w_.col[u])];
      }
      const auto r = static_cast<size_t>(w_.rank[static_cast<size_t>(k)]);
      w_.spareY[r] = w_.diagY[static_cast<size_t>(k)];
      w_.spareC[r] = w_.diagC[static_cast<size_t>(k)];
      w_.spareHead[r] = w_.head[static_cast<size_t>(k)];
    }
    for (int32_t k = nd + 1; k <= nTot_; ++k) {
      const auto u = static_cast<size_t>(k);
      w_.head[u] = k <= i ? w_.spareHead[u] : 0;
      if (k <= i) {
        w_.diagY[u] = w_.spareY[u];
        w_.diagC[u] = w_.spareC[u];
      }
    }
  }

  ReductionWork &w_;
  const ReductionRun &run_;
  int32_t nTot_;
  PivotSearch tree_;
};

} // namespace

PivotSearch::PivotSearch(ReductionWork &work, int32_t nd, double pivlim, double pivmul, int32_t wideFrom)
    : w_(work), nd_(nd), floor_(pivlim * pivmul), leaves_(static_cast<int32_t>(work.pivotTree.size() / 2)),
      wideFrom_(wideFrom) {}

bool PivotSearch::fillLeaves(float *leaf, int32_t nTot) {
  const int32_t last = std::clamp(nTot, nd_, leaves_ - 1);
  std::fill(leaf, leaf + nd_ + 1, -1.0f);
  bool nan = false;
  for (int32_t k = nd_ + 1; k <= last; ++k) {
    leaf[k] = MagSum(w_.diagY[static_cast<size_t>(k)]);
    nan = nan || std::isnan(leaf[k]);
  }
  std::fill(leaf + last + 1, leaf + leaves_, -1.0f);
  return nan;
}

// The levels of the wide tree; only a reduction that uses it pays for them.
void PivotSearch::layout() {
  int64_t count = (std::max<int64_t>(leaves_, 1) + kPivotFan - 1) / kPivotFan * kPivotFan, at = count;
  height_ = 0;
  base_[0] = 0;
  while (count > kPivotFan) {
    parents_[static_cast<size_t>(height_)] = count / kPivotFan;
    base_[static_cast<size_t>(++height_)] = at;
    count = (count / kPivotFan + kPivotFan - 1) / kPivotFan * kPivotFan;
    at += count;
  }
  parents_[static_cast<size_t>(height_)] = 1;
  base_[static_cast<size_t>(++height_)] = at;
}

namespace {

// The largest of n measures; no measure in the wide tree is a NaN, so the order does not matter
// and halving shortens the chain.
template <int32_t n> [[gnu::always_inline]] inline float largestOf(const float *c) {
  static_assert(n > 0 && (n & (n - 1)) == 0, "a power of two");
  if constexpr (n == 1)
    return c[0];
  else
    return std::max(largestOf<n / 2>(c), largestOf<n / 2>(c + n / 2));
}

[[gnu::always_inline]] inline float groupMax(const float *c) { return largestOf<kPivotFan>(c); }

// Bit q set where measure q of c reaches least.
template <int32_t n> [[gnu::always_inline]] inline uint32_t passing(const float *c, float least) {
  if constexpr (n == 1)
    return c[0] >= least ? 1u : 0u;
  else
    return passing<n / 2>(c, least) | passing<n / 2>(c + n / 2, least) << (n / 2);
}

// Bit q set where measure q of a group reaches least. The descent is a chain of dependent group
// loads, and GCC leaves the scalar compares unpacked; an ordered packed compare fails on a NaN as
// the scalar one does, so both give the same bits for every input.
[[gnu::always_inline]] inline uint32_t groupPassing(const float *c, float least) {
  static_assert(kPivotFan == 8, "two packed compares of four measures");
#if defined(__SSE2__)
  const __m128 bound = _mm_set1_ps(least);
  const auto low = static_cast<uint32_t>(_mm_movemask_ps(_mm_cmpge_ps(_mm_loadu_ps(c), bound)));
  const auto high = static_cast<uint32_t>(_mm_movemask_ps(_mm_cmpge_ps(_mm_loadu_ps(c + 4), bound)));
  return low | high << 4;
#else
  return passing<kPivotFan>(c, least);
#endif
}

// The next double up: v > above is v >= nextUp(above) for every v that is a number.
double nextUp(double above) {
  if (above >= 0.0 && above < std::numeric_limits<double>::infinity() && !std::signbit(above))
    return std::bit_cast<double>(std::bit_cast<uint64_t>(above) + 1);
  return std::nextafter(above, std::numeric_limits<double>::infinity());
}

// The least float whose value reaches least: v >= least is v >= leastFloat(least) for every float v.
float leastFloat(double least) {
  float f = static_cast<float>(least);
  if (static_cast<double>(f) < least)
    f = std::nextafter(f, std::numeric_limits<float>::infinity());
  return f;
}

} // namespace

void PivotSearch::build(int32_t nTot) {
  // Only the leaves are cleared: every node above them is computed again.
  binary_ = leaves_ < wideFrom_;
  if (binary_) {
    fillLeaves(w_.pivotTree.data() + leaves_, nTot);
    buildBinary();
    return;
  }
  layout();
  if (fillLeaves(level(0), nTot)) {
    toBinary();
    return;
  }
  for (int32_t h = 1; h <= height_; ++h) {
    const float *kids = level(h - 1);
    float *node = level(h);
    for (int64_t j = 0; j < parents_[static_cast<size_t>(h - 1)]; ++j)
      node[j] = groupMax(kids + j * kPivotFan);
  }
}

void PivotSearch::setWide(int32_t k, float v) {
  float *leaf = level(0);
  float old = leaf[k];
  leaf[k] = v;
  int64_t j = k;
  // Where a node keeps its value, every node above it does too.
  for (int32_t h = 1; h <= height_; ++h) {
    const float *kids = level(h - 1) + j / kPivotFan * kPivotFan;
    j /= kPivotFan;
    float &node = level(h)[j];
    const float was = node;
    // Another child holds the largest unless the changed one did.
    const float now = v >= was ? v : old < was ? was : groupMax(kids);
    if (now == was)
      break;
    node = now;
    old = was;
    v = now;
  }
}

namespace {

// The binary tree's search (PivotSearch::pivot): the first leaf in lo..hi whose measure v has
// v >= floor and v > above, walking the nodes in preorder and passing over a node's subtree where
// the node is outside the range or its value fails; 0 when none.
int32_t firstBinary(const float *tree, int32_t leaves, int32_t lo, int32_t hi, double floor, double above) {
  for (int32_t t = 1;;) {
    const int32_t depth = std::bit_width(static_cast<uint32_t>(t)) - 1, span = leaves >> depth;
    const int32_t tLo = (t - (1 << depth)) * span, tHi = tLo + span - 1;
    const double v = tree[t];
    if (!(tHi < lo || tLo > hi || v < floor || v <= above)) {
      if (t >= leaves)
        return t - leaves;
      t *= 2;
      continue;
    }
    while ((t & 1) != 0)
      t /= 2;
    if (t == 0)
      return 0;
    ++t;
  }
}

// The largest of the nodes that tile lo..hi.
double largestBinary(const float *tree, int32_t leaves, int32_t lo, int32_t hi) {
  double big = -1.0;
  for (int32_t a = lo + leaves, b = hi + leaves + 1; a < b; a /= 2, b /= 2) {
    if (a & 1)
      big = std::max<double>(big, tree[a++]);
    if (b & 1)
      big = std::max<double>(big, tree[--b]);
  }
  return big;
}

} // namespace

int32_t PivotSearch::pivot(int32_t top, double &p) const {
  const int32_t lo = nd_ + 1, hi = top - 1;
  int32_t best = 0;
  if (binary_) {
    const float *tree = w_.pivotTree.data();
    best = firstBinary(tree, leaves_, lo, hi, floor_, p);
    if (best == 0) {
      const double big = largestBinary(tree, leaves_, lo, hi);
      if (big <= p)
        return top;
      best = firstBinary(tree, leaves_, lo, hi, big, p);
    }
  } else {
    best = firstWide(lo, hi, floor_, p);
    if (best == 0) {
      // The largest measure of all is the range's when a position of the range holds it.
      const double all = *level(height_);
      if (all <= p)
        return top;
      best = firstWide(lo, hi, all, p);
      if (best == 0) {
        const double big = largestWide(lo, hi);
        if (big <= p)
          return top;
        best = firstWide(lo, hi, big, p);
      }
    }
  }
  if (best == 0)
    return top;
  p = MagSum(w_.diagY[static_cast<size_t>(best)]);
  return best;
}

// The first position in lo..hi whose measure v has v >= floor and v > above; 0 when none. A
// node's value is the largest below it, so a passing node has a passing child: the first passing
// leaf of all is found from the root; when it lies below lo the search climbs from lo to the first
// passing node after lo's ancestors and goes down from there.
int32_t PivotSearch::firstWide(int32_t lo, int32_t hi, double floor, double above) const {
  const float least = leastFloat(std::max(floor, nextUp(above)));
  if (!(*level(height_) >= least) || lo > hi)
    return 0;
  int64_t a = 0;
  int32_t h = height_;
  if (firstBelow(h, a, least) < lo) {
    a = lo;
    uint32_t found = 0;
    for (h = 0; h < height_; ++h, a = a / kPivotFan + 1) {
      found = groupPassing(level(h) + a / kPivotFan * kPivotFan, least) >> (a % kPivotFan);
      if (found != 0)
        break;
    }
    if (found == 0)
      return 0;
    a += std::countr_zero(found);
    firstBelow(h, a, least);
  }
  return a <= hi ? static_cast<int32_t>(a) : 0;
}

// From node a of level h, which reaches least, down to the first leaf that does; a becomes it.
int64_t PivotSearch::firstBelow(int32_t h, int64_t &a, float least) const {
  for (; h > 0; --h) {
    a *= kPivotFan;
    a += std::countr_zero(groupPassing(level(h - 1) + a, least));
  }
  return a;
}

double PivotSearch::largestWide(int32_t lo, int32_t hi) const {
  double big = -1.0;
  int64_t a = lo, b = static_cast<int64_t>(hi) + 1;
  for (int32_t h = 0; a < b; ++h) {
    const float *v = level(h);
    for (; a < b && a % kPivotFan != 0; ++a)
      big = std::max<double>(big, v[a]);
    for (; a < b && b % kPivotFan != 0; --b)
      big = std::max<double>(big, v[b - 1]);
    if (h == height_) {
      if (a < b)
        big = std::max<double>(big, v[0]);
      break;
    }
    a /= kPivotFan;
    b /= kPivotFan;
  }
  return big;
}

// The binary tree from the leaves of the wide one.
void PivotSearch::toBinary() {
  binary_ = true;
  std::copy(level(0), level(0) + leaves_, w_.pivotTree.begin() + leaves_);
  buildBinary();
}

void PivotSearch::buildBinary() {
  std::vector<float> &tree = w_.pivotTree;
  for (int32_t t = leaves_ - 1; t >= 1; --t)
    tree[static_cast<size_t>(t)] =
        std::max(tree[static_cast<size_t>(2 * t)], tree[static_cast<size_t>(2 * t + 1)]);
}

namespace {

// AddCoupling's work; the entry that holds the coupling, 0 when refused, and whether it was summed
// into an entry already there.
int32_t addCoupling(Cplx yji, Cplx yij, Cplx cji, int32_t j, int32_t i, int32_t n, int32_t m,
                    ReductionWork &work, bool &summed) {
  summed = false;
  const auto size = static_cast<int32_t>(work.head.size()) - 1;
  if (j < 1 || i < 1 || j > i || i > n || i > size) {
    common::MsgRptI(key::kCouplingPositions, common::kSevDebug, common::kModeHold, common::kAbsentText, i, j);
    fail(key::kCouplingRefused);
    return 0;
  }
  int32_t prev = 0;
  const int32_t found = findEntry(work, i, j, prev);
  if (found != 0) {
    const auto f = static_cast<size_t>(found);
    work.yji[f] += yji;
    work.yij[f] += yij;
    work.cji[f] += cji;
    summed = true;
    return found;
  }
  if (work.poolCursor >= m || work.poolCursor + 1 >= static_cast<int32_t>(work.col.size())) {
    fail(key::kEntryPoolFull);
    return 0;
  }
  const int32_t e = ++work.poolCursor;
  work.poolUsed = std::max(work.poolUsed, e);
  const auto f = static_cast<size_t>(e);
  work.col[f] = j;
  work.yji[f] = yji;
  work.yij[f] = yij;
  work.cji[f] = cji;
  linkAfter(work, i, prev, e);
  return e;
}

} // namespace

void AddCoupling(Cplx yji, Cplx yij, Cplx cji, int32_t j, int32_t i, int32_t n, int32_t m,
                 ReductionWork &work) {
  bool summed = false;
  addCoupling(yji, yij, cji, j, i, n, m, work, summed);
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
    bool summed = false;
    const int32_t e =
        pr < pc ? addCoupling(ym.pairY[u], ym.pairYT[u], ym.pairC[u], pr, pc, n, m, work, summed)
                : addCoupling(ym.pairYT[u], ym.pairY[u], std::conj(ym.pairC[u]), pc, pr, n, m, work, summed);
    if (work.recording != nullptr)
      work.recording->couplings[u] = 4 * e + (pr < pc ? 0 : 2) + (summed ? 1 : 0);
    if (common::errorWords().ErrFlag != 0)
      return;
  }
  work.col[0] = 0;
  const ReductionRun run = settings(nd, m);
  nTot = std::min<int32_t>(nTot, static_cast<int32_t>(work.head.size()) - 1);
  int32_t i = nTot;
  if (VPOnFlag() == 0) {
    StandingElimination standing(work, run, nTot);
    i = standing.run(kept, ym);
  }
  if (i != nd)
    stopRecording(work);
  for (; i >= nd + 1; --i) {
    if (!coupled(work, i))
      continue;
    double p = MagSum(work.diagY[static_cast<size_t>(i)]);
    if (p < run.pivlim && i > nd + 1) {
      int32_t best = i;
      for (int32_t j = nd + 1; j < i; ++j) {
        const double q = MagSum(work.diagY[static_cast<size_t>(j)]);
        if (q > p) {
          p = q;
          best = j;
          if (p >= run.pivlim * run.pivmul)
            break;
        }
      }
      if (best != i)
        MovePosition(i, best, nMax, work);
    }
    if (stepEnds(work, run, i, p, kept, ym))
      return;
  }
}

namespace {

bool sameBits(Cplx a, Cplx b) {
  return std::bit_cast<uint64_t>(a.real()) == std::bit_cast<uint64_t>(b.real()) &&
         std::bit_cast<uint64_t>(a.imag()) == std::bit_cast<uint64_t>(b.imag());
}

// ReplayReduction with (kNoise) or without the noise correlation; the admittances take the same
// steps either way.
template <bool kNoise> bool replay(const ReductionTape &tape, const NodalMatrix &ym, ReductionWork &work) {
  const int32_t nTot = tape.sizes[0], nd = tape.sizes[2];
  const ReductionRun run = settings(nd, tape.sizes[6]);
  // The couplings into the entries they took, then the lists as the reduction left them: during
  // the steps nothing walks the lists, the kept copies of the pivots' lists stand for them.
  for (size_t k = 1; k < tape.couplings.size(); ++k) {
    const int32_t code = tape.couplings[k];
    if (code == 0)
      continue;
    const auto f = static_cast<size_t>(static_cast<uint32_t>(code) >> 2); // codes are not negative
    const bool turned = (code & 2) != 0;
    const Cplx yji = turned ? ym.pairYT[k] : ym.pairY[k], yij = turned ? ym.pairY[k] : ym.pairYT[k];
    if ((code & 1) != 0) {
      work.yji[f] += yji;
      work.yij[f] += yij;
    } else {
      work.yji[f] = yji;
      work.yij[f] = yij;
    }
    if (kNoise) {
      const Cplx cji = turned ? std::conj(ym.pairC[k]) : ym.pairC[k];
      work.cji[f] = (code & 1) != 0 ? work.cji[f] + cji : cji;
    }
  }
  for (const int32_t e : tape.fresh) {
    const auto w = static_cast<size_t>(e);
    work.yji[w] = work.yij[w] = 0.0;
    if (kNoise)
      work.cji[w] = 0.0;
  }
  std::copy(tape.heads.begin(), tape.heads.end(), work.head.begin());
  std::copy(tape.entryCols.begin(), tape.entryCols.end(), work.col.begin());
  std::copy(tape.entryLinks.begin(), tape.entryLinks.end(), work.link.begin());
  work.poolCursor = tape.poolCursor;
  work.poolUsed = tape.poolUsed;
  PivotSearch tree(work, nd, run.pivlim, run.pivmul);
  if (tape.searches)
    tree.build(nTot);
  const double clearOfFloors = 2.0 * std::max({run.pivlim, run.l * kAbsoluteFloor, kLastNodeFloor});
  // The steps, each with the tests the reduction made before it; eliminate()'s arithmetic in its
  // order.
  const int32_t *at = tape.steps.data(), *end = at + tape.steps.size();
  int32_t live = nTot - nd;
  for (; at != end; --live) {
    const int32_t top = at[0], flags = at[1];
    int32_t length = at[2];
    const int32_t *list = at + 3;
    at = list + length;
    int32_t k = 0;
    const bool isCoupled = coupledAlong(work, top, length > 0 ? list[0] : 0,
                                        [&](int32_t) { return ++k < length ? list[k] : 0; });
    if (isCoupled != ((flags & 1) != 0))
      return false;
    if (!isCoupled) {
      if (tape.searches)
        tree.retire(top);
      continue;
    }
    const int32_t i = nd + live;
    // Most pivots lie far above every floor the tests below compare their measure with (see
    // magSumAbove); only the others need the measure itself.
    const Cplx pivot = work.diagY[static_cast<size_t>(top)];
    const bool clear = std::fabs(pivot.real()) + std::fabs(pivot.imag()) > clearOfFloors;
    double p = clear ? 0.0 : MagSum(pivot);
    const bool searched = !clear && p < run.pivlim && live > 1;
    if (searched != ((flags & 2) != 0))
      return false;
    int32_t x = top;
    if (searched) {
      x = tree.pivot(top, p);
      if (x != at[0])
        return false;
      const int32_t moved = at[1];
      for (const int32_t *e = at + 2; e != at + 2 + moved; ++e) {
        const auto u = static_cast<size_t>(*e);
        std::swap(work.yji[u], work.yij[u]);
        if (kNoise)
          work.cji[u] = std::conj(work.cji[u]);
      }
      at += 2 + moved;
      length = at[0];
      list = at + 1;
      at = list + length;
    }
    if (!clear && (p < run.l * kAbsoluteFloor || (!run.marked && i == nd + 1 && p < kLastNodeFloor)))
      return false;
    if (!clear && roundingPivot(p, run.pivlim, [&] {
          int32_t q = 0;
          return couplingAlong(work, length > 0 ? list[0] : 0,
                               [&](int32_t) { return ++q < length ? list[q] : 0; });
        }))
      return false;
    const Cplx y = work.diagY[static_cast<size_t>(x)];
    const Cplx c = kNoise ? work.diagC[static_cast<size_t>(x)] : Cplx(0.0);
    if (work.quotients.size() < static_cast<size_t>(length)) {
      try {
        work.quotients.resize(static_cast<size_t>(length));
      } catch (const std::bad_alloc &) {
        return false;
      }
    }
    const ComplexQuotient by(y);
    for (int32_t q = 0; q < length; ++q)
      work.quotients[static_cast<size_t>(q)] = by(work.yji[static_cast<size_t>(list[q])]);
    for (int32_t k1 = 0; k1 < length; ++k1) {
      const auto u = static_cast<size_t>(list[k1]);
      const int32_t a = work.col[u];
      const Cplx s = work.quotients[static_cast<size_t>(k1)];
      // A reciprocal coupling (the same bits both ways, as passive elements leave them) has the
      // same quotient both ways: the division is not done twice.
      const Cplx t = sameBits(work.yij[u], work.yji[u]) ? s : by(work.yij[u]);
      TakeFromDiagonal(work.diagY[static_cast<size_t>(a)], t * work.yji[u]);
      Cplx d(0.0);
      if (kNoise) {
        const Cplx cai = work.cji[u];
        d = std::conj(s) * c - std::conj(cai);
        work.diagC[static_cast<size_t>(a)] += d * s - std::conj(s) * cai;
      }
      for (int32_t k2 = k1 + 1; k2 < length; ++k2) {
        const auto v = static_cast<size_t>(list[k2]);
        const auto w = static_cast<size_t>(*at++);
        work.yji[w] -= t * work.yji[v];
        work.yij[w] -= s * work.yij[v];
        if (kNoise)
          work.cji[w] += work.quotients[static_cast<size_t>(k2)] * d - work.cji[v] * std::conj(s);
      }
    }
    if (tape.searches)
      tree.eliminated(x, [&](auto set) {
        for (int32_t q = 0; q < length; ++q)
          set(work.col[static_cast<size_t>(list[q])]);
      });
  }
  ++work.replayed;
  return true;
}

} // namespace

bool ReplayReduction(const ReductionTape &tape, const NodalMatrix &ym, ReductionWork &work) {
  return NoiseCarried() ? replay<true>(tape, ym, work) : replay<false>(tape, ym, work);
}

} // namespace qjeng
