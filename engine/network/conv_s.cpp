// Scattering-parameter conversions. Closed forms for orders 1 and 2, the adjugate for order 3 and
// the scaled LU above; every member builds its result apart and replaces W only on success.
#include "engine/network/conv_s.h"

#include <array>
#include <cmath>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/network/conv_yza.h"
#include "engine/network/dense_lu.h"
#include "engine/network/matrix_kind.h"
#include "engine/network/small_dense.h"

namespace qjeng {

namespace {

namespace key = common::msgkey;

constexpr double kConvTiny = 1e-25;
constexpr double kConvTinyF = 1.0000000195e-25; // 1e-25 in single precision
constexpr double kRef50 = 50.0;
constexpr double kRef50Tol = 9.99999997e-7; // 1e-6 in single precision

// Per-port roots of the definition: signed s_i and unsigned p_i.
struct Roots {
  std::array<double, kMatDim + 1> s{};
  std::array<double, kMatDim + 1> p{};
};

// The unsigned root p of a reference's real part, and s, p with that part's sign.
struct Root {
  double s = 0.0, p = 0.0;
};
Root rootOf(Cplx z) {
  const double p = std::sqrt(std::fabs(z.real()));
  return {z.real() < 0.0 ? -p : p, p};
}

Roots rootsOf(std::span<const Cplx> zr, int32_t n) {
  Roots r;
  for (int32_t i = 1; i <= n; ++i) {
    const Root one = rootOf(zr[i - 1]);
    r.p[i] = one.p;
    r.s[i] = one.s;
  }
  return r;
}

// The large-order paths refuse a port whose reference has no real part.
bool rootsRefused(std::span<const Cplx> zr, int32_t n, bool unsignedRoots) {
  std::array<Cplx, kMatDim> conj{};
  std::array<double, kMatDim> root{}, inv{};
  int32_t status = 0;
  if (unsignedRoots)
    RefScaleAbs(zr, conj, root, inv, n, status);
  else
    RefScale(zr, conj, root, inv, n, status);
  return status != 0;
}

// S = I - 2 Sg X P from X = (Z + G)^-1.
void sFromInverse(const Mat23 &x, const Roots &r, int32_t n, Mat23 &s) {
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i)
      s(i, j) = (i == j ? Cplx(1.0) : Cplx(0.0)) - 2.0 * r.s[i] * r.p[j] * x(i, j);
}

// Y to S of one or two ports in closed form, on the elements alone (w(i, j) gives element i, j):
// the common case of every sweep point, where a work matrix costs more than the conversion.
template <class Elements> void yToSSmall(int32_t n, bool plainDet, Elements w, std::span<const Cplx> zr) {
  if (n == 1) {
    const Cplx y = w(1, 1);
    const Cplx den = 1.0 + zr[0] * y;
    if (!(std::abs(den) > kConvTinyF))
      return ConvFail(key::kYtoSDenominator, "YTOS_MCV");
    w(1, 1) = (1.0 - std::conj(zr[0]) * y) / den;
    return;
  }
  const Cplx y11 = w(1, 1), y12 = w(1, 2), y21 = w(2, 1), y22 = w(2, 2);
  Cplx det;
  if (plainDet)
    det = y11 * y22 - y12 * y21;
  else
    ZDetClean(det, y11, y22, y12, y21);
  const Cplx den = 1.0 + y11 * zr[0] + y22 * zr[1] + det * zr[0] * zr[1];
  if (!(std::abs(den) > kConvTinyF))
    return ConvFail(key::kToSSingular, "YTOS_MCV");
  const Root r1 = rootOf(zr[0]), r2 = rootOf(zr[1]);
  const Cplx q = 2.0 / den;
  w(1, 1) = 1.0 - zr[0].real() * q * (y11 + det * zr[1]);
  w(2, 2) = 1.0 - zr[1].real() * q * (y22 + det * zr[0]);
  w(1, 2) = -r1.s * r2.p * q * y12;
  w(2, 1) = -r2.s * r1.p * q * y21;
}

} // namespace

void YTOS_Small(int32_t n, bool plainDet, std::span<Cplx, 4> y, std::span<const Cplx> zr) {
  if (n < 1 || n > 2 || zr.size() < static_cast<size_t>(n))
    return;
  yToSSmall(
      n, plainDet,
      [y, n](int32_t i, int32_t j) -> Cplx & { return y[static_cast<size_t>((i - 1) + (j - 1) * n)]; }, zr);
}

