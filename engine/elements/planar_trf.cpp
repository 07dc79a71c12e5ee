// The planar transformer: partial inductances of the winding segments with a ground-plane image
// and phase correction, skin-effect resistance, strip and bend capacitances, and a five-mesh
// equivalent network solved for the 4 x 4 admittance matrix.
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>

#include "common/current_element.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/elements/elm_lib.h"
#include "engine/elements/elm_models.h"
#include "engine/elements/planar_trf.h"
#include "engine/network/element_matrix.h"
#include "engine/network/matrix_kind.h"
#include "engine/network/noise.h"
#include "linephys/coupled_line_admittance.h"
#include "linephys/microstrip.h"
#include "linephys/substrate.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

using Cplx = std::complex<double>;

constexpr double kLight = 2.997925e8;                     // m/s
constexpr double kMu0 = 1.256637006e-6;                   // H/m
constexpr double kEps0PfCm = 10.0 / (36.0 * common::kPi); // free-space permittivity, pF/cm
// Under this frequency PlnTrf leaves the inductive reactances at zero and both capacitive ones at
// kNoReactance, so R alone shapes the meshes.
constexpr double kLowFrequency = 4e7;                     // Hz: below it, resistance only
constexpr double kNoReactance = 1e8;                      // ohms, a capacitance that is not there
constexpr double kDefaultRho = 2.44e-8;                   // ohm m, gold
constexpr double kUmPerMetre = 1e6;
constexpr double kUmPerInch = 25400.0;

// Working storage of the model, cleared at every call: segment distances, partial inductances and
// their phase-corrected values.
struct PlnWork {
  PlnGeometry geo;
  // Indexed by segment number minus one in both directions. Rows and columns of the cross-over and
  // pairs of perpendicular segments stay zero.
  std::array<std::array<double, kPlnMaxSegments>, kPlnMaxSegments> dist{}, lp{}, lc{};
};
PlnWork &plnWork() {
  // One static instance serves successive calls, so PlnTrf resets it before use; PlnLayout by
  // itself clears just the geometry.
  static PlnWork work;
  return work;
}

// Segment numbers run from 1 to 2K + 1, the array from 0: 1..K is winding 1, K + 1 the cross-over,
// K + 2..2K + 1 winding 2.
const PlnSegment &segAt(const PlnGeometry &g, int32_t i) { return g.seg[static_cast<size_t>(i - 1)]; }
// The exact comparison holds because PlnLayout adds 0 times the length to the coordinate that does
// not change.
bool alongY(const PlnSegment &s) { return s.x0 == s.x1; }

// The segment's span along its axis, ascending, and its position across it.
void span(const PlnSegment &s, double &lo, double &hi, double &across) {
  const bool y = alongY(s);
  lo = std::min(y ? s.y0 : s.x0, y ? s.y1 : s.x1);
  hi = std::max(y ? s.y0 : s.x0, y ? s.y1 : s.x1);
  across = y ? s.x0 : s.y0;
}

} // namespace

// For N = 1.5 this gives trunc(4) + 2 = 6, for N = 6 trunc(22) + 2 = 24. Other fractions truncate:
// N = 1.25 gives 5, which PlanarTrf refuses beforehand.
int32_t PlnSegmentsPerWinding(double N) { return static_cast<int32_t>(std::trunc(4.0 * (N - 0.5))) + 2; }

