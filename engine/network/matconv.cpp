// The conversion dispatcher and its double-precision core.
#include "engine/network/matconv.h"

#include <array>
#include <cmath>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/network/conv_pr.h"
#include "engine/network/conv_s.h"
#include "engine/network/conv_yza.h"
#include "engine/network/matrix_kind.h"

namespace qjeng {

namespace {

namespace key = common::msgkey;

constexpr float kNoAdmittance = 1e18f; // a one-port short in port-reduced form read as Y

void toWork(std::span<const CplxF> m, int32_t n, Mat23 &w) {
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i)
      w(i, j) = Cplx(m[static_cast<size_t>((i - 1) + (j - 1) * kMatDim)]);
}

void fromWork(const Mat23 &w, int32_t n, std::span<CplxF> m) {
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i)
      m[static_cast<size_t>((i - 1) + (j - 1) * kMatDim)] = CplxF(w(i, j));
}

// Conversion through the double-precision work matrix.
template <class Step> void throughWork(std::span<CplxF> m, int32_t n, Step step) {
  Mat23 w;
  toWork(m, n, w);
  step(w);
  fromWork(w, n, m);
}

} // namespace

void ZMatCopy(int32_t ldFrom, int32_t ldTo, int32_t n, std::span<const Cplx> from, std::span<Cplx> to) {
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i) {
      const auto a = static_cast<size_t>(i + j * ldFrom), b = static_cast<size_t>(i + j * ldTo);
      if (a < from.size() && b < to.size())
        to[b] = from[a];
    }
}

void MatConvN(int32_t fromKind, int32_t &toKind, int32_t n, int32_t ld, Mat23 &w, std::span<const Cplx> zref,
              DetForm det) {
  if (!validOrder(n, ld) || fromKind == toKind)
    return;
  int32_t u = std::abs(toKind);
  switch (fromKind * 10 + u) {
  case 12:
    DATOY_MCV(ld, w, u);
    break;
  case 13:
    dATOS_MCV(ld, w, zref);
    break;
  case 14:
    ATOZ_MCV(ld, w);
    break;
  case 21:
    if (n == 2)
      DYTOA_MCV(ld, w);
    break;
  case 23: {
    int32_t order = det == DetForm::kPlain ? -n : n; // YTOS_MCV's sign for the plain determinant
    YTOS_MCV(order, kMatDim, w, zref);
    break;
  }
  case 24:
  case 42:
    InvYZ(n, ld, w);
    break;
  case 31:
    DSTOA_MCV(ld, w, zref);
    break;
  case 32:
    DSTOY_MCV(n, ld, w, zref, u);
    break;
  case 34:
    dSTOZ_MCV(n, ld, w, zref);
    break;
  case 41:
    dZTOA_MCV(ld, w);
    break;
  case 43:
    ZTOS_MCV(n, ld, w, zref);
    break;
  default:
    break;
  }
  if (u >= kKindPortReduced)
    toKind = u;
}