void YTOS_MCV(int32_t &n, int32_t ld, Mat23 &w, std::span<const Cplx> zr) {
  const bool plainDet = n < 0;
  if (n < 0)
    n = -n;
  if (!validOrder(n, ld))
    return;
  if (n <= 2)
    return yToSSmall(
        n, plainDet, [&w](int32_t i, int32_t j) -> Cplx & { return w(i, j); }, zr);
  const Roots r = rootsOf(zr, n);
  if (n >= 4 && rootsRefused(zr, n, false))
    return ConvFail(key::kToSReference, "YTOS_MCV");
  // (Z + G)^-1 = (I + Y G)^-1 Y = (I - (I + Y G)^-1) G^-1 where every reference is nonzero. Near a
  // pole of Y (a line at a multiple of 180 degrees, a near-short) its entries are huge and the
  // product with Y loses the square of the condition of I + Y G, while (I + Y G)^-1 itself stays
  // bounded and loses only the condition once.
  bool nonzero = true;
  for (int32_t i = 0; i < n; ++i)
    nonzero = nonzero && std::abs(zr[i]) > kConvTinyF;
  Mat23 t, x;
  if (nonzero)
    x.setIdentity(n);
  else
    x = w;
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i)
      t(i, j) = (i == j ? Cplx(1.0) : Cplx(0.0)) + w(i, j) * zr[j - 1];
  if (!(nonzero ? solveInPlacePivoted(t, x, n) : solveInPlace(t, x, n, kConvTinyF)))
    return ConvFail(key::kToSSingular, "YTOS_MCV");
  if (n == 3 && !nonzero)
    return ConvFail(key::kYtoSDenominator, "YTOS_MCV");
  if (nonzero)
    for (int32_t j = 1; j <= n; ++j)
      for (int32_t i = 1; i <= n; ++i)
        x(i, j) = ((i == j ? Cplx(1.0) : Cplx(0.0)) - x(i, j)) / zr[j - 1];
  Mat23 s;
  sFromInverse(x, r, n, s);
  w.copyBlock(s, n);
}

void ZTOS_MCV(int32_t n, int32_t ld, Mat23 &w, std::span<const Cplx> zr) {
  if (!validOrder(n, ld))
    return;
  const Roots r = rootsOf(zr, n);
  Mat23 s;
  if (n == 1) {
    const Cplx den = w(1, 1) + zr[0];
    if (!(std::abs(den) > kConvTinyF))
      return ConvFail(key::kZtoSDenominator, "ZTOS_MCV");
    s(1, 1) = 1.0 - 2.0 * zr[0].real() / den;
  } else {
    if (n >= 4 && rootsRefused(zr, n, false))
      return ConvFail(key::kToSReference, "ZTOS_MCV");
    Mat23 t = w, x;
    for (int32_t i = 1; i <= n; ++i)
      t(i, i) += zr[i - 1];
    x.setIdentity(n);
    if (!solveInPlace(t, x, n, kConvTinyF))
      return ConvFail(key::kToSSingular, "ZTOS_MCV");
    sFromInverse(x, r, n, s);
  }
  w.copyBlock(s, n);
}

void dSTOZ_MCV(int32_t n, int32_t ld, Mat23 &w, std::span<const Cplx> zr) {
  if (!validOrder(n, ld))
    return;
  const Roots r = rootsOf(zr, n);
  Mat23 z;
  if (n == 1) {
    const Cplx den = 1.0 - w(1, 1);
    if (!(std::abs(den) > kConvTinyF))
      return ConvFail(key::kStoZDenominator, "dSTOZ_MCV");
    z(1, 1) = 2.0 * zr[0].real() / den - zr[0];
  } else {
    if (n >= 4 && rootsRefused(zr, n, true))
      return ConvFail(key::kStoZReference, "dSTOZ_MCV");
    // Z = 2 P (I - S)^-1 Sg - G.
    Mat23 t, x;
    for (int32_t j = 1; j <= n; ++j)
      for (int32_t i = 1; i <= n; ++i)
        t(i, j) = (i == j ? Cplx(1.0) : Cplx(0.0)) - w(i, j);
    x.setIdentity(n);
    if (!solveInPlace(t, x, n, kConvTinyF))
      return ConvFail(key::kInvYZSingular, "dSTOZ_MCV");
    for (int32_t j = 1; j <= n; ++j)
      for (int32_t i = 1; i <= n; ++i)
        z(i, j) = 2.0 * r.p[i] * x(i, j) * r.s[j] - (i == j ? zr[i - 1] : Cplx(0.0));
  }
  w.copyBlock(z, n);
}

