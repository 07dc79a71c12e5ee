// The gain-bandwidth calculation: the ripple and minimum insertion loss that a structure absorbing
// the parasitic can reach, found where the integral of ln(1/|Γ|²) of its equal-ripple response
// meets the parasitic's Bode-Fano bound; in automatic mode also the smallest suggested structure
// whose loss is acceptable, and for the highpass transformer the ripple the termination ratio
// forces.
#include "engine/synthesis/gbw_calc.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/synthesis/syn_dialogue.h"
#include "engine/synthesis/syn_levels.h"
#include "engine/synthesis/syn_poly.h"
#include "engine/synthesis/syn_store.h"

namespace qjeng {

namespace {

// Solution modes.
constexpr int32_t kModeSolveLoss = 1;
constexpr int32_t kModeSolveRipple = 2;
constexpr int32_t kModeMinimise = 3;
constexpr int32_t kModeRefine = 4;

// A polynomial of degree n needs n + 1 coefficients, so the largest degree is one below the array
// size.
constexpr int32_t kMaxCounted = kGbwCharCoefficients - 1;
// The counts are odd because the Simpson rule in GbwIntegralValue takes intervals in pairs: 201
// points give 100 pairs. An even count would drop the last interval of each segment from the sum.
constexpr int32_t kFinePoints2 = 201, kFinePoints3 = 135, kCoarsePoints2 = 67, kCoarsePoints3 = 33;
constexpr int32_t kRangePoints = 2;
constexpr float kTiny = 1e-34f;
constexpr float kHuge = 1e34f;
constexpr double kTinyPower = 1e-30;
constexpr double kPolyLimit = 1e17;
constexpr double kWeightFloor = 1e-17, kWeightCeiling = 1e17;
constexpr double kClampDigits = 37.0;
constexpr double kLogFloor = 1e-35;
constexpr float kSmallest = 1e-6f;       // ripple and loss floor, dB
constexpr double kSolveTolerance = 1e-7; // e² below it: solved
// Limits on the search variable s, the square root of the value in dB: 1e-4 to 5 spans 1e-8 to 25
// dB.
constexpr double kSearchLow = 1e-4, kSearchHigh = 5.0;
constexpr double kGrow = 1.5, kTurn = -0.25;
constexpr double kRelativeEnd = 1e-4;
constexpr double kMinimiseEnd = 0.005;
constexpr int32_t kMaxTrials = 200;
constexpr double kRangeRipple = 0.0023; // squared ripple factor of 0.01 dB
constexpr double kRangeTail = 0.001;    // the tail is cut at a thousandth of the band-edge value
constexpr int32_t kRangeFirstFactor = 2, kRangeLastFactor = 1000;
constexpr float kStartValue = 0.5f; // start of a ripple or loss search, dB
constexpr double kDegPerHalfTurn = 180.0;
constexpr float kLcLimits[] = {0.15f, 0.25f}; // acceptable r + m of 2 and 4 elements, dB
constexpr int32_t kLargestSuggestion = 6;
constexpr int32_t kMaxUnitElements = 4;
constexpr float kTransformerRipple = 0.25f;
constexpr float kLossOneUE = 1e-6f, kLossMoreUE = 1e-4f;

SynNet &Net() { return synNet(); }
GbwWork &Work() { return synNet().gbw; }
int32_t Topology() { return synNet().spec.Topology; }
bool Distributed() { return Topology() > topology::kDistributed; }
bool HighPassParasitic() { return synNet().counts.ParasiticHighPass == 1; }

// The degree of the characteristic polynomial: the counted elements (halved for the lumped
// bandpass).
int32_t Degree() {
  const StructureCounts &c = synNet().counts;
  if (Distributed())
    return c.NumUE + c.NumHPE + c.NumLPE;
  const int32_t n = c.NumHPE + c.NumLPE;
  return Topology() == topology::kBandpass ? n / 2 : n;
}

double Theta1() { return SynTheta2() * Net().spec.F1 / Net().spec.F2; }
// The frequency at which the lines are a quarter wave long. With LineAngle 45 and F2 = 1 it is 2.
double Frequency90() { return Net().spec.F2 * kSynHalfPi / SynTheta2(); }

double Clamp(double x, double lo, double hi) { return std::min(std::max(x, lo), hi); }

// Single-precision characteristic polynomial at x.
double CharValue(double x) {
  const GbwWork &w = Work();
  const int32_t n = Degree();
  double v = 0.0;
  for (int32_t i = n; i >= 0; --i)
    v = v * x + static_cast<double>(w.charCoeffs[static_cast<size_t>(i)]);
  return v;
}

// Interpolation data of the distributed structures (step 3), into the work nodes.
void DistributedNodes(int32_t n) {
  GbwWork &w = Work();
  const StructureCounts &c = Net().counts;
  const int32_t t = Topology();
  if (t == topology::kGeneralized || t == topology::kLPTransformer) {
    const double th1 = Theta1(), th2 = SynTheta2();
    const double c1 = std::cos(th1), c2 = std::cos(th2), G = 2.0 / (c1 - c2);
    // The n + 1 nodes are spaced evenly in angle over the band. F is the cosine of a sum of arc
    // cosines, so it swings between -1 and 1, and each kind of element adds its own arc. At the
    // upper edge each arc is π, which gives cos(nπ) directly. The lower edge keeps F = 1, which
    // also avoids 0/0 in the NumHPE term when th1 is 0.
    for (int32_t i = 0; i <= n; ++i) {
      const double th = th1 + i * (th2 - th1) / n;
      const double cs = std::cos(th);
      double F = 1.0;
      if (i == n)
        F = std::cos(n * static_cast<double>(kSynPi));
      else if (i > 0)
        F = std::cos(c.NumUE * std::acos(Clamp((cs - c2) * G - 1.0, -1.0, 1.0)) +
                     c.NumHPE * std::acos(Clamp((c2 - 1.0) * (cs - c1) * G / (cs - 1.0) + 1.0, -1.0, 1.0)) +
                     c.NumLPE * std::acos(Clamp((c2 + 1.0) * (cs - c1) * G / (cs + 1.0) + 1.0, -1.0, 1.0)));
      const double tt = std::pow(std::tan(th), 2);
      w.nodesX[static_cast<size_t>(i)] = tt;
      // F + 1 is twice the squared response. The two powers turn it into a polynomial in tan²;
      // GbwTabulate divides them out again together with the factor 2, so both places must change
      // together.
      w.nodesY[static_cast<size_t>(i)] = (F + 1.0) * std::pow(tt, c.NumHPE) * std::pow(1.0 + tt, c.NumUE);
    }
    return;
  }
  const bool lowpass = t == topology::kDistLowpass;
  const int32_t E = lowpass ? c.NumLPE : c.NumHPE;
  // Scales the variable so that x² = 1 at the band edge: x² is sin²θ·S for the lowpass and cos²θ·S
  // otherwise. An angle of 30 degrees at F2 gives a lowpass S of 4. It is stored because
  // GbwTabulate and the transformer's bound need the same scale.
  const double S = lowpass ? 1.0 / std::pow(std::sin(SynTheta2()), 2) : 1.0 / std::pow(std::cos(Theta1()), 2);
  w.secant = S;
  const double sign = lowpass ? 1.0 : -1.0;
  for (int32_t i = 0; i <= n; ++i) {
    const double x = i == n ? sign : sign * i / n;
    double Y = 0.0;
    // At x = 0 both arc cosines are π/2, so the squared response is 1 for an even count of
    // elements and 0, up to rounding, for an odd one.
    if (i == 0)
      Y = std::pow(std::cos((c.NumUE + E) * static_cast<double>(kSynHalfPi)), 2) * std::pow(S, E);
    else if (i == n)
      Y = std::pow(S - 1.0, E);
    else {
      // In terms of the angle, y is the ratio of tangents, tan θ / tan θ2, for the lowpass and of
      // cotangents otherwise. The factor (S - x²)^E makes the node value polynomial in x²;
      // GbwTabulate divides it out.
      const double y = x * std::sqrt((S - 1.0) / (S - x * x));
      Y = std::pow(std::cos(c.NumUE * std::acos(x) + E * std::acos(Clamp(y, -1.0, 1.0))), 2) *
          std::pow(S - x * x, E);
    }
    w.nodesX[static_cast<size_t>(i)] = x * x;
    w.nodesY[static_cast<size_t>(i)] = Y;
  }
}

void Refuse(int32_t count, std::string_view why) {
  common::MsgRptI(common::msgkey::kSynGbwStructure, common::kSevWarning, common::kModeHold, why, count);
}

// The mismatch of the integral against the bound (the highpass transformer compares B/ε² with I²).
GbwMismatch Mismatch(double integral, float r, float B) {
  double e = integral - B;
  if (Topology() == topology::kHPTransformer) {
    const double eps2 = std::pow(10.0, r / 10.0) - 1.0;
    e = B / eps2 - integral * integral;
  }
  // The sign is kept beside the square because the square alone cannot tell GbwSolve which way to
  // move. Satisfied means that the solved value may shrink.
  return {e * e, e <= 0.0};
}

} // namespace

double SynTheta2() { return Net().spec.LineAngle * static_cast<double>(kSynPi) / kDegPerHalfTurn; }

bool GbwBuild() {
  GbwWork &w = Work();
  const int32_t n = Degree();
  const int32_t t = Topology();
  // Checked before anything is written, since the coefficient array and the division by n in
  // DistributedNodes rely on this range.
  if (n < 1 || n > kMaxCounted) {
    Refuse(n, "1 to 8 counted elements fit the calculation");
    return false;
  }
  // The tables belong to the previous polynomial from here on; a marker of 0 makes the next solve
  // build the grid again.
  w.gridMarker = 0;
  w.charCoeffs.fill(0.0f);
  if (!Distributed()) {
    SynPolynomial T, Tprev;
    ChebyPoly(n, T, Tprev);
    for (int32_t i = 0; i <= n; ++i)
      w.charCoeffs[static_cast<size_t>(i)] = static_cast<float>(T.c[static_cast<size_t>(i)]);
  } else {
    DistributedNodes(n);
    const size_t m = static_cast<size_t>(n) + 1;
    // The interpolation works in place: nodesY goes in as ordinates and is read back below as
    // coefficients, lowest power first.
    if (PolyInterp(std::span<const double>(w.nodesX.data(), m), std::span<double>(w.nodesY.data(), m)) != 0)
      common::MsgRptI(common::msgkey::kSynInterpSingular, common::kSevWarning, common::kModeHold);
    for (size_t i = 0; i < m; ++i)
      w.charCoeffs[i] = static_cast<float>(w.nodesY[i]);
  }
  // A band with both edges inside the integration range needs three segments, below, inside and
  // above it; the others need two. Segment borders at the band edges keep the kinks of the
  // integrand off the inside of a Simpson pair.
  const bool three = t == topology::kBandpass || t == topology::kLPTransformer || t == topology::kGeneralized;
  w.segments = three ? 3 : 2;
  return true;
}

// Needs GbwBuild first, because the highpass transformer reads the scale and the coefficients. For
// distributed structures it also sets the segment edges; the lumped ones get theirs from GbwRange.
float GbwBound() {
  GbwWork &w = Work();
  const SynSpec &s = Net().spec;
  const int32_t t = Topology();
  const double p = s.Parasitic1Value;
  if (Distributed()) {
    const double f90 = Frequency90();
    // With two segments the third entry is the end of the integration, so it must be the
    // quarter-wave frequency; with three it is the upper band edge and the fourth entry is the
    // end.
    w.edges = {0.0f, static_cast<float>(t == topology::kDistLowpass ? s.F2 : s.F1),
               static_cast<float>(t == topology::kLPTransformer || t == topology::kGeneralized ? s.F2 : f90),
               static_cast<float>(f90)};
    if (t == topology::kHPTransformer) {
      // The ratio is folded to 1 or more, so 50 into 100 ohms and 100 into 50 ohms give the same
      // bound.
      double q = s.RS / s.RL;
      if (q < 1.0)
        q = 1.0 / q;
      // The polynomial at x = S is its value at zero frequency, where cos²θ is 1. There the
      // termination ratio fixes the mismatch, and that in turn ties the ripple to the ratio.
      const double x = w.secant;
      return static_cast<float>(4.0 * x * f90 * f90 * q / CharValue(x));
    }
    const int32_t k = s.Parasitic1Kind;
    if (k == kCodeOS || k == kCodeSS)
      return static_cast<float>(4.0 * f90 * s.RS / p);
    return static_cast<float>(4.0 * f90 * p / s.RS);
  }
  const float rs = static_cast<float>(s.RS), pf = static_cast<float>(p);
  switch (s.Parasitic1Kind) {
  case kCodeCS:
    // Ohms times picofarads are thousandths of a nanosecond, so 0.004 is the factor 4 of 4π² with
    // that conversion in it.
    return (rs * kSynPiSquared * pf) * 0.004f;
  case kCodeLS:
    return rs / pf;
  case kCodeCP:
    // The 1000 is the same conversion for a reciprocal: 50 ohms with 2 pF give a bound of 10 in
    // GHz.
    return 1000.0f / (pf * rs);
  default:
    return 4.0f * (pf * kSynPiSquared / rs);
  }
}

// Writes pointsPerSegment samples from index start on: the squared response without the ripple
// factor, and the divisor that weights the logarithm. Neither depends on ripple or loss, so one
// table serves a whole solve. The polynomial, the scale and the counts must be those of the
// current GbwBuild.
void GbwTabulate(float fLo, float fHi, int32_t start) {
  GbwWork &w = Work();
  const SynSpec &s = Net().spec;
  const StructureCounts &c = Net().counts;
  const int32_t t = Topology();
  const int32_t n = Degree();
  const int32_t N = w.pointsPerSegment;
  const double h = N > 1 ? (static_cast<double>(fHi) - fLo) / (N - 1) : 0.0;
  // Bounds |ω| so that its n-th power stays within single-precision range: for n = 5 the limit is
  // 1e7, whose fifth power is 1e35.
  const double limit = std::pow(10.0, std::floor(kClampDigits / std::max(n, 1)));
  for (int32_t i = 0; i < N; ++i) {
    const size_t at = static_cast<size_t>(start + i);
    if (at >= w.values.size())
      return;
    // The last point is taken from fHi itself, so that accumulated rounding cannot move it off the
    // segment border.
    const double f = i == N - 1 ? static_cast<double>(fHi) : fLo + i * h;
    double Y = 0.0, W = 1.0;
    if (!Distributed()) {
      // The floor keeps 1/u and s0/u finite at f = 0, where the first segment starts.
      const double u = std::max(f / (t == topology::kHighpass ? s.F1 : s.F2), static_cast<double>(kTiny));
      double omega = u;
      if (t == topology::kHighpass) {
        omega = 1.0 / u;
      } else if (t == topology::kBandpass) {
        // Maps the band to -1..1 with its geometric centre at 0. For F1 = 1 and F2 = 4, s0 is 0.5
        // and g0 is 2/3: f = 2 gives 0, f = 4 gives 1 and f = 1 gives -1.
        const double s0 = std::sqrt(s.F1 / s.F2), g0 = 1.0 / (1.0 / s0 - s0);
        omega = (u / s0 - s0 / u) * g0;
      }
      omega = Clamp(omega, -limit, limit);
      double P = CharValue(omega);
      // Losing the sign is harmless because only the square is used, and 1e17 squared still fits a
      // float.
      if (std::fabs(P) > kPolyLimit)
        P = kPolyLimit;
      Y = P * P;
      if (HighPassParasitic()) {
        // The highpass bound is on the integral divided by f²; the clamp leaves a positive divisor
        // at f = 0.
        const double fc = Clamp(f, kWeightFloor, kWeightCeiling);
        W = fc * fc;
      }
    } else {
      const double theta = SynTheta2() * f / s.F2;
      double sn = std::pow(std::sin(theta), 2);
      double cs = 1.0 - sn;
      W = HighPassParasitic() ? sn : cs;
      if (t == topology::kGeneralized || t == topology::kLPTransformer) {
        sn = std::max(sn, static_cast<double>(kTiny));
        cs = std::max(cs, static_cast<double>(kTiny));
        W = HighPassParasitic() ? sn : cs; // never a divisor of 0
        const double d = std::pow(cs, c.NumLPE) * std::pow(sn, c.NumHPE);
        // The response rejects completely here and d would divide by nearly 0. A huge value with a
        // huge weight makes the point add practically nothing to the integral.
        if (d <= kTiny) {
          Y = W = kHuge;
        } else {
          double sum = 0.0;
          // The polynomial in tan², multiplied through by cos² to the power n, so that it stays
          // finite at a quarter wave where the tangent does not.
          for (int32_t k = 0; k <= n; ++k)
            sum += static_cast<double>(w.charCoeffs[static_cast<size_t>(k)]) * std::pow(sn, k) *
                   std::pow(cs, n - k);
          Y = std::max(0.0, sum / (2.0 * d));
        }
      } else {
        const bool lowpass = t == topology::kDistLowpass;
        double v = (lowpass ? sn : cs) * w.secant;
        const double d = std::pow(w.secant - v, lowpass ? c.NumLPE : c.NumHPE);
        if (d <= kTiny) {
          Y = W = kHuge;
        } else {
          if (v < kTiny)
            v = kTinyPower;
          // Rounding in the interpolated coefficients can push a zero of the response slightly
          // below 0, which a squared magnitude cannot be.
          Y = std::max(0.0, CharValue(v) / d);
        }
      }
    }
    // Limited while still a double, since converting a value outside the float range is undefined.
    w.values[at] = static_cast<float>(std::min(Y, static_cast<double>(std::numeric_limits<float>::max())));
    w.weights[at] = static_cast<float>(W);
  }
}

// Finds where the lumped integral, which runs to infinity, may be cut: the first whole multiple of
// the upper edge at which the integrand is down to a thousandth. For a lowpass with T = 2ω² - 1
// the factor 11 still leaves too much and 12 is taken. It uses the first two table entries as
// scratch, so a grid must be built afterwards.
bool GbwRange() {
  GbwWork &w = Work();
  const SynSpec &s = Net().spec;
  const int32_t t = Topology();
  const int32_t K = w.segments;
  w.edges[0] = 0.0f;
  w.edges[1] = static_cast<float>(t == topology::kLowpass ? s.F2 : s.F1);
  if (t == topology::kBandpass)
    w.edges[2] = static_cast<float>(s.F2);
  const float last = w.edges[static_cast<size_t>(K - 1)];
  const int32_t savedN = w.pointsPerSegment;
  // Two points per call tabulate just the band edge and the trial end. The former count is put
  // back on success and on failure alike.
  w.pointsPerSegment = kRangePoints;
  bool decays = false;
  for (int32_t a = kRangeFirstFactor; a <= kRangeLastFactor; ++a) {
    const float edge = static_cast<float>(a) * last;
    w.edges[static_cast<size_t>(K)] = edge;
    GbwTabulate(last, edge, 0);
    double vLo = kRangeTail * std::log(1.0 / (kRangeRipple * w.values[0]) + 1.0);
    double vHi = std::log(1.0 / (kRangeRipple * w.values[1]) + 1.0);
    // The same 1/f² weight as in the integral, without which the highpass integrand would not be
    // seen to fall.
    if (HighPassParasitic()) {
      vLo /= static_cast<double>(last) * last;
      vHi /= static_cast<double>(edge) * edge;
    }
    if (!(vHi > vLo)) {
      decays = true;
      break;
    }
  }
  w.pointsPerSegment = savedN;
  if (!decays)
    Refuse(Degree(), "its integrand does not fall off above the band");
  return decays;
}

// Fills the tables for all segments. Minimising uses the coarse grid because it evaluates the
// integral many times; the other modes use the fine one. The edges must be final before this call.
void GbwGrid(int32_t mode) {
  GbwWork &w = Work();
  const bool coarse = mode == kModeMinimise;
  if (w.segments == 2)
    w.pointsPerSegment = coarse ? kCoarsePoints2 : kFinePoints2;
  else
    w.pointsPerSegment = coarse ? kCoarsePoints3 : kFinePoints3;
  // Any non-zero marker tells AskValues that the tables fit the present structure and can be
  // reused.
  w.gridMarker = mode;
  const int32_t N = w.pointsPerSegment;
  for (int32_t j = 0; j < w.segments; ++j) {
    // Neighbouring segments store their common edge twice, so that each block of N points stands
    // alone for the Simpson rule.
    const float lo = w.edges[static_cast<size_t>(j)], hi = w.edges[static_cast<size_t>(j + 1)];
    w.steps[static_cast<size_t>(j)] = (hi - lo) / static_cast<float>(N - 1);
    GbwTabulate(lo, hi, j * N);
  }
}

// Integrates ln(1/|Γ|²) over the tabulated grid for a ripple r and a loss m in dB. Both enter only
// here, which is why changing them needs no new table.
double GbwIntegralValue(float r, float m) {
  const GbwWork &w = Work();
  const double eps2 = std::pow(10.0, r / 10.0) - 1.0;
  const double g = std::pow(10.0, -m / 10.0);
  const int32_t N = w.pointsPerSegment;
  auto v = [&](size_t k) {
    // Transmission is g/A, so |Γ|² is (A - g)/A and the integrand ln(A/D). With no loss, a 3.01 dB
    // ripple and a response of 1, A is 2 and D is 1, giving ln 2 = 0.693.
    const double A = 1.0 + eps2 * w.values[k];
    double D = A - g;
    // Without loss, a perfect match makes D zero and the logarithm infinite; the floor keeps it
    // finite.
    if (D <= 0.0)
      D = kLogFloor;
    return std::log(A / D) / w.weights[k];
  };
  double total = 0.0;
  for (int32_t j = 0; j < w.segments; ++j) {
    const size_t base = static_cast<size_t>(j * N);
    double sum = 0.0;
    for (int32_t i = 0; i + 2 < N; i += 2) // Simpson pairs
      sum += v(base + static_cast<size_t>(i)) + 4.0 * v(base + static_cast<size_t>(i + 1)) +
             v(base + static_cast<size_t>(i + 2));
    total += static_cast<double>(w.steps[static_cast<size_t>(j)]) / 3.0 * sum;
  }
  return total;
}

GbwMismatch GbwIntegral(float r, float m, float B) { return Mismatch(GbwIntegralValue(r, m), r, B); }

namespace {

// One-dimensional minimisation along s from s0 (its value e0 known) with the step delta: growth on
// improvement, a turn on the first worse point, then a parabolic step, a restart from the best
// point otherwise. `trial` gives the value at s and may end the search (true); `done` tells when
// the relative change of s is small enough. Returns the best s; false in `ok` when the trials ran
// out.
template <class Trial>
double LineSearch(double s0, double e0, double delta, double relativeEnd, Trial trial, bool &ok) {
  // Offsets are measured from s0, and oBest with best describes the best point so far. The trial's
  // side effects are those of the last point tried, not the best, so a caller must set its
  // variables again from the returned s.
  double best = e0, oBest = 0.0;
  bool havePrev = false;
  double oPrev = 0.0, ePrev = 0.0;
  ok = true;
  for (int32_t k = 0; k < kMaxTrials; ++k) {
    const double o = oBest + delta;
    const double s = s0 + o;
    // A step this small cannot improve the result noticeably; s = 0 ends the search too, as the
    // relative change has no meaning there.
    if (s == 0.0 || std::fabs((oBest + s0 - s) / s) < relativeEnd)
      return s0 + oBest;
    double e = 0.0;
    if (trial(s, e))
      return s;
    if (e < best) {
      oPrev = oBest;
      ePrev = best;
      havePrev = true;
      oBest = o;
      best = e;
      delta *= kGrow;
      continue;
    }
    // The first worse point only shows that the direction or the step was wrong. It is kept as the
    // second point, and the search tries a quarter step the other way.
    if (!havePrev) {
      oPrev = o;
      ePrev = e;
      havePrev = true;
      delta *= kTurn;
      continue;
    }
    // The vertex of the parabola through the previous, the best and the new point, relative to the
    // best. For the error (x - 1)² with the best at 0 and points at -1 and 3, A = 9 and C = -3,
    // and the step is 0.5 · (3 - 27) / (-12) = 1, the minimum.
    const double d1 = oPrev - oBest, dt = o - oBest;
    const double A = (ePrev - best) * dt, C = (e - best) * d1;
    double step = dt;
    // Equal products mean the three points lie on a line and there is no vertex; the last offset
    // then only sets the size of the next step.
    if (A != C) {
      step = 0.5 * (d1 * C - dt * A) / (C - A);
      const double sp = s0 + oBest + step;
      if (sp != 0.0 && std::fabs(step / sp) < relativeEnd)
        return s0 + oBest;
      double ep = 0.0;
      if (trial(sp, ep))
        return sp;
      // The parabolic point is a second trial in this round and counts against the limit.
      ++k;
      if (ep < best) {
        best = ep;
        oBest += step;
      }
    }
    // Restart from the best point.
    s0 += oBest;
    oBest = 0.0;
    havePrev = false;
    delta = step * kTurn;
  }
  ok = false;
  return s0 + oBest;
}

} // namespace

// Solves the ripple or the loss, as mode says, so that the integral meets B; the other value is
// held. Failure is reported by negating mode, so callers pass a variable they can test. The tables
// must be filled before the call.
void GbwSolve(int32_t &mode, float &r, float &m, float B) {
  r = std::max(r, kSmallest);
  m = std::max(m, kSmallest);
  const bool ripple = mode == kModeSolveRipple;
  float &solved = ripple ? r : m;
  // Searching on the square root keeps the value in dB from going negative. Each evaluation writes
  // the solved value, so an early return leaves it set.
  auto evaluate = [&](double s) {
    solved = static_cast<float>(s * s);
    return GbwIntegral(r, m, B);
  };
  double s = std::sqrt(static_cast<double>(solved));
  bool haveSat = false, haveUnsat = false;
  double sSat = 0.0, eSat = 0.0, sUnsat = 0.0, eUnsat = 0.0;
  double delta = 0.0, e = 0.0;
  for (int32_t k = 0;; ++k) {
    if (k >= kMaxTrials) {
      mode = -mode;
      return;
    }
    delta = 0.2 * s;
    const GbwMismatch g = evaluate(s);
    e = g.squared;
    if (e < kSolveTolerance)
      return;
    if (haveSat && haveUnsat)
      break; // the interpolated point: refine from it
    // Less ripple or loss raises the integral, so a satisfied point shrinks s and an unsatisfied
    // one enlarges it until one point of each kind is known.
    if (g.satisfied) {
      haveSat = true;
      sSat = s;
      eSat = e;
      s /= kGrow;
    } else {
      haveUnsat = true;
      sUnsat = s;
      eUnsat = e;
      s *= kGrow;
    }
    // No bracket within 1e-8 to 25 dB: the last value is left in place and the solve counts as
    // failed.
    if (s < kSearchLow || s > kSearchHigh) {
      solved = static_cast<float>(s * s);
      mode = -mode;
      return;
    }
    if (haveSat && haveUnsat)
      s = (sUnsat * eSat + sSat * eUnsat) / (eUnsat + eSat);
  }
  bool ok = true;
  const double best = LineSearch(
      s, e, delta, kRelativeEnd,
      [&](double x, double &ex) {
        ex = evaluate(x).squared;
        return ex < kSolveTolerance;
      },
      ok);
  // Set again because the last trial of the line search need not be the best one.
  solved = static_cast<float>(best * best);
  if (!ok)
    mode = -mode;
}

namespace {

class GbwLevel {
public:
  explicit GbwLevel(int32_t &code) : L_(code), entry_(code), net_(synNet()), w_(net_.gbw) {}

