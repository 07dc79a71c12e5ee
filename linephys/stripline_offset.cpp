// Offset parallel-coupled strips: widths from the even and odd impedances by the tight- and
// loose-coupling formulas, and the analysis that inverts them by a guided search.
#include <cmath>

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

// A strip width whose relative error is this small counts as matched.
constexpr double kMatched = 0.001;
// Lift of the even impedance over the odd one when a move leaves them in the wrong order.
const double kBias = sp(0.15);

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
    // Tight coupling.
    const double E = std::exp(((1.0 - sb * rho) / std::sqrt(rho)) * 592.17603 / A);
    const double r = (std::sqrt((E - 4.0) * E) + E - 2.0) / 2.0;
    const double g = (1.0 + sb) * (r - 1.0) / 2.0;
    const double K = (std::sqrt(4.0 * sb * r + g * g) + g) / 2.0;
    const double M = r * sb / K;
    const double wt = (common::kHundredTwentyPiFiveDigitsSingle * std::sqrt(rho) / A -
                       (std::log(M * K / ((1.0 - M) * (sb + K) * (K + 1.0) * (M - sb))) / sb -
                        2.0 * std::log(sb) / (1.0 - sb)) /
                           kPiSingle) *
                      s * (1.0 - sb) / 2.0;
    const double d =
        (std::log((K + 1.0) * (M - sb) / ((1.0 - M) * (K + sb))) * (b - s) + (b + s) * std::log(K / M)) /
        (2.0 * kPiSingle);
    if ((wt - d) / s >= sp(0.7) && wt / (b - s) >= sp(0.35)) {
      w = wt;
      second = wt - d;
      third = d;
      accepted = true;
    } else {
      // Loose coupling.
      const double El = std::exp((rho - 1.0) * (common::kHundredTwentyPiFiveDigitsSingle / A) /
                                 std::sqrt(rho) * kPiSingle / 2.0);
      const double a = 1.0 / (El - 1.0);
      const double c = (sb - a) / (1.0 + sb);
      const double q = std::sqrt(c * c + a) - c;
      const double n = a / q;
      const double dl = (std::log((1.0 - n) / (q + 1.0)) * (b - s) + s * std::log(n / q)) / kPiSingle;
      const double wl =
          (common::kHundredTwentyPiFiveDigitsSingle * std::sqrt(rho) / A -
           2.0 * (std::log((q + 1.0) / ((1.0 - n) * q)) / (1.0 + sb) - std::log(n) / (1.0 - sb)) / kPiSingle +
           2.0 * (std::log(1.0 + sb) / (2.0 * (1.0 - sb)) + std::log(1.0 - sb) / (2.0 * (1.0 + sb))) /
               kPiSingle) *
          (1.0 - sb * sb) * b / 4.0;
      if (wl / (b - s) >= sp(0.35)) {
        w = wl;
        second = dl;
        third = wl - dl;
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
  if (w / b < sp(0.35) * (1.0 - s / b)) {
    reportModelError("OffAnl", key::kSlOffsetWidthRatio);
    return;
  }
  if (wc / b < -2.5) {
    reportModelError("OffAnl", key::kSlOffsetNegWidth);
    return;
  }

  const double rootEr = std::sqrt(er);
  double ze = 90.0 / rootEr;
  double zo = 55.0 / rootEr;
  double step = 1.0;
  constexpr int kMaxRounds = 5500;
  for (int round = 1; round <= kMaxRounds; ++round) {
    double wp = 0.0, wcp = 0.0, third = 0.0;
    int32_t quiet = 1;
    FlagWatch watch;
    OCL_Offset(ze, zo, er, b, s, wp, wcp, third, quiet);
    if (watch.raised())
      return;
    const double ew = std::abs(wp - w) / w;
    const double ec = std::abs(wcp - wc) / w;
    const bool done = (ew <= 0.001 && ec < 0.001) || (round > 500 && ew <= 0.005 && ec < 0.005) ||
                      (round > 1000 && ew <= 0.01 && ec <= 0.01);
    if (done) {
      Z0e = ze;
      Z0o = zo;
      status = 0;
      return;
    }
    if (ew <= 0.5 && ec <= 0.5)
      step = sp(0.1);
    if (ew <= 0.1 && ec <= 0.1)
      step = sp(0.05);
    if (ew <= 0.05 && ec <= 0.05)
      step = sp(0.01);
    if (ew < 0.01 && ec < 0.01)
      step = sp(0.001);
    if (ew < 0.005 && ec < 0.005)
      step = sp(0.0001);

    // Move the impedances toward the widths that are still off.
    double bias = 0.0;
    if (ew <= kMatched && wcp > wc) {
      ze -= step, zo += step, bias = -kBias;
    } else if (ew <= kMatched && wcp < wc) {
      ze += step, zo -= step;
    } else if (ec <= kMatched && wp > w) {
      ze += step, zo += step;
    } else if (ec <= kMatched && wp < w) {
      ze -= step, zo -= step, bias = kBias;
    } else if (wp < w && wcp > wc) {
      ze -= step, bias = -kBias;
    } else if (wp > w && wcp < wc) {
      ze += step;
    } else if (wp < w && wcp < wc) {
      zo -= step;
    } else if (wp > w && wcp > wc) {
      zo += step, bias = kBias;
    } else {
      ze -= step, bias = -kBias;
    }
    if (wp >= w || wcp >= wc) {
      ze = std::abs(ze);
      zo = std::abs(zo);
    }
    if (ze < zo)
      ze = zo + 1.0 + bias;
  }
  reportModelError("OffAnl", key::kSlOffAnlNoConv);
}

} // namespace linephys
