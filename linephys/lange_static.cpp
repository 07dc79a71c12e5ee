// Static mode characteristics of the interdigitated coupler: every strip is cut into substrips
// whose line charges over the grounded sheet are solved for the even and the odd excitation, with
// and without the dielectric; a finite thickness widens the strips, and three substrip counts are
// extrapolated by Aitken's rule.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "linephys/coupled_microstrip.h"
#include "linephys/lange_model.h"
#include "linephys/model_error.h"

namespace linephys {

namespace {

// Farads per metre, so the group charges solved at unit potential are capacitances per metre.
constexpr double kEps0 = 8.854e-12;
constexpr double kLight = 299792512.0; // m/s
// With this factor K in SubstripG is about 5e-7, so the second image term falls below kImageSettle
// and the air series stops at m = 2.
constexpr double kAirFactor = 1.000001;
constexpr double kThin = 1e-6; // thinner strips count as zero thickness
constexpr double kPivotTol = 1e-5;
constexpr int32_t kMaxImageTerms = 200;
constexpr double kImageSettle = 1e-5;

int64_t gStaticCount = 0;

// Group charges of one solve: even and odd, with dielectric and in air.
struct Charges {
  double Ce = 0, Co = 0, Ce0 = 0, Co0 = 0;
};

// One thickness sub-pass at one substrip count. False when the system could not be solved.
bool solvePass(const LngModel &m, double W, double S, int32_t subs, Charges &out) {
  const int32_t N = m.N;
  const int32_t n = N * subs;
  const double H = m.H / kLngInchPerMetre;
  W /= kLngInchPerMetre;
  S /= kLngInchPerMetre;
  const auto nn = static_cast<std::size_t>(n);
  std::vector<double> xs(nn), xo(nn);
  const double ws = W / subs;
  const int32_t h = N / 2;
  // Left edge of the first strip, with the array centred on x = 0 for even N: N = 4 gives h = 2
  // and x = -1.5 S - 2 W, half the total 4 W + 3 S.
  double x = -((h - 1) + 0.5) * S - h * W;
  for (int32_t k = 0; k < N; ++k) {
    for (int32_t j = 0; j < subs; ++j) {
      const auto i = static_cast<std::size_t>(k * subs + j);
      // xs is the left edge and xo the centre of a substrip, so even a diagonal term has the
      // separation ws / 2 and a finite logarithm.
      xs[i] = x;
      xo[i] = x + ws / 2;
      x += ws;
    }
    x += S;
  }
  std::vector<double> diel(nn * nn), air(nn * nn);
  for (std::size_t i = 0; i < nn; ++i)
    for (std::size_t j = 0; j < nn; ++j) {
      // All substrips are equally wide, so the diagonal entry computed at i = j = 0 serves for the
      // others.
      if (i == j && i > 0) {
        diel[j + i * nn] = diel[0];
        air[j + i * nn] = air[0];
        continue;
      }
      // Row j, column i of the column-major matrix GaussElim reads: the share of substrip i's
      // charge in the potential at the centre of substrip j.
      diel[j + i * nn] = SubstripG(kEps0, kEps0 * m.ER, common::kPiFifteenDigits, xs[i], xo[j], H);
      air[j + i * nn] = SubstripG(kEps0, kEps0 * kAirFactor, common::kPiFifteenDigits, xs[i], xo[j], H);
    }
  std::vector<double> ev(nn), od(nn);
  SubstripV(0, N, subs, ev);
  SubstripV(1, N, subs, od);
  std::vector<double> bd(2 * nn), ba(2 * nn);
  std::copy(ev.begin(), ev.end(), bd.begin());
  std::copy(od.begin(), od.end(), bd.begin() + n);
  // GaussElim overwrites its right-hand sides, so the air solve needs its copy before the first
  // solve runs.
  ba = bd;
  if (GaussElim(bd, diel, n, 2, kPivotTol) < 0 || GaussElim(ba, air, n, 2, kPivotTol) < 0)
    return false;
  out = Charges{};
  // The first N/2 odd-numbered strips form one conductor of the pair.
  for (int32_t k = 0; k < std::max(N / 2, 1); ++k) {
    // N = 4 takes strips 0 and 2, which SubstripV holds at +1 in both modes; N = 1 still takes
    // strip 0.
    const int32_t strip = 2 * k;
    for (int32_t j = 0; j < subs; ++j) {
      const auto i = static_cast<std::size_t>(strip * subs + j);
      out.Ce += bd[i];
      out.Co += bd[i + nn];
      out.Ce0 += ba[i];
      out.Co0 += ba[i + nn];
    }
  }
  return true;
}

// Takes the finest value first. Errors that shrink geometrically cancel: 1.25, 1.5, 2 give den =
// -0.25 and 1.25 + 0.0625 / -0.25 = 1. Values in equal steps have no such limit, and x1 is
// returned.
double aitken(double x1, double x2, double x3) {
  const double den = 2 * x2 - x1 - x3;
  if (den == 0)
    return x1;
  return x1 + (x1 - x2) * (x1 - x2) / den;
}

void reportSingular() {
  common::errorWords().code = common::msgkey::kMatrixSingular;
  common::errorWords().ErrFlag = 1;
  common::SetRtn("LngStatic");
  common::MsgRptI(common::msgkey::kMatrixSingular, common::kSevError, common::kModeDeliverNamed,
                  common::kAbsentText, 1);
}

} // namespace

int64_t lngStaticCount() { return gStaticCount; }

// Potential at xo of a unit line charge at xs on the sheet, summed over images in the ground
// plane; each further term is weighted by another factor -K. For eps = 9.8 eps0, K = 8.8 / 10.8 =
// 0.815.
double SubstripG(double eps0, double eps, double pi, double xs, double xo, double H) {
  const double a = eps + eps0;
  const double K = (eps - eps0) / a;
  const double c2 = (xo - xs) * (xo - xs);
  double sum = 0;
  double kPow = 1; // K^(m-1) (-1)^(m-1)
  for (int32_t m = 1; m <= kMaxImageTerms; ++m) {
    const double num = std::pow(2.0 * m * H, 2) + c2;
    const double den = std::pow(2.0 * (m - 1) * H, 2) + c2;
    // den is 0 in the first term when xo equals xs; the tiny substitute keeps the logarithm
    // finite.
    double q = den > 0 ? num / den : 0;
    if (!(q > 0) || !std::isfinite(q))
      q = 1e-37;
    const double prev = sum;
    sum += kPow * std::log(q);
    kPow *= -K;
    if (m > 1 && std::fabs(sum - prev) < kImageSettle)
      break;
  }
  return sum / (2 * pi * a);
}

// The odd mode alternates by strip, not by substrip: N = 4 with two substrips gives 1 1 -1 -1 1 1
// -1 -1.
void SubstripV(int32_t mode, int32_t N, int32_t substrips, std::span<double> v) {
  for (int32_t k = 0; k < N; ++k)
    for (int32_t j = 0; j < substrips; ++j) {
      const auto i = static_cast<std::size_t>(k * substrips + j);
      if (i >= v.size())
        return;
      v[i] = (mode == 0 || k % 2 == 0) ? 1.0 : -1.0;
    }
}

// Gaussian elimination with full pivoting on column-major data, overwriting a and b and leaving
// the solutions in b. Returns -1 for bad sizes or a zero or infinite pivot, 0 for success, and a
// positive step number when a pivot first drops to tol times the first one; the solution is still
// completed then.
int32_t GaussElim(std::span<double> b, std::span<double> a, int32_t n, int32_t nrhs, double tol) {
  if (n < 1 || a.size() < static_cast<std::size_t>(n) * static_cast<std::size_t>(n) ||
      b.size() < static_cast<std::size_t>(n) * static_cast<std::size_t>(std::max(nrhs, 0)))
    return -1;
  const auto N = static_cast<std::size_t>(n);
  auto A = [&](std::size_t i, std::size_t j) -> double & { return a[i + j * N]; };
  auto B = [&](std::size_t i, std::size_t r) -> double & { return b[i + r * N]; };
  std::vector<std::size_t> colOrder(N);
  for (std::size_t j = 0; j < N; ++j)
    colOrder[j] = j;
  int32_t status = 0;
  double limit = 0;
  for (std::size_t k = 0; k < N; ++k) {
    std::size_t pr = k, pc = k;
    double best = -1;
    for (std::size_t j = k; j < N; ++j)
      for (std::size_t i = k; i < N; ++i)
        if (std::fabs(A(i, j)) > best) {
          best = std::fabs(A(i, j));
          pr = i;
          pc = j;
        }
    if (best == 0 || !std::isfinite(best))
      return -1;
    if (k == 0)
      limit = tol * best;
    else if (best <= limit && status == 0)
      status = static_cast<int32_t>(k); // step k + 1, counted from 1, gives k
    if (pr != k) {
      for (std::size_t j = 0; j < N; ++j)
        std::swap(A(k, j), A(pr, j));
      for (int32_t r = 0; r < nrhs; ++r)
        std::swap(B(k, static_cast<std::size_t>(r)), B(pr, static_cast<std::size_t>(r)));
    }
    if (pc != k) {
      for (std::size_t i = 0; i < N; ++i)
        std::swap(A(i, k), A(i, pc));
      // A column swap renames unknowns, so the original index travels with the column and is used
      // to put the solution back in order.
      std::swap(colOrder[k], colOrder[pc]);
    }
    const double piv = A(k, k);
    for (std::size_t i = k + 1; i < N; ++i) {
      const double f = A(i, k) / piv;
      if (f == 0)
        continue;
      for (std::size_t j = k + 1; j < N; ++j)
        A(i, j) -= f * A(k, j);
      for (int32_t r = 0; r < nrhs; ++r)
        B(i, static_cast<std::size_t>(r)) -= f * B(k, static_cast<std::size_t>(r));
    }
  }
  // Solved apart from b, because writing results to their permuted rows at once would destroy
  // values the back substitution still needs.
  std::vector<double> x(N);
  for (int32_t r = 0; r < nrhs; ++r) {
    const auto rr = static_cast<std::size_t>(r);
    for (std::size_t k = N; k-- > 0;) {
      double s = B(k, rr);
      for (std::size_t j = k + 1; j < N; ++j)
        s -= A(k, j) * x[j];
      x[k] = s / A(k, k);
    }
    for (std::size_t k = 0; k < N; ++k)
      B(colOrder[k], rr) = x[k];
  }
  return status;
}

// Solves all passes before writing any result to m, so every early return leaves the model as it
// was.
void LngStatic(LngModel &m) {
  const bool extrapolate = m.substrips > 6;
  const std::array<int32_t, 3> passSubs{extrapolate ? 6 : m.substrips, 4, 2};
  const int32_t passes = extrapolate ? 3 : 1;
  // The first pass has the most substrips, so checking its order covers the others; the 64-bit
  // product cannot overflow.
  const int64_t order = static_cast<int64_t>(m.N) * passSubs[0];
  if (m.N < 1 || passSubs[0] < 1) {
    reportSingular();
    return;
  }
  if (order > kLngMaxOrder) {
    common::errorWords().code = common::msgkey::kLngStaticOrder;
    common::errorWords().ErrFlag = 1;
    common::SetRtn("LngStatic");
    common::MsgRptI(common::msgkey::kLngStaticOrder, common::kSevError, common::kModeDeliverNamed,
                    common::kAbsentText, m.N, passSubs[0]);
    return;
  }
  ++gStaticCount;
  const double u0 = m.W / m.H; // of the given geometry, for the thickness term
  const bool thick = m.T > kThin;
  const int32_t subPasses = thick ? 2 : 1;
  const double tSaved = thick ? m.T : 0.0;
  // Permittivity correction for thickness, 0 for thin strips. ER = 9.8, T / H = 0.01 and W / H =
  // 0.25 give 0.088 / 2.3 = 0.038.
  const double dK = (m.ER - 1) * tSaved / (4.6 * m.H * std::sqrt(u0));

  // Per pass: [0] the thickness-free sub-pass (or the only one), [1] the one with thickness.
  std::array<std::array<Charges, 2>, 3> found{};
  double dW = 0;
  for (int32_t p = 0; p < passes; ++p) {
    for (int32_t sp = 0; sp < subPasses; ++sp) {
      const bool withT = thick && sp == 1;
      double dWp = 0;
      if (withT) {
        double du = 0, dt = 0, due = 0, duo = 0, dq = 0;
        FlagWatch watch;
        DelCpl(m.W / m.H, m.S / m.H, m.T / m.H, m.ER, du, dt, due, duo, dq);
        if (watch.raised())
          return;
        dWp = m.H * due;
        dW = dWp;
      }
      Charges c;
      // Widening a strip by dWp narrows the gap by the same amount, which keeps the pitch W + S.
      if (!solvePass(m, m.W + dWp, m.S - dWp, passSubs[static_cast<std::size_t>(p)], c)) {
        reportSingular();
        return;
      }
      found[static_cast<std::size_t>(p)][withT ? 1 : 0] = c;
      if (!thick)
        found[static_cast<std::size_t>(p)][1] = c;
    }
  }

  Charges noT = found[0][0], withT = found[0][1];
  if (extrapolate) {
    auto x = [&](int which, double Charges::*q) {
      const auto w = static_cast<std::size_t>(which);
      return aitken(found[0][w].*q, found[1][w].*q, found[2][w].*q);
    };
    for (int which = 0; which < 2; ++which) {
      Charges &c = which == 0 ? noT : withT;
      c.Ce = x(which, &Charges::Ce);
      c.Co = x(which, &Charges::Co);
      c.Ce0 = x(which, &Charges::Ce0);
      c.Co0 = x(which, &Charges::Co0);
    }
  }
  // Permittivities use the charges without thickness and take its effect through dK; the
  // impedances below use the widened strips instead.
  m.EFFKE = noT.Ce / noT.Ce0 - dK;
  m.EFFKO = noT.Co / noT.Co0 - dK;
  // With Ce = 1.5e-10 and Ce0 = 2.5e-11 F/m the root is 6.12e-11 and the impedance about 54.5
  // ohms.
  m.ZOE = 1 / (kLight * std::sqrt(withT.Ce * withT.Ce0));
  m.ZOO = 1 / (kLight * std::sqrt(withT.Co * withT.Co0));
  m.dW = dW;
  // The model keeps the count of the last pass, so a caller wanting extrapolation again must first
  // set substrips above 6.
  if (extrapolate)
    m.substrips = 2;
}

} // namespace linephys
