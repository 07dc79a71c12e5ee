// Magnetic and ideal multi-terminal elements: coupled inductors, the tapped inductor and the
// transformers.
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/elements/elm_lib.h"
#include "engine/elements/elm_models.h"
#include "engine/network/conv_yza.h"
#include "engine/network/element_matrix.h"
#include "engine/network/matrix_kind.h"
#include "engine/network/noise.h"
#include "linephys/coupled_line_admittance.h"

namespace qjeng {

namespace {

using Cplx = std::complex<double>;
namespace mk = common::msgkey;
constexpr double kMu0 = 1.256637062e-6;
constexpr int32_t kMaxInductors = 9;
constexpr int32_t kMaxSections = 9;

void refuseMui() { reportElementError("MUI", mk::kInductanceMatrix); }

// A mutual inductance against its two self-inductances: false when it exceeds their geometric
// mean beyond the tolerance; within it the mutual inductance is taken 0.9999 times.
bool admissible(double p, double &m) {
  const double tol = 1e-4 * m * m;
  const double det = p - m * m;
  if (det < -tol)
    return false;
  if (det < tol)
    m *= 0.9999;
  return true;
}

void clearY(int32_t n) {
  ElementMatrix &em = elementMatrix();
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i)
      em.Y(i, j) = 0.0;
}

void clearC(int32_t n) { clearNoise(n); }

// Two inductors (variants 1 to 4): the two-port (1, 3), (2, 4).
void twoInductors(int32_t variant) {
  const auto &e = common::currentElement();
  ElementMatrix &em = elementMatrix();
  const double l1 = par(1), l2 = par(2), given = par(3), flag = par(4);
  if (e.ElmFreqD == 0.0) {
    clearY(2);
    em.kind = 4;
    em.nTerm = 4;
    linephys::AddNodePair(1, 3);
    linephys::AddNodePair(2, 4);
    return;
  }
  const double p = std::abs(l1 * l2);
  // Without both self-inductances there is no inductance matrix to invert.
  if (p == 0.0)
    return refuseMui();
  double m = std::abs(given);
  if (variant >= 3) {
    if (std::abs(given) >= 1.0)
      return refuseMui();
    m = std::sqrt(p) * std::abs(given);
  }
  if (!admissible(p, m))
    return refuseMui();
  double s = given >= 0.0 ? 1.0 : -1.0;
  const bool forcePlus = (variant == 1 || variant == 3) && std::trunc(flag) == 2.0;
  const bool forceMinus = (variant == 2 || variant == 4) && std::trunc(flag) == 3.0;
  if (forcePlus)
    s = 1.0;
  if (forceMinus)
    s = -1.0;
  const double d = e.ElmOmega * (p - m * m);
  em.kind = 4;
  em.nTerm = 4;
  em.Y(1, 1) = Cplx(0.0, -l2 / d);
  em.Y(2, 2) = Cplx(0.0, -l1 / d);
  em.Y(1, 2) = em.Y(2, 1) = Cplx(0.0, s * m / d);
}

// Up to nine inductors by their inductance matrix (variants 5 and 6).
void inductanceMatrix(int32_t variant) {
  const auto &e = common::currentElement();
  ElementMatrix &em = elementMatrix();
  std::array<std::array<double, kMaxInductors>, kMaxInductors> l{};
  int32_t k = 1;
  for (int32_t i = 0; i < kMaxInductors; ++i)
    for (int32_t j = i; j < kMaxInductors; ++j)
      l[static_cast<size_t>(i)][static_cast<size_t>(j)] = par(k++);
  int32_t n = kMaxInductors;
  for (int32_t i = 0; i < kMaxInductors; ++i)
    if (l[static_cast<size_t>(i)][static_cast<size_t>(i)] == 0.0) {
      n = i;
      break;
    }
  if (n == 0)
    return refuseMui();
  if (e.ElmFreqD == 0.0) {
    clearY(2 * n);
    em.kind = 0;
    em.nTerm = 2 * n;
    for (int32_t i = 1; i <= n; ++i)
      linephys::AddNodePair(i, i + n);
    return;
  }
  const double w = e.ElmOmega;
  Mat23 z;
  for (int32_t i = 1; i <= n; ++i)
    z(i, i) = Cplx(0.0, w * l[static_cast<size_t>(i - 1)][static_cast<size_t>(i - 1)]);
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t j = i + 1; j <= n; ++j) {
      double &lij = l[static_cast<size_t>(i - 1)][static_cast<size_t>(j - 1)];
      const double p = l[static_cast<size_t>(i - 1)][static_cast<size_t>(i - 1)] *
                       l[static_cast<size_t>(j - 1)][static_cast<size_t>(j - 1)];
      if (variant == 6) {
        if (std::abs(lij) >= 1.0)
          return refuseMui();
        lij = std::sqrt(std::abs(p)) * lij;
      } else if (!admissible(p, lij)) {
        return refuseMui();
      }
      z(i, j) = z(j, i) = Cplx(0.0, w * lij);
    }
  // A singular Z stays as it was with only the key set: it must not be stamped as its inverse.
  common::ErrorWords &words = common::errorWords();
  words.code = 0;
  if (failedIn([&] { InvYZ(n, kMatDim, z); }) || words.code == mk::kInvYZSingular)
    return refuseMui();
  em.kind = 0;
  em.nTerm = 2 * n;
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i) {
      em.Y(i, j) = z(i, j);
      em.Y(i, j + n) = em.Y(i + n, j) = -z(i, j);
      em.Y(i + n, j + n) = z(i, j);
    }
  clearC(2 * n);
}

} // namespace

