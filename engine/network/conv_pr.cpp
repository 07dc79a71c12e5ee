// A network in port-reduced form (a hybrid matrix in which some ports' voltage and current have
// traded places) turned into chain, Z or S parameters, and a two-port turned between its
// admittance, chain and hybrid (H and G) forms.
#include "engine/network/conv_pr.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/current_element.h"
#include "common/msgkeys.h"
#include "engine/network/conv_s.h"
#include "engine/network/dense_lu.h"
#include "engine/network/element_matrix.h"
#include "engine/network/expand.h"
#include "engine/network/kernels.h"
#include "engine/network/matrix_kind.h"
#include "engine/network/small_dense.h"

namespace qjeng {

namespace {

namespace key = common::msgkey;

constexpr double kTinyF = 1.0000000195e-25;
constexpr float kTiny = 1e-25f;
constexpr float kChainDetTol = 1e-7f;

// The leading 2 x 2 block of a single-precision matrix.
struct Two {
  std::span<CplxF> m;
  int32_t ld;
  CplxF &operator()(int32_t i, int32_t j) { return m[static_cast<size_t>((i - 1) + (j - 1) * ld)]; }
  void set(CplxF a11, CplxF a12, CplxF a21, CplxF a22) {
    (*this)(1, 1) = a11;
    (*this)(1, 2) = a12;
    (*this)(2, 1) = a21;
    (*this)(2, 2) = a22;
  }
  CplxF det() { return (*this)(1, 1) * (*this)(2, 2) - (*this)(1, 2) * (*this)(2, 1); }
  // The chain determinant with the same cleaning as in double precision.
  CplxF chainDet() {
    const CplxF ad = (*this)(1, 1) * (*this)(2, 2), bc = (*this)(1, 2) * (*this)(2, 1);
    CplxF d = ad - bc;
    const CplxF t = kChainDetTol * (ad + bc);
    if (std::fabs(d.real()) > 1.0f && std::fabs(d.real()) <= std::fabs(t.real()))
      d.real(1.0f);
    if (std::fabs(d.imag()) <= std::fabs(t.imag()))
      d.imag(0.0f);
    return d;
  }
};

bool twoFits(int32_t ld, std::span<CplxF> m) { return ld >= 2 && m.size() >= static_cast<size_t>(ld + 2); }

// Position codes of pair p of an order-n port-reduced form: column code (voltage) and row code
// (current), each read by truncation and kept inside the order.
std::pair<int32_t, int32_t> codes(const Mat23 &w, int32_t n, int32_t p) {
  const Cplx colCell = p == 1 ? w(n, n) : w(n, n - p + 1);
  const Cplx rowCell = p == 1 ? w(n, n) : w(n - p + 1, n);
  auto clamp = [&](double v) { return std::clamp(truncWord(v), 1, n); };
  return {clamp(colCell.real()), clamp(rowCell.imag())};
}

} // namespace

void PYTZ_MCV(int32_t n, int32_t ld, Mat23 &w, int32_t kind) {
  if (!validOrder(n, ld))
    return;
  if (!isPortReduced(kind))
    return ConvFail(key::kNotPortReduced, "PYTZ_MCV");
  const int32_t k = exchangedPorts(kind);
  if (n <= k) {
    for (int32_t j = 1; j <= n; ++j)
      for (int32_t i = 1; i <= n; ++i)
        w(i, j) = 0.0;
    return;
  }
  std::array<std::pair<int32_t, int32_t>, kMatDim + 1> code{};
  for (int32_t p = 1; p <= k; ++p)
    code[static_cast<size_t>(p)] = codes(w, n, p);
  const int32_t m = n - k;
  Mat23 a, t;
  for (int32_t j = 1; j <= m; ++j)
    for (int32_t i = 1; i <= m; ++i)
      a(i, j) = w(i, j);
  if (m == 1 && !(std::abs(a(1, 1)) > kTinyF))
    return ConvFail(key::kPortReducedToZ, "PYTZ_MCV");
  if (failedIn([&] { DCINVS_MPM(a, m); }))
    return ConvFail(key::kPortReducedToZ, "PYTZ_MCV");
  // Partial inverse with respect to the free block, the trailing block taken as zero:
  // [V_F; V_P] = [[A^-1, -A^-1 B], [C A^-1, -C A^-1 B]] [I_F; I_Q].
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i) {
      Cplx s = 0.0;
      if (i <= m && j <= m) {
        s = a(i, j);
      } else if (i <= m) {
        for (int32_t l = 1; l <= m; ++l)
          s -= a(i, l) * w(l, j);
      } else if (j <= m) {
        for (int32_t l = 1; l <= m; ++l)
          s += w(i, l) * a(l, j);
      } else {
        for (int32_t l = 1; l <= m; ++l)
          for (int32_t r = 1; r <= m; ++r)
            s -= w(i, l) * a(l, r) * w(r, j);
      }
      t(i, j) = s;
    }
  // Back to port numbering: the rows are voltages, whose exchanged ports the column codes name;
  // the columns are currents, named by the row codes.
  for (int32_t p = k; p >= 1; --p) {
    const auto [cc, rc] = code[static_cast<size_t>(p)];
    if (cc != p)
      swapRows(t, n - p + 1, n - cc + 1, n);
    if (rc != p)
      swapCols(t, n - p + 1, n - rc + 1, n);
  }
  w.copyBlock(t, n);
}

