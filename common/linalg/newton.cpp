// Damped Newton iteration by reverse communication: chord steps on the saved LU factors while
// the norm falls fast enough, halving and then a parabolic line search on log |F| when it does
// not, and a fresh Jacobian when the line search gave up.
#include "common/linalg/newton.h"

#include <algorithm>
#include <cmath>

#include "common/linalg/lapack_layer.h"

namespace common {

namespace {

// Indices into the caller's state arrays.
constexpr int kR0 = 0;
constexpr int kLambda = 1;
constexpr int kR2 = 2;
constexpr int kReuse = 0;
constexpr int kStage = 1;

// Line-search constants.
constexpr double kLogFlat = 1e-9;     // |N| at or below this: the three logarithms lie on a line
constexpr double kSigmaFlat = 0.2;    // sigma then
constexpr double kMuHigh = 1.5;       // interpolated factor above this ...
constexpr double kMuLow = 1e-4;       // ... or below this falls back to
constexpr double kMuFallback = 0.2;   // this fraction of lambda
constexpr double kGiveUpShrink = 0.2; // lambda after a failed line search, at least
constexpr double kLambdaFloor = 0.05;
constexpr double kDecreaseCap = 0.99;

struct Call {
  std::span<double> x, F, A;
  int32_t LDA, n;
  double lambda0;
  std::span<const double> tol, bound;
  int32_t &counter, &request, &info;
  std::span<int32_t> ipiv;
  std::span<double> work;
  std::array<double, 4> &reals;
  std::array<int32_t, 2> &flags;

  std::span<double> xs() const { return work.subspan(0, static_cast<std::size_t>(n)); }
  std::span<double> d() const {
    return work.subspan(static_cast<std::size_t>(n), static_cast<std::size_t>(n));
  }
  std::size_t cells() const {
    return n > 0
               ? static_cast<std::size_t>(LDA) * static_cast<std::size_t>(n - 1) + static_cast<std::size_t>(n)
               : 0;
  }

  // Solves A d = F with the factors in A (the result replaces F and is kept as d).
  bool solve() {
    DGETRS(0, n, 1, A.first(cells()), LDA, ipiv, F, std::max(n, 1), info);
    if (info != 0)
      return false;
    std::copy_n(F.begin(), n, d().begin());
    return true;
  }

  // Trial point at factor `scale` times the limited step of damping `lambda`.
  void trial(double scale, double lambda) {
    for (int32_t i = 0; i < n; ++i)
      x[i] = xs()[i] - scale * NewtStepLimit(lambda, d()[i], bound[i]);
  }

  void firstTrial() {
    trial(1.0, reals[kLambda]);
    request = kNewtonTrial;
    ++counter;
  }

  void acceptPoint() {
    if (NewtConverged(F, tol, n)) {
      request = kNewtonDone;
      return;
    }
    reals[kR0] = ScaledNorm2(F, n);
    ++counter;
    std::copy_n(x.begin(), n, xs().begin());
    flags[kStage] = 0;
    if (flags[kReuse] == 0) {
      request = kNewtonJacobian;
      ++counter;
      return;
    }
    request = kNewtonResidual;
    if (!solve()) {
      ++counter;
      return;
    }
    firstTrial();
  }

  void jacobianReady() {
    if (NewtConverged(F, tol, n)) {
      request = kNewtonDone;
      return;
    }
    DGETRF(n, n, A.first(cells()), LDA, ipiv, info);
    if (info != 0 || !solve()) {
      ++counter;
      return;
    }
    firstTrial();
  }

  void halve(double phi) {
    reals[kR2] = phi;
    reals[kLambda] /= 2.0;
    trial(reals[kLambda], reals[kLambda]);
    flags[kStage] = 1;
    request = kNewtonTrial;
    ++counter;
  }

