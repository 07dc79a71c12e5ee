// The driver of the coupled-line solver and its bridge: the call's limits, the heap tables of
// basis spectra, the frequency terms and spectral truncation, the root search with its scan
// fallback, the modal analysis and the copy of the results.
#include <algorithm>
#include <cmath>
#include <functional>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "linephys/mcpl/mcpl_kernels.h"
#include "linephys/model_error.h"
#include "linephys/single_constant.h"

namespace linephys::mcpl {

namespace {

// The free-space wave number per metre and gigahertz, omega/c with the c that eps0 and mu0 below
// give. The rounded 20.959411 is 4.6e-5 above it: a mode just above its cut-off, where its
// permittivity is a small difference of large terms, moved by per cent with it.
constexpr double kK0PerGHz = common::kTwoPiFifteenDigits * 1e9 / common::kLightSpeed;
constexpr double kEps0 = 8.854188e-12;
constexpr double kMu0 = 1.256637061435916e-6;
constexpr double kMinFG = 1e-4;
constexpr double kRefFrequency = 1e8;
constexpr int32_t kMaxNK = 100;
constexpr int32_t kMaxNzK = 60;
constexpr int32_t kMaxNxK = 40;
// How far (relative to the box) a slot may lie from the box's centre and count as centred.
constexpr double kCentredSlot = 1e-5;

double maxOf(const std::array<double, 4> &v) { return std::max(std::max(v[0], v[1]), std::max(v[2], v[3])); }
double minOf(const std::array<double, 4> &v) { return std::min(std::min(v[0], v[1]), std::min(v[2], v[3])); }

double raisedFG(double f) { return std::max(sp(1e-9) * f, kMinFG); }

// The call stays inside the solver's blocks and has a frequency to work at.
bool withinLimits(const McplProblem &p) {
  const int32_t Nz = static_cast<int32_t>((p.N + 1) * 0.5f);
  const int32_t Nx = static_cast<int32_t>(p.N * 0.5f);
  if (p.K < 1 || p.K > kMcplMaxStrips || p.N < 1 || p.N > kMaxNK)
    return false;
  if (p.N * p.K > kMaxNK || Nz * p.K > kMaxNzK || Nx * p.K > kMaxNxK)
    return false;
  if (!(p.f > 0.0) || !std::isfinite(p.f) || !(p.a > 0.0) || !std::isfinite(p.a))
    return false;
  for (int j = 0; j < p.K; ++j)
    if (!(p.w[static_cast<std::size_t>(j)] > 0.0))
      return false;
  const double fG = raisedFG(p.f);
  return p.M >= ExactTerms(p.problem, fG, maxOf(p.er), p.a) && p.M <= kMcplMaxTerms;
}

// A constant that brings a determinant to the order of 1 over the window of the search: the median
// magnitude at five points across it (1 when none is finite and not 0). The determinants fall by
// orders of magnitude as the basis grows (1e-54 with thirteen functions on a slot), below the
// fixed thresholds of the root searches; a constant factor leaves their roots and smoothness.
double determinantScale(const DetFunction &f, double hi, double lo) {
  std::vector<double> m;
  for (int i = 0; i < 5; ++i) {
    const double v = std::fabs(f(hi + (lo - hi) * (i + 0.5) / 5.0));
    if (std::isfinite(v) && v > 0.0)
      m.push_back(v);
  }
  if (m.empty())
    return 1.0;
  std::sort(m.begin(), m.end());
  return m[m.size() / 2];
}

// Whether f changes sign anywhere from hi down to the least permittivity a slot's mode may have,
// on a grid even in the logarithm of the permittivity.
bool changesSign(const DetFunction &f, double hi) {
  constexpr int kPoints = 200;
  const double ratio = std::log(kSlotLeastEeff / hi);
  double prev = f(hi);
  for (int i = 1; i <= kPoints; ++i) {
    const double v = f(hi * std::exp(ratio * i / kPoints));
    if ((v < 0.0) != (prev < 0.0) || v == 0.0)
      return true;
    prev = v;
  }
  return false;
}

// The voltage at the top of the layers first..last-1 of the box's stack, shorted at their bottom
// and driven there with unit current, for one polarisation at the transverse wave number kt: zero
// where that region, shorted at its top too, resonates. Formed with cos(ky d) and sin(ky d)/ky
// (cosh and sinh where the wave decays across a layer), it has no poles in kt^2.
double shortedRegionVoltage(const SolverCommon &sc, int first, int last, double kt2, bool tm) {
  const double k0 = std::sqrt(sc.k02);
  double v = 0.0, i = 1.0;
  for (int k = first; k < last; ++k) {
    const auto uk = static_cast<std::size_t>(k);
    const double er = sc.er[uk], d = sc.h[uk], ky2 = sc.k02er[uk] - kt2;
    double c = 1.0, s = d; // cos(ky d), sin(ky d)/ky
    if (ky2 > 0.0) {
      const double ky = std::sqrt(ky2);
      c = std::cos(ky * d);
      s = std::sin(ky * d) / ky;
    } else if (ky2 < 0.0) {
      const double g = std::sqrt(-ky2);
      c = std::cosh(g * d);
      s = std::sinh(g * d) / g;
    }
    // The layer's chain matrix, the voltage taken imaginary: sin/y0 and y0 sin with y0 = ky/k0
    // (TE) or er k0/ky (TM).
    const double series = tm ? ky2 * s / (er * k0) : k0 * s, shunt = tm ? er * k0 * s : ky2 * s / k0;
    const double vNext = c * v + series * i;
    i = c * i - shunt * v;
    v = vNext;
  }
  return v;
}

// The permittivities below hi at which a slot's determinant has poles: the modes of the box with
// the slot closed, the region below the slotted plane or the one above it resonating across its
// height at kt, with alpha_n = n pi/a across the box: (kt^2 - alpha_n^2)/k0^2.
std::vector<double> slotPoles(const SolverCommon &sc, double hi) {
  constexpr int kSteps = 4000;
  constexpr int kHalvings = 60;
  const double most = maxOf(sc.er) * sc.k02;
  std::vector<double> resonances;
  for (const auto &[first, last] : {std::pair{0, 2}, std::pair{2, 4}})
    for (const bool tm : {false, true}) {
      const auto v = [&, first = first, last = last](double kt2) {
        return shortedRegionVoltage(sc, first, last, kt2, tm);
      };
      double up = most, vUp = v(up);
      for (int i = 1; i <= kSteps; ++i) {
        const double low = most * (1.0 - static_cast<double>(i) / kSteps), vLow = v(low);
        if (std::isfinite(vLow) && std::isfinite(vUp) && (vLow < 0.0) != (vUp < 0.0)) {
          double lo = low, top = up, vLo = vLow;
          for (int k = 0; k < kHalvings; ++k) {
            const double mid = 0.5 * (lo + top), vm = v(mid);
            if ((vm < 0.0) == (vLo < 0.0)) {
              lo = mid;
              vLo = vm;
            } else {
              top = mid;
            }
          }
          resonances.push_back(0.5 * (lo + top));
        }
        up = low;
        vUp = vLow;
      }
    }
  std::vector<double> poles;
  for (const double kt2 : resonances)
    for (int n = 0;; ++n) {
      const double alpha = n * sc.piA, t = (kt2 - alpha * alpha) / sc.k02;
      if (!(t > 0.0))
        break;
      if (t < hi)
        poles.push_back(t);
    }
  return poles;
}

// The largest permittivity between `found` and hi at which f has a root (not a pole: there the
// determinant grows as the bracket closes), on an even grid that takes in values just above and
// below each of the determinant's poles; NaN when there is none. A box whose substrate guides
// waves of its own holds modes close above the slot's, with poles between them, a root at times
// closer to a pole than the grid's step.
double rootAbove(const DetFunction &f, double hi, double found, const std::vector<double> &poles) {
  constexpr int kPoints = 200;
  constexpr int kHalvings = 24;
  constexpr double kBesidePole = 1e-8;
  const double bottom = found * (1.0 + 1e-4);
  if (!(bottom < hi))
    return NAN;
  std::vector<double> grid;
  for (int i = 1; i <= kPoints; ++i)
    grid.push_back(hi + (bottom - hi) * i / kPoints);
  for (const double pole : poles)
    for (const double t : {pole * (1.0 + kBesidePole), pole * (1.0 - kBesidePole)})
      if (t > bottom && t < hi)
        grid.push_back(t);
  std::sort(grid.begin(), grid.end(), std::greater<>());
  double tHigh = hi, dHigh = f(hi);
  for (const double tLow : grid) {
    const double dLow = f(tLow);
    if ((dLow < 0.0) != (dHigh < 0.0)) {
      double lo = tLow, up = tHigh, dl = dLow, du = dHigh;
      for (int k = 0; k < kHalvings; ++k) {
        const double mid = 0.5 * (lo + up), dm = f(mid);
        if ((dm < 0.0) == (dl < 0.0)) {
          lo = mid;
          dl = dm;
        } else {
          up = mid;
          du = dm;
        }
      }
      if (std::max(std::fabs(dl), std::fabs(du)) <= std::max(std::fabs(dLow), std::fabs(dHigh)))
        return 0.5 * (lo + up);
    }
    tHigh = tLow;
    dHigh = dLow;
  }
  return NAN;
}

// A slot's impedance below which the root found carries no voltage across the slot: a root of the
// box's determinant that is not the slot's mode. A slot under a few micrometres of air close to
// its box's cut-off has such a root just below its own mode, and the search may settle on it.
constexpr double kNoSlotVoltage = 1e-6;

// The slot's impedance of the root t (NaN when its power cannot be formed).
double slotImpedance(double k0, double t, const std::array<double, 2> &Rs, const std::array<double, 4> &tand,
                     const BasisTables &tables) {
  const std::array<double, 1> beta{k0 * std::sqrt(t)};
  FlagWatch watch;
  ZImpd(beta, Rs, tand, tables);
  return watch.raised() ? NAN : modalResults().Z[0];
}

} // namespace

SolverCommon &solverCommon() {
  static SolverCommon s;
  return s;
}
ModalResults &modalResults() {
  static ModalResults m;
  return m;
}
RemainderMatrices &remainderMatrices() {
  static RemainderMatrices r;
  return r;
}

int32_t ExactTerms(int32_t problem, double fG, double maxEr, double a) {
  if (!(fG > 0.01))
    return problem == 1 ? 10 : 50;
  int32_t nt = problem == 1 ? 20 : 50;
  const double k0 = kK0PerGHz * fG;
  const double m = std::sqrt(maxEr) * k0 * a;
  if (m >= nt)
    nt = static_cast<int32_t>(std::min(m, static_cast<double>(kMaxExactTerms)));
  return nt;
}

void CalMCpl(const McplProblem &p, BasisTables &tables, McplResult &out, double &f0) {
  SolverCommon &sc = solverCommon();
  sc = SolverCommon{};
  sc.K = p.K;
  sc.N = p.N;
  sc.symmetry = p.symmetry;
  sc.problem = p.problem;
  sc.h = p.h;
  sc.er = p.er;
  sc.a = p.a;
  for (int j = 0; j < p.K; ++j) {
    const auto uj = static_cast<std::size_t>(j);
    sc.w[uj] = p.w[uj];
    sc.x[uj] = j == 0 ? p.x1 : sc.x[uj - 1] + p.w[uj - 1] + p.s[uj - 1];
  }
  sc.Nz = static_cast<int32_t>((p.N + 1) * 0.5f);
  sc.Nx = static_cast<int32_t>(p.N * 0.5f);
  sc.NK = p.N * p.K;
  sc.K2 = p.K * p.K;
  sc.piA = common::kPiFifteenDigits / p.a;
  // A slot's place comes in single precision: centred within that.
  sc.evenSlot = p.problem == 2 && p.K == 1 && p.symmetry == 1 &&
                std::fabs(2.0 * p.x1 + p.w[0] - p.a) <= kCentredSlot * p.a;
  if (f0 >= 0.0 && f0 <= kRefFrequency)
    f0 = kRefFrequency;

  sc.f = p.f;
  sc.fG = raisedFG(p.f);
  sc.sqrtFG = std::sqrt(sc.fG);
  sc.omega = common::kTwoPiFifteenDigits * p.f;
  const double k0 = kK0PerGHz * sc.fG;
  sc.k02 = k0 * k0;
  for (std::size_t i = 0; i < 4; ++i)
    sc.k02er[i] = sc.k02 * sc.er[i];
  sc.omegaEps0 = sc.omega * kEps0;
  sc.omegaMu0 = sc.omega * kMu0;

  const double epsHi = 0.99999 * maxOf(sc.er);
  const double epsLo = 1.00001 * minOf(sc.er);
  BasisSpectra(tables);
  sc.nt = ExactTerms(p.problem, sc.fG, maxOf(sc.er), p.a);
  if (sc.nt < p.M) {
    FlagWatch watch;
    ZXRME(0.6 * epsHi + 0.4 * epsLo, tables);
    if (watch.raised())
      return;
  }

  const int K = p.K;
  std::array<double, kMcplMaxStrips> g{};
  std::array<int, kMcplMaxStrips> its{};
  const bool homogeneous = sc.er[3] == sc.er[0] && sc.er[1] == sc.er[0] && sc.er[2] == sc.er[0];
  if (K == 1 && homogeneous) {
    // The single TEM mode of a uniform fill: the search window would be empty.
    g[0] = sc.er[0];
  } else {
    double centre = 0, g1 = 0;
    if (p.kind <= 3) {
      centre = (epsHi + epsLo) * 0.5;
      g1 = sp(0.9) * epsHi + sp(0.1) * epsLo;
    } else {
      centre = sp(0.2) * epsHi + sp(0.8) * epsLo;
      g1 = sp(0.7) * epsHi + sp(0.3) * epsLo;
    }
    g[0] = g1;
    for (int m = 1; m < K; ++m)
      g[static_cast<std::size_t>(m)] = (g[static_cast<std::size_t>(m - 1)] + centre) * 0.5;
    const double fullScale =
        determinantScale([&tables](double t) { return DetFull(t, tables); }, epsHi, epsLo);
    const double reducedScale =
        determinantScale([&tables](double t) { return DetReduced(t, tables); }, epsHi, epsLo);
    const DetFunction full = [&tables, fullScale](double t) { return DetFull(t, tables) / fullScale; };
    const DetFunction reduced = [&tables, reducedScale](double t) {
      return DetReduced(t, tables) / reducedScale;
    };
    double eps = p.eps;
    MullerOutcome mo = MullerRoots(full, epsHi, epsLo, eps, 0, K, K, g, p.itmax, its, p.eta, p.problem);
    if (mo.ier != 0) {
      std::array<double, kMcplMaxStrips> lo{}, hi{};
      int flag = 0;
      RootScan(f0 > 0.0 || p.kind == 2 ? full : reduced, epsHi, epsLo, lo, hi, K, 100 * K * K, p.problem,
               flag);
      for (int m = 0; m < K; ++m)
        g[static_cast<std::size_t>(m)] = hi[static_cast<std::size_t>(K - 1 - m)];
      mo = MullerRoots(full, epsHi, epsLo, eps, 0, K, K, g, p.itmax, its, p.eta, p.problem);
      if (mo.ier != 0) {
        // Slots have no mode in a box below its cut-off: with no change of sign down to the least
        // permittivity a mode may have, none was missed.
        const bool noMode = p.problem == 2 && !changesSign(full, epsHi);
        reportModelError("CalMCpl", noMode ? common::msgkey::kMcplSlotsCutOff : common::msgkey::kMcplNoRoot);
        return;
      }
    }
    const std::vector<double> poles = p.problem == 2 && K == 1 ? slotPoles(sc, epsHi) : std::vector<double>{};
    if (p.problem == 2 && K == 1 && slotImpedance(k0, g[0], p.Rs, p.tand, tables) < kNoSlotVoltage) {
      // The slot's mode is the largest root above it; a root close to a pole of the layer of air
      // shares a cell of the coarse grid with it, which a grid over twice the found root parts.
      const double found = g[0];
      g[0] = rootAbove(full, epsHi, found, poles);
      if (!std::isfinite(g[0]))
        g[0] = rootAbove(full, std::min(epsHi, 2.0 * found), found, poles);
      if (!std::isfinite(g[0])) {
        reportModelError("CalMCpl", common::msgkey::kMcplNoRoot);
        return;
      }
    }
    if (p.problem == 2 && p.takeLargest && K == 1) {
      if (const double larger = rootAbove(full, epsHi, g[0], poles); std::isfinite(larger))
        g[0] = larger;
    }
    if (p.scanAbove && K == 1)
      out.eeffAbove = rootAbove(full, epsHi, g[0], poles);
  }
  ModalResults &mr = modalResults();
  mr = ModalResults{};
  for (int m = 0; m < K; ++m) {
    const auto um = static_cast<std::size_t>(m);
    mr.eeff[um] = g[um];
    mr.beta[um] = k0 * std::sqrt(g[um]);
  }
  {
    FlagWatch watch;
    ZImpd(std::span<const double>(mr.beta.data(), static_cast<std::size_t>(K)), p.Rs, p.tand, tables);
    if (watch.raised())
      return;
  }
  out.alphaC = 0.0;
  out.alphaD = 0.0;
  for (int m = 0; m < K; ++m) {
    const auto um = static_cast<std::size_t>(m);
    mr.alpha[um] = mr.alphaC[um] + mr.alphaD[um];
    out.eeff[um] = mr.eeff[um];
    out.alphaC += mr.alphaC[um];
    out.alphaD += mr.alphaD[um];
    for (int j = 0; j < K; ++j) {
      const auto at = static_cast<std::size_t>(j * kMcplLd + m);
      out.Z[at] = mr.Z[at];
    }
  }
}

int32_t MCplAlloc(const McplProblem &p, int32_t orders2, int32_t orders1, McplResult &out, double &f0) {
  BasisTables tables;
  try {
    const auto cells = static_cast<std::size_t>(p.K) * static_cast<std::size_t>(p.M);
    tables.T1.assign(cells * static_cast<std::size_t>(orders1), 0.0);
    tables.T2.assign(cells * static_cast<std::size_t>(orders2), 0.0);
  } catch (const std::bad_alloc &) {
    common::msg_report_key_plain(common::kSevError, common::msgkey::kMcplNoTables);
    return 1;
  } catch (const std::length_error &) {
    common::msg_report_key_plain(common::kSevError, common::msgkey::kMcplNoTables);
    return 1;
  }
  tables.M = p.M;
  tables.K = p.K;
  tables.orders1 = orders1;
  tables.orders2 = orders2;
  CalMCpl(p, tables, out, f0);
  return 0;
}

} // namespace linephys::mcpl

namespace linephys {

std::pair<int32_t, int32_t> McplTableOrders(int32_t N) { return {N / 2 + 1, std::max(N / 2, 1)}; }

int32_t McplTerms(double box, double w, int32_t lo, int32_t hi) {
  const double n = 10.0 * box / w;
  if (!(n > lo))
    return lo;
  if (!(n < hi))
    return hi;
  return static_cast<int32_t>(n);
}

void MCplCall(const McplProblem &p, McplResult &out, double &f0) {
  if (!mcpl::withinLimits(p)) {
    reportModelError("MCplCall", common::msgkey::kMcplLimits);
    return;
  }
  const auto [orders2, orders1] = McplTableOrders(p.N);
  if (mcpl::MCplAlloc(p, orders2, orders1, out, f0) != 0)
    common::errorWords().ErrFlag = 1;
}

} // namespace linephys