// Lengths come first, in l with numbers from 1, then the chain is walked from the origin. With N =
// 1, L1 = L2 = 200 and W = S = 10, K is 4 and p is 20; the lengths are 95, 170, 170, 75,
// cross-over 150, then 75, 170, 170, 95, and the walk ends at (190, 0), opposite its start.
bool PlnLayout(double N, double L1, double L2, double W, double S, PlnGeometry &g) {
  g = PlnGeometry{};
  const int32_t K = PlnSegmentsPerWinding(N);
  if (K < 4 || 2 * K + 1 > kPlnMaxSegments)
    return false;
  g.K = K;
  const double p = W + S;
  std::array<double, kPlnMaxSegments + 1> l{};
  // From the middle of the side to the centre line of the outermost strip, hence half a strip
  // width less than half the frame.
  l[1] = L2 / 2.0 - W / 2.0;
  l[2] = L1 - (2.0 * W + S);
  if (3 < K)
    l[3] = L2 - (2.0 * W + S);
  // Each segment is two pitches shorter than the parallel one before it, because a track of the
  // other winding lies between successive tracks of this one.
  for (int32_t i = 4; i < K; ++i)
    l[static_cast<size_t>(i)] = l[static_cast<size_t>(i - 2)] - 2.0 * p;
  // The last segment stops at the middle, where the cross-over takes over; in the example (170 -
  // 40) / 2 + 10 = 75.
  l[static_cast<size_t>(K)] = (l[static_cast<size_t>(K - 2)] - 2.0 * p) / 2.0 + p / 2.0;
  l[static_cast<size_t>(K + 1)] = l[static_cast<size_t>(K - 1)] - p;
  for (int32_t k = 1; k <= K; ++k)
    l[static_cast<size_t>(K + 1 + k)] = l[static_cast<size_t>(K + 1 - k)];
  // Winding 1 turns inward one way from the middle of a side (up, right, down, left, ...); the
  // cross-over continues the turn; winding 2 is winding 1 turned by half a revolution about the
  // centre and run from the centre out, so its segment K + 1 + k runs as segment K + 1 - k.
  constexpr std::array<std::array<double, 2>, 4> kDir{{{0, 1}, {1, 0}, {0, -1}, {-1, 0}}};
  double x = 0.0, y = 0.0;
  for (int32_t i = 1; i <= 2 * K + 1; ++i) {
    // Half a revolution reverses a direction and running from the centre out reverses it again, so
    // a winding-2 segment keeps the direction of its counterpart: with K = 4, segment 6 runs left
    // like segment 4.
    const int32_t like = i <= K + 1 ? i : 2 * K + 2 - i;
    const auto &d = kDir[static_cast<size_t>((like - 1) % 4)];
    PlnSegment &s = g.seg[static_cast<size_t>(i - 1)];
    s.length = l[static_cast<size_t>(i)];
    s.winding = i <= K ? 1 : i == K + 1 ? 0 : 2;
    s.x0 = x, s.y0 = y;
    x += d[0] * s.length, y += d[1] * s.length;
    s.x1 = x, s.y1 = y;
  }
  return true;
}

// Valid for parallel segments, that is for numbers of equal parity. lo and hi are scratch here;
// the result is the gap between the centre lines, 20 for segments 1 and 7 of the example in
// PlnLayout.
double PlnDistance(const PlnGeometry &g, int32_t i, int32_t j) {
  double lo = 0, hi = 0, ai = 0, aj = 0;
  span(segAt(g, i), lo, hi, ai);
  span(segAt(g, j), lo, hi, aj);
  return std::abs(ai - aj);
}

void PlnEndOffsets(const PlnGeometry &g, int32_t i, int32_t j, double &e1, double &e2, double &a1,
                   double &a2) {
  double a = 0, b = 0, c = 0, d = 0, across = 0;
  span(segAt(g, i), a, b, across);
  span(segAt(g, j), c, d, across);
  // In the PlnLayout example segment 1 spans 0 to 95 and segment 7 spans -95 to 75, so e1 = 95, e2
  // = 20, a1 = 75 and a2 = 190. partialMutual adds the terms of a1 and a2 and subtracts those of
  // e1 and e2.
  e1 = std::abs(c - a);
  e2 = std::abs(d - b);
  a1 = std::abs(d - a);
  a2 = std::abs(b - c);
}

