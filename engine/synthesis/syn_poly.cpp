// The polynomial operations of the synthesis.
#include "engine/synthesis/syn_poly.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qjeng {

namespace {

using Complex = std::complex<double>;

// The pivot test in PolyInterp multiplies this by the largest matrix element, so scaling the whole
// matrix does not change which pivots are flagged.
constexpr double kInterpTolerance = 1e-12; // relative to the largest element of the matrix
constexpr int32_t kRootsMaxDegree = 36;
constexpr int32_t kNewtonSteps = 500;
constexpr int32_t kStartsPerRoot = 5;
constexpr int32_t kMaxStarts = 30;        // starts on a vanishing slope: the start stays finite
// Measured on the last step taken, not on the remaining error, so a multiple root, which Newton
// approaches slowly, is less exact than this figure.
constexpr double kNewtonStep = 1e-5;      // |Δx| + |Δy| below it: converged
constexpr double kRealRootRatio = 1e-4;   // |y| below this part of |x|: a real root
constexpr double kSquareRootZero = 1e-10; // an imaginary part below it is none
constexpr double kFirstStartX = 0.00500101;
constexpr double kFirstStartY = 0.01000101;
constexpr double kStartScale = -10.0;

bool DegreeFits(int32_t n) { return n >= 0 && n <= kPolyMaxDegree; }

// p(z) and p'(z) of the ascending coefficients w0..wn by Horner's scheme.
std::pair<Complex, Complex> ValueAndSlope(std::span<const double> w, int32_t n, Complex z) {
  Complex p = w[static_cast<size_t>(n)];
  Complex d = 0.0;
  for (int32_t i = n - 1; i >= 0; --i) {
    d = d * z + p;
    p = p * z + w[static_cast<size_t>(i)];
  }
  return {p, d};
}

enum class Newton { Converged, NoSlope, TooLong };

// At most kNewtonSteps Newton steps from z on the polynomial w of degree n.
Newton NewtonSearch(std::span<const double> w, int32_t n, Complex &z) {
  for (int32_t step = 0; step < kNewtonSteps; ++step) {
    const auto [p, d] = ValueAndSlope(w, n, z);
    // Tested before the division, so z is never moved by a quotient with a zero divisor.
    if (std::norm(d) == 0.0)
      return Newton::NoSlope;
    const Complex delta = p / d;
    z -= delta;
    if (std::fabs(delta.real()) + std::fabs(delta.imag()) < kNewtonStep)
      return Newton::Converged;
  }
  return Newton::TooLong;
}

// Divides w (degree n) by (z - x); the degree drops by one.
void DivideLinear(std::vector<double> &w, int32_t &n, double x) {
  double carry = w[static_cast<size_t>(n)];
  for (int32_t i = n - 1; i >= 0; --i) {
    const double here = w[static_cast<size_t>(i)];
    w[static_cast<size_t>(i)] = carry;
    carry = here + carry * x;
  }
  w[static_cast<size_t>(n)] = 0.0;
  --n;
}

// Divides w (degree n) by z² + p·z + q; the degree drops by two.
void DivideQuadratic(std::vector<double> &w, int32_t &n, double p, double q) {
  std::vector<double> quotient(static_cast<size_t>(n - 1), 0.0);
  std::vector<double> rest(w.begin(), w.begin() + n + 1);
  for (int32_t k = n - 2; k >= 0; --k) {
    const double t = rest[static_cast<size_t>(k + 2)];
    quotient[static_cast<size_t>(k)] = t;
    rest[static_cast<size_t>(k + 1)] -= p * t;
    rest[static_cast<size_t>(k)] -= q * t;
  }
  std::fill(w.begin(), w.end(), 0.0);
  std::copy(quotient.begin(), quotient.end(), w.begin());
  n -= 2;
}

// The roots of c (degree n) in the order found; 0 or the failure code 3.
int32_t FindRoots(std::span<const double> c, int32_t n, std::vector<Complex> &found) {
  // A working copy that shrinks with each root found, while c stays whole for the refinement
  // below.
  std::vector<double> w(c.begin(), c.begin() + n + 1);
  int32_t m = n;
  while (m > 0) {
    // A zero constant term means z = 0 is a root. Shifting the coefficients down by one divides by
    // z exactly, and the appended zero keeps the length.
    if (w[0] == 0.0) {
      found.emplace_back(0.0, 0.0);
      w.erase(w.begin());
      w.push_back(0.0);
      --m;
      continue;
    }
    double x0 = kFirstStartX, y0 = kFirstStartY;
    Complex z;
    Newton outcome = Newton::TooLong;
    int32_t starts = 0;
    while (true) {
      // Each start swaps the coordinates and scales them by -10: first about (-0.1, -0.05), then
      // (0.5, 1.0). The starts lie off the real axis because the coefficients are real, and from a
      // real start Newton's iteration could never reach a complex root.
      const double x = kStartScale * y0, y = kStartScale * x0;
      x0 = x;
      y0 = y;
      z = Complex(x0, y0);
      ++starts;
      outcome = NewtonSearch(w, m, z);
      if (outcome == Newton::Converged)
        break;
      // The counter covers both kinds of failure, so earlier starts that ended on a vanishing
      // slope also use up the five allowed here.
      if (outcome == Newton::TooLong && starts >= kStartsPerRoot)
        return 3;
      if (outcome == Newton::NoSlope && starts >= kMaxStarts)
        return 3; // every start lies where the slope vanishes
    }
    // Refined on the whole polynomial; a vanishing slope keeps the deflated polynomial's root.
    Complex refined = z;
    // Deflation carries the rounding of earlier roots into w; iterating on c again keeps those
    // errors from piling up in later roots.
    if (NewtonSearch(c, n, refined) != Newton::NoSlope)
      z = refined;
    const double x = z.real(), y = z.imag();
    // With one degree left the real coefficients leave only a real root, so m == 1 forces this
    // branch and DivideQuadratic is never called below degree 2.
    if (std::fabs(y) < kRealRootRatio * std::fabs(x) || m == 1) {
      found.emplace_back(x, 0.0);
      DivideLinear(w, m, x);
    } else {
      found.emplace_back(x, y);
      found.emplace_back(x, -y);
      // The factor (z - x)² + y² of the conjugate pair written out; for -1 ± i it is z² + 2z + 2.
      DivideQuadratic(w, m, -2.0 * x, x * x + y * y);
    }
  }
  return 0;
}

} // namespace