  void Run() {
    if (Topology() != topology::kHPTransformer)
      synShow(" Gain-Bandwidth Calculation");
    if (Topology() == topology::kHPTransformer) {
      HighpassTransformer();
      return;
    }
    if (net_.spec.Automatic != 0)
      TakeSuggestion(0);
    // Each suggestion changes the counts and with them the degree, so the polynomial, bound and
    // edges are rebuilt on every pass.
    while (true) {
      if (!Prepare())
        return;
      if (net_.spec.Automatic == 0) {
        Dialogue(true);
        return;
      }
      const bool solvedOk = Minimise();
      if (!solvedOk)
        common::MsgRptI(common::msgkey::kSynGbwNoSolution, common::kSevInformation, common::kModeHold);
      if (AutomaticChoiceDone()) {
        Finish(true);
        return;
      }
    }
  }

private:
  void TakeSuggestion(int32_t s) {
    StructureCounts &c = net_.counts;
    const StructureTriple &t = c.Suggested[static_cast<size_t>(s)];
    c.NumUE = t.ue;
    c.NumHPE = t.hpe;
    c.NumLPE = t.lpe;
  }

  // Steps 3 to 5; false when the structure was refused (code 1).
  bool Prepare() {
    // The order matters: the bound uses the results of the build, the edge check uses the edges
    // the bound set, and the range search tabulates the new polynomial.
    if (!GbwBuild()) {
      L_ = kLevelBackToOptions;
      return false;
    }
    bound_ = GbwBound();
    w_.bound = bound_;
    if (Distributed() && !EdgesAscend()) {
      Refuse(Degree(), "its lines reach a quarter wave inside the band");
      L_ = kLevelBackToOptions;
      return false;
    }
    if (!Distributed() && !GbwRange()) {
      L_ = kLevelBackToOptions;
      return false;
    }
    // The range search has overwritten the start of the tables, so they must not pass for a
    // finished grid.
    w_.gridMarker = 0;
    return true;
  }