double PlnPathPosition(const PlnGeometry &g, int32_t i) {
  // Winding 2 counts from its inner end, just after the cross-over, so its positions do not
  // include winding 1. Segment 7 of the PlnLayout example lies at 75 + 170 / 2 = 160.
  const int32_t first = segAt(g, i).winding == 2 ? g.K + 2 : 1;
  double pos = 0.0;
  for (int32_t k = first; k < i; ++k)
    pos += segAt(g, k).length;
  return pos + segAt(g, i).length / 2.0;
}

int32_t PlnFacing(const PlnGeometry &g, int32_t k, double pitch) {
  double lo = 0, hi = 0, across = 0;
  span(segAt(g, k), lo, hi, across);
  int32_t best = 0;
  double bestOverlap = 0.0;
  for (int32_t j = g.K + 2; j <= 2 * g.K + 1; ++j) {
    // Equal parity of the numbers means the same axis, in both windings.
    if ((j - k) % 2 != 0)
      continue;
    double c = 0, d = 0, aj = 0;
    span(segAt(g, j), c, d, aj);
    const double overlap = std::min(hi, d) - std::max(lo, c);
    // The tolerance absorbs rounding from the summed coordinates. Segments that merely touch end
    // to end have zero overlap and do not count; among several candidates the longest overlap
    // wins, the first one on a tie.
    if (std::abs(std::abs(aj - across) - pitch) < 1e-6 * pitch && overlap > bestOverlap) {
      best = j;
      bestOverlap = overlap;
    }
  }
  return best;
}

double FilMut(double &p, double &q) {
  // A zero length contributes nothing and would otherwise divide by zero; the negated test also
  // catches NaN. For p = 100 and q = 20 the formula below gives 0.02 (2.312 - 1.020 + 0.2), about
  // 0.030 nH. q must be positive.
  if (!(p > 0.0))
    return 0.0;
  return 2e-4 * p * (std::asinh(p / q) - std::sqrt(1.0 + (q / p) * (q / p)) + q / p);
}

void PlnCap(int32_t mode, double &result, double W, double S, double er, double t, double h, double hc) {
  // Quasi-static edge capacitances. The isolated edge is what the microstrip's static capacitance
  // sqrt(eeff)/(c Z0) (Hammerstad-Jensen, under the cover) leaves beyond the parallel plate. Beside
  // a neighbour at one potential (mode 1) the neighbour screens part of the edge field (Garg and
  // Bahl's even-mode factor 1/(1 + A h/S tanh(8 S/h))); at opposite potentials (mode 2) it draws
  // the same share to itself instead, and the gap adds Garg and Bahl's term through the dielectric
  // eps0 er/pi ln coth(pi S / 4h). Both tend to the isolated edge as S grows.
  (void)t; // the strips are taken thin
  // Wide strips are evaluated at 3h and high covers at 6h. The plate term below uses the same
  // limited u, so the edge left after the subtraction belongs to one consistent width.
  const double w = std::min(W, 3.0 * h), u = w / h, hcn = std::min(hc, 6.0 * h) / h;
  double q = 0.0, ee = 1.0;
  linephys::EffMs(u, hcn, 0.0, er, q, ee);
  const double zAir = linephys::Z01Ms(u) - linephys::DZCover(u, hcn);
  // With Z0 = zAir / sqrt(ee), the capacitance sqrt(ee) / (c Z0) becomes ee / (c zAir). The factor
  // 1e10 is 1e12 pF per F over 100 cm per m.
  const double total = ee / (kLight * zAir) * 1e10; // F/m to pF/cm
  const double plate = kEps0PfCm * er * u;
  const double edge = (total - plate) / 2.0;
  const double s = S / h;
  const double a = std::exp(-0.1 * std::exp(2.33 - 2.53 * u));
  // S must be positive: s divides here and the logarithm of the gap term diverges at zero.
  const double screened = edge / (1.0 + a * std::tanh(8.0 * s) / s);
  if (mode == 1) {
    result = screened;
    return;
  }
  const double gap = kEps0PfCm * er / common::kPi * std::log(1.0 / std::tanh(common::kPi * s / 4.0));
  result = 2.0 * edge - screened + gap;
}