void MUI() {
  const int32_t variant = common::currentElement().ElmVariant;
  if (variant >= 1 && variant <= 4)
    return twoInductors(variant);
  if (variant == 5 || variant == 6)
    return inductanceMatrix(variant);
  reportElementError("MUI", mk::kKezOneEngineKind);
}

void Indt() {
  const auto &e = common::currentElement();
  ElementMatrix &em = elementMatrix();
  const int32_t variant = e.ElmVariant;
  constexpr int32_t kCorner = kMaxSections + 1;
  clearY(kCorner);
  if (variant < 1 || variant > 3)
    return reportElementError("Trf", mk::kTrfVariant);
  // Where NC and the turns stand in each list.
  const int32_t ncAt = variant == 1 ? 2 : variant == 2 ? 7 : 5;
  const double ncValue = std::trunc(par(ncAt));
  if (!(ncValue >= 1.0 && ncValue <= kMaxSections))
    return reportElementError("Trf", mk::kElmParOutOfRange, "NC");
  const auto nc = static_cast<int32_t>(ncValue);
  std::array<double, kCorner> nt{}, x{}, r{};
  double total = 0.0;
  for (int32_t k = 1; k <= nc; ++k) {
    nt[static_cast<size_t>(k)] = std::trunc(par(ncAt + k));
    total += nt[static_cast<size_t>(k)];
  }
  if (e.ElmFreqD <= 0.0) {
    em.kind = 0;
    em.nTerm = nc + 1;
    for (int32_t k = 1; k <= nc; ++k)
      linephys::AddNodePair(k, k + 1);
    return;
  }
  const double f = e.ElmFreqD, w = e.ElmOmega;
  double mu = 1.0, rb = 0.0, d = 0.0, perTurn = 0.0;
  for (int32_t k = 1; k <= nc; ++k) {
    const double n = nt[static_cast<size_t>(k)];
    if (variant == 1) {
      x[static_cast<size_t>(k)] = w * par(1) * n * n;
    } else if (variant == 2) {
      const double dOut = par(2), dIn = par(3), t = par(4);
      mu = par(1);
      rb = par(5);
      d = par(6);
      if (dIn >= dOut)
        return reportElementError("Trf", mk::kCoilDiameters);
      if (dIn <= 0.0)
        return reportElementError("Trf", mk::kElmParOutOfRange, "DI");
      if (total == 0.0)
        return reportElementError("Trf", mk::kElmParOutOfRange, "NT");
      x[static_cast<size_t>(k)] =
          (n / total) * (n / total) * total * total * mu * kMu0 * t * f * std::log(dOut / dIn);
      perTurn = toroidTurnLength(dOut, dIn, t) / common::kPi; // over pi r^2 below
    } else {
      const double dd = par(1), p = par(2);
      rb = par(3);
      d = par(4);
      if (dd < d)
        return reportElementError("Trf", mk::kCoilWireDiameter);
      x[static_cast<size_t>(k)] = n * n * w * 3.937e-5 * dd * dd / (18.0 * dd + 40.0 * p);
      perTurn = dd;
    }
    if (variant != 1 && rb > 0.0 && d > 0.0) {
      const double rho = rb * 1e-8, rad = d / 2.0;
      const double delta = std::sqrt(rho / (common::kPi * f * mu * kMu0));
      double rk = rho * perTurn * n / (rad * rad);
      if (!(delta > rad))
        rk = rk * rad * rad / (delta * (d - delta));
      r[static_cast<size_t>(k)] = rk;
    }
  }
  // Complete coupling: each section sees its own reactance and the full mutual one of the others.
  std::array<Cplx, kCorner> y{};
  for (int32_t k = 1; k <= nc; ++k) {
    double s = 0.0;
    for (int32_t j = 1; j <= nc; ++j)
      s += std::sqrt(x[static_cast<size_t>(k)] * x[static_cast<size_t>(j)]);
    const Cplx z(r[static_cast<size_t>(k)], s);
    if (std::norm(z) < 1e-13) {
      // A section without impedance joins its two taps; the other sections stay as they are.
      linephys::AddNodePair(k, k + 1);
      continue;
    }
    y[static_cast<size_t>(k)] = 1.0 / z;
  }
  em.kind = 0;
  em.nTerm = nc + 1;
  for (int32_t k = 1; k <= nc; ++k) {
    const Cplx yk = y[static_cast<size_t>(k)];
    em.Y(k, k) += yk;
    em.Y(k + 1, k + 1) += yk;
    em.Y(k, k + 1) -= yk;
    em.Y(k + 1, k) -= yk;
  }
  PasNoi(e.ElmTemp);
}