  // The integration segments of a distributed structure follow one another: a line angle that
  // puts the quarter-wave frequency below the band edges would integrate backwards.
  bool EdgesAscend() const {
    const std::array<float, kGbwSegmentEdges> &e = w_.edges;
    // An angle of 120 degrees at F2 = 1 puts the quarter wave at 0.75, below F2, and is refused.
    // An angle of 0 gives an infinite edge and fails as well.
    for (int32_t j = 0; j < w_.segments; ++j)
      if (!(std::isfinite(e[static_cast<size_t>(j + 1)]) &&
            e[static_cast<size_t>(j + 1)] >= e[static_cast<size_t>(j)]))
        return false;
    return true;
  }

  // Step 2: true when the structure is acceptable, else the next suggestion is taken.
  bool AutomaticChoiceDone() {
    const StructureCounts &c = net_.counts;
    const int32_t n = c.NumUE + c.NumHPE + c.NumLPE;
    const float total = w_.ripple + w_.loss;
    synShow(synLayout("(' N= ',i2,5x,'Rip= ',f8.5,' dB',6x,'Mil= ',f8.5,' dB')", {n, w_.ripple, w_.loss}));
    // Two elements pass at up to 0.15 dB of ripple plus loss and four at up to 0.25 dB; from six
    // on the result is taken as it is.
    if ((n == 2 && total <= kLcLimits[0]) || (n == 4 && total <= kLcLimits[1]) || n >= kLargestSuggestion)
      return true;
    // Two elements lead to the second suggestion, index 1, and four to the third, index 2.
    TakeSuggestion(std::clamp(n / 2 + 1, 1, 3) - 1);
    const StructureCounts &next = net_.counts;
    // A suggestion that does not grow would be tried for ever.
    return next.NumUE + next.NumHPE + next.NumLPE <= n;
  }