double PlnSelfFactor(double length) {
  constexpr std::array<double, 7> kFactor{1.81, 1.49, 1.34, 1.25, 1.17, 1.14, 1.10};
  // Steps of 50 um, held at both ends of the table: 170 um gives k = 3 and 1.34, lengths below 100
  // um take 1.81, those from 350 um take 1.10.
  const auto k = static_cast<int32_t>(std::clamp(std::trunc(length / 50.0), 1.0, 7.0));
  return kFactor[static_cast<size_t>(k - 1)];
}

// Sums winding 1 alone, as winding 2 has the same lengths. With the 510 um of the PlnLayout
// example, W = 10, t = 1 and rho = 2.44e-8, rdc is 1.244 ohms; at 1 GHz x is about 1.01 and the
// factor about 1.023. At f = 0 the factor is exactly 1.
double PlnResistance(const PlnGeometry &g, double W, double t, double rho, double f) {
  double lambda = 0.0;
  for (int32_t i = 1; i <= g.K; ++i)
    lambda += segAt(g, i).length;
  const double rdc = rho * lambda / (W * t * 1e-6);
  const double x = std::sqrt(2.0 * f * kMu0 * W * t * 1e-12 / rho);
  const double wt = W / t;
  const double factor = x < 2.5 ? 1.0 + 0.0222 * std::pow(x, 3.0 + 0.01 * x * x)
                                : (1.2868 * x + 1.1147) / (1.287 * x * x * x + 1.2296) +
                                      0.43093 * x / (1.0 + 0.041 * std::pow(wt, 1.19)) +
                                      0.0035 * std::pow(std::abs(wt - 1.0), 1.8);
  return factor * rdc;
}

// Solves the mesh system by elimination with partial pivoting; a singular system leaves
// non-finite values for the dispatcher's guard.
void PlnMeshSolve(std::array<std::array<std::complex<double>, 6>, 5> &a,
                  std::array<std::complex<double>, 5> &x) {
  constexpr int32_t n = 5;
  for (int32_t c = 0; c < n; ++c) {
    int32_t piv = c;
    for (int32_t r = c + 1; r < n; ++r)
      if (std::abs(a[static_cast<size_t>(r)][static_cast<size_t>(c)]) >
          std::abs(a[static_cast<size_t>(piv)][static_cast<size_t>(c)]))
        piv = r;
    // The swap carries the right-hand side along in the last column. Unknowns belong to columns,
    // so x needs no reordering.
    std::swap(a[static_cast<size_t>(c)], a[static_cast<size_t>(piv)]);
    const Cplx p = a[static_cast<size_t>(c)][static_cast<size_t>(c)];
    // The pivot is the largest entry left in the column, so a zero here means no usable row
    // remains.
    if (p == Cplx(0.0)) {
      x.fill(Cplx(std::numeric_limits<double>::quiet_NaN()));
      return;
    }
    // Rows above the pivot are cleared too, which leaves a diagonal system and makes back
    // substitution unnecessary. The matrix is overwritten.
    for (int32_t r = 0; r < n; ++r) {
      if (r == c)
        continue;
      const Cplx m = a[static_cast<size_t>(r)][static_cast<size_t>(c)] / p;
      for (int32_t k = c; k <= n; ++k)
        a[static_cast<size_t>(r)][static_cast<size_t>(k)] -=
            m * a[static_cast<size_t>(c)][static_cast<size_t>(k)];
    }
  }
  for (int32_t r = 0; r < n; ++r)
    x[static_cast<size_t>(r)] =
        a[static_cast<size_t>(r)][n] / a[static_cast<size_t>(r)][static_cast<size_t>(r)];
}

