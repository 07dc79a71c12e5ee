// Noise helpers of the element models.
#include "engine/elements/elm_noise.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "engine/network/element_matrix.h"
#include "engine/network/noise.h"

extern "C" {
void zheev_(const char *jobz, const char *uplo, const int *n, std::complex<double> *a, const int *lda,
            double *w, std::complex<double> *work, const int *lwork, double *rwork, int *info);
}

namespace qjeng {

namespace {
using Cplx = std::complex<double>;
// Below this a real part or an eigenvalue counts as negative: round-off of a passive matrix stays
// above it.
constexpr double kPassiveFloor = -1e-7;
constexpr int kWorkCells = 64 * kMatDim;
} // namespace

void NoiChain(double rn, double gs, double bs, double fmin, double &cvv, Cplx &cvi, Cplx &cvi2, double &cii) {
  const double t0 = kNoiseRefTemp;
  cvv = t0 * std::max(rn, 0.0);
  cvi = t0 * Cplx((fmin - 1.0) / 2.0 - rn * gs, rn * bs);
  cvi2 = std::conj(cvi);
  cii = t0 * std::max(rn * (gs * gs + bs * bs), 0.0);
}

void NoiCorWork(int32_t n) {
  // The work area is a fixed block: the passive-noise pass never allocates, so it cannot fail for
  // want of memory.
  static std::array<Cplx, static_cast<size_t>(kMatDim) * kMatDim> work;
  HermNoi(n, work, kMatDim);
}

void NoiCorM(int32_t n) { NoiCorWork(n); }

namespace {

// Whether the leading n x n block of the Hermitian h (copied into w) has no eigenvalue below the
// passive floor.
bool semidefinite(const Mat23 &h, int32_t n, std::span<Cplx> w, int32_t ldw) {
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i)
      w[static_cast<size_t>((i - 1) + (j - 1) * ldw)] = h(i, j);
  std::array<double, kMatDim> eig{};
  std::array<Cplx, kWorkCells> work{};
  std::array<double, 3 * kMatDim> rwork{};
  const int order = n, lda = ldw, lwork = kWorkCells;
  int info = 0;
  zheev_("N", "U", &order, w.data(), &lda, eig.data(), work.data(), &lwork, rwork.data(), &info);
  return info == 0 && eig[0] >= kPassiveFloor;
}

} // namespace

void BosmaNoiS50(int32_t n) {
  ElementMatrix &em = elementMatrix();
  if (n < 1 || n > kMatDim)
    return;
  const double t = static_cast<double>(common::currentElement().ElmTemp);
  Mat23 loss;
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i) {
      Cplx ssh = 0.0;
      for (int32_t l = 1; l <= n; ++l)
        ssh += em.Y(i, l) * std::conj(em.Y(j, l));
      loss(i, j) = (i == j ? 1.0 : 0.0) - ssh;
    }
  static std::array<Cplx, static_cast<size_t>(kMatDim) * kMatDim> work;
  const bool passive = semidefinite(loss, n, work, kMatDim);
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i)
      em.C(i, j) = passive ? t * loss(i, j) / 4.0 : Cplx(0.0);
}

void HermNoi(int32_t n, std::span<Cplx> w, int32_t ldw) {
  ElementMatrix &em = elementMatrix();
  const double t = static_cast<double>(common::currentElement().ElmTemp);
  if (n < 1 || n > kMatDim || ldw < n || w.size() < static_cast<size_t>(ldw) * static_cast<size_t>(n))
    return;
  if (n == 1) {
    const double g = em.Y(1, 1).real();
    // An active one-port gets no noise and keeps its kind: a negated kind would make the stamping
    // apply the passive rule to it after all.
    if (g >= kPassiveFloor) {
      em.C(1, 1) = t * g;
      if (em.kind < 50)
        em.kind = -em.kind;
    } else {
      em.C(1, 1) = 0.0;
    }
    return;
  }
  Mat23 h;
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i)
      h(i, j) = (em.Y(i, j) + std::conj(em.Y(j, i))) / 2.0;
  // Passive when H is positive semidefinite: its smallest eigenvalue decides (leading minors pass
  // an indefinite H such as diag(0, -g)).
  const bool passive = semidefinite(h, n, w, ldw);
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i)
      em.C(i, j) = passive ? t * h(i, j) : Cplx(0.0);
}

} // namespace qjeng