// Builds upward with T_{k+1} = 2x·T_k - T_{k-1}. From T = x and Tprev = 1, the shift gives 2x²,
// the negated Tprev is -1, and the sum is 2x² - 1.
bool ChebyPoly(int32_t n, SynPolynomial &T, SynPolynomial &Tprev) {
  if (!DegreeFits(n))
    return false;
  Tprev = SynPolynomial{};
  Tprev.c[0] = 1.0;
  T = SynPolynomial{};
  if (n == 0) {
    T.c[0] = 1.0;
    return true;
  }
  T.degree = 1;
  T.c[1] = 1.0;
  while (T.degree < n) {
    // Saved before T is overwritten, because it becomes the next Tprev; PolyAdd leaves the old
    // Tprev negated and padded.
    const SynPolynomial copy = T;
    // Runs from the top down so that each coefficient is read before its place is overwritten.
    for (int32_t i = T.degree + 1; i > 0; --i)
      T.c[static_cast<size_t>(i)] = 2.0 * T.c[static_cast<size_t>(i - 1)];
    T.c[0] = 0.0;
    ++T.degree;
    for (int32_t i = 0; i <= Tprev.degree; ++i)
      Tprev.c[static_cast<size_t>(i)] = -Tprev.c[static_cast<size_t>(i)];
    PolyAdd(T, Tprev);
    Tprev = copy;
  }
  return true;
}

