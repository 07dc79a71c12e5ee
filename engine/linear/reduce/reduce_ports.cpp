// The port reduction driver.
#include "engine/linear/reduce/reduce_ports.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <tuple>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/seams/devices.h"
#include "engine/linear/nodal/accessors.h"
#include "engine/linear/nodal/stamp.h"
#include "engine/linear/reduce/port_matrix.h"
#include "engine/linear/reduce/sparse_reduce.h"
#include "engine/network/element_matrix.h"
#include "engine/network/matrix_kind.h"
#include "engine/network/port_coding.h"

namespace qjeng {

namespace {

// The regularisation of positions that the sparse elimination left: single-precision steps.
constexpr float kRegularStart = 1e-4f;
constexpr float kRegularStep = 10.0f;

bool failed() { return common::errorWords().ErrFlag != 0; }

// Puts the assembled network into the work: diagonals by position, lists and pool cleared. The
// correlation's diagonals only when the solve carries noise (nothing reads them otherwise).
void loadWork(const NodalMatrix &ym, ReductionWork &work, int32_t nMax, int32_t nOwn, int32_t gapEnd,
              bool logged) {
  const bool noise = NoiseCarried();
  std::fill(work.head.begin(), work.head.end(), 0);
  work.clearPool();
  std::fill(work.diagY.begin(), work.diagY.end(), Cplx(0.0));
  if (noise)
    std::fill(work.diagC.begin(), work.diagC.end(), Cplx(0.0));
  const auto load = [&ym, &work, noise](int32_t i) {
    const auto u = static_cast<size_t>(i);
    const int32_t p = work.posMap[u];
    if (p >= 1) {
      work.diagY[static_cast<size_t>(p)] = ym.diagY[u];
      if (noise)
        work.diagC[static_cast<size_t>(p)] = ym.diagC[u];
    }
  };
  if (logged) {
    for (int32_t i = 1; i <= nMax; ++i)
      if (work.mergeMap[static_cast<size_t>(i - 1)] < 0 && (i <= nOwn || i > gapEnd))
        load(i);
    return;
  }
  // Every reduction of every point passes here: the nodes outside the gap (nOwn + 1..gapEnd) as
  // two runs, in the same rising order.
  for (int32_t i = 1; i <= std::min(nOwn, nMax); ++i)
    load(i);
  for (int32_t i = std::max(nOwn, gapEnd) + 1; i <= nMax; ++i)
    load(i);
}

// Joins the logged node pairs: ports and pair entries are renumbered and diagonals folded.
void mergeLogged(NodalMatrix &ym, ReductionWork &work, int32_t &nTot, int32_t d, int32_t ports) {
  auto &el = common::currentElement();
  const int32_t nTot0 = nTot;
  MergeNodes(nTot, ym.n, work.mergeMap);
  for (int32_t i = nTot0 + 1; i <= d && i <= static_cast<int32_t>(work.mergeMap.size()); ++i)
    work.mergeMap[static_cast<size_t>(i - 1)] = -1;
  const auto mapped = [&](int32_t node) {
    return node >= 1 && node <= static_cast<int32_t>(work.mergeMap.size())
               ? work.mergeMap[static_cast<size_t>(node - 1)]
               : -1;
  };
  for (int32_t k = 0; k < 2 * ports; ++k) {
    int32_t &node = el.ElmPairs[static_cast<size_t>(k)];
    if (node > 0 && node <= ym.n && mapped(node) >= 0)
      node = mapped(node);
  }
  for (int32_t i = 1; i <= nTot0; ++i) {
    const int32_t k = mapped(i);
    if (k < 0)
      continue;
    --nTot;
    if (k > 0) {
      ym.diagY[static_cast<size_t>(k)] += ym.diagY[static_cast<size_t>(i)];
      ym.diagC[static_cast<size_t>(k)] += ym.diagC[static_cast<size_t>(i)];
      ym.diagY[static_cast<size_t>(i)] = ym.diagC[static_cast<size_t>(i)] = 0.0;
    }
  }
  auto turnRound = [&](size_t u) {
    std::swap(ym.pairRow[u], ym.pairCol[u]);
    std::swap(ym.pairY[u], ym.pairYT[u]);
    ym.pairC[u] = std::conj(ym.pairC[u]);
  };
  // Both ends are renumbered before the entry is turned round: an entry turned round after its
  // column alone was renumbered would keep its old row number as its column.
  for (int32_t e = 1; e <= ym.pairCount; ++e) {
    const auto u = static_cast<size_t>(e);
    if (ym.pairRow[u] <= 0)
      continue;
    for (int32_t *end : {&ym.pairCol[u], &ym.pairRow[u]})
      if (mapped(*end) > 0)
        *end = mapped(*end);
    if (ym.pairRow[u] > ym.pairCol[u])
      turnRound(u);
  }
  for (int32_t e = 1; e <= ym.pairCount; ++e) {
    const auto u = static_cast<size_t>(e);
    const int32_t r = ym.pairRow[u];
    if (r <= 0 || r != ym.pairCol[u])
      continue;
    ym.diagY[static_cast<size_t>(r)] += ym.pairY[u] + ym.pairYT[u];
    ym.diagC[static_cast<size_t>(r)] += 2.0 * ym.pairC[u].real();
    ym.pairRow[u] = -1;
    ym.pairY[u] = ym.pairYT[u] = ym.pairC[u] = 0.0;
  }
}

// The words a reduction's structure depends on, besides the position map and the pair nodes.
using StructureSizes = std::array<int32_t, std::tuple_size_v<decltype(ReductionTape::sizes)>>;

bool sameStructure(const ReductionTape &tape, const StructureSizes &sizes, const NodalMatrix &ym,
                   const ReductionWork &work) {
  const auto pairs = static_cast<std::ptrdiff_t>(ym.pairCount) + 1;
  return tape.valid && tape.sizes == sizes &&
         std::equal(tape.positions.begin(), tape.positions.end(), work.posMap.begin()) &&
         std::equal(tape.rows.begin(), tape.rows.end(), ym.pairRow.begin(), ym.pairRow.begin() + pairs) &&
         std::equal(tape.cols.begin(), tape.cols.end(), ym.pairCol.begin(), ym.pairCol.begin() + pairs);
}

void startRecording(ReductionWork &work, const StructureSizes &sizes, const NodalMatrix &ym) {
  ReductionTape &t = work.scratchTape;
  const auto pairs = static_cast<std::ptrdiff_t>(ym.pairCount) + 1;
  t.valid = false;
  t.searches = false;
  t.sizes = sizes;
  t.positions.assign(work.posMap.begin(), work.posMap.begin() + sizes[1] + 1);
  t.rows.assign(ym.pairRow.begin(), ym.pairRow.begin() + pairs);
  t.cols.assign(ym.pairCol.begin(), ym.pairCol.begin() + pairs);
  t.couplings.assign(static_cast<size_t>(pairs), 0);
  t.fresh.clear();
  t.steps.clear();
  work.recording = &t;
}

// Keeps what was recorded when the reduction went all the way in one run.
void finishRecording(ReductionWork &work, int32_t kept) {
  if (work.recording == nullptr)
    return;
  work.recording = nullptr;
  if (failed() || kept != 0)
    return;
  ReductionTape &t = work.scratchTape;
  const auto used = static_cast<std::ptrdiff_t>(work.poolUsed) + 1;
  t.heads.assign(work.head.begin(), work.head.end());
  t.entryCols.assign(work.col.begin(), work.col.begin() + used);
  t.entryLinks.assign(work.link.begin(), work.link.begin() + used);
  t.poolCursor = work.poolCursor;
  t.poolUsed = work.poolUsed;
  t.valid = true;
  // Most recently used first: the new one goes to the front, the least recently used out.
  std::swap(work.tapes.back(), t);
  std::rotate(work.tapes.begin(), work.tapes.end() - 1, work.tapes.end());
}

} // namespace

void ReducePorts(NodalMatrix &ym, ReductionWork &work, int32_t &added) {
  auto &em = elementMatrix();
  auto &el = common::currentElement();
  // The block record's third parameter is its own node count.
  const auto lastPar = static_cast<int32_t>(el.ElmPar.size()) - 1;
  const auto nOwn = truncWord(el.ElmPar[static_cast<size_t>(std::clamp(el.ElmFirstPar + 2, 0, lastPar))]);
  const bool isMarked = (el.ElmMarked & 1) != 0;
  const int32_t ports = std::clamp(em.nTerm, 0, kMatDim);
  const int32_t g = added, d = el.ElmMaxNode;
  int32_t nTot = nOwn, nMax = nOwn;
  if (g != 0) {
    nTot = nOwn + g;
    nMax = std::max(nTot, d);
  }
  // The next circuit clears the diagonals up to here: every path below keeps what this one
  // stamped, also those that never load the work (ports all on ground, a lone port).
  work.lastNodeCount = nMax;
  const int32_t capacity = static_cast<int32_t>(work.posMap.size()) - 1;
  if (nMax > capacity || nMax > static_cast<int32_t>(ym.diagY.size()) - 1) {
    common::errorWords().ErrFlag = 1;
    ym.n = -std::abs(ym.n);
    return;
  }
  std::fill(work.posMap.begin(), work.posMap.end(), -1);
  PortCoding &coding = work.coding; // every word read below is written by CodePorts first
  const std::span<const int32_t> pairs(el.ElmPairs.data(), static_cast<size_t>(2 * ports));
  auto code = [&] {
    CodePorts(pairs, ports, coding);
    for (int32_t j = 0; j < coding.nd; ++j)
      el.ElmNode[static_cast<size_t>(j)] = coding.nodes[static_cast<size_t>(j)];
  };
  const bool logged = el.PivLogCount > 0;
  if (ports == nTot) {
    code();
    if (failed())
      return;
    if (ports == 1 && coding.simple == 0 && nTot == 1) {
      em.Y = Mat23{};
      em.C = Mat23{};
      // The logged ties short the lone node only where one joins it to ground: a part from ground
      // to ground, or from the node to itself, ties nothing.
      bool grounded = false;
      if (logged) {
        int32_t one = 1;
        std::array<int32_t, 1> map{-1};
        MergeNodes(one, ym.n, map);
        grounded = map[0] == 0;
      }
      if (!grounded) {
        em.Y(1, 1) = ym.diagY[1];
        em.C(1, 1) = ym.diagC[1];
        em.kind = 0;
      } else {
        em.kind = kKindPortReduced;
      }
      work.posMap[1] = 1;
      if (isMarked) {
        int32_t none = 0;
        devicesSeam().addBlockTwoPorts(none, work.posMap, ym.n);
      }
      return;
    }
  }
  std::fill(work.mergeMap.begin(), work.mergeMap.end(), -1);
  if (logged)
    mergeLogged(ym, work, nTot, d, ports);
  code();
  if (failed())
    return;
  int32_t kept = 0;
  if (coding.nd == 0 || (coding.simple == 1 && coding.independent == 0)) {
    em.kind = ports + kKindPortReduced - 1;
  } else {
    for (int32_t j = 1; j <= coding.nd; ++j) {
      const int32_t node = coding.nodes[static_cast<size_t>(j - 1)];
      if (node >= 1 && node <= nMax)
        work.posMap[static_cast<size_t>(node)] = j;
    }
    // Internal positions: the node of the largest diagonal takes nTot and goes first.
    const int32_t gapEnd = d - g;
    int32_t next = coding.nd + 1, topNode = 0;
    float topMeasure = -1.0f;
    for (int32_t i = 1; i <= nMax; ++i) {
      const auto u = static_cast<size_t>(i);
      if ((logged && work.mergeMap[u - 1] >= 0) || (i > nOwn && i <= gapEnd) || work.posMap[u] != -1)
        continue;
      const float measure = MagSum(ym.diagY[u]);
      if (topNode == 0 || measure > topMeasure) {
        if (topNode != 0)
          work.posMap[static_cast<size_t>(topNode)] = next++;
        work.posMap[u] = nTot;
        topNode = i;
        topMeasure = measure;
      } else {
        work.posMap[u] = next++;
      }
    }
    // A structure reduced before in one run is done again from what that run kept, as long as
    // the values take the same turns; the words compared are those the structure comes from, so
    // any change of the circuit is a miss.
    const bool keepable = !logged && VPOnFlag() == 0 && !failed();
    // The last two: the list and pool sizes of the work.
    const auto lists = static_cast<int32_t>(work.head.size()), pool = static_cast<int32_t>(work.col.size());
    const StructureSizes sizes{nTot,           nMax,           coding.nd,    nOwn,  gapEnd,
                               std::abs(ym.n), std::abs(ym.m), ym.pairCount, lists, pool};
    // Each run starts from the assembled network; a repetition regularises the positions that
    // the previous run could not eliminate.
    float v = kRegularStart;
    for (;;) {
      loadWork(ym, work, nMax, nOwn, gapEnd, logged);
      bool replayed = false;
      // Another kept reduction of the structure may have taken the turns these values take.
      for (size_t k = 0; keepable && v == kRegularStart && !replayed && k < work.tapes.size(); ++k) {
        if (!sameStructure(work.tapes[k], sizes, ym, work))
          continue;
        replayed = ReplayReduction(work.tapes[k], ym, work);
        if (replayed)
          std::rotate(work.tapes.begin(), work.tapes.begin() + static_cast<std::ptrdiff_t>(k),
                      work.tapes.begin() + static_cast<std::ptrdiff_t>(k) + 1);
        else
          loadWork(ym, work, nMax, nOwn, gapEnd, logged);
      }
      if (!replayed) {
        const auto reduce = [&] {
          for (int32_t p = coding.nd + 1; p <= coding.nd + kept && v > kRegularStart; ++p)
            work.diagY[static_cast<size_t>(p)] = Cplx(v, 0.0);
          ReduYS(nTot, nMax, coding.nd, kept, ym, work);
        };
        try {
          if (keepable && v == kRegularStart)
            startRecording(work, sizes, ym);
          reduce();
          finishRecording(work, kept);
        } catch (const std::bad_alloc &) {
          // Keeping is an extra: without the memory for it the reduction is done unrecorded.
          work.recording = nullptr;
          common::errorWords().ErrFlag = 0;
          loadWork(ym, work, nMax, nOwn, gapEnd, logged);
          reduce();
        }
      }
      if (failed())
        return;
      if (coding.nd + kept <= kMatDim || v >= 1.0f) {
        FinalY(coding, kept, nMax, ym.n, work);
        if (failed())
          return;
        break;
      }
      v *= kRegularStep;
    }
  }
  if (isMarked)
    devicesSeam().addBlockTwoPorts(kept, work.posMap, ym.n);
}

} // namespace qjeng
