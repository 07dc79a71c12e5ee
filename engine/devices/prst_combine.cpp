// The parasitic networks in chain form combined with reduced port matrices.
#include "engine/devices/prst_combine.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/prst_abcd.h"
#include "engine/devices/prst_derived.h"
#include "engine/input/elements/element_loader.h"
#include "engine/network/element_matrix.h"
#include "engine/network/kernels.h"
#include "engine/network/matrix_kind.h"

namespace qjeng {

namespace {

using Cplx = std::complex<double>;
namespace mk = common::msgkey;

// PrstCombine reads this value as an instruction to leave the noise matrix alone, because AddPrst
// then rebuilds the noise from the finished admittance.
constexpr int32_t kThermal = 1;
// Regularisation of rows AddPrst cannot eliminate: three series resistances from 1e-6 ohm, then
// diagonal conductances up to the eleventh retry, each ten times the last.
constexpr int32_t kSeriesRetries = 3;
constexpr int32_t kRetries = 11;
// One sequence serves both stages, first in ohms and then in siemens: 1e-6, 1e-5 and 1e-4 in
// series, then 1e-3 on the diagonal at the fourth retry, up to 1e4 at the eleventh.
constexpr double kFirstRetryValue = 1e-6;
constexpr double kRetryStep = 10.0;
// PasNoiCheck: noise below this is thermal whatever the admittance; otherwise within this part.
constexpr double kNoiseNegligible = 1e-6;
constexpr double kNoiseAgreement = 0.001;

bool NoiseOn() { return IsOn(analysisFlags().NOISEFLAG); }

// A nonzero status clears ok although a value is still returned; PrstNoise and AddPrst then leave
// the noise as it stands.
double Ambient(bool &ok) {
  int32_t status = 0;
  const double T = GetTAmbient(status);
  ok = status == 0;
  return T;
}

// The leading n x n of a b, n = 1 or 2, the rest 0.
Blk2 MulN(const Blk2 &a, const Blk2 &b, int32_t n) {
  Blk2 c{};
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i)
      for (int32_t l = 1; l <= n; ++l)
        At(c, i, j) += At(a, i, l) * At(b, l, j);
  return c;
}
// Computes a + sign * b. With an empty first block and sign -1 it negates, which is how AbcdInvert
// forms its off-diagonal blocks.
Blk2 AddN(const Blk2 &a, const Blk2 &b, int32_t n, double sign = 1.0) {
  Blk2 c{};
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i)
      At(c, i, j) = At(a, i, j) + sign * At(b, i, j);
  return c;
}
Blk2 Leading(const Blk2 &a, int32_t n) { return AddN(a, Blk2{}, n); }
// CInvSmall works in place, so the inverse is taken on a copy and the argument stays usable.
Blk2 InverseN(const Blk2 &a, int32_t n) {
  Blk2 r = Leading(a, n);
  CInvSmall(r, n);
  return r;
}
// The device block of the work matrix at b.. (n x n).
Blk2 DeviceBlock(const Mat23 &Y, int32_t b, int32_t N) {
  Blk2 r{};
  for (int32_t j = 1; j <= N; ++j)
    for (int32_t i = 1; i <= N; ++i)
      At(r, i, j) = Y(b + i - 1, b + j - 1);
  return r;
}
bool InDevice(int32_t i, int32_t b, int32_t N) { return i >= b && i < b + N; }

void ReportFamily(int32_t key, std::string_view routine) {
  common::SetRtn(routine);
  common::MsgRptI(key, common::kSevError, common::kModeDeliverNamed);
  common::SetErrFlag(1);
}

