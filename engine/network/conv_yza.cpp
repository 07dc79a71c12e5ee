// Admittance, impedance and chain-parameter conversions.
#include "engine/network/conv_yza.h"

#include <cmath>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/network/dense_lu.h"
#include "engine/network/matrix_kind.h"
#include "engine/network/small_dense.h"

namespace qjeng {

namespace {

namespace key = common::msgkey;

// Rewrites a matrix of admittances, impedances or chain parameters in place as another of these
// kinds. The two-port members copy the four entries and test the divisor against a tiny floor
// before they write, so a failed call leaves its input as it was. Inversion builds its result in a
// separate matrix and copies it back last. Failures go to the shared error words.
constexpr double kConvTiny = 1e-25;
constexpr double kConvTinyF = 1.0000000195e-25; // 1e-25 in single precision
constexpr double kSaturation = static_cast<double>(1e38f);
constexpr double kSeriesTol = 1e-7; // how close Y must be to a pure series admittance
constexpr double kChainDetTol = 1e-7;

void invFailSilently() {
  common::errorWords().code = key::kInvYZSingular;
  common::errorWords().ErrFlag = 1;
}

} // namespace

// Each part is judged alone against 1e-7 of the same part of AD + BC. With AD = 2e7 + 1.5 and BC =
// 2e7 the real part is 1.5 and the limit about 4, so it becomes 1; a real part of 0.8 would stay.
Cplx ChainDet(Cplx a, Cplx b, Cplx c, Cplx d) {
  Cplx det = a * d - b * c;
  const Cplx t = kChainDetTol * (a * d + b * c);
  if (std::fabs(det.real()) > 1.0 && std::fabs(det.real()) <= std::fabs(t.real()))
    det.real(1.0);
  if (std::fabs(det.imag()) <= std::fabs(t.imag()))
    det.imag(0.0);
  return det;
}

void InvYZ(int32_t n, int32_t ld, Mat23 &w) {
  if (!validOrder(n, ld))
    return;
  if (n == 1) {
    w(1, 1) = std::abs(w(1, 1)) > kConvTiny ? Cplx(1.0) / w(1, 1) : Cplx(kSaturation, 0.0);
    return;
  }
  Mat23 inv;
  if (n <= 3) {
    if (!smallInverse(w, n, inv, kConvTiny)) {
      invFailSilently();
      return;
    }
  } else {
    Mat23 factors = w;
    inv.setIdentity(n);
    int32_t status = kLuOk;
    // ZInv23 overwrites both arguments, so w is factored in a copy. An ill-conditioned status
    // raises the flag but still reaches the copy back; only a singular one returns before it.
    ZInv23(factors, inv, n, status);
    if (status != kLuOk)
      invFailSilently();
    if (status == kLuSingular)
      return;
  }
  w.copyBlock(inv, n);
}

void DYTOA_MCV(int32_t ld, Mat23 &w) {
  if (!validOrder(2, ld))
    return;
  const Cplx y11 = w(1, 1), y12 = w(1, 2), y21 = w(2, 1), y22 = w(2, 2);
  if (std::abs(y11) > kConvTiny) {
    const Cplx c = Cplx(1.0) / y11;
    // For Y = [y, -y; -y, y] the chain matrix is written directly, which keeps C exactly 0 where
    // the general formula could leave rounding from det.
    if (std::abs(1.0 - c * y22) < kSeriesTol && std::abs(1.0 + c * y12) < kSeriesTol &&
        std::abs(1.0 + c * y21) < kSeriesTol) {
      w(1, 1) = 1.0;
      w(1, 2) = c;
      w(2, 1) = 0.0;
      w(2, 2) = 1.0;
      return;
    }
  }
  // The negated comparison also sends a NaN to the failure branch.
  if (!(std::abs(y21) > kConvTiny)) {
    // Reported once while the code stands, so that a sweep over a cut two-port gives one line.
    if (common::errorWords().code != key::kYToChainSingular)
      ConvFail(key::kYToChainSingular, "DYTOA_MCV", kFlagYToChain);
    else
      common::errorWords().ErrFlag = kFlagYToChain;
    return;
  }
  const Cplx c = Cplx(-1.0) / y21;
  const Cplx det = y11 * y22 - y12 * y21;
  w(1, 1) = c * y22;
  w(1, 2) = c;
  w(2, 1) = c * det;
  w(2, 2) = c * y11;
}

void DATOY_MCV(int32_t ld, Mat23 &w, int32_t &kind) {
  if (!validOrder(2, ld))
    return;
  const Cplx a = w(1, 1), b = w(1, 2), c = w(2, 1), d = w(2, 2);
  const Cplx det = ChainDet(a, b, c, d);
  if (std::abs(b) >= kConvTiny) {
    const Cplx r = Cplx(1.0) / b;
    w(1, 1) = d * r;
    // When ChainDet gives exactly 1, this equals Y21, so a reciprocal two-port stays symmetric.
    w(1, 2) = -det * r;
    w(2, 1) = -r;
    w(2, 2) = a * r;
    return;
  }
  if (!(std::abs(a) >= kConvTiny)) {
    ConvFail(key::kChainToYSingular, "DATOY_MCV");
    return;
  }
  // A shunt-only two-port has no Y: deliver G with G22 = 0 and the exchange codes (1, 1).
  w(1, 1) = c / a;
  // With B taken as 0, det is AD, so -det / A reduces to -D.
  w(1, 2) = -d;
  w(2, 1) = Cplx(1.0) / a;
  w(2, 2) = Cplx(1.0, 1.0);
  kind = kKindPortReduced;
}

void dZTOA_MCV(int32_t ld, Mat23 &w) {
  if (!validOrder(2, ld))
    return;
  const Cplx z11 = w(1, 1), z12 = w(1, 2), z21 = w(2, 1), z22 = w(2, 2);
  if (!(std::abs(z21) >= kConvTinyF)) {
    ConvFail(key::kZToChainSingular, "dZTOA_MCV");
    return;
  }
  const Cplx c = Cplx(1.0) / z21;
  w(1, 1) = c * z11;
  w(1, 2) = c * z11 * z22 - z12;
  w(2, 1) = c;
  w(2, 2) = c * z22;
}

void ATOZ_MCV(int32_t ld, Mat23 &w) {
  if (!validOrder(2, ld))
    return;
  const Cplx a = w(1, 1), b = w(1, 2), cc = w(2, 1), d = w(2, 2);
  if (!(std::abs(cc) >= kConvTiny)) {
    ConvFail(key::kChainToZSingular, "ATOZ_MCV", kFlagChainToZ);
    return;
  }
  // The mapping is its own inverse, so these are the formulas of dZTOA_MCV: Z = [3, 2; 2, 4] gives
  // the chain [1.5, 4; 0.5, 2], and that gives Z back.
  const Cplx c = Cplx(1.0) / cc;
  w(1, 1) = a * c;
  w(1, 2) = a * d * c - b;
  w(2, 1) = c;
  w(2, 2) = d * c;
}

} // namespace qjeng