bool PolyAdd(SynPolynomial &a, SynPolynomial &b) {
  if (!DegreeFits(a.degree) || !DegreeFits(b.degree))
    return false;
  const int32_t n = std::max(a.degree, b.degree);
  for (int32_t i = a.degree + 1; i <= n; ++i)
    a.c[static_cast<size_t>(i)] = 0.0;
  for (int32_t i = b.degree + 1; i <= n; ++i)
    b.c[static_cast<size_t>(i)] = 0.0;
  for (int32_t i = 0; i <= n; ++i)
    a.c[static_cast<size_t>(i)] += b.c[static_cast<size_t>(i)];
  a.degree = n;
  return true;
}

// The product is gathered in a separate array because the elements of a are still being read while
// sums form. Elements of a above the new degree keep what they held.
bool PolyMul(SynPolynomial &a, const SynPolynomial &b) {
  if (!DegreeFits(a.degree) || !DegreeFits(b.degree) || !DegreeFits(a.degree + b.degree))
    return false;
  std::array<double, kPolyCoefficients> work{};
  for (int32_t i = 0; i <= a.degree; ++i)
    for (int32_t j = 0; j <= b.degree; ++j)
      work[static_cast<size_t>(i + j)] += a.c[static_cast<size_t>(i)] * b.c[static_cast<size_t>(j)];
  a.degree += b.degree;
  std::copy_n(work.begin(), a.degree + 1, a.c.begin());
  return true;
}

bool BinomPoly(SynPolynomial &c, int32_t n, double a, double b) {
  if (!DegreeFits(n))
    return false;
  c.degree = n;
  if (n == 0) {
    c.c[0] = 1.0;
    return true;
  }
  if (n == 1) {
    c.c[0] = b;
    c.c[1] = a;
    return true;
  }
  // C(n, k) as a running product, a^k upward and b^(n-k) from b^n downward.
  double binomial = 1.0, aPower = 1.0;
  for (int32_t k = 0; k <= n; ++k) {
    // Multiplied out afresh for each k instead of dividing by b, so b = 0 works and b^0 is 1.
    double bPower = 1.0;
    for (int32_t i = 0; i < n - k; ++i)
      bPower *= b;
    c.c[static_cast<size_t>(k)] = binomial * aPower * bPower;
    // Multiplying before dividing keeps every value whole: for n = 3 it runs 1, 3, 3, 1, then 0
    // after the last use.
    binomial = binomial * (n - k) / (k + 1);
    aPower *= a;
  }
  return true;
}

int32_t PolyInterp(std::span<const double> x, std::span<double> y) {
  const size_t m = x.size();
  if (m < 1 || m > static_cast<size_t>(kPolyCoefficients) || y.size() != m)
    return -1;
  // A(j, i) = x_j^i, row j for point j.
  std::vector<double> A(m * m);
  auto at = [&](size_t row, size_t col) -> double & { return A[row * m + col]; };
  double largest = 0.0;
  for (size_t j = 0; j < m; ++j) {
    double power = 1.0;
    for (size_t i = 0; i < m; ++i) {
      at(j, i) = power;
      largest = std::max(largest, std::fabs(power));
      power *= x[j];
    }
  }
  std::vector<double> b(y.begin(), y.end());
  // column[k] tells which coefficient the unknown in place k stands for; column swaps reorder the
  // unknowns, row swaps do not.
  std::vector<size_t> column(m);
  for (size_t i = 0; i < m; ++i)
    column[i] = i;
  const double tolerance = kInterpTolerance * largest;
  int32_t err = 0;
  for (size_t k = 0; k < m; ++k) {
    size_t pr = k, pc = k;
    double pivot = 0.0;
    for (size_t r = k; r < m; ++r)
      for (size_t s = k; s < m; ++s)
        if (std::fabs(at(r, s)) > std::fabs(pivot)) {
          pivot = at(r, s);
          pr = r;
          pc = s;
        }
    if (pivot == 0.0)
      return -1;
    // The first pivot is the largest element itself, so step 0 cannot be flagged and err = 0 stays
    // free to mean done. Only the first weak step is recorded.
    if (err == 0 && std::fabs(pivot) <= tolerance)
      err = static_cast<int32_t>(k);
    if (pr != k) {
      for (size_t s = 0; s < m; ++s)
        std::swap(at(pr, s), at(k, s));
      std::swap(b[pr], b[k]);
    }
    if (pc != k) {
      for (size_t r = 0; r < m; ++r)
        std::swap(at(r, pc), at(r, k));
      std::swap(column[pc], column[k]);
    }
    for (size_t s = k; s < m; ++s)
      at(k, s) /= pivot;
    b[k] /= pivot;
    for (size_t r = 0; r < m; ++r) {
      if (r == k)
        continue;
      // Copied before the row update, which starts at column k and clears this very element.
      const double f = at(r, k);
      if (f == 0.0)
        continue;
      for (size_t s = k; s < m; ++s)
        at(r, s) -= f * at(k, s);
      b[r] -= f * b[k];
    }
  }
  // y is written only here, after the last pivot has passed, so a refused system leaves it as it
  // was.
  for (size_t k = 0; k < m; ++k)
    y[column[k]] = b[k];
  return err;
}