  void interpolate(double phi) {
    const double l0 = std::log(reals[kR0]);
    const double l1 = std::log(phi);
    const double l2 = std::log(reals[kR2]);
    const double curve = 2.0 * l1 - l0 - l2;
    const double slope = 4.0 * l1 - 3.0 * l0 - l2;
    const double sigma = std::abs(curve) > kLogFlat ? slope / (2.0 * curve) : kSigmaFlat;
    double mu = sigma * reals[kLambda];
    if (mu > kMuHigh || mu < kMuLow)
      mu = kMuFallback * reals[kLambda];
    reals[kLambda] = mu;
    flags[kStage] = 2;
    trial(mu, mu);
    request = kNewtonTrial;
    ++counter;
  }

  void judgeTrial() {
    const double phi = ScaledNorm2(F, n);
    if (NewtConverged(F, tol, n)) {
      request = kNewtonDone;
      return;
    }
    const double target = std::min(1.0 - reals[kLambda] / 2.0, kDecreaseCap);
    if (phi < target * reals[kR0]) {
      flags[kReuse] = 1;
      acceptPoint();
    } else if (flags[kStage] == 1) {
      interpolate(phi);
    } else if (phi < reals[kR0]) {
      reals[kLambda] = lambda0;
      flags[kReuse] = 0;
      acceptPoint();
    } else if (flags[kStage] == 0) {
      halve(phi);
    } else {
      reals[kLambda] = std::max(kGiveUpShrink * reals[kLambda], kLambdaFloor);
      flags[kReuse] = 0;
      flags[kStage] = 0;
      acceptPoint();
    }
  }
};

} // namespace

double ScaledNorm2(std::span<const double> v, int32_t n) {
  double m = 0.0;
  for (int32_t i = 0; i < n; ++i)
    m = std::max(m, std::abs(v[i]));
  if (m == 0.0)
    return 0.0;
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i)
    sum += (v[i] / m) * (v[i] / m);
  return m * std::sqrt(sum);
}

bool NewtConverged(std::span<const double> F, std::span<const double> tol, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (!(std::abs(F[i]) <= std::abs(tol[i])))
      return false;
  return true;
}

double NewtStepLimit(double lambda, double d, double b) {
  if (std::abs(d) > b)
    return d >= 0.0 ? b : -b;
  return lambda * d;
}

void RevComNewton(std::span<double> x, std::span<double> F, std::span<double> A, int32_t LDA, int32_t n,
                  double lambda0, std::span<const double> tol, std::span<const double> bound,
                  int32_t &counter, int32_t &request, int32_t &info, std::span<int32_t> ipiv,
                  std::span<double> work, std::array<double, 4> &reals, std::array<int32_t, 2> &flags) {
  info = 0;
  const std::size_t un = static_cast<std::size_t>(std::max(n, 0));
  const bool sized = x.size() >= un && F.size() >= un && tol.size() >= un && bound.size() >= un &&
                     ipiv.size() >= un && work.size() >= 2 * un && LDA >= std::max(n, 1) &&
                     (n == 0 || A.size() >= static_cast<std::size_t>(LDA) * (un - 1) + un);
  if (!sized) {
    // The arrays cannot hold the system: refuse as LAPACK refuses a short leading dimension.
    info = -4;
    return;
  }
  Call c{x, F, A, LDA, n, lambda0, tol, bound, counter, request, info, ipiv, work, reals, flags};
  switch (request) {
  case kNewtonStart:
    counter = 0;
    request = kNewtonResidual;
    reals[kLambda] = lambda0;
    flags = {0, 0};
    std::fill_n(F.begin(), un, 0.0);
    for (int32_t j = 0; j < n; ++j)
      std::fill_n(A.begin() + static_cast<std::ptrdiff_t>(j) * LDA, un, 0.0);
    ++counter;
    return;
  case kNewtonResidual:
    c.acceptPoint();
    return;
  case kNewtonJacobian:
    c.jacobianReady();
    return;
  case kNewtonDone:
    request = kNewtonJacobian;
    counter = 0;
    std::copy_n(x.begin(), un, c.xs().begin());
    ++counter;
    return;
  case kNewtonTrial:
    c.judgeTrial();
    return;
  default:
    ++counter;
    return;
  }
}

} // namespace common
