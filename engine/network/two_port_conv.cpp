// Conversions of the working port matrix of the reports and responses.
#include "engine/network/two_port_conv.h"

#include <cmath>

#include "common/msg/error_report.h"
#include "common/special/hyperbolic.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/network/conv_s.h"
#include "engine/network/conv_yza.h"
#include "engine/network/matrix_kind.h"
#include "engine/network/small_dense.h"

namespace qjeng {

namespace {

using CplxF = std::complex<float>;

constexpr double kTinyDen2 = 1e-38;  // |den|^2 below it has no reciprocal
constexpr float kChainClean = 1e-6f; // ABCDTS: parts at most this are 0
constexpr float kNPortClean = 1e-7f; // YTOS: parts at most this are 0
// Stands in all four entries when ABCDTY meets a chain matrix of exactly minus identity, a case
// that returns with status 0.
constexpr float kNoAdmittance = 1e16f;
constexpr int32_t kMaxPorts = 4;

enum Status : int32_t {
  kStatusABCDTS = 301,
  kStatusABCDTY = 302,
  kStatusABCDTZ = 303,
  kStatusYtabcd = 306,
  kStatusYTOS = 307,
  kStatusYTOZ = 308,
};

// Every conversion calls this first, so a status of 0 after the return means the record holds the
// converted matrix.
void clearStatus() {
  common::errorWords().status = 0;
  common::errorWords().detail = 0;
}

void failStatus(int32_t status, int32_t subCode) {
  common::errorWords().status = status;
  common::errorWords().detail = subCode;
}

// A reciprocal with the size test of the double-precision rule, reported under the tag.
bool reciprocal(std::string_view tag, Cplx &z) {
  if (std::norm(z) < kTinyDen2) {
    common::RecipErr(tag);
    return false;
  }
  z = Cplx(1.0) / z;
  return true;
}

// The single-precision reciprocal of a two-port conversion; a singular value sets the status.
bool singleReciprocal(std::string_view tag, CplxF &z, int32_t status) {
  int32_t flag = 0;
  common::CRecip(tag, z, flag);
  if (flag == 0)
    return true;
  failStatus(status, 1);
  return false;
}

// Narrows to single precision before comparing, and treats the two parts separately: with floor
// 1e-6, (0.5, 5e-7) becomes (0.5, 0).
CplxF cleaned(Cplx v, float floor) {
  CplxF f(v);
  if (std::fabs(f.real()) <= floor)
    f.real(0.0f);
  if (std::fabs(f.imag()) <= floor)
    f.imag(0.0f);
  return f;
}

struct Chain {
  Cplx a, b, c, d;
};

// Widened copies, so the entries stay readable while store overwrites the record.
Chain chainOf(common::TwoPortWork &w) { return {Cplx(w.m[0]), Cplx(w.m[1]), Cplx(w.m[2]), Cplx(w.m[3])}; }

void store(common::TwoPortWork &w, CplxF m11, CplxF m12, CplxF m21, CplxF m22) {
  w.m[0] = m11;
  w.m[1] = m12;
  w.m[2] = m21;
  w.m[3] = m22;
}

// The N x N matrix of the record in a Mat23, and back.
Mat23 toMat(common::TwoPortWork &w) {
  Mat23 y;
  for (int32_t i = 1; i <= w.N; ++i)
    for (int32_t j = 1; j <= w.N; ++j)
      y(i, j) = Cplx(w.at(i, j));
  return y;
}

} // namespace

// Chain to power-wave S at the references z[0] and z[1]. A failure leaves the entries as they
// were, though N is already 2.
void ABCDTS() {
  clearStatus();
  auto &w = twoPortWork();
  w.N = 2;
  const auto [a, b, c, d] = chainOf(w);
  const Cplx zs(w.z[0]), zl(w.z[1]);
  const Cplx det = ChainDet(a, b, c, d);
  Cplx den = a * zl + b + zs * (c * zl + d);
  if (!reciprocal("<ABCDTS>", den))
    return failStatus(kStatusABCDTS, 1);
  // den now holds its own reciprocal. A through (a = d = 1, b = c = 0) between 50 ohm references
  // has denominator 100, so q = 0.02, s11 = 1 - 0.02 * 50 = 0 and s21 = 50 * 0.02 = 1.
  const Cplx q = 2.0 * den;
  const double g = std::sqrt(std::fabs(zs.real() * zl.real()));
  const Cplx s11 = 1.0 - q * zs.real() * (c * zl + d), s22 = 1.0 - q * zl.real() * (a + zs * c);
  Cplx s21 = g * q, s12 = det * g * q;
  // The root in g drops the signs of the resistances; each transmission term takes back the sign
  // of the port its wave leaves, as si does in YTOS.
  if (zl.real() < 0.0)
    s21 = -s21;
  if (zs.real() < 0.0)
    s12 = -s12;
  store(w, cleaned(s11, kChainClean), cleaned(s12, kChainClean), cleaned(s21, kChainClean),
        cleaned(s22, kChainClean));
}

void ABCDTY() {
  clearStatus();
  auto &w = twoPortWork();
  w.N = 2;
  // Here b is 0 and the reciprocal below would refuse it, so this exact matrix is answered before
  // the test. Other chains with b = 0 end in status 302.
  if (w.m[0] == CplxF(-1.0f) && w.m[1] == CplxF(0.0f) && w.m[2] == CplxF(0.0f) && w.m[3] == CplxF(-1.0f)) {
    w.m[0] = w.m[1] = w.m[2] = w.m[3] = CplxF(kNoAdmittance, 0.0f);
    return;
  }
  const auto [a, b, c, d] = chainOf(w);
  Cplx r = b;
  if (!reciprocal("<ABCDTY>", r))
    return failStatus(kStatusABCDTY, 1);
  const Cplx det = ChainDet(a, b, c, d);
  store(w, CplxF(d * r), CplxF(-det * r), CplxF(-r), CplxF(a * r));
}

void ABCDTZ() {
  clearStatus();
  auto &w = twoPortWork();
  w.N = 2;
  const CplxF a = w.m[0], b = w.m[1], d = w.m[3];
  CplxF r = w.m[2];
  if (!singleReciprocal("<ABCDTZ>", r, kStatusABCDTZ))
    return;
  // w.m[2] still holds c here, since r is a copy; store writes only after its arguments are
  // computed.
  const CplxF det = a * d - b * w.m[2];
  store(w, a * r, det * r, r, d * r);
}

void ytabcd() {
  clearStatus();
  auto &w = twoPortWork();
  w.N = 2;
  const CplxF y11 = w.m[0], y12 = w.m[1], y22 = w.m[3];
  CplxF r = w.m[2];
  if (!singleReciprocal("<ytabcd>", r, kStatusYtabcd))
    return;
  // A series 50 ohm element has y11 = y22 = 0.02 and y12 = y21 = -0.02, so u = 50, det = 0 and the
  // chain is 1, 50, 0, 1.
  const CplxF det = y11 * y22 - y12 * w.m[2], u = -r;
  store(w, u * y22, u, u * det, u * y11);
}

void YTOS() {
  clearStatus();
  auto &w = twoPortWork();
  const int32_t n = w.N;
  if (n < 1 || n > kMaxPorts)
    return failStatus(kStatusYTOS, 1);
  const Mat23 y = toMat(w);
  // (Z + G)^-1 = (I + Y G)^-1 Y; the solve refuses a singular I + Y G.
  Mat23 t, x = y;
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i)
      t(i, j) = (i == j ? Cplx(1.0) : Cplx(0.0)) + y(i, j) * Cplx(w.z[static_cast<size_t>(j - 1)]);
  // With floor 0 the closed form refuses only a zero or NaN determinant, so the size limit is
  // applied here. Order 4 relies on the LU's singular status alone.
  if (n <= 3 && std::norm(smallDet(t, n)) < kTinyDen2) {
    common::RecipErr("<YTOS>");
    return failStatus(kStatusYTOS, 2);
  }
  if (!solveInPlace(t, x, n, 0.0)) {
    common::RecipErr("<YTOS>");
    return failStatus(kStatusYTOS, 2);
  }
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t j = 1; j <= n; ++j) {
      const double ri = w.z[static_cast<size_t>(i - 1)].real(), rj = w.z[static_cast<size_t>(j - 1)].real();
      const double si = (ri < 0.0 ? -1.0 : 1.0) * std::sqrt(std::fabs(ri));
      // For one port with y = 0.02 and reference 50, t = 2 and x = 0.01, giving s = 1 - 2 * 50 *
      // 0.01 = 0.
      const Cplx s = (i == j ? 1.0 : 0.0) - 2.0 * si * std::sqrt(std::fabs(rj)) * x(i, j);
      w.at(i, j) = cleaned(s, kNPortClean);
    }
}

void YTOZ() {
  clearStatus();
  auto &w = twoPortWork();
  const int32_t n = w.N;
  if (n < 1 || n > kMaxPorts)
    return failStatus(kStatusYTOZ, 1);
  Mat23 y = toMat(w), z;
  // A lone series element fails here: its rows are opposite, the determinant is 0, and detail 2
  // tells this from detail 1, a port count outside 1 to 4.
  if (n <= 3 && std::norm(smallDet(y, n)) < kTinyDen2) {
    common::RecipErr("<YTOZ>");
    return failStatus(kStatusYTOZ, 2);
  }
  // Solving against the identity leaves the inverse of y in z.
  z.setIdentity(n);
  if (!solveInPlace(y, z, n, 0.0)) {
    common::RecipErr("<YTOZ>");
    return failStatus(kStatusYTOZ, 2);
  }
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t j = 1; j <= n; ++j)
      w.at(i, j) = CplxF(z(i, j));
}

} // namespace qjeng