void PYTS_MCV(int32_t n, int32_t ld, Mat23 &w, std::span<const Cplx> zr, int32_t kind) {
  if (!validOrder(n, ld))
    return;
  if (!isPortReduced(kind))
    return ConvFail(key::kNotPortReduced, "PYTS_MCV");
  const int32_t k = exchangedPorts(kind);
  if (n <= k) {
    // Every port shorted: V = 0 leaves the power waves b = -conj(z) I / (2 sqrt(R)) and
    // a = z I / (2 sqrt(R)), so each port reflects -conj(z) / z, -1 only at a real reference.
    w.setIdentity(n);
    for (int32_t i = 1; i <= n; ++i) {
      const Cplx z = zr[static_cast<size_t>(i - 1)];
      w(i, i) = std::abs(z) > 0.0 ? -std::conj(z) / z : Cplx(-1.0);
    }
    return;
  }
  if (n == 2) {
    // The port variables from the form's own x = (v of the free-voltage port, i of the
    // exchanged-current port): i_free = a v_free + b i_exch, v_exch = c v_free. The codes name
    // the ports, so each port keeps its own reference through the exchange.
    const auto [cc, rc] = codes(w, 2, 1);
    const int32_t pv = 3 - cc, freeV = cc; // port whose voltage follows, port whose voltage is free
    const int32_t qi = 3 - rc, freeI = rc; // port whose current is free, port whose current follows
    Mat23 v, i;
    v(freeV, 1) = 1.0;
    v(pv, 1) = w(2, 1);
    i(qi, 2) = 1.0;
    i(freeI, 1) = w(1, 1);
    i(freeI, 2) = w(1, 2);
    Mat23 t, x;
    for (int32_t c = 1; c <= 2; ++c)
      for (int32_t r = 1; r <= 2; ++r)
        t(r, c) = v(r, c) + zr[static_cast<size_t>(r - 1)] * i(r, c);
    x.setIdentity(2);
    if (!solveInPlace(t, x, 2, kTinyF))
      return ConvFail(key::kYtoSDenominator, "PYTS_MCV");
    // S = I - 2 Sg I (V + G I)^-1 P.
    Mat23 s;
    for (int32_t c = 1; c <= 2; ++c)
      for (int32_t r = 1; r <= 2; ++r) {
        const double rr = zr[static_cast<size_t>(r - 1)].real(), rc2 = zr[static_cast<size_t>(c - 1)].real();
        const double sg = (rr < 0.0 ? -1.0 : 1.0) * std::sqrt(std::fabs(rr)), p = std::sqrt(std::fabs(rc2));
        Cplx ix = 0.0;
        for (int32_t l = 1; l <= 2; ++l)
          ix += i(r, l) * x(l, c);
        s(r, c) = (r == c ? 1.0 : 0.0) - 2.0 * sg * ix * p;
      }
    w.copyBlock(s, 2);
    return;
  }
  // Larger orders: expand to nodes, eliminate the exchanged ports in S at 50 ohms, renormalise.
  auto &em = elementMatrix();
  em.Y = w;
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t r = 1; r <= n; ++r)
      em.C(r, j) = 0.0;
  em.kind = kind;
  em.nTerm = n;
  int32_t added = 0;
  ReduElmK(n, added, 0);
  int32_t kk = -n, mm = added;
  std::array<int32_t, kMatDim> list{};
  if (failedIn([&] { ReduRest(kk, mm, list, kReduRestEliminate); }))
    return;
  Mat23 s = em.Y;
  std::array<Cplx, kMatDim> refs{};
  std::copy(zr.begin(), zr.begin() + n, refs.begin());
  int32_t from = 0;
  if (failedIn([&] {
        RenormS50(n, kMatDim, s, std::span<Cplx>(refs.data(), static_cast<size_t>(n)), from, kKindS);
      }))
    return;
  em.kind = kKindS;
  w.copyBlock(s, n);
}