namespace {

// Guided wavelength of a single strip (m) and its dispersion ratio.
void guidedWave(double W, double h, double t, double er, double f, double &lambdaG, double &qd) {
  // f and t must be positive: f divides here and t sits in a logarithm below. W, h and t are in um
  // and enter mostly as ratios; h * 1e-4 turns h into cm, which makes fp a frequency in GHz.
  const double lambda0 = kLight / f;
  const double we = W / h < 1.0 / (2.0 * common::kPi)
                        ? W + t / common::kPi * (1.0 + std::log(4.0 * common::kPi * W / t))
                        : W + t / common::kPi * (1.0 + std::log(2.0 * h / t));
  const double u = we / h;
  const double es = W / h >= 0.6 ? 1.0 + 0.63 * (er - 1.0) * std::pow(u, 0.1255)
                                 : 1.0 + 0.6 * (er - 1.0) * std::pow(u, 0.0297);
  const double z0 = W / h < 1.0 ? 60.0 / std::sqrt(es) * std::log(8.0 / u + u / 4.0)
                                : common::kHundredTwentyPiFiveDigits / std::sqrt(es) /
                                      (u + 1.393 + 0.667 * std::log(u + 1.444));
  const double gd = 0.6 + 0.009 * z0, fp = z0 / (8.0 * common::kPi * h * 1e-4);
  // Rises from the static value es at low frequency towards er far above fp.
  const double ef = er - (er - es) / (1.0 + gd * std::pow(f / (1e9 * fp), 2));
  lambdaG = lambda0 / std::sqrt(ef);
  // Equals sqrt(es / ef); PlnTrf uses it to carry the same dispersion over to the even-mode
  // wavelength.
  qd = lambdaG / (lambda0 / std::sqrt(es));
}

// Partial mutual inductance of parallel segments i and j with the ground-plane image.
double partialMutual(const PlnGeometry &g, int32_t i, int32_t j, double d, double W, double h) {
  const double r = d / W;
  const double r2 = r * r;
  // Geometric mean distance of two strips of width W, by a series in W / d that relies on the
  // caller passing d >= W. For d = 20 and W = 10 it gives about 19.57. It is not const because
  // FilMut takes references.
  double gmd =
      std::exp(std::log(d) - (1.0 / (12.0 * r2) + 1.0 / (60.0 * r2 * r2) + 1.0 / (168.0 * r2 * r2 * r2)));
  const bool same = segAt(g, i).winding == segAt(g, j).winding;
  const bool byFour = std::abs(i - j) % 4 == 0;
  const double sigma = same == byFour ? 1.0 : -1.0;
  double e1 = 0, e2 = 0, a1 = 0, a2 = 0;
  PlnEndOffsets(g, i, j, e1, e2, a1, a2);
  // An offset of exactly zero enters as 1 um, so aligned ends still subtract a small filament
  // term.
  e1 = e1 == 0.0 ? 1.0 : e1;
  e2 = e2 == 0.0 ? 1.0 : e2;
  // The image lies 2h from the strip's plane and carries the opposite current, hence the
  // subtraction below.
  double image = std::sqrt(gmd * gmd + 4.0 * h * h);
  auto sum = [&](double &q) { return FilMut(a1, q) + FilMut(a2, q) - FilMut(e1, q) - FilMut(e2, q); };
  return sigma / 2.0 * sum(gmd) - sigma / 2.0 * sum(image);
}

} // namespace

