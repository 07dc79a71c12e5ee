// The sparse structure of the port reduction: per position a list of couplings to lower
// positions (ordered by falling column), an entry pool, the position diagonals, and the position
// and merge maps of the driver. Positions and entries count from 1; slot 0 of the entry columns
// reads as the end of a list.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/network/mat23.h"
#include "engine/network/port_coding.h"

namespace qjeng {

// What one reduction did, so that a later reduction of the same structure does only its
// arithmetic (ReplayReduction in sparse_reduce.h). The structure is the words the driver compares
// before each use: sizes, the node-to-position map and the pair list's nodes. The steps hold the
// value tests the reduction made, and a replay makes them again and gives up where one differs.
struct ReductionTape {
  bool valid = false;
  bool searches = false;           // a step searched for its pivot (the replay keeps the tree)
  std::array<int32_t, 10> sizes{}; // nTot, nMax, nd, nOwn, gap end, n, m, pairs, list and pool sizes
  std::vector<int32_t> positions;  // posMap[0..nMax]
  std::vector<int32_t> rows, cols; // pairRow and pairCol of pairs 1..pairs
  std::vector<int32_t> couplings;  // per pair: 0 passed over, else 4 entry + 2 turned + 1 summed
  std::vector<int32_t> fresh;      // the entries the elimination took from the pool
  std::vector<int32_t> steps;      // per position from the top: position, flags (1 coupled,
                                   // 2 searched), its list (length, entries); a searched step
                                   // then the pivot, the couplings it took from above (count,
                                   // entries) and its list; a coupled step then the entry of
                                   // every pair of its pivot's list
  std::vector<int32_t> heads;      // head[] after the reduction
  std::vector<int32_t> entryCols, entryLinks; // col and link of entries 1..poolUsed after it
  int32_t poolCursor = 0, poolUsed = 0;
};

// Children of a node of the wide pivot tree (PivotSearch in sparse_reduce.h).
inline constexpr int32_t kPivotFan = 8;

// The nodes of a wide pivot tree over `leaves` leaves: each level padded to whole groups of
// children, then the root.
inline size_t PivotWideSize(size_t leaves) {
  const auto fan = static_cast<size_t>(kPivotFan);
  size_t level = (std::max<size_t>(leaves, 1) + fan - 1) / fan * fan, total = level;
  while (level > fan) {
    level = (level / fan + fan - 1) / fan * fan;
    total += level;
  }
  return total + 1;
}

struct ReductionWork {
  std::vector<int32_t> head;     // first entry of the list of each position, 0 when empty
  std::vector<int32_t> col;      // the lower position j of each entry; 0 marks a free entry
  std::vector<int32_t> link;     // next entry of the same list, 0 at the end
  std::vector<Cplx> yji;         // Y(j, i), i the list's position
  std::vector<Cplx> cji;         // C(j, i); C(i, j) is its conjugate
  std::vector<Cplx> yij;         // Y(i, j)
  std::vector<Cplx> diagY;       // Y(i, i) per position
  std::vector<Cplx> diagC;       // C(i, i) per position
  std::vector<int32_t> posMap;   // node number -> position, -1 for none (index = node)
  std::vector<int32_t> mergeMap; // node i at mergeMap[i - 1]: -1, 0 (ground) or its representative
  // The index that lets an inner position be eliminated where it stands (see sparse_reduce.cpp):
  std::vector<int32_t> prev;        // previous entry of the same list, 0 at the head
  std::vector<int32_t> owner;       // the position whose list holds each entry
  std::vector<int32_t> colNext;     // next entry that was given the same column
  std::vector<int32_t> colHead;     // first entry given column c
  std::vector<char> alive;          // positions not yet eliminated or passed over
  std::vector<float> pivotTree;     // the largest pivot measure under each node of a binary tree
                                    // (PivotSearch falls back to it where a measure is a NaN)
  std::vector<float> pivotWide;     // the same over kPivotFan children a node, level by level
  std::vector<int32_t> rank;        // scratch: the position each position takes when renumbered
  std::vector<Cplx> spareY, spareC; // scratch for renumbering the diagonals
  std::vector<int32_t> spareHead;   // scratch for renumbering the list heads
  int32_t poolCursor = 0;           // last entry taken from the pool
  int32_t poolUsed = 0;             // highest entry taken since the pool was last cleared
  int32_t lastNodeCount = 0;        // nMax of the last block reduced, whatever its path
  // Kept reductions: a few structures (a block and the circuit holding it) alternate in a sweep.
  static constexpr size_t kTapes = 4;
  std::array<ReductionTape, kTapes> tapes;
  ReductionTape scratchTape;          // the one being recorded
  ReductionTape *recording = nullptr; // set while a reduction is recorded
  int64_t replayed = 0;               // reductions done from a kept one
  std::vector<Cplx> quotients;        // scratch of a replayed step
  PortCoding coding;                  // the ports of the reduction under way; kept, because a new
                                      // one clears its 2 kB incidence, which the reduction never reads

  // Sizes the arrays for node capacity n and pair capacity m, and clears them.
  void resize(int32_t n, int32_t m) {
    const auto nn = static_cast<size_t>(std::max(n, 0) + 1), np = static_cast<size_t>(std::max(m, 0) + 1);
    head.assign(nn, 0);
    col.assign(np, 0);
    link.assign(np, 0);
    yji.assign(np, Cplx(0.0));
    cji.assign(np, Cplx(0.0));
    yij.assign(np, Cplx(0.0));
    diagY.assign(nn, Cplx(0.0));
    diagC.assign(nn, Cplx(0.0));
    posMap.assign(nn, -1);
    mergeMap.assign(nn, -1);
    prev.assign(np, 0);
    owner.assign(np, 0);
    colNext.assign(np, 0);
    colHead.assign(nn, 0);
    alive.assign(nn, 0);
    size_t leaves = 1;
    while (leaves < nn)
      leaves *= 2;
    pivotTree.assign(2 * leaves, -1.0f);
    pivotWide.assign(PivotWideSize(leaves), -1.0f);
    rank.assign(nn, 0);
    spareY.assign(nn, Cplx(0.0));
    spareC.assign(nn, Cplx(0.0));
    spareHead.assign(nn, 0);
    poolCursor = 0;
    poolUsed = 0;
    lastNodeCount = 0;
    for (ReductionTape &t : tapes)
      t.valid = false;
    recording = nullptr;
  }

  // Frees every entry of the pool; only the entries taken since the last clearing are written.
  void clearPool() {
    const auto used =
        static_cast<size_t>(std::clamp<int32_t>(poolUsed, 0, static_cast<int32_t>(col.size()) - 1));
    std::fill(col.begin(), col.begin() + static_cast<std::ptrdiff_t>(used) + 1, 0);
    std::fill(link.begin(), link.begin() + static_cast<std::ptrdiff_t>(used) + 1, 0);
    poolCursor = 0;
    poolUsed = 0;
  }
};

} // namespace qjeng
