// Slotline by transverse resonance: the residual of the resonance condition on a model
// waveguide of half a slot wavelength, and the analysis that searches its root.
#include "linephys/slotline.h"

#include <algorithm>
#include <cmath>

#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "linephys/model_error.h"

namespace linephys {

namespace {

namespace key = common::msgkey;

using common::kPiSingle;
// Free-space wavelength in inches times gigahertz.
constexpr float kLightInchGHz = common::kLightInchPerNsSingle;
constexpr int kModalTerms = 20;
constexpr float kRootTolerance = 1e-4f;
constexpr int kMaxSearchSteps = 1000;
constexpr float kThinAirGap = 1e-6f;

float atanhByLogs(float r) { return (std::log(1.0f + r) - std::log(1.0f - r)) / 2.0f; }
float acothByLogs(float r) { return (std::log(r + 1.0f) - std::log(r - 1.0f)) / 2.0f; }

// Dielectric-side term of one mode of the modal sum.
float dielectricTerm(int n, float er, float p, float u2, float qn, float Fn, float gn, float Tn, float a,
                     float h, float c2) {
  const float q2 = qn * qn + 1.0f;
  if (Tn <= 1.0f) {
    const float Gn = std::sqrt(1.0f - Tn);
    const float dn = 2.0f * kPiSingle * n * Gn / a;
    if (c2 <= kThinAirGap)
      return (er - Gn * Gn * p * p) / (std::tanh(dn * h) * q2 * Gn) - u2;
    const float th = std::tanh(gn * c2);
    const float X1 = atanhByLogs(dn / (er * gn * th)) + dn * h;
    const float X2 = acothByLogs(gn / (dn * th)) + dn * h;
    return (er * std::tanh(X1) - Gn * Gn * p * p / std::tanh(X2)) / (q2 * Gn) - u2;
  }
  const float Hn = std::sqrt(Tn - 1.0f);
  const float en = 2.0f * kPiSingle * n * Hn / a;
  const float tn = std::tan(en * h);
  if (c2 <= kThinAirGap)
    return -(er + Hn * Hn * p * p) / (q2 * Hn * tn) - u2;
  const float th = std::tanh(gn * c2);
  const float r1 = Hn / (er * Fn * th);
  const float r2 = Fn / (Hn * th);
  return (er * (tn + r1) / (1.0f - tn * r1) - Hn * Hn * p * p * (r2 - tn) / (1.0f + tn * r2)) / (q2 * Hn) -
         u2;
}

// Root of the residual in p, starting at p; 0 when found, else the failure (1: SltCal status,
// 2: no root in the step limit).
int searchRoot(float er, float c1, float c2, float h, float delta, float a, float fG, float &p) {
  float ref = 0.0f;
  int32_t status = 0;
  SltCal(er, p, c1, c2, h, delta, a, fG, 0, ref, status);
  if (status != 0)
    return 1;
  if (std::abs(ref) <= kRootTolerance)
    return 0;

  float step = -0.01f;
  float probe = 0.0f;
  SltCal(er, p + step, c1, c2, h, delta, a, fG, 0, probe, status);
  if (status != 0)
    return 1;
  if (std::abs(probe) <= kRootTolerance) {
    p += step;
    return 0;
  }
  if ((probe < 0.0f) != (ref < 0.0f)) {
    step /= 10.0f;
  } else if (std::abs(probe) < std::abs(ref)) {
    p += step;
    ref = probe;
  } else {
    step = 0.01f;
  }
  for (int i = 0; i < kMaxSearchSteps; ++i) {
    const float next = p + step;
    float value = 0.0f;
    SltCal(er, next, c1, c2, h, delta, a, fG, 0, value, status);
    if (status != 0)
      return 1;
    if (std::abs(value) <= kRootTolerance) {
      p = next;
      return 0;
    }
    if ((value < 0.0f) != (ref < 0.0f)) {
      step /= 10.0f; // passed the root: stay and refine
    } else {
      p = next;
      ref = value;
    }
  }
  return 2;
}

} // namespace

void SltCal(float er, float p, float c1, float c2, float h, float delta, float a, float fG, int32_t mode,
            float &residual, int32_t &status) {
  status = 0;
  if (!(p >= 1.0f)) {
    status = 1;
    return;
  }
  const float b = mode == kSlotWidthGiven ? residual : kLightInchGHz / (2.0f * fG * p);
  const float v = std::sqrt(p * p - 1.0f);
  const float u2 = er - p * p;
  const float k = kPiSingle / (b * p);

  float S = 0.0f;
  for (int n = 1; n <= kModalTerms; ++n) {
    const float qn = a / (2.0f * b * n);
    const float Q = qn / p;
    const float Fn = std::sqrt(1.0f + (v * Q) * (v * Q));
    const float gn = 2.0f * kPiSingle * n * Fn / a;
    const float Tn = u2 * Q * Q;
    const float Mn = dielectricTerm(n, er, p, u2, qn, Fn, gn, Tn, a, h, c2);
    const float airTh = std::tanh(2.0f * kPiSingle * n * c1 * Fn / a);
    const float x = kPiSingle * n * delta;
    const float sx = std::sin(x);
    S += ((1.0f - 1.0f / (airTh * Fn)) * v * v + Mn) * sx * sx / (x * x * n);
  }
  const float R0 =
      (S / 2.0f + ((er + 1.0f) / 2.0f - p * p) * std::log(1.0f / std::sin(kPiSingle * delta / 2.0f))) / p;
  residual = R0;

  // End terms of the open side (V) and the substrate side (W).
  const float V = v == 0.0f ? 1.0f / (k * c1) : v / std::tanh(k * v * c1);
  float W = 0.0f;
  if (c2 <= kThinAirGap) {
    if (u2 > 0.0f) {
      const float s = std::sqrt(u2);
      W = -s / std::tan(k * s * h);
    } else if (u2 == 0.0f) {
      W = -1.0f / (k * h);
    } else {
      const float s = std::sqrt(-u2);
      W = -s / std::tanh(k * s * h);
    }
  } else {
    const float X = v == 0.0f ? 1.0f / (k * c2) : v / std::tanh(k * v * c2);
    if (u2 > 0.0f) {
      const float s = std::sqrt(u2);
      W = s * std::tan(k * s * h - std::atan(X / s));
    } else if (u2 == 0.0f) {
      W = -1.0f / (k * h + 1.0f / X);
    } else {
      const float s = std::sqrt(-u2);
      const float r = X / s;
      if (r >= 1.0f) {
        status = 1;
        return;
      }
      W = -s * std::tanh(k * s * h + atanhByLogs(r));
    }
  }
  residual = R0 + (W - V) * b / (2.0f * a);
}

float SlotFirstGuess(float u, float er, float r) {
  if (u < 0.2f)
    return 0.923f - 0.448f * std::log10(er) + 0.2f * u - (0.29f * u + 0.047f) * std::log10(100.0f * r);
  if (u <= 1.0f)
    return 0.987f - 0.483f * std::log10(er) + u * (0.111f - 0.0022f * er) -
           (0.121f + 0.094f * u - 0.0032f * er) * std::log10(100.0f * r);
  const float x = std::log(50.0f * u);
  const float m = 0.2f + 0.0674f * x - 0.01269f * std::pow(x, 1.7f);
  return 3.549f *
         (0.1233f - 0.007203f * x + 0.001906f * std::pow(x, 2.9f) +
          0.5632f * std::pow(u, 0.104f * std::pow(u, 0.266f)) +
          (0.4233f * u - 0.8777f * std::pow(u, 0.81f) - 0.2492f) * std::pow(r, m)) /
         std::pow(er, 0.56f);
}

void StlAnl(float fG, float W, float c1, float h, float c2, float a, float t, float er, float &Z0, float &ee,
            int32_t &status) {
  status = 1;
  const float lambda0 = kLightInchGHz / std::max(fG, 1e-9f);
  const float r = h / lambda0;
  if (r < 0.01f) {
    reportModelError("StlAnl", key::kSlotThinSubstrate);
    return;
  }
  if ((er <= 17.0f && r > 0.08f) || (er > 17.0f && r > 0.06f)) {
    reportModelError("StlAnl", key::kSlotThickSubstrate);
    return;
  }
  const float delta = W / a;
  float p0 = 1.0f / SlotFirstGuess(W / h, er, r);
  const auto search = [&](float f, float &p) {
    const int failure = searchRoot(er, c1, c2, h, delta, a, f, p);
    if (failure == 2)
      reportModelError("StlAnl", key::kSlotNoRoot);
    return failure == 0;
  };
  if (!search(fG, p0))
    return;
  float p1 = p0, p2 = p0;
  if (!search(1.01f * fG, p1) || !search(0.99f * fG, p2))
    return;

  // Impedance from the slope of the residual with the model width held.
  const float b = kLightInchGHz / (2.0f * fG * p0);
  const float g = 1.0f + (p1 - p2) * fG / ((1.01f * fG - 0.99f * fG) * p0);
  float B1 = b, B2 = b;
  int32_t st = 0;
  SltCal(er, p0 == 1.0f ? 1.02f : 1.01f * p0, c1, c2, h, delta, a, fG, kSlotWidthGiven, B1, st);
  if (st != 0)
    return;
  SltCal(er, p0 == 1.0f ? 1.0f : 0.99f * p0, c1, c2, h, delta, a, fG, kSlotWidthGiven, B2, st);
  if (st != 0)
    return;
  Z0 = 23.687054f * g / (B2 - B1);
  ee = p0 * p0;
  if (t > 1e-8f) {
    Z0 -= 50.0f * std::sqrt(2.0f) * t / h;
    ee -= (ee - 1.0f) / (6.58669f + 0.42512f * std::pow(W / t, 1.207f));
  }
  status = 0;
}

} // namespace linephys
