// Offset parallel-coupled strips: widths from the even and odd impedances by the tight- and
// loose-coupling formulas, and the analysis that solves them for the impedances.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "linephys/model_error.h"
#include "linephys/model_range.h"
#include "linephys/single_constant.h"
#include "linephys/stripline.h"

namespace linephys {

namespace {

namespace key = common::msgkey;

using common::kPiSingle;
constexpr double kLn4 = 1.3862944;

// The overlap over the separation from which the tight-coupling formulas are used. Their source
// gives them from 0.7; against a field solution they stay within 0.7 % down to 0.35, where the
// loose-coupling ones are 1.8 % off.
const double kTightOverlap = sp(0.35);

// The widths w and wc of strips whose even and odd impedances have the ratio rho and the
// product sqrt(er Z0e Z0o) = A; ok is false where the formulas have no value.
struct OffsetWidths {
  double w = 0.0, wc = 0.0;
  bool ok = false;
};

constexpr double kTightScale = 592.17603;

// Tight coupling: the strips overlap, the field between them parallel over the overlap. The
// formulas run through r >= 1, the root of r + 1/r = E - 2 with ln E the coupling term; r = 1
// (E = 4) is the critical ratio, where the offset w - wc vanishes.
OffsetWidths tightWidthsAt(double r, double rho, double A, double b, double s) {
  const double sb = s / b;
  const double g = (1.0 + sb) * (r - 1.0) / 2.0;
  const double K = (std::sqrt(4.0 * sb * r + g * g) + g) / 2.0;
  const double M = r * sb / K;
  const double w = (common::kHundredTwentyPiFiveDigitsSingle * std::sqrt(rho) / A -
                    (std::log(M * K / ((1.0 - M) * (sb + K) * (K + 1.0) * (M - sb))) / sb -
                     2.0 * std::log(sb) / (1.0 - sb)) /
                        kPiSingle) *
                   s * (1.0 - sb) / 2.0;
  const double d =
      (std::log((K + 1.0) * (M - sb) / ((1.0 - M) * (K + sb))) * (b - s) + (b + s) * std::log(K / M)) /
      (2.0 * kPiSingle);
  OffsetWidths out{w, w - d, false};
  out.ok = std::isfinite(out.w) && std::isfinite(out.wc);
  return out;
}
OffsetWidths tightWidths(double rho, double A, double b, double s) {
  const double E = std::exp(((1.0 - s / b * rho) / std::sqrt(rho)) * kTightScale / A);
  return tightWidthsAt((std::sqrt((E - 4.0) * E) + E - 2.0) / 2.0, rho, A, b, s);
}

// The impedance ratio of the tight-coupling formulas at r and A: the root q = sqrt(rho) of
// (1 - sb q^2) / q = A ln E / kTightScale, with E = (r + 1)^2 / r.
double tightRatio(double r, double A, double sb) {
  const double c = A * (2.0 * std::log1p(r) - std::log(r)) / kTightScale;
  const double q = 2.0 / (c + std::sqrt(c * c + 4.0 * sb));
  return q * q;
}

// Loose coupling: the strips side by side, each with an outer edge of its own.
OffsetWidths looseWidths(double rho, double A, double b, double s) {
  const double sb = s / b;
  // exp(x) - 1 formed whole: strips far apart have rho within rounding of 1.
  const double a = 1.0 / std::expm1((rho - 1.0) * (common::kHundredTwentyPiFiveDigitsSingle / A) /
                                    std::sqrt(rho) * kPiSingle / 2.0);
  const double c = (sb - a) / (1.0 + sb);
  const double q = std::sqrt(c * c + a) - c;
  const double n = a / q;
  const double wc = (std::log((1.0 - n) / (q + 1.0)) * (b - s) + s * std::log(n / q)) / kPiSingle;
  // The odd-mode capacitance less the fringing of the coupled edges and that of the outer edge,
  // a semi-infinite strip (1 - sb) b/2 from one plane and (1 + sb) b/2 from the other, leaves
  // the parallel-plate part 4 w/((1 - sb^2) b).
  const double outerEdge = 2.0 *
                           (2.0 * std::numbers::ln2 / (1.0 - sb * sb) - std::log(1.0 - sb) / (1.0 + sb) -
                            std::log(1.0 + sb) / (1.0 - sb)) /
                           kPiSingle;
  const double w =
      (common::kHundredTwentyPiFiveDigitsSingle * std::sqrt(rho) / A -
       2.0 * (std::log((q + 1.0) / ((1.0 - n) * q)) / (1.0 + sb) - std::log(n) / (1.0 - sb)) / kPiSingle -
       outerEdge) *
      (1.0 - sb * sb) * b / 4.0;
  OffsetWidths out{w, wc, false};
  out.ok = std::isfinite(w) && std::isfinite(wc);
  return out;
}

// The critical ratio of the tight formulas at the product A: beyond it they give no overlap.
double criticalRatio(double A, double sb) {
  const double P = 2.0 * sb + std::pow(kLn4 * A / 592.17627, 2);
  const double root = std::sqrt(P * P - 4.0 * sb * sb);
  const double r1 = (P - root) / (2.0 * sb * sb);
  const double r2 = (P + root) / (2.0 * sb * sb);
  return (r1 > 0.0 && r2 > 0.0) ? std::min(r1, r2) : std::max(r1, r2);
}

// The widths the synthesis takes for the ratio rho and the product A: the tight formulas where they
// give an overlap of kTightOverlap separations and a width of 0.35 (b - s), else the loose ones
// where they give that width; none (ok false) beyond the critical ratio.
OffsetWidths acceptedWidths(double rho, double A, double b, double s) {
  if (!(rho <= criticalRatio(A, s / b)))
    return {};
  const OffsetWidths tight = tightWidths(rho, A, b, s);
  if (tight.wc / s >= kTightOverlap && tight.w / (b - s) >= sp(0.35))
    return tight;
  OffsetWidths loose = looseWidths(rho, A, b, s);
  loose.ok = loose.ok && loose.w / (b - s) >= sp(0.35);
  return loose;
}

// Whether widths the synthesis found lie inside the range of the model their analysis takes.
bool insideRange(const OffsetWidths &o, double b, double s) {
  if (!o.ok)
    return false;
  const double overlap = o.wc / s;
  const bool tight = overlap >= kOffsetStripsTight.bounds[0].lowMargin;
  return JudgeModel(tight ? kOffsetStripsTight : kOffsetStripsLoose,
                    {overlap, o.w / (tight ? b - s : b + s), 0.0}) == ModelUse::kInside;
}

// The steps in ln A of the analysis's grid of starts: coarse over the whole range, fine about the
// best coarse point of each row.
constexpr double kCoarseLnA = 0.25, kFineLnA = 0.05;

} // namespace

void OCL_Offset(double Z0e, double Z0o, double er, double b, double s, double &w, double &second,
                double &third, int32_t &quiet) {
  const bool isQuiet = quiet != 0;
  const double rho = Z0e / Z0o;
  if (!(rho > 1.0)) {
    if (isQuiet)
      quiet = 0;
    else
      reportModelError("OCL_Offset", key::kSlOffsetImpRatio);
    return;
  }
  const double sb = s / b;
  if (sb >= 1.0) {
    reportModelError("OCL_Offset", key::kSlBroadsideRatio);
    return;
  }
  const double A = std::sqrt(er) * std::sqrt(Z0e * Z0o);
  if (isQuiet)
    quiet = rho > criticalRatio(A, sb) ? 1 : 0;
  const OffsetWidths found = acceptedWidths(rho, A, b, s);
  if (found.ok) {
    w = found.w;
    second = found.wc;
    third = found.w - found.wc;
  } else if (!isQuiet) {
    reportModelError("OCL_Offset", key::kSlOffsetUnrealisable);
  }
}

bool OCL_Nearest(double Z0e, double Z0o, double er, double b, double s, double &nearE, double &nearO,
                 double &w, double &wc) {
  if (!(Z0e > 0.0) || !(Z0o > 0.0) || !(s < b))
    return false;
  // The pairs are walked in the formulas' own unknowns, ln A and, for the tight formulas, ln(r - 1)
  // (for the loose ones ln(rho - 1)): the pairs of strips nearly on top of each other, a thin strip
  // of the impedances' plane, spread there over many units of ln(r - 1). A coarse grid, then a fine
  // one around the nearest pair; the distance is that of the impedances' logarithms. A pair is
  // taken as a message writes it, to six digits, and only where that still gives widths inside the
  // range: the nearest lies on the edge of what the formulas realise.
  const double sb = s / b, rootEr = std::sqrt(er);
  const auto sixDigits = [](double v) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.6g", v);
    return std::strtod(text.data(), nullptr);
  };
  const auto widthsOf = [&](double ze, double zo) {
    return acceptedWidths(ze / zo, rootEr * std::sqrt(ze * zo), b, s);
  };
  double best = INFINITY;
  double bestA = 0.0, bestX = 0.0;
  bool bestTight = true, found = false;
  const auto scan = [&](bool tight, double a0, double aReach, double aStep, double x0, double xReach,
                        double xStep) {
    for (double lnA = a0 - aReach; lnA <= a0 + aReach; lnA += aStep)
      for (double x = x0 - xReach; x <= x0 + xReach; x += xStep) {
        const double A = std::exp(lnA);
        const double rho = tight ? tightRatio(1.0 + std::exp(x), A, sb) : 1.0 + std::exp(x);
        const double zo = A / (rootEr * std::sqrt(rho)), ze = rho * zo;
        const double u = std::log(ze / Z0e), v = std::log(zo / Z0o), d = u * u + v * v;
        if (!(d < best) || !insideRange(acceptedWidths(rho, A, b, s), b, s))
          continue;
        const double e = sixDigits(ze), o = sixDigits(zo);
        const OffsetWidths shown = widthsOf(e, o);
        if (!(e > o) || !insideRange(shown, b, s))
          continue;
        best = d;
        bestA = lnA;
        bestX = x;
        bestTight = tight;
        nearE = e;
        nearO = o;
        w = shown.w;
        wc = shown.wc;
        found = true;
      }
  };
  const double lnA0 = std::log(rootEr * std::sqrt(Z0e * Z0o));
  for (const bool tight : {true, false})
    scan(tight, lnA0, 3.0, 0.02, -13.0, 17.0, 0.1);
  if (found)
    scan(bestTight, bestA, 0.02, 0.0005, bestX, 0.1, 0.002);
  return found;
}

