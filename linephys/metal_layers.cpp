// Surface resistance and skin depth of a metallization of up to three layers, the depth that
// carries the current in each layer, and the surface-roughness factor.
#include <algorithm>
#include <array>
#include <cmath>

#include "common/numeric/constants.h"
#include "linephys/metals.h"
#include "linephys/single_constant.h"

namespace linephys {

namespace {

constexpr double kMaxThicknessRatio = sp(41.56166);

} // namespace

double ThkFac(double x) {
  const double num = std::sinh(x) + std::sin(x);
  const double den = std::cosh(x) - std::cos(x);
  if (den == 0.0)
    return num >= 0.0 ? 1e6 : 0.0;
  return num / den;
}

void LayerDepth(std::span<const double, 3> t, std::span<const double, 3> rho, std::span<double, 3> d) {
  double A = 0.0;
  double B = 0.0;
  double C = 0.0;
  // Penetration from the face of layer 1: what layer 1 cannot hold spills into layers 2 and 3.
  if (rho[0] <= 0.0 || d[0] <= t[0]) {
    A = d[0];
  } else {
    A = t[0];
    B = std::sqrt(rho[1] / rho[0]) * (d[0] - t[0]);
    if (rho[1] > 0.0 && B > t[1]) {
      C = std::min(std::sqrt(rho[2] / rho[1]) * (B - t[1]), t[2]);
      B = t[1];
    }
  }
  // Penetration from the face of layer 3, spilling back toward layer 1.
  if (rho[2] > 0.0) {
    if (t[2] - C >= d[2]) {
      C += d[2];
    } else if (C > 0.0) {
      C = t[2];
    } else {
      C = t[2];
      const double V = std::sqrt(rho[1] / rho[2]) * (d[2] - t[2]);
      if (rho[1] <= 0.0 || t[1] - B >= V) {
        B += V;
      } else if (B > 0.0) {
        B = t[1];
      } else {
        B = t[1];
        const double W = std::sqrt(rho[0] / rho[1]) * (V - t[1]);
        A = (t[0] - A >= W) ? A + W : t[0];
      }
    }
  } else {
    C += d[2];
  }
  d[0] = A;
  d[1] = B;
  d[2] = C;
}

void LayerRs(int32_t n, double f, std::span<double, 3> rho, std::span<double, 3> t, double &Rs,
             double &deff) {
  Rs = 0.0;
  deff = 0.0;
  if (n < 1)
    return;
  std::array<double, 3> d{};
  double total = 0.0;
  for (size_t i = 0; i < 3; ++i) {
    if (static_cast<int32_t>(i) < n && rho[i] > 0.0) {
      d[i] = std::sqrt(rho[i] / std::max(f, 1e-9)) / common::kTwoThousandPiSingle;
      total += t[i];
    } else {
      t[i] = 0.0;
      rho[i] = 0.0;
      d[i] = 0.0;
    }
  }
  if (total == 0.0)
    return;

  // Layers of zero thickness carry no current: move the others down, keeping their order.
  size_t m = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (t[i] == 0.0)
      continue;
    t[m] = t[i];
    rho[m] = rho[i];
    d[m] = d[i];
    ++m;
  }
  for (size_t i = m; i < 3; ++i) {
    t[i] = 0.0;
    rho[i] = 0.0;
    d[i] = 0.0;
  }

  double X = 0.0;
  double R = 0.0;
  for (size_t i = 0; i < m; ++i) {
    R += rho[i] * 1e-6 / d[i];
    X += std::min(2.0 * t[i] / d[i], kMaxThicknessRatio);
  }
  R /= static_cast<double>(m);
  Rs = sp(ThkFac(X) * R);

  LayerDepth(t, rho, d);
  switch (std::min(n, 3)) {
  case 1:
    deff = d[0];
    break;
  case 2:
    deff = std::sqrt((d[0] * d[0] + d[1] * d[1]) / 2.0);
    break;
  default:
    deff = std::cbrt((d[0] * d[0] * d[0] + d[1] * d[1] * d[1] + d[2] * d[2] * d[2]) / 3.0);
    break;
  }
}

double RghFac(double r, double d) {
  if (r == 0.0 || d <= 1e-20)
    return 1.0;
  const double s = 100.0 * r / d;
  return 1.0 + (2.0 / common::kPiSingle) * std::atan(1.4142136 * s * s);
}

} // namespace linephys
