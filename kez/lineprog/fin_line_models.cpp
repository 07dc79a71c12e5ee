// Closed-form models of the three fin lines (insulated, unilateral, bilateral): the fitted
// polynomial forms of the effective permittivity and impedance with the range checks of their
// fits, and the conductor and dielectric losses. Single precision, centimetres and hertz.
#include <algorithm>
#include <cmath>
#include <utility>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/special/elliptic.h"
#include "kez/lineprog/enclosed_calc.h"
#include "kez/lineprog/lineprog_internal.h"
#include "linephys/dispersion_range.h"

namespace kez {

namespace key = common::msgkey;

namespace {

constexpr float kC = 2.997925e10f; // cm/s
using common::kPiSingle;
constexpr float kLn10 = 2.3025851f;

// What differs between the media in the range checks.
struct FinRanges {
  float hOverAMin;
  std::string_view hMinText;
  float hOverAMax;
  std::string_view hMaxText;
  bool bilateral;
  bool cutoffCheck;
  float b1LambdaMin, b1LambdaMax;
};
constexpr FinRanges kInsulated{1.0f / 32.0f, "1/32", 0.25f, "1/4", false, true, 0.1f, 0.6f};
constexpr FinRanges kUnilateral{1.0f / 64.0f, "1/64", 0.25f, "1/4", false, false, 0.25f, 0.6f};
constexpr FinRanges kBilateral{1.0f / 64.0f, "1/64", 0.125f, "1/8", true, true, 0.1f, 0.65f};

// The common quantities of the models.
struct FinGeometry {
  float lambda0, v, p, C, ratio;
};

// The B1/lambda0 warnings already given in the calculation running: once each, as a synthesis's
// search calls its model many times at one frequency.
struct WarnedBounds {
  bool low = false, high = false;
};
WarnedBounds &warnedBounds() {
  static WarnedBounds w;
  return w;
}

void fail(FinLine &out, int32_t key, std::string_view text = {}) {
  detail::Report(key, common::kSevError, common::kModeDeliver, text);
  out.error = true;
}

// The range checks in their order; false after an error.
bool checkRanges(const FinRanges &r, float f, float W, float H, float A, float B1, float ER, FinLine &out) {
  const float lambda0 = kC / f;
  if (!(B1 / A < 1.0f)) {
    fail(out, key::kFinB1OverA);
    return false;
  }
  // Inclusive bounds hold the bound as typed: linephys' rounding allowance on single precision.
  const float ratio = W / B1;
  if (!(ratio < 1.0f) || linephys::OutsideBelow(ratio, 1.0 / 32.0)) {
    fail(out, key::kFinWOverB1);
    return false;
  }
  if (!(H / A > 0.0f) || linephys::OutsideBelow(H / A, r.hOverAMin)) {
    fail(out, key::kFinHOverAMin, r.hMinText);
    return false;
  }
  if (!std::isfinite(H / A) || linephys::OutsideAbove(H / A, r.hOverAMax)) {
    fail(out, key::kFinHOverAMax, r.hMaxText);
    return false;
  }
  if (r.bilateral) {
    if (!std::isfinite(ER) || linephys::OutsideAbove(ER, 3.8)) {
      detail::ReportR(key::kFinErBilateral, common::kSevError, common::kModeDeliver, {}, 3.8f);
      out.error = true;
      return false;
    }
  } else if (!(ER > 1.0f && ER < 3.75f)) {
    fail(out, key::kFinEr);
    return false;
  }
  if (r.cutoffCheck && (!std::isfinite(lambda0) || linephys::OutsideAbove(lambda0, 2.0 * A))) {
    fail(out, key::kFinBelowCutoff);
    return false;
  }
  const float b1l = B1 / lambda0;
  WarnedBounds &warned = warnedBounds();
  if (linephys::OutsideBelow(b1l, r.b1LambdaMin) && !std::exchange(warned.low, true))
    detail::ReportR(key::kFinB1LambdaMin, common::kSevWarning, common::kModeDeliver, {}, r.b1LambdaMin);
  if (linephys::OutsideAbove(b1l, r.b1LambdaMax) && !std::exchange(warned.high, true))
    detail::ReportR(key::kFinB1LambdaMax, common::kSevWarning, common::kModeDeliver, {}, r.b1LambdaMax);
  return true;
}

FinGeometry geometry(float f, float W, float H, float A, float B1) {
  FinGeometry g;
  g.lambda0 = kC / f;
  g.v = std::log(A / H);
  g.p = H / A;
  g.ratio = W / B1;
  g.C = std::log(1.0f / std::sin(kPiSingle * g.ratio / 2.0f));
  return g;
}

// The cut-off wavelength of the ridged guide; factor is C for the insulated and unilateral
// lines and pQ + (1 + pP)C for the bilateral line.
float cutoffWavelength(float A, float B1, float factor) {
  return 2.0f * A *
         std::sqrt(1.0f + (4.0f / kPiSingle) * (B1 / A) * (1.0f + 0.2f * std::sqrt(B1 / A)) * factor);
}

// The permittivity of the fitted form the three media share, 1 + (ER - 1) p (F1 + C F2), before
// the cut-off term.
float fittedKeff(const FinGeometry &g, float ER, float F1, float F2) {
  return 1.0f + (ER - 1.0f) * g.p * (F1 + g.C * F2);
}

// Keff is the filling's permittivity less the cut-off term l0^2. A permittivity not above 0 has
// no line: the model's error. Else the wavelength ratio follows.
bool positiveKeff(FinLine &out, float l0) {
  out.filling = out.Keff + l0 * l0;
  if (!(out.Keff > 0.0f)) {
    fail(out, key::kFinKeffNotPositive);
    return false;
  }
  out.lambdaRatio = 1.0f / std::sqrt(out.Keff);
  return true;
}

} // namespace

void FinNewCalculation() { warnedBounds() = {}; }

FinLine FinIsf(float f, float W, float H, float A, float B1, float ER) {
  FinLine out;
  if (!checkRanges(kInsulated, f, W, H, A, B1, ER, out))
    return out;
  const FinGeometry g = geometry(f, W, H, A, B1);
  const float v = g.v;
  float F1 = 0, F2 = 0;
  if (g.ratio >= 0.25f) {
    F1 = ((0.0209695f * v - 0.170823f) * v + 0.60167f) * v + 1.477297f;
    F2 = ((-0.2311338f * v + 1.324553f) * v - 0.837274f) * v + 0.112267f;
  } else {
    F1 = ((-0.6700156f * v + 3.318579f) * v - 4.543f) * v + 4.015691f;
    F2 = ((0.479574f * v - 2.275511f) * v + 4.46914f) * v - 2.61026f;
  }
  const float lc = cutoffWavelength(A, B1, g.C);
  const float l0 = g.lambda0 / lc;
  out.Keff = fittedKeff(g, ER, F1, F2) - l0 * l0;
  if (!positiveKeff(out, l0))
    return out;
  out.Z0 = out.lambdaRatio * 120.0f * kPiSingle * kPiSingle * (B1 / lc) /
           (std::tan(kPiSingle * A / (2.0f * lc)) + 2.0f * (B1 / lc) * g.C);
  return out;
}

FinLine FinBif(float f, float W, float H, float A, float B1, float ER) {
  FinLine out;
  if (!checkRanges(kBilateral, f, W, H, A, B1, ER, out))
    return out;
  const FinGeometry g = geometry(f, W, H, A, B1);
  const float v = g.v;
  float P = 0, Q = 0;
  if (g.ratio >= 0.75f) {
    P = ((-3.185f * v + 28.86f) * v - 65.51f) * v + 53.4f;
  } else if (g.ratio >= 1.0f / 6.0f) {
    P = ((0.3f * v - 3.155f) * v + 13.46f) * v - 13.34f;
    Q = ((-0.33f * v + 2.95f) * v - 7.8f) * v + 7.1f;
  } else {
    P = ((-1.156f * v + 11.4f) * v - 23.98f) * v + 17.63f;
    Q = ((1.834f * v - 18.18f) * v + 44.86f) * v - 33.56f;
  }
  float F1 = 0, F2 = 0;
  if (g.ratio >= 0.5f) {
    F1 = 0.1114f * v + 1.8f;
    F2 = 1.666f * v - 2.125f;
  } else {
    F1 = 2.554f * std::sin(0.567f * v);
    F2 = (0.392f * v - 0.8f) * v + 0.366f;
  }
  const float lc = cutoffWavelength(A, B1, g.p * Q + (1.0f + g.p * P) * g.C);
  const float l0 = g.lambda0 / lc;
  out.Keff = fittedKeff(g, ER, F1, F2) - l0 * l0;
  if (!positiveKeff(out, l0))
    return out;
  const float b = B1 / lc;
  out.Z0 = 2.0f * out.lambdaRatio * 120.0f * kPiSingle * kPiSingle * b /
           (B1 * std::sin(kPiSingle * H / lc) / W +
            std::cos(kPiSingle * H / lc) * (2.0f * b * g.C + std::tan(kPiSingle * (A - H) / (2.0f * lc))));
  return out;
}

FinLine FinUnf(float f, float W, float H, float A, float B1, float ER) {
  FinLine out;
  if (!checkRanges(kUnilateral, f, W, H, A, B1, ER, out))
    return out;
  const FinGeometry g = geometry(f, W, H, A, B1);
  const float v = g.v;
  const float t = B1 / g.lambda0;
  float u = 0, w = 0;
  if (g.ratio > 0.3f) {
    u = 0.372f * t + 0.914f;
    w = -0.763f * t * t + 0.58f * t + 0.0775f * v * v - 0.668f * v + 1.262f;
  } else {
    u = 0.138f * t + 0.873f;
    w = 0.17f * t + 0.0098f;
  }
  const float D = 2.42f * std::sin(0.556f * v);
  const float E = (0.4020974f * v - 0.7684487f) * v + 0.3932021f;
  const float lc = cutoffWavelength(A, B1, g.C);
  const float l0 = g.lambda0 / lc;
  if (std::abs(ER - 2.22f) <= 0.2f) {
    out.Keff = fittedKeff(g, ER, D, E) - l0 * l0;
  } else {
    float F1 = D, F2 = E;
    if (g.ratio > 0.5f) {
      F1 = 0.0452f * v + 1.8257f;
      F2 = (-0.5148f * v + 4.2145f) * v - 5.09f;
    }
    const float keq = fittedKeff(g, ER, F1, F2);
    const float q = (keq - 1.0f) / (ER - 1.0f);
    const float s = q / (kPiSingle * kPiSingle);
    const float q2 = q * q;
    const float U = std::cbrt(std::sqrt(((0.015f - 0.000137f * q2) * q2 + 0.0466f) * q2 + 0.0666f) + s);
    const float V = std::pow(U * U * U - 2.0f * s, 0.333333f);
    const float G = q / 3.0f + U - V;
    const float m = kPiSingle * lc * std::sqrt((ER - 1.0f) * G * (3.0f - 2.0f * G) / 12.0f);
    const float I = B1 / (lc * std::sqrt(keq));
    const float ml = m / lc;
    out.Keff = keq + (ml * ml + 1.0f - keq) * (t - I) / (B1 / m - I) - l0 * l0;
  }
  if (!positiveKeff(out, l0))
    return out;
  const float den = 0.385f * g.C + 1.762f;
  out.Z0 = 240.0f * kPiSingle * kPiSingle * (B1 / A) * (g.C * w + u) / (den * den * std::sqrt(out.Keff));
  return out;
}

float FinCondLoss(float W, float B1, float t, float Keff, float Rs, bool bilateral) {
  // The complement sqrt((B1 - W)(B1 + W))/B1 is formed apart: a slot nearly as wide as the
  // fin gap leaves k near 1.
  const double b = B1, w = W;
  const common::EllipModulus m{w / b, std::sqrt((b - w) * (b + w)) / b};
  const double Kk = common::EllipKOf(m), Kkp = common::EllipKpOf(m);
  const float kappa = bilateral ? 40.0f : 20.0f;
  const float sum = (kPiSingle + std::log(4.0f * kPiSingle * B1 * (B1 - W) / ((B1 + W) * t))) / B1 +
                    (kPiSingle + std::log(4.0f * kPiSingle * W * (B1 - W) / ((B1 + W) * t))) / W;
  return static_cast<float>(kappa * B1 * B1 * Rs * std::sqrt(Keff) * sum /
                            (480.0f * kPiSingle * Kk * Kkp * (B1 + W) * (B1 - W) * kLn10));
}

float FinDielLoss(float f, float ER, float filling, float Keff, float tand) {
  // A line without a dielectric above air has no dielectric loss (and the formula divides by
  // ER - 1).
  if (!(ER > 1.0f) || !(Keff > 0.0f))
    return 0.0f;
  // The loss follows from beta^2 = k0^2 filling - kc^2 with the substrate's permittivity made
  // lossy: alpha = k0 ER tand (d filling/d ER)/(2 sqrt(Keff)), and d filling/d ER is the part of
  // the field in the substrate, (filling - 1)/(ER - 1). Keff - 1 in its place would turn the loss
  // negative wherever the cut-off term takes Keff below 1.
  const float inSubstrate = std::max(filling - 1.0f, 0.0f);
  return (20.0f / kLn10) * kPiSingle * ER * inSubstrate * tand * f / (kC * std::sqrt(Keff) * (ER - 1.0f));
}

} // namespace kez
