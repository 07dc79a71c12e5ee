// Dense finish of the port reduction: the node matrix of the positions left, the change of
// variables to port voltages and the unknowns of dependent ports.
#include "engine/linear/reduce/port_matrix.h"

#include <algorithm>
#include <array>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/linear/nodal/stamp.h"
#include "engine/network/element_matrix.h"
#include "engine/network/kernels.h"
#include "engine/network/matrix_kind.h"
#include "engine/network/port_coding.h"
#include "engine/network/small_dense.h"
#include "platform/thread_scratch.h"

namespace qjeng {

namespace {

namespace key = common::msgkey;

constexpr double kPenalty = 1e6; // a dependent port joined to its combination through 1 micro-ohm

void tooLarge(std::string_view routine) {
  common::errorWords().code = key::kOver23Terminals;
  common::SetRtn(routine);
  common::MsgRptI(key::kOver23Terminals, common::kSevError, common::kModeDeliverNamed, common::kAbsentText,
                  kMatDim);
  common::errorWords().ErrFlag = 1;
}

bool marked() { return (common::currentElement().ElmMarked & 1) != 0; }

std::span<int32_t> listOf(std::span<int32_t> positionMap) {
  return positionMap.size() > 1 ? positionMap.subspan(1) : std::span<int32_t>{};
}

// The incidence of node row r and order slot c.
struct Incidence {
  std::array<int32_t, kMatDim * kMatDim> a{};
  int32_t &operator()(int32_t r, int32_t c) { return a[static_cast<size_t>((c - 1) * kMatDim + (r - 1))]; }
};

// The augmented matrices of CalPortY, kept between calls: each call zeroes and reads only their
// leading block of the order it reaches (zeroing two whole 23 x 23 complex matrices at every
// element cost more than its reduction).
struct Augmented {
  Mat23 y, c;
};
Augmented &augmented() { return platform::ThreadScratch<Augmented>(); }
void zeroBlock(Mat23 &m, int32_t n) {
  for (int32_t j = 1; j <= n; ++j)
    std::fill_n(&m(1, j), n, Cplx{});
}

// Congruence transforms of Y and C that follow the row operations on the incidence.
struct Congruence {
  Mat23 &y, &c;
  int32_t n;
  void exchange(int32_t r, int32_t s) {
    for (Mat23 *m : {&y, &c}) {
      swapRows(*m, r, s, n);
      swapCols(*m, r, s, n);
    }
  }
  void negate(int32_t r) {
    for (Mat23 *m : {&y, &c})
      for (int32_t k = 1; k <= n; ++k) {
        (*m)(r, k) = -(*m)(r, k);
        (*m)(k, r) = -(*m)(k, r);
      }
  }
  // Row r -= a row s, then column r -= a column s.
  void subtract(int32_t r, int32_t s, double a) {
    for (Mat23 *m : {&y, &c}) {
      for (int32_t k = 1; k <= n; ++k)
        (*m)(r, k) -= a * (*m)(s, k);
      for (int32_t k = 1; k <= n; ++k)
        (*m)(k, r) -= a * (*m)(k, s);
    }
  }
};

} // namespace

void FinalY(const PortCoding &coding, int32_t &kept, int32_t nMax, int32_t n, ReductionWork &work) {
  auto &em = elementMatrix();
  const int32_t nd = coding.nd, ports = em.nTerm;
  const int32_t total = nd + kept, q = std::max(ports, total);
  if (q < 1 || q > kMatDim)
    return tooLarge("FinalY");
  const int32_t clear = std::min(2 * q, kMatDim);
  for (int32_t j = 1; j <= clear; ++j)
    for (int32_t i = 1; i <= clear; ++i)
      em.Y(i, j) = em.C(i, j) = 0.0;
  // Without noise the correlation stays zero: the work's is not kept up then.
  const bool noise = NoiseCarried();
  for (int32_t k = 1; k <= total; ++k) {
    const auto uk = static_cast<size_t>(k);
    em.Y(k, k) = work.diagY[uk];
    if (noise)
      em.C(k, k) = work.diagC[uk].real();
    for (int32_t e = work.head[uk]; e != 0; e = work.link[static_cast<size_t>(e)]) {
      const auto ue = static_cast<size_t>(e);
      const int32_t j = work.col[ue];
      em.Y(j, k) = work.yji[ue];
      em.Y(k, j) = work.yij[ue];
      if (noise) {
        em.C(j, k) = work.cji[ue];
        em.C(k, j) = std::conj(work.cji[ue]);
      }
    }
  }
  em.kind = kept < 1 ? 0 : kept + kKindPortReduced - 1;
  const std::span<int32_t> list = listOf(work.posMap);
  // One kept position too: a small pivot that the sparse stage left is exact in Y, where the
  // scattering path would take it through S - I at 50 ohms and lose what it is small by.
  if (kept > 0)
    GaussPiv(nMax, nd, kept, 0, kGaussTol, list);
  if (kept > 0)
    DropIsoRows(nMax, nd, kept, list);
  if (coding.simple == 0) {
    if (!marked() && kept > 0) {
      int32_t k = ports;
      ReduRest(k, kept, list, n);
    }
    return;
  }
  if (!marked())
    StoreNodeForm(nd, kept, work.posMap, n);
  CalPortY(kept, nMax, n, work.posMap);
}

void StoreNodeForm(int32_t nd, int32_t kept, std::span<int32_t> positionMap, int32_t n) {
  auto &em = elementMatrix();
  const auto &el = common::currentElement();
  const auto first =
      static_cast<size_t>(std::clamp(el.ElmFirstPar, 0, static_cast<int32_t>(el.ElmPar.size()) - 1));
  const int32_t s = truncWord(el.ElmPar[first]);
  if (s - 3 < 1 || s - 3 > kCompiledCircuitWords || truncWord(circuit().at(s - 3)) != -1)
    return;
  const ElementMatrix saved = em;
  em.nTerm = nd;
  int32_t k = nd, m = kept;
  if (kept > 0)
    ReduRest(k, m, listOf(positionMap), n);
  int32_t at = s + 3 * saved.nTerm * saved.nTerm + 1;
  StoreYeM(at); // refuses a position outside the compiled circuit with its key
  em = saved;
}

void CalPortY(int32_t &kept, int32_t nMax, int32_t n, std::span<int32_t> positionMap) {
  auto &em = elementMatrix();
  const auto &el = common::currentElement();
  const int32_t ports = std::clamp(em.nTerm, 0, kMatDim);
  PortCoding coding;
  CodePorts(std::span<const int32_t>(el.ElmPairs.data(), static_cast<size_t>(2 * ports)), ports, coding);
  if (common::errorWords().ErrFlag != 0)
    return;
  const std::span<int32_t> list = listOf(positionMap);
  if (coding.simple == 0) {
    if (kept == 0)
      em.kind = 0;
    else if (!marked()) {
      int32_t k = ports;
      ReduRest(k, kept, list, n);
    }
    return;
  }
  const int32_t nd = coding.nd, indep = coding.independent, total = nd + kept;
  if (total > kMatDim)
    return tooLarge("CalPortY");
  Incidence a;
  for (int32_t c = 1; c <= ports; ++c)
    for (int32_t r = 1; r <= nd; ++r)
      a(r, c) = coding.incidence[static_cast<size_t>((c - 1) * kMaxPortNodes + (r - 1))];
  Congruence t{em.Y, em.C, total};
  // Change of node variables: the first I variables become the independent port voltages.
  for (int32_t c = 1; c <= indep; ++c) {
    int32_t r = c;
    while (r <= nd && a(r, c) == 0)
      ++r;
    if (r > nd)
      return tooLarge("CalPortY");
    if (r != c) {
      for (int32_t k = c; k <= ports; ++k)
        std::swap(a(r, k), a(c, k));
      t.exchange(r, c);
    }
    if (a(c, c) == -1) {
      for (int32_t k = c; k <= ports; ++k)
        a(c, k) = -a(c, k);
      t.negate(c);
    }
    for (int32_t rr = c + 1; rr <= nd; ++rr) {
      const int32_t f = a(rr, c);
      if (f == 0)
        continue;
      for (int32_t k = c; k <= ports; ++k)
        a(rr, k) -= f * a(c, k);
      t.subtract(rr, c, f);
    }
  }
  for (int32_t c = indep; c >= 2; --c)
    for (int32_t r = 1; r < c; ++r) {
      const int32_t f = a(r, c);
      if (f == 0)
        continue;
      a(r, c) = 0;
      for (int32_t k = indep + 1; k <= ports; ++k)
        a(r, k) -= f * a(c, k);
      t.subtract(r, c, f);
    }
  const int32_t dep = ports - indep, freeVars = nd - indep;
  int32_t u = dep + kept + freeVars;
  Mat23 &y = augmented().y, &c = augmented().c;
  if (ports + u <= kMatDim) {
    zeroBlock(y, ports + u);
    zeroBlock(c, ports + u);
    // Augmented unknowns: independent voltages, dependent voltages, kept nodes, dependent-port
    // currents, free node combinations; rows alike with constraint rows for the currents.
    auto nodeIndex = [&](int32_t v) {
      return v <= indep ? v : v > nd ? indep + dep + (v - nd) : indep + dep + kept + dep + (v - indep);
    };
    const auto isKept = [&](int32_t v) { return v > nd; };
    for (int32_t vr = 1; vr <= total; ++vr)
      for (int32_t vc = 1; vc <= total; ++vc) {
        const int32_t r = nodeIndex(vr), s = nodeIndex(vc);
        if (!(isKept(vr) && isKept(vc)))
          y(r, s) = em.Y(vr, vc);
        c(r, s) = em.C(vr, vc);
      }
    for (int32_t k = 1; k <= dep; ++k) {
      const int32_t current = indep + dep + kept + k, constraint = current, voltage = indep + k;
      for (int32_t i = 1; i <= indep; ++i) {
        const double d = a(i, indep + k);
        y(i, current) = -d;
        y(constraint, i) = d;
      }
      y(voltage, current) = 1.0;
      y(constraint, voltage) = -1.0;
    }
  } else if (nd == indep && kept == 0) {
    // Too many unknowns for the dense matrices: tie each dependent port to its combination
    // through a large conductance instead.
    zeroBlock(y, ports);
    zeroBlock(c, ports);
    for (int32_t j = 1; j <= indep; ++j)
      for (int32_t i = 1; i <= indep; ++i) {
        y(i, j) = em.Y(i, j);
        c(i, j) = em.C(i, j);
        for (int32_t k = 1; k <= dep; ++k)
          y(i, j) += kPenalty * a(i, indep + k) * a(j, indep + k);
      }
    for (int32_t k = 1; k <= dep; ++k) {
      for (int32_t i = 1; i <= indep; ++i)
        y(i, indep + k) = y(indep + k, i) = -kPenalty * a(i, indep + k);
      y(indep + k, indep + k) = kPenalty;
    }
    u = 0;
  } else {
    return tooLarge("CalPortY");
  }
  // Port numbering: order slot j goes to position order(j).
  const int32_t size = ports + u;
  std::array<int32_t, kMatDim + 1> to{};
  for (int32_t j = 1; j <= size; ++j)
    to[static_cast<size_t>(j)] = j <= ports ? coding.order[static_cast<size_t>(j - 1)] : j;
  em.Y = Mat23{};
  em.C = Mat23{};
  for (int32_t j = 1; j <= size; ++j)
    for (int32_t i = 1; i <= size; ++i) {
      em.Y(to[static_cast<size_t>(i)], to[static_cast<size_t>(j)]) = y(i, j);
      em.C(to[static_cast<size_t>(i)], to[static_cast<size_t>(j)]) = c(i, j);
    }
  em.kind = u < 1 ? 0 : u + kKindPortReduced - 1;
  if (u > 0) {
    std::array<int32_t, 1> none{};
    GaussPiv(nMax, ports, u, 1, kGaussTol, none);
    if (u > 0) {
      int32_t neg = -u;
      DropIsoRows(nMax, ports, neg, none);
      u = neg;
    }
    if (!marked()) {
      int32_t k = ports;
      ReduRest(k, u, list, n);
    }
  }
  if (marked())
    kept = std::max(u, 0);
}

} // namespace qjeng