  // Step 9 on the coarse grid, then the ripple once more on the full grid; false on a failed solve.
  bool Minimise() {
    float &r = w_.ripple, &m = w_.loss;
    w_.mode = kModeRefine;
    GbwGrid(kModeMinimise);
    r = kStartValue;
    m = kSmallest;
    int32_t mode = kModeSolveRipple;
    GbwSolve(mode, r, m, bound_);
    bool ok = mode > 0;
    // First the ripple is solved with practically no loss. If it is already at the floor, there is
    // nothing to trade against loss.
    if (ok && r > kSmallest) {
      const float r0 = r;
      // Empirical start for the search: a lossless ripple of 1 dB begins at 0.27 dB ripple and
      // 0.33 dB loss. The loss is then solved for that ripple, so the search starts on the bound.
      m = std::max(0.37f * r0 - 0.04f, 0.0001f);
      r = 0.27f * std::pow(r0, 0.64f);
      const double s0 = std::sqrt(static_cast<double>(r));
      mode = kModeSolveLoss;
      GbwSolve(mode, r, m, bound_);
      ok = mode > 0;
      if (ok && m > kSmallest) {
        bool searchOk = true;
        // Walks along the bound: each trial fixes the ripple, solves the loss and rates their sum.
        // Each solve starts from the previous loss, which is close. The search stops once the loss
        // reaches its floor, because it has no more to give.
        const double sBest = LineSearch(
            s0, static_cast<double>(r) + m, -0.1 * s0, kMinimiseEnd,
            [&](double s, double &total) {
              r = static_cast<float>(s * s);
              int32_t md = kModeSolveLoss;
              GbwSolve(md, r, m, bound_);
              ok = ok && md > 0;
              total = static_cast<double>(r) + m;
              return m <= kSmallest;
            },
            searchOk);
        ok = ok && searchOk;
        r = static_cast<float>(sBest * sBest);
        int32_t md = kModeSolveLoss;
        GbwSolve(md, r, m, bound_);
      }
    }
    // The coarse result only settles the split; the loss is held and the ripple corrected on the
    // fine grid. That grid stays valid for later questions.
    GbwGrid(kModeRefine);
    mode = kModeSolveRipple;
    GbwSolve(mode, r, m, bound_);
    return ok && mode > 0;
  }