void PYTA_MCV(int32_t ld, std::span<CplxF> m, int32_t kind) {
  if (!twoFits(ld, m))
    return;
  Two t{m, ld};
  const CplxF codes = t(2, 2);
  if (kind != kKindPortReduced || truncWord(codes.real()) != 1 || truncWord(codes.imag()) != 1 ||
      !(std::abs(t(2, 1)) >= kTiny))
    return ConvFail(key::kPortReducedToChain, "PYTA_MCV");
  const CplxF a = t(1, 1), b = t(1, 2), c = t(2, 1);
  t.set(1.0f / c, 0.0f, a / c, -b);
}

void YTOH_MCV(int32_t ld, std::span<CplxF> m) {
  if (!twoFits(ld, m))
    return;
  Two t{m, ld};
  const CplxF y11 = t(1, 1), y12 = t(1, 2), y21 = t(2, 1), det = t.det();
  if (!(std::abs(y11) > kTiny))
    return ConvFail(key::kHybridSingular, "YTOH_MCV");
  t.set(1.0f / y11, -y12 / y11, y21 / y11, det / y11);
}

void HTOY_MCV(int32_t ld, std::span<CplxF> m, int32_t &kind) {
  if (!twoFits(ld, m))
    return;
  Two t{m, ld};
  const CplxF h11 = t(1, 1), h12 = t(1, 2), h21 = t(2, 1), h22 = t(2, 2), det = t.det();
  if (std::abs(h11) >= kTiny) {
    t.set(1.0f / h11, -h12 / h11, h21 / h11, det / h11);
    return;
  }
  if (!(std::abs(det) >= kTiny))
    return ConvFail(key::kHybridSingular, "HTOY_MCV");
  const CplxF d = 1.0f / det;
  t.set(d * h22, -d * h12, -d * h21, CplxF(1.0f, 1.0f));
  kind = kKindPortReduced;
}

void HTOA_MCV(int32_t ld, std::span<CplxF> m) {
  if (!twoFits(ld, m))
    return;
  Two t{m, ld};
  const CplxF h11 = t(1, 1), h21 = t(2, 1), h22 = t(2, 2), det = t.det();
  if (!(std::abs(h21) > kTiny))
    return ConvFail(key::kHybridSingular, "HTOA_MCV");
  t.set(-det / h21, -h11 / h21, -h22 / h21, -1.0f / h21);
}

void ATOH_MCV(int32_t ld, std::span<CplxF> m) {
  if (!twoFits(ld, m))
    return;
  Two t{m, ld};
  const CplxF b = t(1, 2), c = t(2, 1), d = t(2, 2), det = t.chainDet();
  if (!(std::abs(d) >= kTiny))
    return ConvFail(key::kHybridSingular, "ATOH_MCV");
  t.set(b / d, det / d, -1.0f / d, c / d);
}

void YTOG_MCV(int32_t ld, std::span<CplxF> m) {
  if (!twoFits(ld, m))
    return;
  Two t{m, ld};
  const CplxF y12 = t(1, 2), y21 = t(2, 1), y22 = t(2, 2), det = t.det();
  if (!(std::abs(y22) > kTiny))
    return ConvFail(key::kHybridSingular, "YTOG_MCV");
  t.set(det / y22, y12 / y22, -y21 / y22, 1.0f / y22);
}

void GTOY_MCV(int32_t ld, std::span<CplxF> m, int32_t &kind) {
  if (!twoFits(ld, m))
    return;
  Two t{m, ld};
  const CplxF g12 = t(1, 2), g21 = t(2, 1), g22 = t(2, 2), det = t.det();
  if (!(std::abs(g22) >= kTiny)) {
    // G with G22 = 0 already is the port-reduced two-port.
    t(2, 2) = CplxF(1.0f, 1.0f);
    kind = kKindPortReduced;
    return;
  }
  t.set(det / g22, g12 / g22, -g21 / g22, 1.0f / g22);
}

void GTOA_MCV(int32_t ld, std::span<CplxF> m) {
  if (!twoFits(ld, m))
    return;
  Two t{m, ld};
  const CplxF g11 = t(1, 1), g21 = t(2, 1), g22 = t(2, 2), det = t.det();
  if (!(std::abs(g21) > kTiny))
    return ConvFail(key::kHybridSingular, "GTOA_MCV");
  t.set(1.0f / g21, g22 / g21, g11 / g21, det / g21);
}

void ATOG_MCV(int32_t ld, std::span<CplxF> m) {
  if (!twoFits(ld, m))
    return;
  Two t{m, ld};
  const CplxF a = t(1, 1), b = t(1, 2), c = t(2, 1), det = t.chainDet();
  if (!(std::abs(a) >= kTiny))
    return ConvFail(key::kHybridSingular, "ATOG_MCV");
  t.set(c / a, -det / a, 1.0f / a, b / a);
}

} // namespace qjeng
