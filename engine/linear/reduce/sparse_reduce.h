// Sparse elimination of the internal nodes of a circuit, with the exact noise transformation of
// every step, in the structure of reduction_work.h.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>

#include "engine/core/blocks/linear_blocks.h"
#include "engine/linear/nodal/nodal.h"
#include "engine/linear/reduce/reduction_work.h"

namespace qjeng {

// |Re z| + |Im z| rounded to single precision (through an extended-precision sum). Inline: the
// port reduction measures every internal node with it at every point.
inline float MagSum(Cplx z) {
  return static_cast<float>(static_cast<long double>(std::fabs(z.real())) + std::fabs(z.imag()));
}

// Eliminates positions nTot down to nd + 1 from the pairs of ym and the diagonals already in the
// work. kept: positions nd + 1..nd + kept are left for the dense stage. A full entry pool hands
// ym.m back negated with ErrFlag 1.
void ReduYS(int32_t nTot, int32_t nMax, int32_t nd, int32_t &kept, NodalMatrix &ym, ReductionWork &work);

// Adds the coupling (j, i), j < i, into the list of i; positions outside 1..n report 20588/20589,
// an exhausted pool 20570.
void AddCoupling(Cplx yji, Cplx yij, Cplx cji, int32_t j, int32_t i, int32_t n, int32_t m,
                 ReductionWork &work);

// Does the reduction the tape recorded on the values of ym, the work loaded as for ReduYS; every
// position is eliminated (kept 0). False when a value test of a step differs from the recorded
// one: the work is then spent and the reduction must start again.
bool ReplayReduction(const ReductionTape &tape, const NodalMatrix &ym, ReductionWork &work);

// The pivot measures of the inner positions nd + 1.. (MagSum of their diagonals; eliminated and
// passed-over positions measure -1), which answer the numbered loop's pivot search. A tree of
// kPivotFan children a node keeps the largest measure under each node, so a changed measure climbs
// few levels. Its answers are those of a binary tree over the same measures (each node the larger
// of its two children, the left kept on a tie); the two differ only where a measure is not a
// number, so the first such measure hands the search to that binary tree for the rest of the
// reduction. A shallow tree (fewer than wideFrom leaves) is searched as the binary tree throughout:
// there the wider groups cost more than the levels they save.
class PivotSearch {
public:
  static constexpr int32_t kWideFrom = 512;

  PivotSearch(ReductionWork &work, int32_t nd, double pivlim, double pivmul, int32_t wideFrom = kWideFrom);

  int32_t leaves() const { return leaves_; }
  bool binary() const { return binary_; }

  // Measures nd + 1..nTot from the diagonals, every other position -1.
  void build(int32_t nTot);
  void setMeasure(int32_t k, float v) {
    if (!binary_ && std::isnan(v))
      toBinary();
    if (binary_)
      setBinary(k, v);
    else
      setWide(k, v);
  }
  void retire(int32_t k) {
    if (k > nd_)
      setMeasure(k, -1.0f);
  }

  // After the elimination of x: the positions its list names have new diagonals.
  template <class Columns> void eliminated(int32_t x, Columns columns) {
    retire(x);
    columns([this](int32_t a) {
      if (a > nd_)
        setMeasure(a, MagSum(w_.diagY[static_cast<size_t>(a)]));
    });
  }

  // The numbered loop's search below top, from the lowest inner position upward: the first measure
  // that beats the running best and reaches pivlim * pivmul, else the first of the largest
  // measures when it beats the top's measure p. p becomes the chosen measure.
  int32_t pivot(int32_t top, double &p) const;

private:
  float *level(int32_t h) { return w_.pivotWide.data() + base_[static_cast<size_t>(h)]; }
  const float *level(int32_t h) const { return w_.pivotWide.data() + base_[static_cast<size_t>(h)]; }
  int32_t firstWide(int32_t lo, int32_t hi, double floor, double above) const;
  int64_t firstBelow(int32_t h, int64_t &a, float least) const;
  double largestWide(int32_t lo, int32_t hi) const;
  // Measures nd + 1..nTot into leaf[], -1 at the other leaves; true when one is a NaN.
  bool fillLeaves(float *leaf, int32_t nTot);
  void layout();
  void toBinary();
  void buildBinary();
  void setWide(int32_t k, float v);
  void setBinary(int32_t k, float v) {
    std::vector<float> &tree = w_.pivotTree;
    auto t = static_cast<size_t>(leaves_ + k);
    tree[t] = v;
    // Where a node keeps its bits, every node above it does too.
    for (t /= 2; t >= 1; t /= 2) {
      const float m = std::max(tree[2 * t], tree[2 * t + 1]);
      if (std::bit_cast<uint32_t>(m) == std::bit_cast<uint32_t>(tree[t]))
        break;
      tree[t] = m;
    }
  }

  ReductionWork &w_;
  int32_t nd_;
  double floor_;
  int32_t leaves_;
  int32_t wideFrom_;
  // Set by build() for the wide tree:
  int32_t height_ = 0;              // the root's level; the leaves are level 0
  std::array<int64_t, 34> base_;    // offset of each level in pivotWide
  std::array<int64_t, 34> parents_; // nodes of each level that have children below
  bool binary_ = false;
};

// Moves position j to position i and positions j + 1..i one down.
void MovePosition(int32_t i, int32_t j, int32_t nMax, ReductionWork &work);

} // namespace qjeng