  // Step 10: the menu after a solve (or the values asked at once); returns when the level ends.
  void Dialogue(bool askFirst) {
    bool ask = askFirst;
    while (true) {
      if (ask) {
        const int32_t outcome = AskValues();
        if (outcome != 0)
          return;
      }
      ask = true;
      synShow(synLayout("(' Ripple = ',f8.5,' dB  MIL = ',f8.5,' dB')", {w_.ripple, w_.loss}));
      synShow("      Another GBW calculation");
      synShow("      Change number of Elements");
      synShow("      Continue");
      while (true) {
        const int32_t count = synAsk(SynQ::kGbwOption);
        if (synLeaves(L_))
          return;
        if (count == 0 || synIs("c")) {
          Finish(true);
          return;
        }
        if (synIs("e")) {
          L_ = kLevelOtherCounts;
          return;
        }
        if (synIs("a"))
          break;
      }
    }
  }

  // Asks the loss and the ripple and solves what is left open; non-zero when the level ended.
  int32_t AskValues() {
    float m = 0.0f, r = 0.0f;
    bool haveM = false, haveR = false;
    if (!AskValue(SynQ::kGbwMil, m, haveM) || !AskValue(SynQ::kGbwRipple, r, haveR))
      return 1;
    // With both values typed nothing is left to solve; they are taken over and the level ends with
    // the code it was entered with.
    if (haveM && haveR) {
      w_.ripple = r;
      w_.loss = m;
      Finish(false);
      return 1;
    }
    int32_t mode = haveR ? kModeSolveLoss : haveM ? kModeSolveRipple : kModeMinimise;
    w_.mode = mode;
    if (mode == kModeMinimise) {
      if (!Minimise())
        common::MsgRptI(common::msgkey::kSynGbwNoSolution, common::kSevInformation, common::kModeHold);
      return 0;
    }
    // The grid depends on the structure and the band, not on the typed values, so a second
    // calculation reuses it.
    if (w_.gridMarker == 0)
      GbwGrid(mode);
    w_.ripple = haveR ? r : kStartValue;
    w_.loss = haveM ? m : kStartValue;
    GbwSolve(mode, w_.ripple, w_.loss, bound_);
    if (mode < 0)
      common::MsgRptI(common::msgkey::kSynGbwNoSolution, common::kSevInformation, common::kModeHold);
    return 0;
  }