int32_t PolyRoots(std::span<const double> c, int32_t n, std::vector<std::complex<double>> &roots, double pi) {
  roots.clear();
  // Guards the read of c[n]. The zero-lead test comes before the degree tests, so a constant
  // polynomial of 0 gives 4 and not 1.
  const bool inside = n >= 0 && static_cast<size_t>(n) < c.size();
  if (inside && c[static_cast<size_t>(n)] == 0.0)
    return 4;
  if (n < 1)
    return 1;
  if (n > kRootsMaxDegree || !inside)
    return 2;
  std::vector<Complex> found;
  if (const int32_t err = FindRoots(c, n, found); err != 0)
    return err;
  for (size_t k = 0; k < found.size(); ++k) {
    const double x = found[k].real(), y = found[k].imag();
    if (x >= 0.0 && std::fabs(y) < kSquareRootZero) {
      roots.emplace_back(std::sqrt(x), 0.0);
      continue;
    }
    if (k + 1 >= found.size()) {
      // A negative real root without a partner: its square root alone.
      roots.emplace_back(0.0, std::sqrt(std::fabs(x)));
      continue;
    }
    // FindRoots stores a complex root and its conjugate side by side, so for them the means give
    // back x and y; the entry used as partner is then skipped.
    const double xm = (x + found[k + 1].real()) / 2.0;
    const double ym = (y - found[k + 1].imag()) / 2.0;
    ++k;
    if (std::fabs(ym) < kSquareRootZero) {
      const double v = std::sqrt(std::fabs(xm));
      roots.emplace_back(0.0, -v);
      roots.emplace_back(0.0, v);
      continue;
    }
    // The square root has modulus |z|^(1/2) and half the angle. For -1 + i, r is 2^(1/4) = 1.1892
    // and phi is 135 degrees, so u = 0.4551 and v = 1.0987.
    const double r = std::pow(xm * xm + ym * ym, 0.25);
    double phi = std::atan2(std::fabs(ym), std::fabs(xm));
    if (xm < 0.0 && ym > 0.0)
      phi = pi - phi;
    else if (xm <= 0.0 && ym <= 0.0)
      phi = phi + pi;
    else if (xm > 0.0 && ym < 0.0)
      phi = 2.0 * pi - phi;
    double u = r * std::cos(phi / 2.0), v = r * std::sin(phi / 2.0);
    // An angle above π halves to more than 90 degrees and makes u negative; negating both parts
    // gives the other square root of the same value.
    if (u < 0.0) {
      v = -v;
      u = -u;
    }
    roots.emplace_back(u, v);
    roots.emplace_back(u, -v);
  }
  return 0;
}

} // namespace qjeng
