// Lowest waveguide cut-off of a rectangular box holding one dielectric layer between two air
// layers: the lowest of the layer (parallel-plate) modes and the box mode with one half-wave
// across the width, each found by a stepping search on its transverse-resonance residual. Single
// precision throughout, lengths in centimetres, frequencies in gigahertz.
#include <algorithm>
#include <cmath>

#include "common/numeric/constants.h"
#include "linephys/mcpl/mcpl.h"

namespace linephys {

namespace {

constexpr float kC = 29.97925f;         // cm/ns
constexpr float kEmptyBox = 14.989625f; // c/2 in cm GHz
constexpr float kTol = 0.01f;
constexpr float kMinLength = 0.00025f;
constexpr int kMaxCount = 600;
constexpr float kHugeResidual = 1e20f;
// Resets of the directed search's counter cannot hold it forever.
constexpr int kMaxDirectedSteps = 20 * kMaxCount;

// The direction the last directed search took; an exact tie keeps it.
int &boxDirection() {
  static int dir = 0;
  return dir;
}

struct Box {
  float a, h2, d, h1, er;
};

float layerResidual(const Box &b, float f) {
  const float k0 = common::kTwoPiSingle * f / kC;
  const float n = std::sqrt(b.er);
  const float nd = n * k0 * b.d;
  return (std::cos(nd) * std::cos(k0 * b.h2) - n * std::sin(nd) * std::sin(k0 * b.h2)) * n *
             std::sin(k0 * b.h1) +
         (std::sin(nd) * std::cos(k0 * b.h2) + n * std::cos(nd) * std::sin(k0 * b.h2)) * std::cos(k0 * b.h1);
}

float boxResidual(const Box &b, float f) {
  const float k0 = common::kTwoPiSingle * f / kC;
  const float kx = common::kPiSingle / b.a;
  const float ka2 = k0 * k0 - kx * kx;
  const float kd2 = b.er * k0 * k0 - kx * kx;
  const float ka = std::sqrt(std::abs(ka2));
  const float kd = std::sqrt(std::abs(kd2));
  const float er = b.er;
  if (ka2 >= 0.0f && kd2 >= 0.0f) {
    const float Cd = std::cos(kd * b.d), Sd = std::sin(kd * b.d);
    const float C1 = std::cos(ka * b.h1), S1 = std::sin(ka * b.h1);
    const float C2 = std::cos(ka * b.h2), S2 = std::sin(ka * b.h2);
    return (Cd * C2 - ka * er * Sd * S2 / kd) * ka * S1 + (kd * Sd * C2 / er + ka * Cd * S2) * C1;
  }
  const float ch1 = std::cosh(ka * b.h1), sh1 = std::sinh(ka * b.h1);
  const float ch2 = std::cosh(ka * b.h2), sh2 = std::sinh(ka * b.h2);
  if (kd2 >= 0.0f) {
    const float Cd = std::cos(kd * b.d), Sd = std::sin(kd * b.d);
    return (kd * Sd * ch2 / er - ka * Cd * sh2) * ch1 - (Cd * ch2 + ka * er * Sd * sh2 / kd) * ka * sh1;
  }
  const float chd = std::cosh(kd * b.d), shd = std::sinh(kd * b.d);
  return -((kd * shd * ch2 / er + ka * chd * sh2) * ch1 + (chd * ch2 + ka * er * shd * sh2 / kd) * ka * sh1);
}

// One layer-mode search from m half-waves across the width; on running out of evaluations
// the frequency reached becomes both roots.
void layerSearch(const Box &b, int m, int &count, float &r1, float &r2) {
  float f = static_cast<float>(m) * 0.5f * kC / b.a;
  float step = 1.0f;
  float Rp = layerResidual(b, f);
  float &root = m == 1 ? r1 : r2;
  if (std::abs(Rp) <= kTol) {
    root = f;
    return;
  }
  while (true) {
    f += step;
    if (++count > kMaxCount) {
      r1 = r2 = f;
      return;
    }
    const float R = layerResidual(b, f);
    if (std::abs(R) <= kTol) {
      root = f;
      return;
    }
    if (R / Rp < 0.0f) {
      f -= step;
      step /= 10.0f;
    } else if ((R < 0.0f && Rp < 0.0f && R <= Rp) || (R > 0.0f && Rp > 0.0f && R > Rp)) {
      f -= step;
      step = -step;
    } else {
      Rp = R;
    }
  }
}

float boxSearch(const Box &b, int &count, float rl) {
  const float f0 = kEmptyBox / b.a;
  const float R0 = boxResidual(b, f0);
  if (std::abs(R0) <= kTol)
    return f0;
  const float R1 = boxResidual(b, f0 + 1.0f);
  if (std::abs(R1) <= kTol)
    return f0 + 1.0f;
  if (R0 / R1 < 0.0f) {
    // Bracketed: step up from f0 and refine on every sign change against the start's sign.
    float step = 0.1f;
    float f = f0;
    while (true) {
      f += step;
      if (++count > kMaxCount)
        return rl;
      const float R = boxResidual(b, f);
      if (std::abs(R) <= kTol)
        return f;
      if (!(R / R0 > 0.0f)) {
        f -= step;
        step /= 10.0f;
      }
    }
  }
  int &dir = boxDirection();
  if (std::abs(R0) > std::abs(R1))
    dir = 1;
  else if (std::abs(R0) < std::abs(R1))
    dir = -1;
  const bool refPositive = R1 > 0.0f;
  float prevMag = std::abs(R1);
  float step = 1.0f;
  float f = f0;
  for (int total = 0; total < kMaxDirectedSteps; ++total) {
    ++count;
    f += static_cast<float>(dir) * step;
    if (f < 0.01f)
      f = 0.01f;
    const float R = boxResidual(b, f);
    const float mag = std::abs(R);
    if (mag < prevMag) {
      count = 0;
    } else if (count > kMaxCount || (count > 4 && mag > kHugeResidual)) {
      return rl;
    }
    if (mag <= kTol)
      return f;
    if ((R > 0.0f) != refPositive) {
      f -= static_cast<float>(dir) * step;
      step /= 10.0f;
    }
    prevMag = mag;
  }
  return rl;
}

} // namespace

void BoxCutoff(float a, float h2, float d, float h1, float er, float &fc) {
  if (!(a >= kMinLength))
    return;
  if (d < kMinLength)
    er = 1.0f;
  if (!(er >= 1.02f)) {
    fc = kEmptyBox / a;
    return;
  }
  const Box b{a, h2, d, h1, er};
  int count = 0;
  float r1 = 0.0f, r2 = 0.0f;
  layerSearch(b, 1, count, r1, r2);
  layerSearch(b, 2, count, r1, r2);
  float rl = std::min(r1, r2);
  if (rl < 0.02f)
    rl = std::max(r1, r2);
  const float rb = boxSearch(b, count, rl);
  fc = std::min(rb, rl);
  if (fc < 1.0f)
    fc = std::max(rb, rl);
}

} // namespace linephys