void PlnTrf(double &N, double &L1, double &L2, double &W, double &S, double &h, double &t, double &rho,
            double &er) {
  ElementMatrix &em = elementMatrix();
  const double f = common::currentElement().ElmFreqD;
  PlnWork &wk = plnWork();
  // Must precede the sums: pairs skipped in the loop rely on zeros here, not on values of the
  // previous call.
  wk = PlnWork{};
  PlnGeometry &g = wk.geo;
  if (!PlnLayout(N, L1, L2, W, S, g))
    return reportElementError("Trf", mk::kPtrfTurns);
  const int32_t K = g.K;
  const double p = W + S;
  const double R = PlnResistance(g, W, t, rho, f);
  // These are the values the mesh matrix receives when the block below is skipped.
  double xl = 0.0, xm = 0.0, xc = kNoReactance, xcc = kNoReactance;
  if (f >= kLowFrequency) {
    double lambdaG = 0.0, qd = 1.0;
    guidedWave(W, h, t, er, f, lambdaG, qd);
    auto len = [&](int32_t i) { return segAt(g, i).length; };
    double lw = 0.0, m12 = 0.0;
    for (int32_t i = 1; i <= 2 * K + 1; ++i)
      for (int32_t j = 1; j <= 2 * K + 1; ++j) {
        // Perpendicular segments have no mutual inductance, and the cross-over is left out of the
        // sums.
        if (i == K + 1 || j == K + 1 || (i - j) % 2 != 0)
          continue;
        auto &lp = wk.lp[static_cast<size_t>(i - 1)][static_cast<size_t>(j - 1)];
        auto &lc = wk.lc[static_cast<size_t>(i - 1)][static_cast<size_t>(j - 1)];
        if (i == j) {
          double l = len(i), gm = 0.2235 * (W + t);
          // A segment is in phase with itself, so both values agree. The mean distance of a 10 by
          // 1 um strip from itself is taken as 2.46 um.
          lp = lc = FilMut(l, gm) * PlnSelfFactor(l);
        } else {
          const double d = PlnDistance(g, i, j);
          wk.dist[static_cast<size_t>(i - 1)][static_cast<size_t>(j - 1)] = d;
          // Parallel strips closer than their width would overlap: no such pair in the layout.
          if (!(d >= W))
            continue;
          lp = partialMutual(g, i, j, d, W, h);
          const double s = std::abs(PlnPathPosition(g, i) - PlnPathPosition(g, j));
          // Both lengths are brought to um. A separation of a quarter wavelength leaves cos(0.35
          // pi), about 0.45 of the inductance.
          lc = lp * std::cos(0.7 * 2.0 * common::kPi * s / (lambdaG * kUmPerMetre));
        }
        const bool w1i = i <= K, w1j = j <= K;
        // Each pair within winding 1 is met as (i, j) and (j, i), which supplies the factor 2 of
        // mutual terms in a total inductance. The pairs between windings are halved to count once;
        // winding 2 with itself is not summed, being equal to winding 1.
        if (w1i && w1j)
          lw += lc;
        else if (w1i != w1j)
          m12 += lc / 2.0;
      }
    double ca = 0, cb = 0, c1 = 0, c0 = 0;
    PlnCap(1, ca, W, S, er, 0.0, h, 1e6);
    PlnCap(2, cb, W, S, er, 0.0, h, 1e6);
    // A spacing of 0.1 m stands for no neighbour, so c1 is the isolated edge; c0 repeats the
    // even-mode edge in air for the permittivity ratio below.
    PlnCap(1, c1, W, 1e5, er, 0.0, h, 1e6);
    PlnCap(1, c0, W, S, 1.0, 0.0, h, 1e6);
    const double cpp = 10.0 * er * W / (36.0 * common::kPi * h), cpp0 = 10.0 * W / (36.0 * common::kPi * h);
    const double cOut = 2.0 * cb + cpp + 2.0 * c1, cIn = 4.0 * cb + cpp, cEven = 4.0 * ca + cpp;
    const double cd = std::abs(ca - cb);
    double inner = 0.0;
    for (int32_t i = 4; i <= K - 3; ++i)
      inner += len(i);
    const double half = (len(3) + len(K - 2)) / 2.0;
    const double wh = W / h;
    const double cBend = ((2.6 * er + 5.64) * wh + (10.35 * er + 2.5) * wh * wh) * h / 1000.0;
    // pF/cm times um, divided by 10, is fF, and h / 1000 brings the bend term to fF as well. With
    // K = 8, segments 1, 2, 7 and 8 count as outer, 4 and 5 as inner, and 3 and 6 are split evenly
    // between the two.
    const double cSh =
        ((len(1) + len(2) + len(K - 1) + len(K) + half) * cOut + (inner + half) * cIn) / 10.0 + K * cBend;
    const double lambda0 = kLight / f;
    // The quotient under the root is the even-mode effective permittivity, the capacitance with
    // dielectric over that in air.
    const double lambdaE = lambda0 * qd / std::sqrt(cEven / (4.0 * c0 + cpp0));
    double winding1 = 0.0;
    for (int32_t i = 1; i <= K; ++i)
      winding1 += len(i);
    double cc = 0.0;
    for (int32_t k = 1; k <= K - 2; ++k) {
      const int32_t j = PlnFacing(g, k, p);
      if (j == 0)
        continue;
      // Along the conductors from segment k to the end of winding 1, over the cross-over and
      // along winding 2 to its facing segment.
      const double delta = winding1 - PlnPathPosition(g, k) + len(K + 1) + PlnPathPosition(g, j);
      const double phi = 2.4 * common::kPi * delta / (lambdaE * kUmPerMetre);
      // The weight 2 (1 - cos phi) is the squared magnitude of the difference of two unit phasors:
      // 0 in phase, 4 in opposition. Facing segments at equal voltage thus add no coupling
      // capacitance.
      cc += 2.0 * (1.0 - std::cos(phi)) * std::abs(len(k) - p) * cd / 10.0;
    }
    const double fG = f / 1e9;
    // The bend term is in nH with h in mm, and it is negative for W / h below about 1.44.
    const double l = lw + 0.44 * K * (h / 1000.0) * (1.0 - 1.35 * std::exp(-0.18 * std::pow(wh, 1.39)));
    // pi f L is half the winding's reactance, matching the R / 2 in za: 1 nH at 1 GHz gives 3.14
    // ohms. GHz times nH is ohms directly.
    xl = common::kPi * fG * l;
    xm = 0.95 * common::kPi * fG * m12;
    // A capacitance that vanishes is no branch: the open value of the low frequencies.
    xc = cSh > 0.0 ? 1.0 / (2.0 * common::kPi * fG * 1e-6 * cSh) : kNoReactance;
    xcc = cc > 0.0 ? 1.0 / (2.0 * common::kPi * fG * 1e-6 * cc) : kNoReactance;
  }
  const Cplx j(0.0, 1.0);
  const Cplx za = R / 2.0 + j * (xl - xc), zb = -R / 2.0 + j * (xm - xl),
             zc = R + j * (2.0 * (xl - xm) - xcc);
  std::array<std::array<Cplx, 6>, 5> a{};
  a[0][0] = za, a[0][1] = j * xm, a[0][2] = j * xc;
  a[1][0] = j * xm, a[1][1] = za, a[1][4] = j * xc;
  a[2][0] = j * xc, a[2][2] = za, a[2][3] = zb, a[2][4] = j * xm;
  a[3][1] = j * xc, a[3][2] = j * xm, a[3][3] = -zb, a[3][4] = za;
  a[4][2] = zb, a[4][3] = zc, a[4][4] = -zb;
  // One unit source in the first mesh suffices: the currents give the first row of the admittance
  // matrix, and the symmetry of the two equal windings supplies the other three.
  a[0][5] = 1.0;
  std::array<Cplx, 5> x{};
  PlnMeshSolve(a, x);
  const Cplx ya = x[0], yb = x[1], yc = x[3] - x[2], yd = -x[3] - x[4];
  const std::array<std::array<Cplx, 4>, 4> y{
      {{ya, yb, yc, yd}, {yb, ya, yd, yc}, {yc, yd, ya, yb}, {yd, yc, yb, ya}}};
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t c = 0; c < 4; ++c)
      em.Y(r + 1, c + 1) = y[static_cast<size_t>(r)][static_cast<size_t>(c)];
}