void DSTOY_MCV(int32_t n, int32_t ld, Mat23 &w, std::span<const Cplx> zr, int32_t &kind) {
  if (!validOrder(n, ld))
    return;
  Mat23 y;
  if (n == 1) {
    const Cplx s = w(1, 1);
    const Cplx den = std::conj(zr[0]) + s * zr[0];
    if (!(std::abs(den) > kConvTiny))
      return ConvFail(key::kStoYDenominator, "DSTOY_MCV");
    y(1, 1) = (1.0 - s) / den;
    w(1, 1) = y(1, 1);
    return;
  }
  // Y = P (G* + S G)^-1 (I - S) P^-1; a port without reference resistance leaves S blind to Y.
  if (rootsRefused(zr, n, false))
    return ConvFail(key::kStoYReference, "DSTOY_MCV");
  const Roots r = rootsOf(zr, n);
  Mat23 t, x;
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i) {
      const Cplx delta = i == j ? Cplx(1.0) : Cplx(0.0);
      t(i, j) = w(i, j) * zr[j - 1] + delta * std::conj(zr[i - 1]);
      x(i, j) = delta - w(i, j);
    }
  if (!solveInPlace(t, x, n, kConvTiny)) {
    if (n != 2)
      return ConvFail(key::kStoYSingular, "DSTOY_MCV");
    // No admittance in closed form: go through the chain parameters, which give the port-reduced
    // form when only a shunt path is left. A failure on the way leaves W as it was.
    Mat23 chain = w;
    int32_t chainKind = kind;
    if (failedIn([&] { DSTOA_MCV(ld, chain, zr); }) || failedIn([&] { DATOY_MCV(ld, chain, chainKind); }))
      return;
    w.copyBlock(chain, 2);
    kind = chainKind;
    return;
  }
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i)
      y(i, j) = r.p[i] * x(i, j) / r.p[j];
  w.copyBlock(y, n);
}

void dATOS_MCV(int32_t ld, Mat23 &w, std::span<const Cplx> zr) {
  if (!validOrder(2, ld))
    return;
  const Cplx a = w(1, 1), b = w(1, 2), c = w(2, 1), d = w(2, 2);
  const Cplx det = ChainDet(a, b, c, d);
  const Cplx den = a * zr[1] + b + c * zr[0] * zr[1] + d * zr[0];
  if (!(std::abs(den) > kConvTiny))
    return ConvFail(key::kToSSingular, "dATOS_MCV");
  const Roots r = rootsOf(zr, 2);
  const Cplx q = 2.0 / den;
  w(1, 1) = 1.0 - q * zr[0].real() * (c * zr[1] + d);
  w(2, 2) = 1.0 - q * zr[1].real() * (a + c * zr[0]);
  w(1, 2) = q * r.s[1] * r.p[2] * det;
  w(2, 1) = q * r.s[2] * r.p[1];
}

void DSTOA_MCV(int32_t ld, Mat23 &w, std::span<const Cplx> zr) {
  if (!validOrder(2, ld))
    return;
  const Cplx s11 = w(1, 1), s12 = w(1, 2), s21 = w(2, 1), s22 = w(2, 2);
  const double r1 = zr[0].real(), r2 = zr[1].real();
  const Roots r = rootsOf(zr, 2);
  // q = R1 R2 / den of the forward relation, whatever the signs.
  const Cplx q = r.s[1] * r.p[2] * s21;
  if (!(std::abs(q) >= kConvTiny))
    return ConvFail(key::kStoChainSingular, "DSTOA_MCV");
  const Cplx h = ((1.0 - s11) * (1.0 - s22) - s12 * s21) / 2.0;
  const Cplx a1 = r1 * (1.0 - s22) - h * zr[0];
  w(1, 1) = a1 / q;
  w(1, 2) = (2.0 * r1 * r2 - r2 * (1.0 - s11) * zr[0] - zr[1] * a1) / q;
  w(2, 1) = h / q;
  w(2, 2) = (r2 * (1.0 - s11) - h * zr[1]) / q;
}

void RenormS50(int32_t n, int32_t ld, Mat23 &w, std::span<Cplx> zref, int32_t &fromKind, int32_t toKind) {
  if (!validOrder(n, ld))
    return;
  fromKind = kKindS;
  if (toKind != kKindS && toKind != -kKindS) {
    for (int32_t i = 0; i < n; ++i)
      zref[i] = Cplx(kRef50, 0.0);
    return;
  }
  bool all50 = true;
  for (int32_t i = 0; i < n; ++i)
    all50 = all50 && std::abs(zref[i] - Cplx(kRef50, 0.0)) <= kRef50Tol;
  if (all50)
    return;
  // With A = (Z + 50)^-1 = (I - S50)/100 and D = diag(Zr - 50):
  // (Z + G)^-1 = (100 I + (I - S50) D)^-1 (I - S50).
  Mat23 t, x;
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i) {
      const Cplx delta = i == j ? Cplx(1.0) : Cplx(0.0);
      x(i, j) = delta - w(i, j);
      t(i, j) = 100.0 * delta + x(i, j) * (zref[j - 1] - kRef50);
    }
  if (!solveInPlace(t, x, n, kConvTiny))
    return ConvFail(key::kToSSingular, "RenormS50");
  Mat23 s;
  sFromInverse(x, rootsOf(zref, n), n, s);
  w.copyBlock(s, n);
}

} // namespace qjeng
