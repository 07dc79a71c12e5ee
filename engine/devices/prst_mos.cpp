// The MOSFET's series resistances added to its linearised admittance: the three-port matrix
// (gate, drain, bulk against the source) becomes an indefinite four-terminal matrix at inner
// terminals 5..8, each resistance joins its outer terminal 1..4 to its inner one, and the inner
// terminals are eliminated.
#include <algorithm>
#include <array>
#include <cmath>

#include "engine/devices/prst_abcd.h"
#include "engine/devices/prst_derived.h"
#include "engine/input/elements/element_loader.h"
#include "engine/network/cplx_reduce.h"
#include "engine/network/element_matrix.h"
#include "engine/network/matrix_kind.h"

namespace qjeng {

namespace {

constexpr double kMosFloor = 1e-15; // a resistance at most this is a short
constexpr int32_t kPorts = 3;       // gate, drain, bulk, each against the source
constexpr int32_t kOuter = 4;       // gate, drain, bulk, source on the circuit side
constexpr int32_t kAll = 8;
constexpr int32_t kKeepNoise = -1; // the reduction carries the noise matrix along

} // namespace

void PrstAbcdMos(const DevParamRec &rec) {
  const MosDerived d = DeriveMos(rec);
  // Outer and inner terminal of each resistance, in the order they are applied.
  const std::array<std::pair<double, int32_t>, 4> res{{{d.Rg, 1}, {d.Rd, 2}, {d.Rb, 3}, {d.Rs, 4}}};
  if (std::none_of(res.begin(), res.end(), [](const auto &r) { return std::abs(r.first) > kMosFloor; }))
    return;
  int32_t status = 0;
  const double T = GetTAmbient(status);
  if (status != 0)
    return;
  ElementMatrix &em = elementMatrix();
  Mat23 Y, C;
  for (int32_t j = 1; j <= kPorts; ++j)
    for (int32_t i = 1; i <= kPorts; ++i) {
      Y(i + kOuter, j + kOuter) = em.Y(i, j);
      C(i + kOuter, j + kOuter) = em.C(i, j);
    }
  // The source terminal takes the negative sums: rows and columns of the result sum to 0.
  for (Mat23 *m : {&Y, &C}) {
    for (int32_t k = kOuter + 1; k < kAll; ++k) {
      Cplx row{}, col{};
      for (int32_t i = kOuter + 1; i < kAll; ++i) {
        row += (*m)(k, i);
        col += (*m)(i, k);
      }
      (*m)(kAll, k) = -col;
      (*m)(k, kAll) = -row;
      (*m)(kAll, kAll) += col;
    }
  }
  std::array<bool, kAll + 1> merged{};
  for (const auto &[R, outer] : res) {
    const int32_t inner = outer + kOuter;
    if (R > kMosFloor) {
      const Cplx y = 1.0 / R;
      for (auto [m, v] : {std::pair<Mat23 *, Cplx>{&Y, y}, {&C, T * y}}) {
        (*m)(outer, outer) += v;
        (*m)(inner, inner) += v;
        (*m)(outer, inner) -= v;
        (*m)(inner, outer) -= v;
      }
      continue;
    }
    for (Mat23 *m : {&Y, &C}) {
      for (int32_t k = 1; k <= kAll; ++k)
        (*m)(outer, k) += (*m)(inner, k);
      for (int32_t k = 1; k <= kAll; ++k)
        (*m)(k, outer) += (*m)(k, inner);
    }
    merged[static_cast<size_t>(inner)] = true;
  }
  // The inner terminals left, moved down behind the outer ones.
  std::array<int32_t, kAll> order{};
  int32_t n = 0;
  for (int32_t k = 1; k <= kAll; ++k)
    if (!merged[static_cast<size_t>(k)])
      order[static_cast<size_t>(n++)] = k;
  em.Y = Mat23{};
  em.C = Mat23{};
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i) {
      const int32_t oi = order[static_cast<size_t>(i - 1)], oj = order[static_cast<size_t>(j - 1)];
      em.Y(i, j) = Y(oi, oj);
      em.C(i, j) = C(oi, oj);
    }
  CplxReduce(em.Y.a, em.C.a, kMatDim, n, kOuter, kKeepNoise);
  em.nTerm = kOuter;
  em.kind = n > kOuter ? kKindPortReduced - 1 + (n - kOuter) : kKindNone;
}

} // namespace qjeng