// The two-port combination (the one-port form is PrstCombine1).
void Combine2(int32_t b, const Blk2 &P1, const Blk2 &P2, const Blk2 &P3, const Blk2 &P4, int32_t n) {
  constexpr int32_t N = 2;
  Mat23 &Y = elementMatrix().Y;
  const Blk2 Yb = DeviceBlock(Y, b, N);
  // Ki is the inverse of P1 + Yb P3 and the new port block is Ki (P2 + Yb P4). The order of the
  // factors matters, since 2 x 2 blocks do not commute.
  const Blk2 Ki = InverseN(AddN(P1, MulN(Yb, P3, N), N), N);
  const Blk2 L = AddN(P2, MulN(Yb, P4, N), N);
  const Blk2 KiL = MulN(Ki, L, N);
  const Blk2 outer = AddN(P4, MulN(P3, KiL, N), N, -1.0); // A - B K^-1 L
  const Blk2 BKi = MulN(P3, Ki, N);
  // Each pass overwrites port couplings that later rows still need, so all products read this
  // snapshot and only the results go to Y.
  const Mat23 old = Y;
  for (int32_t i = 1; i <= n; ++i) {
    if (InDevice(i, b, N))
      continue;
    for (int32_t j = 1; j <= n; ++j) {
      if (InDevice(j, b, N))
        continue;
      Cplx s{};
      for (int32_t p = 0; p < N; ++p)
        for (int32_t q = 0; q < N; ++q)
          s += old(i, b + p) * At(BKi, p + 1, q + 1) * old(b + q, j);
      Y(i, j) = old(i, j) - s;
    }
    for (int32_t p = 0; p < N; ++p) {
      Cplx od{}, dd{};
      for (int32_t q = 0; q < N; ++q) {
        od += old(i, b + q) * At(outer, q + 1, p + 1);
        dd += At(Ki, p + 1, q + 1) * old(b + q, i);
      }
      Y(i, b + p) = od;
      Y(b + p, i) = dd;
    }
  }
  // The port block depends on Yb alone, already taken out above, so it can be written last.
  for (int32_t p = 0; p < N; ++p)
    for (int32_t q = 0; q < N; ++q)
      Y(b + p, b + q) = At(KiL, p + 1, q + 1);
}

// The PIN's port row b moves to the new internal row k = n + 1, in both matrices; the photocurrent
// couples b to k.
void MovePinRow(int32_t b, int32_t n, Cplx photo) {
  ElementMatrix &em = elementMatrix();
  const int32_t k = n + 1;
  for (Mat23 *m : {&em.Y, &em.C}) {
    // Together with the four assignments after this loop, every entry of row and column k up to k
    // is written, so whatever stood there before does not matter.
    for (int32_t i = 1; i <= n; ++i) {
      if (i == b)
        continue;
      (*m)(i, k) = (*m)(i, b);
      (*m)(k, i) = (*m)(b, i);
      (*m)(i, b) = 0.0;
      (*m)(b, i) = 0.0;
    }
    (*m)(k, k) = (*m)(b, b);
    (*m)(b, b) = 0.0;
    (*m)(k, b) = 0.0;
    (*m)(b, k) = 0.0;
  }
  // Only Y(b, k) is set and Y(k, b) stays 0: the internal row drives the port, but the port does
  // not act back on it.
  em.Y(b, k) = photo;
  // The kind word is raised at least to the port-reduced value, which is what makes AddPrst run
  // its elimination afterwards.
  em.kind = em.kind < kKindPortReduced ? kKindPortReduced : em.kind + 1;
}

} // namespace

void PrstCombine1(int32_t b, Cplx P1, Cplx P2, Cplx P3, Cplx P4, int32_t n) {
  Mat23 &Y = elementMatrix().Y;
  const Cplx y = Y(b, b);
  Blk2 den{P1 + y * P3};
  CInvSmall(den, 1);
  // Example: a 50 ohm series resistance (1, 0, 50, 1) on y = 0.02 gives t = 1 / (1 + 1) = 0.5 and
  // l = 0.02, so the port becomes 0.01, that is 100 ohm, and s = 1 - 0.5 * 50 * 0.02 = 0.5.
  const Cplx t = den[0], l = P2 + y * P4, s = P4 - t * P3 * l;
  // The rows away from b must be corrected first, because the correction needs the couplings to b
  // before the next loop scales them.
  for (int32_t i = 1; i <= n; ++i) {
    if (i == b)
      continue;
    for (int32_t j = 1; j <= n; ++j)
      if (j != b)
        Y(i, j) -= t * P3 * Y(i, b) * Y(b, j);
  }
  for (int32_t i = 1; i <= n; ++i) {
    if (i == b)
      continue;
    Y(i, b) *= s;
    Y(b, i) *= t;
  }
  Y(b, b) = t * l;
}

