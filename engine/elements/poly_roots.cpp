// Polynomial roots by the companion matrix.
#include "engine/elements/poly_roots.h"

extern "C" {
void dgeev_(const char *jobvl, const char *jobvr, const int *n, double *a, const int *lda, double *wr,
            double *wi, double *vl, const int *ldvl, double *vr, const int *ldvr, double *work,
            const int *lwork, int *info);
}

namespace qjeng {

bool polynomialRoots(const std::vector<double> &p, std::vector<std::complex<double>> &out) {
  const auto n = static_cast<int>(p.size()) - 1;
  if (n < 1 || p.back() == 0.0)
    return false;
  std::vector<double> a(static_cast<size_t>(n) * static_cast<size_t>(n), 0.0);
  for (int i = 1; i < n; ++i)
    a[static_cast<size_t>(i + (i - 1) * n)] = 1.0;
  for (int i = 0; i < n; ++i)
    a[static_cast<size_t>(i + (n - 1) * n)] = -p[static_cast<size_t>(i)] / p.back();
  std::vector<double> wr(static_cast<size_t>(n)), wi(static_cast<size_t>(n)),
      work(static_cast<size_t>(8 * n + 16));
  int info = 0, order = n, one = 1, lwork = static_cast<int>(work.size());
  double dummy = 0.0;
  dgeev_("N", "N", &order, a.data(), &order, wr.data(), wi.data(), &dummy, &one, &dummy, &one, work.data(),
         &lwork, &info);
  if (info != 0)
    return false;
  out.clear();
  for (int i = 0; i < n; ++i)
    out.emplace_back(wr[static_cast<size_t>(i)], wi[static_cast<size_t>(i)]);
  return true;
}

} // namespace qjeng
