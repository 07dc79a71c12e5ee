// Edge-coupled and broadside-coupled strips between ground planes: even and odd impedances,
// conductor losses and the Newton synthesis of both.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/special/elliptic.h"
#include "linephys/model_error.h"
#include "linephys/single_constant.h"
#include "linephys/stripline.h"

namespace linephys {

namespace {

namespace key = common::msgkey;

using common::kPiSingle;
const double kLn2Single = sp(0.6931472);
// 30*pi and 60*pi, the impedance scales of the capacitance formulas.
constexpr double kLn4 = 1.3862944;
// The width, in plane spacings less the strips' separation, beyond which broadside strips are
// mapped at that width and extended by their parallel plates (1 - k is then about 1e-5).
constexpr double kLinearFromSpacings = 3.0;

// The fringing term of a strip edge next to a slot of relative width z.
double edgeTerm(double z) { return (std::log(4.0 / (1.0 - z)) - z * std::log(z) / (1.0 - z)) / kPiSingle; }

bool computesEven(int32_t mode) { return mode != kOddModeOnly; }
bool computesOdd(int32_t mode) { return mode != kEvenModeOnly; }

} // namespace

void CplStpLs(double b, double /*unused*/, double sb, double tb, double er, double R, double Z0e, double Z0o,
              double &alphaE, double &alphaO) {
  alphaE = 0.0;
  alphaO = 0.0;
  const double x = tb;
  if (x < 1e-15)
    return;
  const double y = sb;
  const double sh = std::sinh(kPiSingle * y / 2.0);
  const double ch = std::cosh(kPiSingle * y / 2.0);
  const double F =
      (std::log(x * (2.0 - x) / ((1.0 - x) * (1.0 - x))) / 2.0 + std::log((2.0 - x) / (1.0 - x))) / kPiSingle;
  const double G = (1.0 - y) *
                   ((2.0 - x) * std::log(2.0 - x) - 2.0 * (1.0 - x) * std::log(1.0 - x) - x * std::log(x)) /
                   (4.0 * (ch + sh) * kLn2Single);
  const double Me = 1.0 - F * (1.0 + std::log(1.0 + sh / ch) / kLn2Single) - G / ch;
  const double Mo = 1.0 + G / sh - F * (1.0 + std::log(1.0 + ch / sh) / kLn2Single);
  const double rootEr = std::sqrt(er);
  const double K = R * sp(2.816e-5) * rootEr / ((1.0 - x) * b);
  alphaE = K * (rootEr * Z0e * Me + common::kSixtyPiEightDigits);
  alphaO = K * (rootEr * Z0o * Mo + common::kSixtyPiEightDigits);
}

void CopLan(double wb, double sb, double tb, double er, double &Z0e, double &Z0o) {
  common::errorWords().ErrFlag = 0;
  Z0e = 0.0;
  Z0o = 0.0;
  const double x = tb;
  if (x > sp(0.25) || x > wb) {
    reportModelError("CopLan", key::kSlCoupledGeometry);
    return;
  }
  const double X = 1.0 / (1.0 - x);
  // Moduli tanh(a1) tanh(a2) and tanh(a1)/tanh(a2), each with its complement formed apart.
  const double a1 = X * wb * kPiSingle / 2.0;
  const double a2 = X * (wb + sb) * kPiSingle / 2.0;
  double Ce = common::EllipRatio(common::TanhProductModulus(a1, a2));
  double Co = common::EllipRatio(common::TanhRatioModulus(a1, a2));
  if (x >= 1e-15) {
    const double Y = 1.0 / (1.0 - X * x);
    const double Cf =
        (Y * (std::log(Y + 1.0) - (X * x / 2.0) * std::log(Y * Y - 1.0)) - std::numbers::ln2) / kPiSingle;
    // Extra odd-mode capacitance across the gap from the strip thickness.
    const double r = x / sb;
    double g;
    if (r < sp(0.02))
      g = 1.4999352 * r;
    else if (r <= 0.5)
      g = r + sp(0.04836) + sp(0.009806) * std::log(r);
    else
      g = r + sp(0.04156);
    Ce += Cf;
    Co += Cf + g / 2.0;
  }
  const double scale = common::kThirtyPiSingle / std::sqrt(er);
  Z0e = scale / Ce;
  Z0o = scale / Co;
}

void BdsdAn(double w, double s, double b, double t, double er, double &Z0e, double &Z0o, int32_t mode) {
  common::errorWords().ErrFlag = 0;
  Z0e = 0.0;
  Z0o = 0.0;
  if (b <= s + 2.0 * t) {
    reportModelError("BdsdAn", key::kSlBroadsideSpacing);
    return;
  }
  const double sb = s / b;
  if (sb >= 1.0) {
    reportModelError("BdsdAn", key::kSlBroadsideRatio);
    return;
  }
  // The mapping's width grows only as the logarithm of 1/(1 - k): past a few spacings (b - s) the
  // modulus would reach 1 within rounding, while the capacitances have long grown linearly, by the
  // parallel plates each strip faces. Wide strips are mapped at that width and extended.
  const double W = w / b;
  const double mapped = std::min(W, kLinearFromSpacings * (1.0 - sb));

  // Decade search for the modulus whose mapped strip width matches W.
  constexpr int kMaxTrials = 200;
  constexpr double kKMax = 0.9999999999;
  double k = 0.61324561211;
  double step = sp(0.1);
  double dir = 1.0;
  bool found = false;
  for (int trial = 1; trial <= kMaxTrials && !found; ++trial) {
    k = std::min(k + dir * step, kKMax);
    if (k <= sb)
      k = sb + sp(1e-8);
    const double R = std::min(std::sqrt((k - sb) / (1.0 / k - sb)), kKMax);
    const double Wk = (2.0 / kPiSingle) * (std::atanh(R) - sb * std::atanh(R / k));
    if (std::abs(Wk / mapped - 1.0) <= sp(1e-4)) {
      found = true;
    } else if (trial == 1 && Wk > mapped) {
      dir = -1.0;
    } else if ((dir > 0.0 && Wk > mapped) || (dir < 0.0 && Wk < mapped)) {
      k -= dir * step;
      step /= 10.0;
      if (step <= 1e-9)
        found = true;
    }
  }
  if (!found) {
    reportModelError("BdsdAn", key::kSlBdsdNoConv);
    return;
  }

  const double rootK = std::sqrt(k);
  double Ce = 0.0;
  if (k > sp(0.7071067)) {
    Ce = 2.0 * (std::log((1.0 + rootK) / (1.0 - rootK)) + kLn2Single) / kPiSingle;
  } else {
    const double q = std::pow(1.0 - k * k, 0.25);
    Ce = 2.0 * kPiSingle / (std::log((1.0 + q) / (1.0 - q)) + kLn2Single);
  }
  double Co = 2.0 * std::log((1.0 + k) / (1.0 - k)) / (kPiSingle * sb);
  // Even mode: the outer plane (b - s)/2 away; odd mode: the other strip's midplane s/2 away too.
  Ce += 2.0 * (W - mapped) / (1.0 - sb);
  Co += 2.0 * (W - mapped) * (1.0 / (1.0 - sb) + 1.0 / sb);

  if (t >= sp(1e-5)) {
    const double x = s / (b - 2.0 * t);
    if (x >= 1.0) {
      reportModelError("BdsdAn", key::kSlBroadsideRatio);
      return;
    }
    const double Lx = edgeTerm(x);
    if (computesEven(mode)) {
      const double y = (1.0 - x) * 2.0 * t + s;
      if (y >= b) {
        reportModelError("BdsdAn", key::kSlBroadsideSpacing);
        return;
      }
      double Cet;
      if (t > 20.0 * s) {
        const double Y = 1.0 / (1.0 - y / w);
        Cet =
            2.0 * (Y * w / b + (2.0 * Y * std::log(Y + 1.0) - (Y - 1.0) * std::log(Y * Y - 1.0)) / kPiSingle);
      } else {
        const double yb = y / b;
        Cet = edgeTerm(yb) + 2.0 * (w / b) / (1.0 - yb);
      }
      Ce = Ce + Cet - (Lx + 2.0 * W / (1.0 - x));
    }
    if (computesOdd(mode)) {
      const double z = t / s;
      const double v = w / (b - 2.0 * t);
      const double Cot = (2.0 / kPiSingle) * ((1.0 + z) * std::log(1.0 + z) - z * std::log(z)) + v / x +
                         (Lx - 0.44127119) / x + 2.0 * v / (1.0 - x);
      Co = Co + Cot - (W / x + (Lx - 0.44127119) / x + 2.0 * W / (1.0 - x));
    }
  }
  const double scale = common::kHundredTwentyPiEightDigits / std::sqrt(er);
  if (computesEven(mode))
    Z0e = static_cast<float>(scale / Ce);
  if (computesOdd(mode))
    Z0o = static_cast<float>(scale / Co);
}

void BdsdLs(double w, double s, double b, double t, double er, double R, double &alphaE, double &alphaO,
            int32_t mode) {
  alphaE = 0.0;
  alphaO = 0.0;
  if (t <= sp(1e-8))
    return;
  if (s <= sp(1e-5)) {
    // Strips in contact: one stripline of twice the thickness.
    double alpha = 0.0;
    StpLs1(w, b, 2.0 * t, er, R, alpha);
    alphaE = alpha;
    alphaO = alpha;
    return;
  }
  const double wb = w / b;
  const double sb = s / b;
  if (sb >= 1.0) {
    reportModelError("BdsdLs", key::kSlBroadsideRatio);
    return;
  }
  const double tb = t <= sp(1e-5) ? 0.0 : t / b;
  const double Y = 1.0 / (1.0 - sb);
  const double K = std::sqrt(er) * R / (b * 18.849556 * 2.3025851);
  if (computesEven(mode)) {
    const double q = 2.0 * tb + sb;
    const double De = (kLn4 - q * std::log(q)) / kPiSingle + Y * wb;
    double Ne = (2.0 * std::log(q) + 1.0 + q) * (1.0 - sb) / kPiSingle + Y;
    if (tb > 0.0)
      Ne -= (q + std::log(q)) * 2.0 * (tb + 2.0) / kPiSingle;
    alphaE = sp(0.11513) * K * Ne / De;
  }
  if (computesOdd(mode)) {
    const double V = 1.0 - 2.0 * tb;
    const double X = V / sb;
    double Do =
        (V * Y * std::log(X) + ((tb + sb) * std::log((tb + sb) / sb) + V * std::log(V)) / sb) / kPiSingle +
        wb + wb / sb;
    if (tb > 0.0)
      Do -= tb * std::log(tb / sb) / sb / kPiSingle;
    double bracket = (V * std::log(V) / (sb * sb) + X - V * Y * (Y * std::log(X) + 1.0 / sb)) / kPiSingle +
                     wb - wb / (sb * sb);
    double No = X * (wb + 1.0);
    if (tb > 0.0) {
      No += (tb + 2.0) * (2.0 / kPiSingle) *
            ((std::log((tb + sb) / tb) / 2.0 - std::log(V)) / sb + 1.0 - Y * (1.0 + std::log(X)));
      bracket -= tb * std::log((tb + sb) / tb) / (kPiSingle * sb * sb);
    }
    No -= (1.0 - sb) * bracket;
    alphaO = sp(0.11513) * K * No / Do;
  }
}

namespace {

// Even and odd impedances of the strips being synthesised at the normalised (W, S).
struct CoupledModel {
  int32_t kind;
  double b, t, er;
  bool eval(double W, double S, double &Ze, double &Zo) const {
    FlagWatch watch;
    if (kind == kEdgeCoupled)
      CopLan(W, S, t / b, er, Ze, Zo);
    else
      BdsdAn(W * b, S * b, b, t, er, Ze, Zo, 0);
    return !watch.raised();
  }
};

// Five-point central difference of the impedances with respect to one unknown.
bool derivative(const CoupledModel &model, double W, double S, bool alongW, double &dZe, double &dZo) {
  std::array<double, 5> ze{}, zo{};
  const double value = alongW ? W : S;
  for (int j = -2; j <= 2; ++j) {
    const double p = value * (1.0 + sp(0.01) * j);
    if (!model.eval(alongW ? p : W, alongW ? S : p, ze[j + 2], zo[j + 2]))
      return false;
  }
  const double h = sp(0.03) * value;
  dZe = ((ze[0] - ze[4]) / 4.0 - 2.0 * (ze[1] - ze[3])) / h;
  dZo = ((zo[0] - zo[4]) / 4.0 - 2.0 * (zo[1] - zo[3])) / h;
  return true;
}

} // namespace

void CopSyn(double Z0e, double Z0o, double b, double t, double er, double /*unused*/, int32_t kind, double &w,
            double &s, CoupledNearest *nearest) {
  if (kind != kEdgeCoupled && kind != kBroadsideCoupled) {
    reportModelError("CopSyn", key::kSlCopSynKind);
    return;
  }
  if (kind == kBroadsideCoupled && !(b > 2.0 * t + s)) {
    reportModelError("CopSyn", key::kSlBroadsideSpacing);
    return;
  }
  const double rootEr = std::sqrt(er);
  double S, W;
  if (kind == kEdgeCoupled) {
    const double v = (1.0 / Z0o - 1.0 / Z0e) * 148.04407;
    S = -std::log(std::tanh(v / rootEr)) / kPiSingle;
    W = common::kThirtyPiSingle / (Z0e * rootEr) - S / 2.0 +
        std::log(std::cosh(kPiSingle * S / 2.0) / 2.0) / kPiSingle;
  } else {
    S = (1.0 / Z0e - rootEr * kLn2Single / 296.08813) * Z0o;
    W = (1.0 - S) * (common::kSixtyPiEightDigits / (Z0e * rootEr) -
                     (kLn4 - std::log(1.0 - S) - S * std::log(S) / (1.0 - S)) / kPiSingle);
  }
  if (W <= sp(0.1))
    W = sp(0.1);

  // The least W and S the search takes, as shares of B: below them the targets are refused (a
  // strip or gap under a thousandth of the ground-plane spacing is no line one builds).
  constexpr double kLeastShare = 1e-3;
  W = std::max(W, kLeastShare);
  if (!(S >= kLeastShare))
    S = kLeastShare;
  const CoupledModel model{kind, b, t, er};
  // The point nearest the targets so far (the larger of the two relative misses), for a search
  // that ends without them.
  double nearestMiss = INFINITY;
  const auto keepNearest = [&](double Wp, double Sp, double Ze, double Zo) {
    const double miss = std::max(std::abs(Z0e - Ze) / Z0e, std::abs(Z0o - Zo) / Z0o);
    if (nearest != nullptr && miss < nearestMiss) {
      nearestMiss = miss;
      *nearest = {Wp * b, Sp * b, Ze, Zo};
    }
  };
  constexpr int kMaxSteps = 299;
  constexpr double kMostFactor = 2.0;
  constexpr int kMostHalvings = 12;
  for (int step = 0; step < kMaxSteps; ++step) {
    double Ze = 0.0, Zo = 0.0;
    if (!model.eval(W, S, Ze, Zo))
      return;
    keepNearest(W, S, Ze, Zo);
    const double re = Z0e - Ze;
    const double ro = Z0o - Zo;
    if (std::abs(re) <= Z0e / 1000.0 && std::abs(ro) <= Z0o / 1000.0) {
      w = W * b;
      s = S * b;
      return;
    }
    double dZeW, dZoW, dZeS, dZoS;
    if (!derivative(model, W, S, true, dZeW, dZoW) || !derivative(model, W, S, false, dZeS, dZoS))
      return;
    const double det = dZeW * dZoS - dZeS * dZoW;
    if (!(std::abs(det) > 1e-30 && std::abs(det) < 1e30)) {
      reportModelError("CopSyn", key::kSlSingularJacobian);
      return;
    }
    // The step changes W and S by a factor of two at most, and is halved until it brings the
    // impedances closer: full steps from a start far off threw the strips out to where the
    // derivatives vanish (a singular Jacobian) or left them circling.
    const double dW = (re * dZoS - ro * dZeS) / det;
    const double dS = (ro * dZeW - re * dZoW) / det;
    const double now = std::max(std::abs(re) / Z0e, std::abs(ro) / Z0o);
    double lambda = 1.0;
    for (const auto &[v, d] : {std::pair{W, dW}, std::pair{S, dS}})
      if (v + d > kMostFactor * v || v + d < v / kMostFactor)
        lambda = std::min(lambda,
                          (d > 0.0 ? (kMostFactor - 1.0) * v : (1.0 - 1.0 / kMostFactor) * v) / std::abs(d));
    double Wn = W, Sn = S;
    for (int halving = 0; halving <= kMostHalvings; ++halving, lambda /= 2.0) {
      Wn = std::max(W + lambda * dW, kLeastShare);
      Sn = std::max(S + lambda * dS, kLeastShare);
      double Zen = 0.0, Zon = 0.0;
      if (!model.eval(Wn, Sn, Zen, Zon))
        return;
      if (std::max(std::abs(Z0e - Zen) / Z0e, std::abs(Z0o - Zon) / Z0o) < now)
        break;
    }
    // Held at the least W or S with no step left that brings the targets closer: they lie
    // beyond the strips the model takes.
    if (Wn == W && Sn == S && (W == kLeastShare || S == kLeastShare)) {
      reportModelError("CopSyn", key::kSlCopSynBeyondRange);
      return;
    }
    W = Wn;
    S = Sn;
  }
  reportModelError("CopSyn",
                   (W == kLeastShare || S == kLeastShare) ? key::kSlCopSynBeyondRange : key::kSlCopSynNoConv);
}

} // namespace linephys