  // One value question: a number sets it, anything else leaves it to be solved; a value whose
  // power ratio overflows is asked again. False when the answer left the level.
  bool AskValue(SynQ question, float &value, bool &typed) {
    while (true) {
      synAsk(question);
      if (synLeaves(L_))
        return false;
      typed = synNumber(1, value);
      // In single precision the power overflows a little above 385 dB.
      if (!typed || std::isfinite(std::pow(10.0f, value / 10.0f)))
        return true;
    }
  }

  // Step 11.
  void HighpassTransformer() {
    SynSpec &s = net_.spec;
    StructureCounts &c = net_.counts;
    // Makes the angles at F1 and F2 add up to 180 degrees, which centres the band on the quarter
    // wave: F1 = 1 and F2 = 3 give 45 and 135 degrees. It must be set before GbwBuild, which takes
    // its angles from it.
    s.LineAngle = kDegPerHalfTurn * s.F2 / (s.F1 + s.F2);
    c.NumHPE = 1;
    c.NumUE = 1;
    c.NumLPE = 0;
    c.ParasiticHighPass = 1;
    const bool automatic = s.Automatic != 0;
    if (!automatic && !AskTerminations())
      return;
    while (true) {
      if (!automatic && !AskUnitElements())
        return;
      if (!GbwBuild()) {
        L_ = kLevelBackToOptions;
        return;
      }
      bound_ = GbwBound();
      w_.bound = bound_;
      GbwGrid(kModeSolveRipple);
      w_.mode = kModeSolveRipple;
      w_.loss = c.NumUE >= 2 ? kLossMoreUE : kLossOneUE;
      w_.ripple = kStartValue;
      int32_t mode = kModeSolveRipple;
      GbwSolve(mode, w_.ripple, w_.loss, bound_);
      if (automatic) {
        // Unit elements are added one at a time until the ripple is at most 0.25 dB or four are in
        // use.
        if (c.NumUE >= kMaxUnitElements || w_.ripple <= kTransformerRipple) {
          Finish(true);
          return;
        }
        ++c.NumUE;
        continue;
      }
      // The ripple is the largest mismatch loss in the band, from which the reflection follows:
      // 0.5 dB gives g = 0.891, rho = 0.330 and a VSWR of about 1.98.
      const double g = std::pow(10.0, -w_.ripple / 10.0);
      const double rho = std::sqrt(1.0 - g);
      const double vswr = (1.0 + rho) / (1.0 - rho);
      synShow(synLayout("(13x,'Ripple= ',f8.5,' dB  VSWR= ',f10.5)", {w_.ripple, vswr}));
      const int32_t count = synAsk(SynQ::kGbwContinue);
      if (synLeaves(L_))
        return;
      if (count == 0 || synIs("y")) {
        Finish(true);
        return;
      }
      // Any other answer raises the count, which the next pass offers as the default.
      ++c.NumUE;
    }
  }