void AbcdInvert(int32_t N, Blk2 &P1, Blk2 &P2, Blk2 &P3, Blk2 &P4) {
  if (AbcdIsIdentity(P1, P2, P3, P4) == 0 || N < 1 || N > 2)
    return;
  // Block inversion through the Schur complement P4 - P3 P1^-1 P2, so P1 and that complement must
  // both be invertible. For N = 1 the quadruple (1, 0, 3, 1) becomes (1, 0, -3, 1).
  const Blk2 P1i = InverseN(P1, N);
  const Blk2 Si = InverseN(AddN(P4, MulN(MulN(P3, P1i, N), P2, N), N, -1.0), N);
  const Blk2 P1iP2 = MulN(P1i, P2, N), P3P1i = MulN(P3, P1i, N);
  const Blk2 n1 = AddN(P1i, MulN(MulN(P1iP2, Si, N), P3P1i, N), N);
  const Blk2 n2 = AddN(Blk2{}, MulN(P1iP2, Si, N), N, -1.0);
  const Blk2 n3 = AddN(Blk2{}, MulN(Si, P3P1i, N), N, -1.0);
  for (int32_t j = 1; j <= N; ++j)
    for (int32_t i = 1; i <= N; ++i) {
      // Written only after all four results exist, since each depends on several of the old
      // blocks. Entries outside N x N are kept: PrstCombine still reads the (2, 2) entries of the
      // laser and the LED.
      At(P1, i, j) = At(n1, i, j);
      At(P2, i, j) = At(n2, i, j);
      At(P3, i, j) = At(n3, i, j);
      At(P4, i, j) = At(Si, i, j);
    }
}

void PrstNoise(const Blk2 &P1, const Blk2 &P2, const Blk2 &P3, const Blk2 &P4, int32_t N, int32_t b,
               int32_t n) {
  if (N < 1 || N > 2 || b < 1 || b + N - 1 > n || n > kMatDim)
    return;
  bool ok = false;
  const double T = Ambient(ok);
  if (!ok)
    return;
  // The chain-form noise of the network (v_n then i_n): (T/2)(M S M^H - S), S = [[0, I], [I, 0]].
  const Blk2 &A = P4, &B = P3, &C = P2, &D = P1;
  // With S as above, vv is A B^H + B A^H, ii is C D^H + D C^H, and iv + x is the cross term C B^H
  // + D A^H. A series resistance R (A = D = 1, B = R, C = 0) leaves only a voltage noise of T R.
  Blk2 vv{}, ii{}, iv{}, x{};
  CMatHerm2(A, B, vv, N);
  CMatHerm2(C, D, ii, N);
  CMatMulH2(C, B, iv, N);
  CMatMulH2(D, A, x, N);
  Mat23 CA;
  for (int32_t p = 1; p <= N; ++p)
    for (int32_t q = 1; q <= N; ++q) {
      const Cplx ivpq = 0.5 * T * (At(iv, p, q) + At(x, p, q) - (p == q ? 1.0 : 0.0));
      CA(p, q) = 0.5 * T * At(vv, p, q);
      CA(N + p, N + q) = 0.5 * T * At(ii, p, q);
      CA(N + p, q) = ivpq;
      // The conjugate keeps the source matrix Hermitian.
      CA(q, N + p) = std::conj(ivpq);
    }

  // The mapping of the old noise currents (To) and of (v_n, i_n) (Tn) to the new rows.
  ElementMatrix &em = elementMatrix();
  // Y must still be the admittance from before the combination, hence PrstCombine calls this
  // function first.
  const Mat23 &Y = em.Y;
  const Blk2 Yb = DeviceBlock(Y, b, N);
  const Blk2 Ki = InverseN(AddN(P1, MulN(Yb, P3, N), N), N);
  const Blk2 KiYb = MulN(Ki, Yb, N);
  Mat23 To, Tn;
  for (int32_t p = 1; p <= N; ++p)
    for (int32_t q = 1; q <= N; ++q) {
      To(b + p - 1, b + q - 1) = At(Ki, p, q);
      Tn(b + p - 1, q) = At(KiYb, p, q);
      Tn(b + p - 1, N + q) = At(Ki, p, q);
    }
  const Blk2 BKi = MulN(B, Ki, N), BKiYb = MulN(BKi, Yb, N);
  for (int32_t i = 1; i <= n; ++i) {
    if (InDevice(i, b, N))
      continue;
    // A row outside the ports keeps its own noise current and gains a share of the port noise
    // through its coupling to the device.
    To(i, i) = 1.0;
    for (int32_t q = 1; q <= N; ++q) {
      Cplx g{}, gy{}, yod = Y(i, b + q - 1);
      for (int32_t p = 1; p <= N; ++p) {
        g += Y(i, b + p - 1) * At(BKi, p, q);
        gy += Y(i, b + p - 1) * At(BKiYb, p, q);
      }
      To(i, b + q - 1) = -g;
      Tn(i, q) = yod - gy;
      Tn(i, N + q) = -g;
    }
  }
  Mat23 Ro, Rn;
  CMatQuadForm(n, n, em.C.a, To.a, Ro.a, kMatDim);
  CMatQuadForm(2 * N, n, CA.a, Tn.a, Rn.a, kMatDim);
  // Old and network noise add without a cross term, as they are uncorrelated. For y = 0.02 behind
  // 50 ohm the device contributes 0.5^2 * 0.02 T = 0.005 T and the resistance 0.01^2 * 50 T =
  // 0.005 T. The sum 0.01 T is the thermal noise of the combined 0.01.
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i)
      em.C(i, j) = Ro(i, j) + Rn(i, j);
}