void PlanarTrf() {
  const auto &e = common::currentElement();
  ElementMatrix &em = elementMatrix();
  em.nTerm = 4;
  // Handled before the parameters are read, so at zero frequency none of the refusals below can
  // occur.
  if (e.ElmFreqD == 0.0) {
    for (int32_t jj = 1; jj <= 4; ++jj)
      for (int32_t i = 1; i <= 4; ++i)
        em.Y(i, jj) = 0.0;
    linephys::AddNodePair(1, 3);
    linephys::AddNodePair(2, 4);
    em.kind = 0;
    PasNoi(e.ElmTemp);
    return;
  }
  double n = par(1), l1 = par(2), l2 = par(3), w = par(4), s = par(5);
  const double ref = std::trunc(par(6));
  // In metres, like l1 and l2 at this point. With n = 1 and w = s = 10 um the least side is 90 um.
  // The negated comparisons also refuse NaN.
  const double lmin = 4.0 * n * (w + s) + w;
  if (!(l1 >= lmin))
    return reportElementError("Trf", mk::kPtrfL1);
  if (!(l2 >= lmin))
    return reportElementError("Trf", mk::kPtrfL2);
  // Whole or half turns from 1 to 6 keep K = 4N even and at most 24, within the storage PlnLayout
  // checks.
  if (!(n >= 1.0 && n <= 6.0) || 2.0 * n != std::trunc(2.0 * n))
    return reportElementError("Trf", mk::kPtrfTurns);
  if (!(w > 0.0 && s > 0.0 && l1 > 0.0 && l2 > 0.0))
    return reportElementError("Trf", mk::kPtrfDimensions);
  const auto &words = circuit().words;
  // ref counts words from 1, so the range is checked before it becomes an index; a reference out
  // of range yields 0 and is refused below.
  const int32_t kind = ref >= 1.0 && ref <= linephys::kEngineCircuitWords
                           ? static_cast<int32_t>(std::trunc(words[static_cast<size_t>(ref) - 1]))
                           : 0;
  if (kind != 1)
    return reportElementError("Trf", mk::kPtrfSubstrate);
  int32_t pos = static_cast<int32_t>(ref), spec = 0;
  std::array<double, 7> sub{};
  double rough = 0.0;
  if (failedIn([&] { linephys::GetSub(words, pos, spec, sub, rough); }))
    return reportElementError("Trf", mk::kPtrfTurns);
  int32_t layers = 0;
  double thick = 0.0, rs = 0.0, spare = 0.0, delta = 0.0;
  if (failedIn([&] { linephys::GetRes(words, pos, spec, 1e-9, rough, layers, thick, rs, spare, delta); }))
    return reportElementError("Trf", mk::kPtrfDimensions);
  double h = sub[0], er = sub[1];
  if (er < 1.0 || !(h > 0.0))
    return reportElementError("Trf", mk::kTrfVariant);
  double rho = rs >= 1e-15 ? 0.01 * rs * delta : kDefaultRho;
  // From here on lengths are in um, as PlnTrf expects; the checks above compare the unscaled
  // values.
  l1 *= kUmPerMetre, l2 *= kUmPerMetre, w *= kUmPerMetre, s *= kUmPerMetre, h *= kUmPerMetre;
  double t = thick * kUmPerInch;
  // The strip thickness divides and enters logarithms in the model, so a missing one becomes 1 um.
  if (!(t > 1e-15))
    t = 1.0;
  // PlnTrf reports its own refusal of the layout, so no second message is given; kind and noise
  // are set after the matrix has been filled.
  if (failedIn([&] { PlnTrf(n, l1, l2, w, s, h, t, rho, er); }))
    return;
  em.kind = 0;
  PasNoi(e.ElmTemp);
}

} // namespace qjeng
