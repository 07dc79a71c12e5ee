// Root search of the coupled-line solver: Muller's method with deflation inside a bounded
// interval, the adaptive bracketing scan that serves as its fallback, and the Bessel functions
// J_0..J_n of the basis spectra.
#include <algorithm>
#include <cmath>

#include "linephys/mcpl/mcpl_kernels.h"
#include "linephys/single_constant.h"

namespace linephys::mcpl {

namespace {

constexpr double kMinEps = 1e-15;
constexpr int kMaxViolations = 3;
constexpr int kMaxConfirmations = 3;

// The working values of the root being searched.
struct MullerState {
  double x = 0, x0 = 0, h = 0, q = 0;
  double f1 = 0, f2 = 0, f3 = 0; // oldest to newest, deflated while not confirmed
  double u1 = 0, u2 = 0, u3 = 0; // the same evaluations undeflated
  int its = 0;
  int confirmations = 0;
  bool confirmed = false;
};

enum class Step { Start, Muller, Success, Fail };

} // namespace

MullerOutcome MullerRoots(const DetFunction &f, double hi, double lo, double &eps, int nk, int nguess, int n,
                          std::span<double> x, int itmax, std::span<int> its, double eta, int problem) {
  MullerOutcome out;
  if (n <= 0)
    return out;
  eps = std::max(eps, kMinEps);
  for (int i = 0; i < n + nk; ++i)
    its[static_cast<std::size_t>(i)] = 0;
  for (int i = nguess + nk; i < n + nk; ++i)
    x[static_cast<std::size_t>(i)] = 0.0;
  int violations = 0;
  const double L = problem == 1 ? lo : kSlotLeastEeff;

  for (int i = nk; i < nk + n; ++i) {
    MullerState s;
    s.x0 = x[static_cast<std::size_t>(i)];

    auto perturb = [&]() {
      const double delta = std::abs(s.x) > 0.1 ? s.x * 10.0 * eps : 10.0 * eps;
      s.x += delta;
      if (s.h != 0.0)
        s.q = (delta + s.h) * s.q / s.h;
      s.h = delta + s.h;
    };
    // The deflated value at s.x; false when the iterations are used up. A point on an earlier
    // root, or any point after a failed root, is moved aside and tried again.
    auto evaluate = [&](double &fd, double &raw) -> bool {
      while (true) {
        if (++s.its > itmax)
          return false;
        bool clash = false;
        for (int j = 0; j < i; ++j) {
          if (s.x == x[static_cast<std::size_t>(j)] || its[static_cast<std::size_t>(j)] > itmax)
            clash = true;
        }
        if (clash) {
          perturb();
          continue;
        }
        raw = f(s.x);
        fd = raw;
        for (int j = 0; j < i; ++j)
          fd /= s.x - x[static_cast<std::size_t>(j)];
        return true;
      }
    };
    // The acceptance test of a new deflated value, halving the step while it grows tenfold.
    auto accept = [&](double fd, double raw) -> bool {
      while (!(std::abs(fd) < 10.0 * std::abs(s.f3))) {
        s.q *= 0.5;
        s.h *= 0.5;
        s.x -= s.h;
        if (!evaluate(fd, raw))
          return false;
      }
      s.f1 = s.f2;
      s.f2 = s.f3;
      s.f3 = fd;
      s.u1 = s.u2;
      s.u2 = s.u3;
      s.u3 = raw;
      return true;
    };

    Step next = Step::Start;
    while (next != Step::Success && next != Step::Fail) {
      if (next == Step::Start) {
        s.confirmed = false;
        s.h = std::abs(s.x0) > 0.1 ? s.x0 * eta : 0.1 * eta;
        s.x = s.x0 + s.h;
        if (!evaluate(s.f1, s.u1)) {
          next = Step::Fail;
          continue;
        }
        s.x = s.x0 - s.h;
        if (!evaluate(s.f2, s.u2)) {
          next = Step::Fail;
          continue;
        }
        s.x = s.x0;
        if (!evaluate(s.f3, s.u3)) {
          next = Step::Fail;
          continue;
        }
        s.q = -0.5;
        s.x = s.x0;
        next = Step::Muller;
        continue;
      }
      // One Muller step from the last three values.
      const double q = s.q;
      const double D = s.f3 - s.f2;
      const double C = (1.0 + q) * s.f3;
      const double B = (2.0 * D + q * (s.f1 - s.f2)) * q + D;
      double A = 0, c = 0;
      if (std::abs(C) >= 1e-37) {
        A = q * s.f3 - q * (1.0 + q) * s.f2 + q * q * s.f1;
        c = std::abs(C);
      } else {
        A = q * s.f3;
        c = std::abs((1.0 + q) * (1.0 + q) * s.f2);
      }
      const double absA = std::abs(A), absB = std::abs(B);
      const double r = absB / (c + absA);
      double R = 0;
      if (c + absA == 0.0 || r > 1e9 || r < 1e-9) {
        R = 2.0 * std::sqrt(absA) * std::sqrt(c) + absB;
      } else {
        const double t = 2.0 * std::sqrt(absA) * std::sqrt(c) / absB;
        R = 1.0 - t * t < 0.0 ? absB * std::sqrt(1.0 + t * t) : absB * std::sqrt(1.0 - t * t);
      }
      const double den = B < 0.0 ? B - R : B + R;
      if (den == 0.0) {
        if (s.confirmed) {
          next = Step::Start;
          continue;
        }
        perturb();
        double fd = 0, raw = 0;
        if (!evaluate(fd, raw) || !accept(fd, raw)) {
          next = Step::Fail;
          continue;
        }
        continue;
      }
      s.q = -2.0 * C / den;
      if (s.its > 12 && s.q < -0.8)
        s.q *= sp(0.55);
      s.h *= s.q;
      s.x += s.h;
      if (s.x < L || s.x > hi) {
        ++violations;
        s.x = hi - violations * sp(0.16) * (hi - L);
        if (violations > kMaxViolations) {
          next = Step::Fail;
          continue;
        }
      }
      if (std::abs(s.h) <= eps * std::max(std::abs(s.x), L)) {
        if (s.confirmed) {
          next = Step::Success;
          continue;
        }
        // Confirm on the undeflated function: one more step from here must stay put.
        s.confirmed = true;
        s.f1 = s.u2;
        s.f2 = s.u3;
        if (++s.its > itmax) {
          next = Step::Fail;
          continue;
        }
        s.f3 = f(s.x);
        s.u1 = s.f1;
        s.u2 = s.f2;
        s.u3 = s.f3;
        s.x0 = s.x;
        if (++s.confirmations > kMaxConfirmations) {
          s.its += itmax;
          next = Step::Fail;
        }
        continue;
      }
      if (s.confirmed) {
        next = Step::Start;
        continue;
      }
      double fd = 0, raw = 0;
      if (!evaluate(fd, raw) || !accept(fd, raw))
        next = Step::Fail;
    }

    const auto ui = static_cast<std::size_t>(i);
    if (next == Step::Success) {
      x[ui] = s.x;
      its[ui] = s.its;
      continue;
    }
    out.ier = i + 1;
    // Later roots must see this one as failed.
    its[ui] = std::max(s.its, itmax + 1);
    if (i == nk + n - 1)
      return out;
    x[ui] = s.x;
  }
  return out;
}

void RootScan(const DetFunction &f, double U0, double L0, std::span<double> Lo, std::span<double> Hi, int K,
              int nSteps, int problem, int &flag) {
  auto lo = [&](int c) -> double & { return Lo[static_cast<std::size_t>(c - 1)]; };
  auto hiAt = [&](int c) -> double & { return Hi[static_cast<std::size_t>(c - 1)]; };
  double U = U0, L = L0;
  int n = nSteps;
  int count = 0;
  flag = 0;
  while (true) {
    count = 0;
    const double step0 = (L - U) / n;
    double x = U;
    double fp = f(U);
    if (fp == 0.0) {
      count = 1;
      hiAt(1) = 1.00001 * U;
      lo(1) = U;
      if (K == 1)
        return;
    }
    double step = step0;
    const double maxStep = 8.0 * std::abs(step0);
    const double minStep = std::abs(step0);
    while (x + step > L) {
      const double xn = x + step;
      const double fn = f(xn);
      if (fn == 0.0) {
        ++count;
        hiAt(count) = xn;
        lo(count) = 0.99999 * xn;
        if (count == K)
          return;
      } else if ((fn >= 0.0) == (fp >= 0.0)) {
        const double d = std::abs(fn - fp);
        const double s = std::abs(fn + fp);
        if (s >= 1e-35) {
          if (d / s <= 0.05 || (s / std::max(d, 1e-8) > 1e6 && (fn - fp) / fn > 0.0)) {
            step = std::copysign(std::min(2.0 * std::abs(step), maxStep), step);
          } else if (d / s > 0.2) {
            step = std::copysign(std::max(0.3 * std::abs(step), minStep), step);
          }
        }
      } else {
        ++count;
        hiAt(count) = xn - step;
        lo(count) = xn;
        if (count == K)
          return;
      }
      fp = fn;
      x = xn;
    }
    if (count > 0)
      U = 1.0001 * hiAt(1);
    n = static_cast<int>(static_cast<float>(sp(2.511) * n));
    bool giveUp = false;
    if (problem == 2 && n > 500 && K <= 3) {
      L = kSlotLeastEeff;
      giveUp = n > 2000;
    } else {
      if (n > 5000 && count > 1)
        L = sp(0.7) * hiAt(count) + sp(0.3) * L0;
      giveUp = n > 22000;
    }
    if (giveUp)
      break;
  }
  flag = 1;
  // Without any bracket the halving starts from the upper bound.
  double prev = count > 0 ? hiAt(count) : U0;
  const double mid = (U0 + L0) * 0.5;
  for (int j = count; j < K; ++j) {
    prev = (prev + mid) * 0.5;
    hiAt(j + 1) = prev;
  }
}

namespace {

// Orders 2 .. count - 1 of J at an x below them, where the upward recurrence from J0 and J1 loses
// every digit (each step multiplies their few-digit errors by 2k/x): Miller's downward recurrence
// from well above the highest order, normalised by J0 + 2 (J2 + J4 + ...) = 1.
void millerOrders(int count, double x, std::span<double> out) {
  const int top = count + 20 + static_cast<int>(x);
  constexpr double kRescale = 1e200;
  double above = 0.0, here = 1e-300, sum = 0.0;
  for (int k = top; k >= 1; --k) {
    // here holds f_k, above f_(k+1); f_(k-1) = 2k/x f_k - f_(k+1).
    const double below = 2.0 * k / x * here - above;
    above = here;
    here = below;
    const int order = k - 1;
    if (order % 2 == 0 && order > 0)
      sum += 2.0 * here;
    if (order >= 2 && order < count)
      out[static_cast<std::size_t>(order)] = here;
    if (std::fabs(here) > kRescale) {
      above /= kRescale;
      here /= kRescale;
      sum /= kRescale;
      for (int j = std::max(order, 2); j < count; ++j)
        out[static_cast<std::size_t>(j)] /= kRescale;
    }
  }
  sum += here; // f_0
  for (int k = 2; k < count; ++k)
    out[static_cast<std::size_t>(k)] /= sum;
}

} // namespace

void BesJSeq(int count, double x, std::span<double> out) {
  double j0 = 0, j1 = 0;
  if (x > 3.0) {
    const double z = 3.0 / x;
    const double f0 =
        0.79788456 +
        z * (-0.00000077 +
             z * (-0.00552740 + z * (-0.00009512 + z * (0.00137237 + z * (-0.00072805 + z * 0.00014476)))));
    const double t0 =
        x - 0.78539816 +
        z * (-0.04166397 +
             z * (-0.00003954 + z * (0.00262573 + z * (-0.00054125 + z * (-0.00029333 + z * 0.00013558)))));
    const double f1 =
        0.79788456 +
        z * (0.00000156 +
             z * (0.01659667 + z * (0.00017105 + z * (-0.00249511 + z * (0.00113653 + z * -0.00020033)))));
    const double t1 =
        x - 2.35619449 +
        z * (0.12499612 +
             z * (0.00005650 + z * (-0.00637879 + z * (0.00074348 + z * (0.00079824 + z * -0.00029166)))));
    const double rs = std::sqrt(x);
    j0 = f0 * std::cos(t0) / rs;
    j1 = f1 * std::cos(t1) / rs;
  } else {
    const double y = (x / 3.0) * (x / 3.0);
    j0 = 1.0 + y * (-2.2499997 +
                    y * (1.2656208 + y * (-0.3163866 + y * (0.0444479 + y * (-0.0039444 + y * 0.0002100)))));
    j1 = x * (0.5 + y * (-0.56249985 +
                         y * (0.21093573 +
                              y * (-0.03954289 + y * (0.00443319 + y * (-0.00031761 + y * 0.00001109))))));
  }
  out[0] = j0;
  out[1] = j1;
  if (count > 2 && x > 1e-35 && x < count - 1) {
    millerOrders(count, x, out);
    return;
  }
  for (int k = 2; k < count; ++k) {
    const auto uk = static_cast<std::size_t>(k);
    out[uk] = x <= 1e-35 ? 0.0 : 2.0 * (k - 1) / x * out[uk - 1] - out[uk - 2];
  }
}

} // namespace linephys::mcpl