void MatConv(int32_t &fromKind, int32_t &toKind, int32_t n, int32_t ld, std::span<std::complex<float>> m,
             std::span<const std::complex<float>> zref, DetForm det) {
  if (n < 1 || n > kMatDim || ld != kMatDim || m.size() < static_cast<size_t>(kMatDim * (n - 1) + n) ||
      zref.size() < static_cast<size_t>(n)) {
    common::errorWords().code = key::kOver23Terminals;
    common::SetRtn("MatConv");
    common::MsgRptI(key::kOver23Terminals, common::kSevError, common::kModeDeliverNamed, common::kAbsentText,
                    kMatDim);
    common::errorWords().ErrFlag = 1;
    return;
  }
  auto at = [&](int32_t i, int32_t j) -> CplxF & {
    return m[static_cast<size_t>((i - 1) + (j - 1) * kMatDim)];
  };
  if (fromKind < 0) {
    for (int32_t j = 1; j <= n; ++j)
      for (int32_t i = 1; i <= n; ++i)
        at(i, j) = std::polar(at(i, j).real(), at(i, j).imag());
    fromKind = -fromKind;
  }
  // A result asked in magnitude and angle (a negative kind) is turned so last.
  const auto toPolar = [&] {
    if (toKind < 0)
      for (int32_t j = 1; j <= n; ++j)
        for (int32_t i = 1; i <= n; ++i) {
          const CplxF v = at(i, j);
          at(i, j) = CplxF(std::abs(v), std::atan2(v.imag(), v.real()));
        }
  };
  if (fromKind == kKindY && std::abs(toKind) == kKindS && n <= 2) {
    // Every response of every sweep point comes this way: the one- and two-port conversion
    // needs neither a work matrix nor the references of 23 ports.
    const std::array<Cplx, 2> refs = {Cplx(zref[0]), n == 2 ? Cplx(zref[1]) : Cplx()};
    std::array<Cplx, 4> y{};
    for (int32_t j = 1; j <= n; ++j)
      for (int32_t i = 1; i <= n; ++i)
        y[static_cast<size_t>((i - 1) + (j - 1) * n)] = Cplx(at(i, j));
    YTOS_Small(n, det == DetForm::kPlain, y, std::span<const Cplx>(refs.data(), static_cast<size_t>(n)));
    for (int32_t j = 1; j <= n; ++j)
      for (int32_t i = 1; i <= n; ++i)
        at(i, j) = CplxF(y[static_cast<size_t>((i - 1) + (j - 1) * n)]);
    return toPolar();
  }
  std::array<Cplx, kMatDim> refs{};
  for (int32_t i = 0; i < n; ++i)
    refs[static_cast<size_t>(i)] = Cplx(zref[static_cast<size_t>(i)]);
  const std::span<Cplx> working(refs.data(), static_cast<size_t>(n));
  if (isS50(fromKind))
    throughWork(m, n, [&](Mat23 &w) { RenormS50(n, kMatDim, w, working, fromKind, toKind); });
  if (fromKind == toKind)
    return;
  int32_t u = std::abs(toKind);
  if (u > kKindZ || fromKind > kKindZ) {
    if (fromKind == kKindS && (u == kKindH || u == kKindG) && n == 2) {
      // S asked for H or G: through Y, or through the chain parameters when Y exists only in
      // port-reduced form (a through connection has H and G).
      Mat23 w;
      toWork(m, n, w);
      int32_t y = kKindY;
      Mat23 asY = w;
      if (!failedIn([&] { DSTOY_MCV(n, kMatDim, asY, working, y); })) {
        if (y == kKindY) {
          fromWork(asY, n, m);
          fromKind = kKindY;
        } else if (!failedIn([&] { DSTOA_MCV(kMatDim, w, working); })) {
          fromWork(w, n, m);
          fromKind = kKindChain;
        }
      }
    } else if (fromKind == kKindS) {
      int32_t y = kKindY;
      throughWork(m, n, [&](Mat23 &w) { MatConvN(kKindS, y, n, kMatDim, w, working); });
      fromKind = kKindY;
      if (y >= kKindPortReduced)
        fromKind = y;
    }
    const std::span<CplxF> mm = m;
    if (fromKind == kKindChain && u == kKindH)
      ATOH_MCV(ld, mm);
    else if (fromKind == kKindChain && u == kKindG)
      ATOG_MCV(ld, mm);
    else if (fromKind == kKindY && n == 2 && u == kKindH)
      YTOH_MCV(ld, mm);
    else if (fromKind == kKindY && n == 2 && u == kKindG)
      YTOG_MCV(ld, mm);
    else if (fromKind == kKindH && n == 2 && u == kKindChain)
      HTOA_MCV(ld, mm);
    else if (fromKind == kKindH && n == 2 && u == kKindY)
      HTOY_MCV(ld, mm, u);
    else if (fromKind == kKindG && n == 2 && u == kKindChain)
      GTOA_MCV(ld, mm);
    else if (fromKind == kKindG && n == 2 && u == kKindY)
      GTOY_MCV(ld, mm, u);
    else if (fromKind >= kKindPortReduced && u == kKindChain)
      PYTA_MCV(ld, mm, fromKind);
    else if (fromKind >= kKindPortReduced && u == kKindY && n == 1)
      at(1, 1) = CplxF(kNoAdmittance, kNoAdmittance);
    else if (fromKind >= kKindPortReduced && u == kKindY) {
      common::errorWords().code = key::kPortReducedNoY;
      common::SetRtn("MatConv");
      common::MsgRptI(key::kPortReducedNoY, common::kSevError, common::kModeDeliverNamed);
      common::errorWords().ErrFlag = 1;
      return;
    } else if (fromKind >= kKindPortReduced && u == kKindS)
      throughWork(m, n, [&](Mat23 &w) { PYTS_MCV(n, kMatDim, w, working, fromKind); });
    else if (fromKind >= kKindPortReduced && u == kKindZ)
      throughWork(m, n, [&](Mat23 &w) { PYTZ_MCV(n, kMatDim, w, fromKind); });
  } else {
    throughWork(m, n, [&](Mat23 &w) { MatConvN(fromKind, u, n, kMatDim, w, working, det); });
  }
  toPolar();
  if (u >= kKindPortReduced)
    toKind = u;
}

} // namespace qjeng