void PrstCombine(int32_t b, int32_t N, const Blk2 &P1, const Blk2 &P2, const Blk2 &P3, const Blk2 &P4,
                 int32_t &n, int32_t family, int32_t thermal, std::string_view routine) {
  ElementMatrix &em = elementMatrix();
  Mat23 &Y = em.Y;
  const bool oneRow = family == kFamilyLaser || family == kFamilyLed;
  if (b < 1 || b > n || (oneRow && b + 1 > n))
    return;
  // Tested before anything is written, so a refusal leaves both matrices and n intact.
  if (family == kFamilyPin && n + 1 > kMatDim) {
    common::SetRtn(routine);
    common::MsgRptI(mk::kOver23Terminals, common::kSevError, common::kModeDeliverNamed, common::kAbsentText,
                    kMatDim);
    common::SetErrFlag(1);
    return;
  }
  int32_t at = b;
  if (family == kFamilyLaser) {
    const int32_t r = b + 1;
    for (int32_t i = 1; i <= n; ++i) {
      if (i == r)
        continue;
      // The laser also scales the column of its second port, whereas the LED below changes the row
      // alone. In both, the cleared row leaves only P1(2, 2) on the diagonal.
      Y(i, r) *= At(P4, 2, 2);
      Y(r, i) = 0.0;
    }
    Y(r, r) = At(P1, 2, 2);
  } else if (family == kFamilyLed) {
    for (int32_t j = 1; j <= n; ++j)
      Y(b + 1, j) = 0.0;
    Y(b + 1, b + 1) = At(P1, 2, 2);
  } else if (family == kFamilyPin) {
    // P1(2, 2) carries the photocurrent coupling here, so the chain proper uses just the (1, 1)
    // entries and N drops to 1.
    MovePinRow(b, n, At(P1, 2, 2));
    ++n;
    at = b + 1;
    N = 1;
  }
  const int32_t ports = oneRow ? 1 : N;
  // Must precede the combination below, which overwrites the admittance PrstNoise reads. An
  // identity network adds no noise and moves none.
  if (NoiseOn() && thermal != kThermal && AbcdIsIdentity(P1, P2, P3, P4) != 0)
    PrstNoise(P1, P2, P3, P4, ports, at, n);
  if (ports == 1)
    PrstCombine1(at, At(P1, 1, 1), At(P2, 1, 1), At(P3, 1, 1), At(P4, 1, 1), n);
  else if (ports == 2 && at + 1 <= n)
    Combine2(at, P1, P2, P3, P4, n);
}

