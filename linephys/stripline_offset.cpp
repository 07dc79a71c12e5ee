// Offset parallel-coupled strips: widths from the even and odd impedances by the tight- and
// loose-coupling formulas, and the analysis that solves them for the impedances.
#include <cmath>
#include <numbers>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "linephys/model_error.h"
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

// Tight coupling: the strips overlap, the field between them parallel over the overlap.
OffsetWidths tightWidths(double rho, double A, double b, double s) {
  const double sb = s / b;
  const double E = std::exp(((1.0 - sb * rho) / std::sqrt(rho)) * 592.17603 / A);
  const double r = (std::sqrt((E - 4.0) * E) + E - 2.0) / 2.0;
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
  const double P = 2.0 * sb + std::pow(kLn4 * A / 592.17627, 2);
  const double root = std::sqrt(P * P - 4.0 * sb * sb);
  const double r1 = (P - root) / (2.0 * sb * sb);
  const double r2 = (P + root) / (2.0 * sb * sb);
  const double rhoC = (r1 > 0.0 && r2 > 0.0) ? std::min(r1, r2) : std::max(r1, r2);
  if (isQuiet)
    quiet = rho > rhoC ? 1 : 0;

  bool accepted = false;
  if (rho <= rhoC) {
    const OffsetWidths tight = tightWidths(rho, A, b, s);
    if (tight.wc / s >= kTightOverlap && tight.w / (b - s) >= sp(0.35)) {
      w = tight.w;
      second = tight.wc;
      third = tight.w - tight.wc;
      accepted = true;
    } else {
      const OffsetWidths loose = looseWidths(rho, A, b, s);
      if (loose.w / (b - s) >= sp(0.35)) {
        w = loose.w;
        second = loose.wc;
        third = loose.w - loose.wc;
        accepted = true;
      }
    }
  }
  if (!accepted && !isQuiet)
    reportModelError("OCL_Offset", key::kSlOffsetUnrealisable);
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
  // error over the plane spacing.
  const bool tight = wc / s >= kTightOverlap;
  const auto residual = [&](double lnA, double lnRho, double &rw, double &rc) {
    const double rho = 1.0 + std::exp(lnRho), A = std::exp(lnA);
    const OffsetWidths o = tight ? tightWidths(rho, A, b, s) : looseWidths(rho, A, b, s);
    rw = (o.w - w) / b;
    rc = (o.wc - wc) / b;
    return o.ok;
  };
  const auto norm = [](double x, double y) { return std::hypot(x, y); };
  double x1 = 0.0, x2 = 0.0, best = INFINITY;
  for (double lnA = std::log(10.0); lnA < std::log(1000.0); lnA += 0.25)
    for (double lnRho = std::log(1e-14); lnRho < std::log(50.0); lnRho += 0.5) {
      double rw, rc;
      if (residual(lnA, lnRho, rw, rc) && norm(rw, rc) < best) {
        best = norm(rw, rc);
        x1 = lnA;
        x2 = lnRho;
      }
    }
  constexpr int kMaxSteps = 100;
  constexpr double kDelta = 1e-6;
  constexpr double kConverged = 1e-10;
  for (int step = 0; step < kMaxSteps && std::isfinite(best); ++step) {
    double rw, rc;
    residual(x1, x2, rw, rc);
    if (norm(rw, rc) <= kConverged) {
      const double rho = 1.0 + std::exp(x2);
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
  reportModelError("OffAnl", key::kSlOffAnlNoConv);
}

} // namespace linephys
