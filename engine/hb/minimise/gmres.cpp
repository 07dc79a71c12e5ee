// Restarted GMRES(m) with right preconditioning in reverse communication.
#include "engine/hb/minimise/gmres.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/hb/minimise/blas1.h"

namespace qjeng {

namespace {

// Below this the new basis vector has no length left: the Krylov space holds the solution.
constexpr double kBreakdown = 1e-33;
constexpr int32_t kStepsPerUnknown = 10;

// Where a call resumes (ipar(10)).
enum Resume : int32_t {
  kNoSolve = 0,
  kAfterResidual = 1,
  kAfterPrecond = 2,
  kAfterProduct = 3,
  kAfterUpdate = 4
};

size_t At(int64_t i) { return static_cast<size_t>(i); }

void Request(KrylovIpar &ipar, int32_t kind, int64_t in, int64_t out, Resume resume) {
  ipar[0] = kind;
  ipar[7] = static_cast<int32_t>(in + 1);
  ipar[8] = static_cast<int32_t>(out + 1);
  ipar[9] = resume;
}

void Finish(KrylovIpar &ipar, int32_t result) {
  ipar[0] = result;
  ipar[9] = kNoSolve;
}

class Gmres {
public:
  Gmres(GmresSolve &s, std::span<const double> b, std::span<double> x, KrylovIpar &ipar, KrylovFpar &fpar,
        std::span<double> w)
      : s_(s), b_(b), x_(x), ipar_(ipar), fpar_(fpar), w_(w) {}

  void Start(int32_t n);
  void Resume();

private:
  std::span<double> V(int32_t i) { return w_.subspan(At(int64_t{i - 1} * s_.n), At(s_.n)); }
  std::span<double> Z() { return w_.subspan(At(s_.q), At(s_.n)); }
  double &Hess(int32_t i, int32_t k) { return w_[At(s_.h + int64_t{k} * (k - 1) / 2 + i - 1)]; }
  double &C(int32_t i) { return w_[At(s_.vc + i - 1)]; }
  double &S(int32_t i) { return w_[At(s_.vs + i - 1)]; }
  double &G(int32_t i) { return w_[At(s_.vg + i - 1)]; }

  void StartCycle();
  void Residual();
  void ArnoldiStep();
  void Orthogonalise();
  void Update();
  void Apply();