  bool AskTerminations() {
    SynSpec &s = net_.spec;
    while (true) {
      const int32_t count = synAsk(SynQ::kGbwTerminations,
                                   synLayout("(' Rs & Rl? (x,y/<',f9.3,',',f9.3,'>): ')", {s.RS, s.RL}));
      if (synLeaves(L_))
        return false;
      if (count == 0)
        return true;
      float rs = 0.0f, rl = 0.0f;
      // Both values are checked before either is stored, so a rejected answer leaves the old
      // terminations whole.
      if (synNumber(1, rs) && synNumber(2, rl) && rs > 0.0f && rl > 0.0f && rs <= kTerminationLimit &&
          rl <= kTerminationLimit) {
        s.RS = rs;
        s.RL = rl;
        return true;
      }
    }
  }

  bool AskUnitElements() {
    StructureCounts &c = net_.counts;
    while (true) {
      const int32_t count = synAsk(SynQ::kGbwUnitElements, synLayout("(' #UE? (x/<',i2,'>): ')", {c.NumUE}));
      if (synLeaves(L_))
        return false;
      if (count == 0)
        return true;
      int32_t v = 0;
      // Only the sign is checked here. The upper limit comes from GbwBuild, which counts the one
      // highpass element too and refuses a total above 8.
      if (synInteger(1, v) && v >= 0) {
        c.NumUE = v;
        return true;
      }
    }
  }

  // Step 12.
  void Finish(bool done) {
    if (done)
      L_ = kLevelGbwDone;
    else
      L_ = entry_;
    // The floor keeps a solved ripple, which can fall as low as 1e-8 dB, from reaching the
    // following levels as practically zero.
    w_.ripple = std::max(w_.ripple, kSmallest);
    net_.Ripple = w_.ripple;
    net_.MIL = w_.loss;
  }

  int32_t &L_;
  // A copy, because the questions may overwrite the referenced code before Finish has to restore
  // it.
  const int32_t entry_;
  SynNet &net_;
  GbwWork &w_;
  float bound_ = 0.0f;
};

} // namespace

void GbwCalc(int32_t &levelCode) {
  GbwLevel level(levelCode);
  level.Run();
}

} // namespace qjeng