void Trf() {
  const auto &e = common::currentElement();
  ElementMatrix &em = elementMatrix();
  const int32_t variant = e.ElmVariant;
  if (variant == 1 || variant == 2) {
    if (e.ElmNode[18] != 0 || e.ElmNode[19] != 0)
      return reportElementError("Trf", mk::kTrfNodes);
    double n = par(1);
    if (variant == 1 && n == 0.0)
      return reportElementError("Trf", mk::kElmParOutOfRange, "N");
    if (variant == 2) {
      const double r1 = par(1), r2 = par(2);
      if (r1 == 0.0)
        return reportElementError("Trf", mk::kElmParOutOfRange, "R1");
      if (r2 == 0.0)
        return reportElementError("Trf", mk::kElmParOutOfRange, "R2");
      n = std::sqrt(std::abs(r1 / r2)) * (r1 / r2 < 0.0 ? -1.0 : 1.0);
    }
    const double g = 1.0 / n;
    em.nTerm = 4;
    if (e.ElmFreqD == 0.0) {
      // Both windings shorted through 1e5 S; the noise of the expanded branches at the ambient.
      const double t = e.ElmTemp, c = t * 1e5;
      clearC(4);
      em.kind = 4;
      em.Y(1, 1) = em.Y(2, 2) = 1e5;
      em.Y(1, 2) = em.Y(2, 1) = 0.0;
      for (int32_t i = 1; i <= 4; ++i)
        em.C(i, i) = c;
      em.C(1, 3) = em.C(3, 1) = em.C(2, 4) = em.C(4, 2) = -c;
      return;
    }
    idealTwoPort(g, g);
    return;
  }
  if (variant == 3)
    return PlanarTrf();
  if (variant != 4)
    return reportElementError("Trf", mk::kTrfVariant);
  const double ncValue = std::trunc(par(1));
  if (!(ncValue >= 2.0 && ncValue <= 10.0))
    return reportElementError("Trf", mk::kElmParOutOfRange, "NC");
  const auto nc = static_cast<int32_t>(ncValue);
  clearY(2 * nc);
  em.nTerm = 2 * nc;
  if (e.ElmFreqD == 0.0) {
    em.kind = 0;
    for (int32_t k = 1; k <= nc; ++k)
      linephys::AddNodePair(k, nc + k);
    PasNoi(e.ElmTemp);
    return;
  }
  em.kind = 48 + nc;
  for (int32_t k = 1; k <= nc - 1; ++k) {
    const int32_t x = nc + 1 + k;
    const double n = par(1 + k);
    em.Y(1, x) = n;
    em.Y(nc + 1, x) = -n;
    em.Y(x, 1) = -n;
    em.Y(x, nc + 1) = n;
    em.Y(x, 1 + k) = 1.0;
    em.Y(1 + k, x) = -1.0;
    em.Y(2 * nc, x) = nc - k;
    em.Y(x, 2 * nc) = Cplx(0.0, nc - k);
  }
  em.Y(2 * nc, 2 * nc) = Cplx(1.0, 1.0);
}

} // namespace qjeng