void OffAnl(double t, double er, double b, double s, double &w, double &wc, double &Z0e, double &Z0o,
            int32_t &status) {
  common::errorWords().ErrFlag = 0;
  status = 1;
  Z0e = 0.0;
  Z0o = 0.0;
  const double d = t > 1e-20 ? (t / kPiSingle) * std::log(1.0 + (b - s) / t) : 0.0;
  w += d;
  wc += d;
  if (wc == w)
    wc = w * (1.0 - sp(1e-4));
  if (wc > w) {
    reportModelError("OffAnl", key::kSlOffsetWidthOrder);
    return;
  }
  if (wc / b < -2.5) {
    reportModelError("OffAnl", key::kSlOffsetNegWidth);
    return;
  }

  // The formulas of the coupling the widths show, solved for the impedances by Newton's method
  // in x = (ln A, ln(rho - 1)), from the best point of a coarse grid; the residual is the widths'
  // error over the plane spacing. The tight formulas take ln(r - 1) for the second unknown: the
  // offset vanishes as r comes to 1, where rho as the unknown would put a square root's edge
  // beside the strips nearly on top of each other.
  const bool tight = wc / s >= kTightOverlap;
  const auto ratio = [&](double lnA, double x) {
    return tight ? tightRatio(1.0 + std::exp(x), std::exp(lnA), s / b) : 1.0 + std::exp(x);
  };
  const auto residual = [&](double lnA, double x, double &rw, double &rc) {
    const double A = std::exp(lnA), rho = ratio(lnA, x);
    const OffsetWidths o = tight ? tightWidthsAt(1.0 + std::exp(x), rho, A, b, s) : looseWidths(rho, A, b, s);
    rw = (o.w - w) / b;
    rc = (o.wc - wc) / b;
    return o.ok && rho > 1.0;
  };
  const auto norm = [](double x, double y) { return std::hypot(x, y); };
  // The starts: on each row of the second unknown, its best point in ln A, on a coarse grid and
  // then a fine one about it (the widths turn on A far more than on the coupling, and where the
  // strips nearly overlap the rows of small r - 1 are all but alike), best first.
  struct Start {
    double error, x1, x2;
  };
  std::vector<Start> starts;
  for (double x2 = std::log(1e-14); x2 < std::log(50.0); x2 += 0.5) {
    Start row{INFINITY, 0.0, x2};
    const auto scanRow = [&](double from, double to, double step) {
      for (double lnA = from; lnA < to; lnA += step) {
        double rw, rc;
        if (residual(lnA, x2, rw, rc) && norm(rw, rc) < row.error)
          row = {norm(rw, rc), lnA, x2};
      }
    };
    scanRow(std::log(10.0), std::log(1000.0), kCoarseLnA);
    if (!std::isfinite(row.error))
      continue;
    scanRow(row.x1 - kCoarseLnA, row.x1 + kCoarseLnA, kFineLnA);
    starts.push_back(row);
  }
  std::sort(starts.begin(), starts.end(), [](const Start &a, const Start &b) { return a.error < b.error; });
  constexpr int kMaxSteps = 100;
  constexpr double kDelta = 1e-6;
  constexpr double kConverged = 1e-10;
  for (const Start &start : starts) {
    double x1 = start.x1, x2 = start.x2;
    for (int step = 0; step < kMaxSteps; ++step) {
      double rw, rc;
      residual(x1, x2, rw, rc);
      if (norm(rw, rc) <= kConverged) {
        const double rho = ratio(x1, x2);
        Z0o = std::exp(x1) / (std::sqrt(er) * std::sqrt(rho));
        Z0e = rho * Z0o;
        status = 0;
        return;
      }
      // Central differences of the residual along each unknown.
      double j[2][2];
      bool ok = true;
      for (int k = 0; k < 2 && ok; ++k) {
        double pw, pc, mw, mc;
        ok = residual(x1 + (k == 0 ? kDelta : 0.0), x2 + (k == 1 ? kDelta : 0.0), pw, pc) &&
             residual(x1 - (k == 0 ? kDelta : 0.0), x2 - (k == 1 ? kDelta : 0.0), mw, mc);
        j[0][k] = (pw - mw) / (2.0 * kDelta);
        j[1][k] = (pc - mc) / (2.0 * kDelta);
      }
      const double det = j[0][0] * j[1][1] - j[0][1] * j[1][0];
      if (!ok || !(std::abs(det) > 0.0))
        break;
      double d1 = -(rw * j[1][1] - rc * j[0][1]) / det;
      double d2 = -(rc * j[0][0] - rw * j[1][0]) / det;
      // Halve the step until the residual falls.
      const double now = norm(rw, rc);
      bool moved = false;
      for (int halving = 0; halving < 40 && !moved; ++halving) {
        double nw, nc;
        if (residual(x1 + d1, x2 + d2, nw, nc) && norm(nw, nc) < now) {
          x1 += d1;
          x2 += d2;
          moved = true;
        }
        d1 /= 2.0;
        d2 /= 2.0;
      }
      if (!moved)
        break;
    }
  }
  reportModelError("OffAnl", key::kSlOffAnlNoConv);
}

} // namespace linephys