  GmresSolve &s_;
  std::span<const double> b_;
  std::span<double> x_;
  KrylovIpar &ipar_;
  KrylovFpar &fpar_;
  std::span<double> w_;
};

void Gmres::Start(int32_t n) {
  const int32_t m = std::max(ipar_[4], 1);
  const int64_t need = KrylovWorkLength(n, m);
  if (n < 0 || need > ipar_[3] || static_cast<int64_t>(w_.size()) < need || b_.size() < At(n) ||
      x_.size() < At(n)) {
    ipar_[3] = static_cast<int32_t>(std::min<int64_t>(need, std::numeric_limits<int32_t>::max()));
    Finish(ipar_, kKrylovShortWork);
    return;
  }
  s_ = GmresSolve{};
  s_.n = n;
  s_.m = m;
  s_.q = int64_t{n} * (m + 1);
  s_.h = int64_t{n} * (m + 2);
  s_.vc = s_.h + int64_t{m} * (m + 1) / 2 + 1;
  s_.vs = s_.vc + m;
  s_.vg = s_.vs + m;
  const int64_t limit = ipar_[5] > 0 ? ipar_[5] : int64_t{kStepsPerUnknown} * n;
  s_.limit = static_cast<int32_t>(std::min<int64_t>(limit, std::numeric_limits<int32_t>::max()));
  ipar_[6] = 0;
  std::fill(Z().begin(), Z().end(), 0.0);
  StartCycle();
}

void Gmres::StartCycle() {
  s_.k = 0;
  DCOPY(s_.n, x_, V(2));
  Request(ipar_, kKrylovProduct, s_.n, 0, kAfterResidual);
}

void Gmres::Residual() {
  const int32_t n = s_.n;
  std::span<double> r = V(1);
  for (int32_t i = 0; i < n; ++i)
    r[At(i)] = b_[At(i)] - r[At(i)];
  const double beta = std::sqrt(std::max(DDOT(n, r, r), 0.0));
  if (ipar_[6] == 0) {
    fpar_[3] = fpar_[0] * std::sqrt(std::max(DDOT(n, b_, b_), 0.0)) + fpar_[1];
    fpar_[2] = beta;
  }
  fpar_[4] = beta;
  G(1) = beta;
  if (std::isnan(beta)) {
    fpar_[5] = beta;
    Finish(ipar_, kKrylovNotConverged);
    return;
  }
  if (beta <= fpar_[3]) {
    fpar_[5] = beta;
    Finish(ipar_, 0);
    return;
  }
  for (double &v : r)
    v /= beta;
  ArnoldiStep();
}

void Gmres::ArnoldiStep() {
  if (ipar_[6] >= s_.limit) {
    Finish(ipar_, kKrylovNotConverged);
    return;
  }
  ++s_.k;
  Request(ipar_, kKrylovPrecond, int64_t{s_.k - 1} * s_.n, s_.q, kAfterPrecond);
}

void Gmres::Orthogonalise() {
  const int32_t n = s_.n, k = s_.k;
  ++ipar_[6];
  std::span<double> next = V(k + 1);
  for (int32_t i = 1; i <= k; ++i) {
    const double hik = DDOT(n, next, V(i));
    Hess(i, k) = hik;
    DAXPY(n, -hik, V(i), next);
  }
  const double hk1 = std::sqrt(std::max(DDOT(n, next, next), 0.0));
  // A breakdown keeps the step: its column completes the least-squares problem exactly.
  const bool breakdown = !(hk1 > kBreakdown);
  if (!breakdown)
    for (double &v : next)
      v /= hk1;
  Hess(k + 1, k) = hk1;
  for (int32_t i = 1; i < k; ++i) {
    const double a = Hess(i, k), b = Hess(i + 1, k);
    Hess(i, k) = C(i) * a + S(i) * b;
    Hess(i + 1, k) = C(i) * b - S(i) * a;
  }
  double a = Hess(k, k), b = Hess(k + 1, k), c = 0.0, s = 0.0;
  DROTG(a, b, c, s);
  Hess(k, k) = a;
  C(k) = c;
  S(k) = s;
  G(k + 1) = -s * G(k);
  G(k) = c * G(k);
  s_.rho = std::fabs(G(k + 1));
  fpar_[4] = s_.rho;
  if (std::isnan(s_.rho) || std::isnan(hk1)) {
    fpar_[5] = s_.rho;
    Finish(ipar_, kKrylovNotConverged);
    return;
  }
  if (!breakdown && k < s_.m && s_.rho > fpar_[3]) {
    ArnoldiStep();
    return;
  }
  Update();
}

void Gmres::Update() {
  const int32_t n = s_.n, k = s_.k;
  for (int32_t j = k; j >= 1; --j) {
    const double d = Hess(j, j);
    G(j) = d != 0.0 ? G(j) / d : 0.0;
    for (int32_t i = 1; i < j; ++i)
      G(i) -= G(j) * Hess(i, j);
  }
  std::span<double> u = V(1);
  for (double &v : u)
    v *= G(1);
  for (int32_t i = 2; i <= k; ++i)
    DAXPY(n, G(i), V(i), u);
  Request(ipar_, kKrylovPrecond, 0, s_.q, kAfterUpdate);
}

void Gmres::Apply() {
  DAXPY(s_.n, 1.0, Z(), x_);
  fpar_[5] = s_.rho;
  if (s_.rho > fpar_[3] && ipar_[6] < s_.limit) {
    StartCycle();
    return;
  }
  Finish(ipar_, s_.rho <= fpar_[3] ? 0 : kKrylovNotConverged);
}

void Gmres::Resume() {
  switch (ipar_[9]) {
  case kAfterResidual:
    Residual();
    return;
  case kAfterPrecond:
    Request(ipar_, kKrylovProduct, s_.q, int64_t{s_.k} * s_.n, kAfterProduct);
    return;
  case kAfterProduct:
    Orthogonalise();
    return;
  case kAfterUpdate:
    Apply();
    return;
  default:
    Finish(ipar_, kKrylovNotConverged);
    return;
  }
}

} // namespace

int64_t KrylovWorkLength(int64_t n, int64_t m) { return n * (m + 2) + m * (m + 1) / 2 + 3 * m + 2; }

void GmresRC(GmresSolve &solve, int32_t n, std::span<const double> b, std::span<double> x, KrylovIpar &ipar,
             KrylovFpar &fpar, std::span<double> w) {
  Gmres g(solve, b, x, ipar, fpar, w);
  if (ipar[0] == kKrylovStart)
    g.Start(n);
  else
    g.Resume();
}

void KrylovDrive(int32_t n, std::span<const double> b, std::span<double> x, KrylovIpar &ipar,
                 KrylovFpar &fpar, std::span<double> w, const KrylovApply &apply, int32_t &status) {
  status = 0;
  GmresSolve solve;
  for (;;) {
    GmresRC(solve, n, b, x, ipar, fpar, w);
    if (ipar[0] != kKrylovProduct && ipar[0] != kKrylovPrecond)
      return;
    const auto in = w.subspan(static_cast<size_t>(ipar[7] - 1), static_cast<size_t>(n));
    const auto out = w.subspan(static_cast<size_t>(ipar[8] - 1), static_cast<size_t>(n));
    apply(ipar[0] == kKrylovProduct ? 0 : 1, in, out, status);
    if (status != 0)
      return;
  }
}

} // namespace qjeng
