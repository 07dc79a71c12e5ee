// Passive noise and the two-port noise parameters, from the element matrix or a noise record.
#include "engine/network/noise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <optional>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/blocks/precise_blocks.h"
#include "engine/network/element_matrix.h"
#include "engine/network/matrix_kind.h"

namespace qjeng {

namespace {

constexpr double kTinyF = static_cast<double>(1e-37f);
constexpr double kNoiselessX = static_cast<double>(1e-14f);
// The optimum source conductance of a two-port with a noise current and no noise voltage: the
// short, as large an admittance as single precision holds with room (its reflection is -1).
constexpr double kShortYopt = 1e30;
// What is left of a correlation that cancels, against the largest correlation beside it.
constexpr double kRoundingC = 64.0 * std::numeric_limits<double>::epsilon();
constexpr double kZ0 = 50.0;
constexpr double kInvZ0F = static_cast<double>(0.02f);
constexpr float kSaturation = 1e38f;
constexpr int32_t kNoiseRecordCode = 202; // 200 + two ports
// A circuit's stored block begins at its start word, right after the n-port trailer (flag word,
// 200 + n): the record code is the word before the block, whoever hands the block over.
constexpr int32_t kNoiseCodeLead = 1;
constexpr int32_t kNoiseStatus = 513;

// The single-precision outputs of good parameters; a failure leaves them as they were.
void narrow(const NoiseParameters &p, float &rn, float &gopt, float &bopt, float &fmin, float &f) {
  if (p.ind != 0)
    return;
  rn = static_cast<float>(p.rn);
  gopt = static_cast<float>(p.gopt);
  bopt = static_cast<float>(p.bopt);
  fmin = static_cast<float>(p.fmin);
  f = p.unbounded ? kSaturation : static_cast<float>(p.f);
}

} // namespace

void PasNoi(float temperature) {
  auto &em = elementMatrix();
  const int32_t nt = std::clamp(em.nTerm, 0, kMatDim);
  const double t = temperature;
  for (int32_t j = 1; j <= nt; ++j)
    for (int32_t i = 1; i <= nt; ++i)
      em.C(i, j) = t * (em.Y(i, j) + std::conj(em.Y(j, i))) / 2.0;
}

namespace {

// r + v where r = sqrt(max(v^2 + spread, 0)): where v is negative the two cancel as the noise is
// all but of rank one (Fmin near 1), and the sum is (r^2 - v^2) / (r - v), r^2 - v^2 the spread
// itself (or -v^2 where the root is held at 0), without the cancellation, so that Fmin keeps the
// digits of the spread rather than the root of its rounding.
double sumWithRoot(double v, double spread) {
  const double whole = v * v + spread, r = std::sqrt(std::max(whole, 0.0));
  return v >= 0.0 ? r + v : (whole >= 0.0 ? spread : -v * v) / (r - v);
}

NoiseParameters noiseParameters(int32_t kind, std::complex<double> m11, std::complex<double> m21, double c11,
                                double c22, std::complex<double> c12, std::complex<double> zs) {
  NoiseParameters p;
  const double c12r = c12.real(), c12i = c12.imag();
  double xr = 0.0, g = 0.0, b = 0.0, m = 0.0;
  // The noise factor at a source zs: without conductance (zero or purely reactive) it is unbounded.
  const auto factorAt = [&](double fm, auto term) {
    const std::complex<double> ys = std::norm(zs) < kTinyF ? std::complex<double>(0.0) : 1.0 / zs;
    if (std::norm(zs) < kTinyF || ys.real() <= 0.0) {
      p.f = kSaturation;
      p.unbounded = true;
      return;
    }
    p.f = fm + std::max(term(ys), 0.0);
  };
  if (kind == kKindY) {
    const double d = kNoiseRefTemp * std::norm(m21);
    if (std::fabs(d) < kTinyF)
      return p; // noiseless
    if (!(c22 > kTinyF) || c22 <= kRoundingC * (std::fabs(c11) + std::abs(c12))) {
      // No noise current at port 2 with port 1 shorted (or rounding of one, of either sign), so none at port
      // 1 from what port 2 sees (a resistor in shunt at the input ahead of a lossless part): no noise
      // voltage, Rn = 0, and the input's noise current c11 alone, F = 1 + c11/(T0 Gs), least at
      // the short. Noiseless only where c11 vanishes too.
      if (std::fabs(c11) < kTinyF)
        return p;
      p.gopt = kShortYopt;
      factorAt(1.0, [&](std::complex<double> ys) { return c11 / (kNoiseRefTemp * ys.real()); });
      return p;
    }
    const double x = 1.0 / d;
    xr = c22 * x;
    b = (c12r * m21.imag() + m21.real() * c12i) / c22 - m11.imag();
    const double q = c22 * m11.real() - m21.real() * c12r + m21.imag() * c12i;
    const double spread = std::norm(m21) * (c11 * c22 - (c12r * c12r + c12i * c12i));
    g = std::sqrt(std::max(q * q + spread, 0.0)) / c22;
    m = sumWithRoot(q, spread) * x;
  } else if (kind < kKindPortReduced) {
    p.ind = -1;
    return p;
  } else {
    if (std::abs(m21) < kTinyF)
      return p; // noiseless
    double x = 0.0, k = 0.0;
    std::complex<double> w;
    if (kind < kKindS50) {
      const std::complex<double> q = m11 / m21;
      x = c22 / std::norm(m21);
      k = std::norm(q) * c22 + c11 - 2.0 * (q.real() * c12r + q.imag() * c12i);
      w = (c22 * std::conj(q) - std::complex<double>(c12r, -c12i)) / m21;
    } else {
      const std::complex<double> a = (1.0 + m11) / m21, bb = (1.0 - m11) / m21;
      x = kZ0 * (std::norm(a) * c22 + c11 - 2.0 * (a.real() * c12r + a.imag() * c12i));
      k = kInvZ0F * (std::norm(bb) * c22 + c11 + 2.0 * (bb.real() * c12r + bb.imag() * c12i));
      w = {(c22 * a.real() - c12r) * bb.real() + (c22 * a.imag() - c12i) * bb.imag() + c12r * a.real() +
               c12i * a.imag() - c11,
           // The correlation <i_n e_n*> of the input-referred sources, whose imaginary part gives
           // -Bopt X as in the admittance form.
           -(c22 * a.imag() - c12i) * bb.real() + (c22 * a.real() - c12r) * bb.imag() + c12i * a.real() -
               c12r * a.imag()};
    }
    x = std::max(x, 0.0);
    k = std::max(k, 0.0);
    xr = x / kNoiseRefTemp;
    if (x <= kNoiselessX) {
      // No noise voltage: F = Fmin + Gn/Gs falls as the source conductance grows, so that the
      // optimum source is the short (an admittance beyond any other) where the noise current is
      // there at all; a two-port without either is noiseless, F = 1 for every source.
      p.rn = xr;
      if (k / kNoiseRefTemp > kNoiselessX)
        p.gopt = kShortYopt;
      p.fmin = 1.0 + 2.0 * std::max(w.real() / kNoiseRefTemp, 0.0);
      factorAt(p.fmin, [&](std::complex<double> ys) { return k / (kNoiseRefTemp * ys.real()); });
      return p;
    }
    b = -w.imag() / x;
    // g x = sqrt(k x - wi^2), so g x + wr has the root of wr^2 plus the spread k x - |w|^2.
    g = std::sqrt(std::max(k / x - b * b, 0.0));
    m = sumWithRoot(w.real(), k * x - std::norm(w)) / kNoiseRefTemp;
  }
  p.rn = xr;
  p.gopt = g;
  p.bopt = b;
  p.fmin = 1.0 + 2.0 * std::max(m, 0.0);
  factorAt(p.fmin, [&](std::complex<double> ys) {
    return xr / ys.real() * ((ys.real() - g) * (ys.real() - g) + (ys.imag() - b) * (ys.imag() - b));
  });
  return p;
}

// The noise factor at the source zs straight from the correlation, where the form has one that
// needs no noise parameters: F = Fmin + Rn |Ys - Yopt|^2 / Gs cancels to its last digits where Rn
// is all but 0 (a line near a pole beside a resistor), and Fmin and Yopt are then ill-conditioned
// while F is not. Y form: the short-circuit noise currents give F = 1 + <|i1 - q i2|^2> / (T0 Gs),
// q = (Y11 + Ys)/Y21. S at 50 ohms: the noise waves c (kelvin over 4) give F = 1 + 4 <|Gs u + v|^2>
// / (|S21|^2 T0 (1 - |Gs|^2)), u = S21 c1 - S11 c2, v = c2, Gs the source's 50-ohm reflection.
std::optional<double> directFactor(int32_t kind, std::complex<double> m11, std::complex<double> m21,
                                   double c11, double c22, std::complex<double> c12,
                                   std::complex<double> zs) {
  using C = std::complex<double>;
  if (std::norm(zs) < kTinyF || std::abs(m21) < kTinyF)
    return std::nullopt;
  const C ys = 1.0 / zs;
  if (!(ys.real() > 0.0))
    return std::nullopt;
  if (kind == kKindY) {
    const C q = (m11 + ys) / m21;
    const double n = c11 - 2.0 * (std::conj(q) * c12).real() + std::norm(q) * c22;
    if (n < 0.0)
      return std::nullopt; // no noise of a passive or a physical source: left to the parameters
    return 1.0 + n / (kNoiseRefTemp * ys.real());
  }
  if (kind >= kKindS50) {
    const C gs = (zs - kZ0) / (zs + kZ0);
    const double room = 1.0 - std::norm(gs);
    if (!(room > 0.0))
      return std::nullopt;
    // <|gs u + v|^2> with u = S21 c1 - S11 c2, v = c2 over C = [[c11, c12], [conj(c12), c22]].
    const C a = gs * m21, b = 1.0 - gs * m11; // the combination a c1 + b c2
    const double n = std::norm(a) * c11 + std::norm(b) * c22 + 2.0 * (a * std::conj(b) * c12).real();
    if (n < 0.0)
      return std::nullopt;
    return 1.0 + 4.0 * n / (std::norm(m21) * kNoiseRefTemp * room);
  }
  return std::nullopt;
}

// A port-reduced two-port with its position codes (the column code names the port whose voltage
// is free, the row code the port whose current the free row gives): x = [V_cc; I_(3-rc)], rows
// I_rc = m11 V_cc + m12 I_(3-rc) + i and V_(3-cc) = m21 V_cc + v, C = <[i; v] [i; v]^H>. Codes
// (1, 1) are the form the parameters read. Any other is turned into that form with the same
// input-referred sources e (in series with port 1) and j (across it), V1 = V1' + e and
// I1 = I1' + j for the noiseless two-port's V1', I1': given as M11 = 0, M21 = 1, whose own sources
// are then i = j and v = -e. Reading one of them as codes (1, 1) would take the noise of port 2's
// row (where the ports' voltages are tied, the only port whose current row is free) for port 1's.
// False where the form has no forward relation to refer the noise through.
bool InputReferredForm(int32_t columnCode, int32_t rowCode, std::complex<double> &m11,
                       std::complex<double> m12, std::complex<double> &m21, double &c11, double &c22,
                       std::complex<double> &c12) {
  using C = std::complex<double>;
  const bool exchangedColumn = columnCode == 2, exchangedRow = rowCode == 2;
  if (!exchangedColumn && !exchangedRow)
    return true;
  // e = ev v and j = ji i + jv v.
  C ev = 1.0, ji = 1.0, jv = 0.0;
  if (exchangedRow) {
    // The free row gives I2: I1 = (I2 - m11 V_cc - i) / m12.
    if (!(std::abs(m12) > kTinyF))
      return false;
    ji = -1.0 / m12;
  }
  if (!exchangedColumn) {
    // V2 = m21 V1 + v: port 1's voltage is free; with the row exchanged too, I1 carries m11 V1/m12.
    if (!(std::abs(m21) > kTinyF))
      return false;
    ev = -1.0 / m21;
    jv = m11 / (m12 * m21);
  }
  const double ee = std::norm(ev) * c22;
  const double jj = std::norm(ji) * c11 + std::norm(jv) * c22 + 2.0 * (ji * std::conj(jv) * c12).real();
  const C je = ji * std::conj(ev) * c12 + jv * std::conj(ev) * c22; // <j e*>
  m11 = 0.0;
  m21 = 1.0;
  c11 = jj;
  c22 = ee;
  c12 = -je; // <i v*> with i = j, v = -e
  return true;
}

} // namespace

NoiseParameters NoiParOf(int32_t kind, std::complex<double> m11, std::complex<double> m21, double c11,
                         double c22, std::complex<double> c12, std::complex<double> zs) {
  NoiseParameters p = noiseParameters(kind, m11, m21, c11, c22, c12, zs);
  if (p.ind == 0 && !p.unbounded)
    if (const std::optional<double> f = directFactor(kind, m11, m21, c11, c22, c12, zs))
      p.f = *f;
  return p;
}

void NoiPar(int32_t kind, double m11r, double m11i, double m21r, double m21i, double c11, double c22,
            double c12r, double c12i, float &rn, float &gopt, float &bopt, float &fmin,
            std::complex<float> zs, float &f, int32_t &ind) {
  const NoiseParameters p =
      NoiParOf(kind, {m11r, m11i}, {m21r, m21i}, c11, c22, {c12r, c12i}, std::complex<double>(zs));
  ind = p.ind;
  narrow(p, rn, gopt, bopt, fmin, f);
}

NoiseParameters ClcNoiOf(std::complex<double> zs, int32_t s) {
  auto &words = common::errorWords();
  words.status = 0;
  words.detail = 0;
  NoiseParameters p;
  const auto fail = [&](int32_t key, int32_t i1 = common::kAbsentInt, int32_t i2 = common::kAbsentInt) {
    words.code = key;
    common::SetRtn("ClcNoi");
    common::MsgRptI(key, common::kSevError, common::kModeDeliverNamed, common::kAbsentText, i1, i2);
    words.ErrFlag = 1;
    words.status = kNoiseStatus;
    words.detail = 1;
    p.ind = -1;
    return p;
  };
  // The record reads words s - 1 .. s + 12.
  if (s - kNoiseCodeLead < 1 || s + 12 > kCompiledCircuitWords)
    return fail(common::msgkey::kCircuitPosition, s - kNoiseCodeLead, 13 + kNoiseCodeLead);
  const auto &cc = circuit();
  if (truncWord(cc.at(s - kNoiseCodeLead)) != kNoiseRecordCode)
    return fail(common::msgkey::kNotNoiseRecord);
  // The block's doubles where the solve kept them beside its words.
  std::array<double, 13> w{};
  if (!PreciseBlock(s, w))
    for (int32_t k = 0; k < 13; ++k)
      w[static_cast<size_t>(k)] = static_cast<double>(cc.at(s + k));
  const int32_t kind = truncWord(w[0]);
  std::complex<double> m11(w[1], w[2]), m21(w[5], w[6]), c12(w[11], w[12]);
  double c11 = w[9], c22 = w[10];
  if (kind == kKindPortReduced) {
    const std::complex<double> m12(w[3], w[4]);
    if (!InputReferredForm(truncWord(w[7]), truncWord(w[8]), m11, m12, m21, c11, c22, c12))
      return p; // no forward relation: noiseless, as the form without transmission reads
  }
  p = NoiParOf(kind, m11, m21, c11, c22, c12, zs);
  if (p.ind == -1)
    return fail(common::msgkey::kNotNoiseRecord);
  return p;
}

void ClcNoi(float &rn, float &gopt, float &bopt, float &fmin, std::complex<float> zs, float &f, int32_t s) {
  narrow(ClcNoiOf(std::complex<double>(zs), s), rn, gopt, bopt, fmin, f);
}

} // namespace qjeng
