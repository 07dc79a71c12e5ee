// Microstrip synthesis: the strip width of a single line for a target impedance (bisection on
// the analysis model) and the width and spacing of a symmetric coupled pair for target even-
// and odd-mode impedances (damped Newton iteration with five-point derivatives).
#include <algorithm>
#include <array>
#include <cmath>

#include "common/msg/error_report.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "kez/lineprog/line_calculators.h"
#include "kez/lineprog/lineprog_internal.h"
#include "kez/lineprog/microstrip_calc.h"
#include "kez/lineprog/target_search.h"
#include "linephys/microstrip.h"
#include "linephys/model_range.h"

namespace kez {

namespace key = common::msgkey;

namespace {

using namespace ms;

using common::kPiFifteenDigits;
constexpr int kMaxEvaluations = 1001;
// The search stops within 0.01 ohms of its target, or within half the synthesis's 1 in 1000 of a
// low one.
constexpr double kZ0Tolerance = 0.01; // ohms
constexpr double kZ0RelativeTolerance = 5e-4;
constexpr int kMaxNewton = 400;
// Impedances of the covered-strip model outside this range are not trusted.
constexpr double kCoveredZMin = 1.0;
constexpr double kCoveredZMax = 1000.0;
// Smallest normalised spacing and the width floors with and without a cover.
constexpr double kMinGap = 0.00199;
constexpr double kMinWidthOpen = 0.1;
constexpr double kMinWidthCovered = 0.2;
constexpr double kMaxGap = 50.0;
// A Newton step past the widest strip the pair's models hold (W/H 100) is held where its widest
// derivative point (1.2 W) stays inside them.
constexpr double kWidestNewtonStrip = 83.0;
// Strongly coupled targets keep the spacing at or below this.
constexpr double kTightCoupling = 0.5;
constexpr double kTightMaxGap = 0.5;

// Stores a found dimension in the design (metres, in the report length word) and returns it
// as shown in the report.
float storeDimension(int slot, double inchesValue) {
  DesignCommon &d = designCommon();
  auto k = static_cast<std::size_t>(slot - 1);
  d.values[k] = static_cast<float>(inchesValue * 0.0254);
  d.unitWords[k] = d.reportLengthWord;
  return static_cast<float>(inchesValue * d.unitsPerInch);
}

// Single line: bisection on u between 0 and twice the closed-form start value. The start is the
// static impedance's; where the line's impedance at the frequency lies above it, the upper end is
// widened until it brackets the target.
void synthesiseSingle(const ParamBlock &params, const Conductors &cnd, const Substrate &sub, float z0,
                      double f, bool &error) {
  DesignCommon &d = designCommon();
  const double er = cnd.er;
  const double x = std::sqrt((er + 1.0) / 2.0);
  const float limit = static_cast<float>(1000.0 / x);
  if (z0 > limit) {
    calc::reportKeyReals(key::kMsSynZ0TooHigh, common::kSevError, {cnd.er, limit});
    return;
  }
  const Magnetic mag = magneticState(cnd);
  const double fG = f * calc::kHzToGHz;
  const double fM = f * calc::kHzToMHz;
  // Below the gyromagnetic limit the substrate has no real permeability.
  if (mag != Magnetic::kNone && fM < gyroLimitMHz(cnd)) {
    calc::reportKeyReals(key::kMsBelowGyro, common::kSevError, {static_cast<float>(gyroLimitMHz(cnd))});
    return;
  }
  const double A = std::exp(z0 * x / 30.0) - 1.0;
  const double u0 = 8.0 * std::sqrt(1.5 * (1.0 + 1.0 / er) + A * (4.0 / er + 7.0) / 11.0) / A;
  double lower = 0.0, upper = 2.0 * u0, u = u0;
  const bool dispersiveZ = params[kParamDispersion] > 0.0f && sub.Hin * 1000.0 * fG > 1.0;
  // A trial width narrower than twice the strip's thickness is one the search passes through on
  // its way to a wider answer; only when the answer itself would be that narrow is it refused.
  bool thinTried = false;
  // Whether a width whose impedance lies below the target has been met: until then the upper end is
  // no bound, and a search that closes in on it widens it.
  bool upperMet = false;
  constexpr double kUpperReached = 1e-6;
  constexpr double kWidestStrip = 1000.0; // W/H
  for (int n = 0; n < kMaxEvaluations; ++n) {
    const double Win = sub.Hin * u;
    if (u / 2.0 < sub.t) {
      thinTried = true;
      lower = u;
      u = (lower + upper) / 2.0;
      continue;
    }
    const double du = linephys::Delu1(u, sub.t);
    if (calc::failed(error))
      return;
    double Zs = 0, Ks = 1;
    if (!staticSingle(u, du, cnd, sub, Zs, Ks)) {
      error = true;
      return;
    }
    if (sub.HU <= sub.H && (Zs <= kCoveredZMin || Zs >= kCoveredZMax)) {
      calc::reportKey(key::kMsSynCoveredZ0, common::kSevError);
      return;
    }
    const double ur = u + linephys::DeluR(sub.t, er, du);
    double Z = Zs, K = Ks;
    if (std::fabs(fG) >= kStaticBelowGHz) {
      linephys::EfFrq(sub.Hin * ur, sub.Hin, fG, er, Ks, K);
      if (calc::failed(error))
        return;
      if (dispersiveZ) {
        linephys::Z0Fq(sub.Hin * ur, sub.Hin, 0.0, Zs, er, Ks, fG, K, Z);
        if (calc::failed(error))
          return;
      }
    }
    const Permeability perm = magneticPermeability(cnd, mag, u, sub.hc, sub.t, fM);
    const double diff = std::sqrt(perm.mueff) * Z - z0;
    if (std::fabs(diff) <= std::min(kZ0Tolerance, kZ0RelativeTolerance * z0)) {
      // The laws judged at the width found: an impedance whose law is too far outside its range
      // is no answer; a permittivity that is not valid is shown as asterisks.
      bool keffValid = true;
      if (std::fabs(fG) >= kStaticBelowGHz) {
        calc::LawWatch laws;
        const double fn = fG * sub.Hin * kMmPerInch;
        keffValid = laws.valid(keffLaw(er), fn, {er, ur, 0.0}, Ks, K);
        if (dispersiveZ && !laws.valid(linephys::kJansenKirschningZ0, fn, {er, ur, 0.0}, Zs, Z)) {
          error = true;
          return;
        }
      }
      const common::FmtArg keffShown = keffValid ? common::FmtArg(K) : common::FmtArg(calc::kNotValid);
      d.wCount = 1;
      d.wKind = 1;
      const float shown = storeDimension(kSlotW, Win);
      resultBlock().values[kResW - 1] = shown;
      sessionCommon().eeff = keffValid ? static_cast<float>(K) : -1.0f;
      if (mag != Magnetic::kNone) {
        calc::emit("(' W = ',F8.3,A4,4X,'Keff = ',F8.4,4X,'Ueff = ',F8.4)",
                   {shown, calc::wordArg(d.reportLengthWord), keffShown, perm.mueff});
      } else {
        calc::emit("(' W = ',F8.3,A4,4X,'Keff = ',F8.4)",
                   {shown, calc::wordArg(d.reportLengthWord), keffShown});
      }
      return;
    }
    if (diff < 0.0) {
      upper = u;
      upperMet = true;
    } else {
      lower = u;
      if (!upperMet && upper - u <= kUpperReached * upper && upper < kWidestStrip)
        upper *= 4.0;
    }
    u = (lower + upper) / 2.0;
  }
  calc::emit("(8X,/,5X,'No solution has been found, Please check input')");
  if (thinTried)
    calc::reportKey(key::kMsSynThickStrip, common::kSevError);
  error = true;
}

// The width floor of a pair: 0.1 without a cover (or one as high as none), 0.2 under one above the
// strips, none under a cover that is not. The cover of none is kNoCoverHeights times H in single
// precision, so that its ratio to H may fall a rounding short of it.
double widthFloor(const Substrate &sub) {
  if (!sub.covered || sub.hc >= kNoCoverHeights * (1.0 - 1e-6))
    return kMinWidthOpen;
  return sub.hc > 1.0 ? kMinWidthCovered : 0.0;
}

// Even and odd values of the pair at (w, s) as the synthesis sees them.
bool pairAt(double w, double s, const Conductors &cnd, const Substrate &sub, float mode, double fG,
            PairValues &out) {
  if (!std::isfinite(w) || !std::isfinite(s))
    return false;
  if (sub.HU > sub.H) {
    if (w <= widthFloor(sub))
      w = widthFloor(sub);
    if (s <= kMinGap)
      s = kMinGap;
  }
  PairValues stat;
  if (!staticPair(w, s, cnd, sub, stat))
    return false;
  if (fG < kStaticBelowGHz || mode == 0.0f) {
    out = stat;
    return true;
  }
  return dispersivePair(w, s, cnd, sub, mode, fG, stat, out);
}

// Clamps a pair's normalised width and spacing into the ranges the models and the cover allow.
void clampPair(const Substrate &sub, bool tight, double &w, double &s) {
  if (w <= 0.0)
    w = std::fabs(w) + 0.03;
  w = std::clamp(w, widthFloor(sub), kWidestNewtonStrip);
  // A gap narrower than the strips' thickness allows is opened again.
  const double sMin = 2.0 * std::log(2.0) * sub.t / (kPiFifteenDigits * std::sqrt(w));
  if (s <= sMin)
    s = std::max(std::fabs(s), sMin) + kMinGap;
  if (s >= kMaxGap)
    s = kMaxGap;
  if (tight && s > kTightMaxGap)
    s = kTightMaxGap;
  if (s <= kMinGap)
    s = kMinGap;
}

// Where a pair search ended.
struct PairSearch {
  enum Outcome { kConverged, kNoConvergence, kSingular, kModelFailed } outcome = kNoConvergence;
  double w = 0, s = 0;
  PairValues last;
  int iteration = 0;
};

// The targets of a pair search and what the models need.
struct PairTarget {
  float ze, zo;
  const Conductors &cnd;
  const Substrate &sub;
  float mode;
  double fG;
  bool tight;
};

// Newton iteration on (w, s) with five-point derivatives, from (w, s), taking every full step as
// the iteration gives it.
PairSearch newtonPair(const PairTarget &t, double w, double s) {
  PairSearch r;
  int successes = 0;
  for (r.iteration = 1; r.iteration <= kMaxNewton; ++r.iteration) {
    const double h = r.iteration <= 150 ? 0.1 : r.iteration <= 300 ? 0.01 : 0.001;
    // Residuals of the five points of each series: [0] along w, [1] along s.
    std::array<std::array<double, 5>, 2> rE{}, rO{};
    for (int series = 0; series < 2; ++series) {
      for (int k = -2; k <= 2; ++k) {
        const double factor = 1.0 + k * h;
        const double pw = series == 0 ? w * factor : w;
        const double ps = series == 1 ? s * factor : s;
        PairValues pv;
        if (!pairAt(pw, ps, t.cnd, t.sub, t.mode, t.fG, pv)) {
          r.outcome = calc::modelFailed() ? PairSearch::kModelFailed : PairSearch::kSingular;
          r.w = w;
          r.s = s;
          return r;
        }
        rE[series][k + 2] = t.ze - pv.ZE;
        rO[series][k + 2] = t.zo - pv.ZO;
        r.last = pv;
      }
    }
    r.w = w;
    r.s = s;
    if (std::fabs(rE[0][2]) <= t.ze / 1000.0 && std::fabs(rO[0][2]) <= t.zo / 1000.0 && ++successes == 2) {
      r.outcome = PairSearch::kConverged;
      return r;
    }
    auto deriv = [h](const std::array<double, 5> &res, double v) {
      return (res[0] - 8.0 * res[1] + 8.0 * res[3] - res[4]) / (12.0 * h * v);
    };
    const double dEw = deriv(rE[0], w), dOw = deriv(rO[0], w);
    const double dEs = deriv(rE[1], s), dOs = deriv(rO[1], s);
    const double D = dOs * dEw - dOw * dEs;
    if (D == 0.0 || !std::isfinite(D)) {
      r.outcome = PairSearch::kSingular;
      return r;
    }
    const double re = rE[0][2], ro = rO[0][2];
    w += -(dOs * re - dEs * ro) / D;
    s += -(dEw * ro - dOw * re) / D;
    clampPair(t.sub, t.tight, w, s);
  }
  r.outcome = PairSearch::kNoConvergence;
  return r;
}

// The pair inside its static model's range whose impedances lie nearest the targets, by the
// logarithms of both: a grid of ln(W/H) and ln(S/H) over 0.1 to 10 (the widest range of the pair's
// models), then a finer one around the nearest; false when no pair of the grid lies inside.
bool nearestInRange(const PairTarget &t, PairSearch &nearest) {
  constexpr double kLeast = 0.1, kMost = 10.0, kStep = 0.1, kFineStep = 0.005;
  double best = INFINITY, bestU = 0.0, bestG = 0.0;
  common::msg_discard_begin();
  const auto scan = [&](double u0, double g0, double reach, double step) {
    const double lo = std::log(kLeast), hi = std::log(kMost);
    for (double lu = std::max(u0 - reach, lo); lu <= std::min(u0 + reach, hi) + 1e-12; lu += step)
      for (double lg = std::max(g0 - reach, lo); lg <= std::min(g0 + reach, hi) + 1e-12; lg += step) {
        const double u = std::exp(lu), g = std::exp(lg);
        const StaticModel m = staticModel(t.sub, t.cnd.er, u, g, true);
        PairValues pv;
        if (linephys::JudgeModel(*m.model, m.values) != linephys::ModelUse::kInside ||
            !pairAt(u, g, t.cnd, t.sub, t.mode, t.fG, pv) || calc::modelFailed() || !(pv.ZE > 0.0) ||
            !(pv.ZO > 0.0)) {
          calc::clearModelError();
          continue;
        }
        const double d = std::hypot(std::log(pv.ZE / t.ze), std::log(pv.ZO / t.zo));
        if (d < best) {
          best = d;
          bestU = lu;
          bestG = lg;
          nearest.w = u;
          nearest.s = g;
          nearest.last = pv;
        }
      }
  };
  scan(0.0, 0.0, 2.4, kStep);
  if (std::isfinite(best))
    scan(bestU, bestG, kStep, kFineStep);
  common::msg_discard_end();
  calc::clearModelError();
  return std::isfinite(best);
}

// Where Newton's iteration stalls, brackets over the models' whole ranges (calc::FindNestedPair):
// the width for the impedances' mean at each spacing, the spacing for their ratio. True, with the
// pair in `found`, when a pair meets both targets; else the nearest pair is said.
bool bracketPair(const PairTarget &t, PairSearch &found) {
  constexpr double kNarrowestStrip = 0.01, kWidestStrip = 50.0; // W/H
  constexpr int kGrid = 12;
  constexpr int kSteps = 60;
  common::msg_discard_begin();
  const calc::SearchResult r = calc::FindNestedPair(
      [&](double w, double s) -> std::optional<std::array<double, 2>> {
        PairValues pv;
        if (!pairAt(w, s, t.cnd, t.sub, t.mode, t.fG, pv) || calc::modelFailed()) {
          calc::clearModelError();
          return std::array<double, 2>{NAN, NAN};
        }
        return std::array<double, 2>{pv.ZE, pv.ZO};
      },
      {t.ze, t.zo},
      {{std::max(widthFloor(t.sub), kNarrowestStrip), kWidestStrip, kGrid, 0, kSteps},
       {kMinGap, kMaxGap, kGrid, 0, kSteps},
       1e-3});
  common::msg_discard_end();
  calc::clearModelError();
  PairValues last;
  if (r.value > 0 && pairAt(r.x, r.y, t.cnd, t.sub, t.mode, t.fG, last)) {
    found.w = r.x;
    found.s = r.y;
    found.last = last;
  }
  if (r.found && r.value > 0) {
    found.outcome = PairSearch::kConverged;
    return true;
  }
  PairSearch nearest;
  if (nearestInRange(t, nearest))
    calc::tellNearestPair({t.ze, t.zo}, {nearest.last.ZE, nearest.last.ZO},
                          {"W", nearest.w * t.sub.Hin / calc::kInchesPerMetre},
                          {"S", nearest.s * t.sub.Hin / calc::kInchesPerMetre});
  return false;
}

// Coupled pair: Newton iteration on (w, s) from closed-form start values. Where that iteration
// does not converge, a guarded search from a scanned start tries once more; only a converged
// pair is stored.
void synthesisePair(const ParamBlock &params, const Conductors &cnd, const Substrate &sub, float zeT,
                    float zoT, double f, bool &error) {
  DesignCommon &d = designCommon();
  const double er = cnd.er;
  const double fG = f * calc::kHzToGHz;
  const float mode = params[kParamDispersion];
  const double x = std::sqrt((er + 1.0) / 2.0);
  const double c = (1.0 + 1.0 / er) / 0.81;
  const double dd = 4.0 / er + 7.0;
  // Single-line widths of half the even and odd impedances.
  auto halfWidth = [&](double Z) {
    const double A = std::exp((Z / 2.0) * x / 30.0) - 1.0;
    return 8.0 * std::sqrt(A * dd / 11.0 + c) / A;
  };
  const double we = halfWidth(zeT);
  const double wo = halfWidth(zoT);
  const double ce = std::cosh(kPiFifteenDigits / 2.0 * we);
  const double co = std::cosh(kPiFifteenDigits / 2.0 * wo);
  double V = (ce + co - 2.0) / (co - ce);
  if (V <= 1.0)
    V = 1.01;
  double s = (2.0 / kPiFifteenDigits) * std::acosh(V);
  const double cg = std::cosh(kPiFifteenDigits / 2.0 * s);
  double Vw = ((cg + 1.0) * ce + cg - 1.0) / 2.0;
  if (Vw <= 1.0)
    Vw = 1.01;
  double w = std::acosh(Vw) / kPiFifteenDigits - s / 2.0;
  w = std::max(w, widthFloor(sub));
  if (s <= kMinGap)
    s = kMinGap;

  const PairTarget target{zeT, zoT, cnd, sub, mode, fG, (zeT - zoT) / (zeT + zoT) >= kTightCoupling};
  PairSearch found = newtonPair(target, w, s);
  if (found.outcome == PairSearch::kModelFailed) {
    error = true;
    return;
  }
  if (found.outcome != PairSearch::kConverged) {
    calc::clearModelError();
    if (!bracketPair(target, found)) {
      error = true;
      return;
    }
  }
  if (fG >= kStaticBelowGHz && mode != 0.0f) {
    PairValues stat, now;
    calc::LawWatch laws;
    if (staticPair(found.w, found.s, cnd, sub, stat) &&
        dispersivePair(found.w, found.s, cnd, sub, mode, fG, stat, now) &&
        !pairLawValid(laws, found.w, found.s, er, fG * sub.Hin * kMmPerInch, stat, now)) {
      error = true;
      return;
    }
  }
  d.wCount = 1;
  d.wKind = 1;
  d.sCount = 1;
  d.sKind = 1;
  const float wShown = storeDimension(kSlotW, found.w * sub.Hin);
  const float sShown = storeDimension(kSlotS, found.s * sub.Hin);
  calc::emit("(' W = ',F8.3,A4,5X,' S =',F8.3,A4,/,2X,'Keff(EVEN) = ',F8.4,3X,'Keff(ODD) = ',F8.4)",
             {wShown, calc::wordArg(d.reportLengthWord), sShown, calc::wordArg(d.reportLengthWord),
              found.last.KE, found.last.KO});
  resultBlock().values[kResW - 1] = wShown;
  resultBlock().values[kResS - 1] = sShown;
  sessionCommon().effe = static_cast<float>(found.last.KE);
  sessionCommon().effo = static_cast<float>(found.last.KO);
}

} // namespace

void MsSyn(DesignHeader &header, ParamBlock &params, std::span<const float> freq, int32_t &status,
           bool &error) {
  sessionCommon().wsInReportWord = true;
  calc::clearModelError();
  error = false;
  const double f = freq.empty() ? 0.0 : freq[0];
  Conductors cnd;
  GetCnd(cnd, error);
  if (error)
    return;
  if (magneticState(cnd) != Magnetic::kNone && cnd.msat <= cnd.mrem) {
    calc::reportKey(key::kMsMagnetization, common::kSevError);
    return;
  }
  Substrate sub;
  if (!readSubstrate(header, cnd, sub, status, error))
    return;
  float z0 = 0, ze = 0, zo = 0;
  GetImp(header, params, z0, ze, zo, status, error);
  if (error || status < 0)
    return;
  const bool single = header.configuration == kSingle;
  DesignCommon &d = designCommon();
  if (single) {
    calc::emit("(/,' Microstrip Single Line Synthesis',/,' Z0 = ',F6.1)", {z0});
    resultBlock().values[kResZ0 - 1] = z0;
  } else {
    calc::emit("(/,' ','Microstrip Coupled Line Synthesis',/,' ZE = ',F6.1,1X,'ZO = ',F6.1)", {ze, zo});
    resultBlock().values[kResZE - 1] = ze;
    resultBlock().values[kResZO - 1] = zo;
  }
  writeSubstrateLine(" H  = ", sub, cnd);
  writeCoverLine(sub, false);
  calc::emit("(' Freq = ',F10.1,A4,/)", {f * d.freqReportFactor, calc::wordArg(d.reportFreqWord)});
  if (single) {
    synthesiseSingle(params, cnd, sub, z0, f, error);
  } else {
    synthesisePair(params, cnd, sub, ze, zo, f, error);
  }
}

} // namespace kez