void MergeTerm(int32_t k, int32_t &n) {
  if (k < 1 || k >= n || n > kMatDim)
    return;
  ElementMatrix &em = elementMatrix();
  for (Mat23 *m : {&em.Y, &em.C}) {
    // Rows are summed and closed up before columns, so entry (k, k) ends as the sum of all four
    // entries of the joined pair.
    for (int32_t j = 1; j <= n; ++j)
      (*m)(k, j) += (*m)(k + 1, j);
    for (int32_t i = k + 1; i < n; ++i)
      for (int32_t j = 1; j <= n; ++j)
        (*m)(i, j) = (*m)(i + 1, j);
    for (int32_t i = 1; i < n; ++i)
      (*m)(i, k) += (*m)(i, k + 1);
    for (int32_t j = k + 1; j < n; ++j)
      for (int32_t i = 1; i < n; ++i)
        (*m)(i, j) = (*m)(i, j + 1);
    // The vacated last row and column are cleared so that a later use of position n starts from
    // zero.
    for (int32_t l = 1; l <= n; ++l) {
      (*m)(n, l) = 0.0;
      (*m)(l, n) = 0.0;
    }
  }
  --n;
}

int32_t PasNoiCheck(int32_t n) {
  bool ok = false;
  const double T = Ambient(ok);
  const ElementMatrix &em = elementMatrix();
  n = std::clamp(n, 1, kMatDim);
  // The difference between the passive noise T (Y + Y^H) / 2 and the stored noise at one position.
  const auto dev = [&](int32_t i, int32_t j) {
    return T * (em.Y(i, j) + std::conj(em.Y(j, i))) / 2.0 - em.C(i, j);
  };
  int32_t bi = 1, bj = 1;
  double best = std::abs(dev(1, 1));
  for (int32_t i = 2; i <= n; ++i)
    for (int32_t j = i; j <= n; ++j)
      if (std::abs(dev(i, j)) > best) {
        best = std::abs(dev(i, j));
        bi = i;
        bj = j;
      }
  const double r = std::abs(em.C(bi, bj));
  if (r <= kNoiseNegligible)
    return kThermal;
  // The deviation is judged against the noise at the same position: 0.0894 against 9.03 exceeds
  // the permitted 0.00903 and is not thermal.
  return kNoiseAgreement * r >= best ? kThermal : 0;
}

void AddPrst(int32_t &kept, std::span<int32_t> positionMap, int32_t n) {
  ElementMatrix &em = elementMatrix();
  int32_t S = em.nTerm + kept, b = 1;
  bool optical = false;
  // Decided before the first network is added, while noise and admittance still belong together.
  const int32_t thermal = NoiseOn() ? PasNoiCheck(S) : 0;
  const double w = common::currentElement().ElmOmega;
  // The blocks carry over from one optical device to the next: each routine writes its entries.
  Blk2 P1{}, P2{}, P3{}, P4{};
  const NlDevTab &tab = nlDevTab();
  for (int32_t d = 1; d <= tab.count; ++d) {
    const int32_t family = FamilyOfDevice(d);
    const int32_t NV = HasFamilyRow(family) ? devFamilyTable().row(family).unknowns : 0;
    if (family == kFamilyLaser || family == kFamilyLed || family == kFamilyPin) {
      optical = true;
      DevParamRec none;
      DevParamRec &rec = DeviceRecord(d) != nullptr ? *DeviceRecord(d) : none;
      PrstAbcdOfFamily(family, rec, w, P1, P2, P3, P4);
      PrstCombine(b, NV, P1, P2, P3, P4, S, family, thermal, "AddPrst");
      if (common::errorWords().ErrFlag != 0)
        return;
      if (family == kFamilyPin) {
        // PrstCombine raised S by one and this lowers it again, while nTerm falls by one, so the
        // moved row now counts as internal. Two PINs on four terminals end with S = 4, nTerm = 2
        // and two rows to eliminate.
        MergeTerm(b, S);
        --em.nTerm;
      }
    } else if (family < 1) {
      ReportFamily(mk::kPrstFamily, "AddPrst");
      return;
    }
    b += NV;
  }

  if (em.kind >= kKindPortReduced) {
    const int32_t k = em.nTerm;
    kept = S - k;
    // GaussPiv updates kept to the number of rows it could not eliminate; a nonzero count starts
    // the retries.
    GaussPiv(n, k, kept, 1, kPrstGaussTol, positionMap);
    S = kept + k;
    double g = kFirstRetryValue;
    for (int32_t retry = 1; retry <= kRetries && kept != 0; ++retry, g *= kRetryStep) {
      if (retry <= kSeriesRetries) {
        // The resistances stay in the matrix from one retry to the next, so three of them add up
        // to 1.11e-4 ohm at each port.
        for (int32_t i = 1; i <= k; ++i)
          PrstCombine1(i, 1.0, 0.0, g, 1.0, S);
      } else {
        // The diagonal is replaced, not increased, in each internal row that is left.
        for (int32_t r = k + 1; r <= S; ++r)
          em.Y(r, r) = g;
      }
      kept = S - k;
      GaussPiv(n, k, kept, 1, kPrstGaussTol, positionMap);
      S = kept + k;
    }
  }

  // The networks were combined without touching the noise, so it is rebuilt for the ports from the
  // final admittance.
  if (optical && NoiseOn() && thermal == kThermal) {
    bool ok = false;
    const double T = Ambient(ok);
    if (!ok)
      return;
    for (int32_t j = 1; j <= em.nTerm; ++j)
      for (int32_t i = 1; i <= em.nTerm; ++i)
        em.C(i, j) = T * (em.Y(i, j) + std::conj(em.Y(j, i))) / 2.0;
  }
}

void AddPrsti(int32_t d) {
  const int32_t family = FamilyOfDevice(d);
  int32_t N = HasFamilyRow(family) ? devFamilyTable().row(family).unknowns : 0;
  DevParamRec none;
  DevParamRec &rec = DeviceRecord(d) != nullptr ? *DeviceRecord(d) : none;
  if (family == kFamilyMosfet) {
    PrstAbcdMos(rec);
    return;
  }
  if (NetworkRefused(family)) {
    ReportFamily(mk::kKezOneEngineKind, "AddPrsti");
    return;
  }
  Blk2 P1{}, P2{}, P3{}, P4{};
  const double w = common::currentElement().ElmOmega;
  if (!PrstAbcdOfFamily(family, rec, w, P1, P2, P3, P4)) {
    if (family < 1)
      ReportFamily(mk::kPrstFamily, "AddPrsti");
    return; // the probes, the oscillator probe and the user models have no network
  }
  if (HasBipolarNetwork(family))
    N = 2;
  N = std::clamp(N, 1, 2);
  // The laser's and the LED's chain covers their first port; their second-port entries are no
  // chain and would make the two-port inverse singular (the LED leaves P4(2, 2) at 0).
  const int32_t chainPorts = family == kFamilyLaser || family == kFamilyLed ? 1 : N;
  // Negating P2 and P3 reverses the current direction; with the inversion that follows, the chain
  // is turned round to be read from the side PrstCombine expects.
  for (int32_t j = 1; j <= chainPorts; ++j)
    for (int32_t i = 1; i <= chainPorts; ++i) {
      At(P2, i, j) = -At(P2, i, j);
      At(P3, i, j) = -At(P3, i, j);
    }
  AbcdInvert(chainPorts, P1, P2, P3, P4);
  int32_t n = N;
  // Passing 0 for thermal makes the noise follow the admittance whenever the noise flag is set.
  PrstCombine(1, N, P1, P2, P3, P4, n, family, 0, "AddPrsti");
  if (common::errorWords().ErrFlag != 0)
    return;
  if (family == kFamilyPin) {
    // Joins the port with the internal row PrstCombine added, leaving one terminal where the
    // caller had counted two.
    MergeTerm(1, n);
    --elementMatrix().nTerm;
  }
}

} // namespace qjeng
