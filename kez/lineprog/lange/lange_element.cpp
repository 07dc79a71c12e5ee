// The interdigitated coupler as a circuit element: the coupled section of the network model
// between the microstrip lines that feed its ports (tapered end pieces, connecting-line pieces and
// optional mitred bends), a cache of static solutions per instance, and the conversion of the
// four-port scattering matrix into admittances.
#include "kez/lineprog/lange/lange_element.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/current_element.h"
#include "common/linalg/small_matrix.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/special/hyperbolic.h"
#include "linephys/coupled_line_admittance.h"
#include "linephys/lange_model.h"
#include "linephys/microstrip.h"
#include "linephys/microstrip_element.h"
#include "linephys/model_error.h"
#include "linephys/substrate.h"

namespace kez {

namespace {

using Cplx = std::complex<double>;
using linephys::LngAbcd;
using linephys::LngModel;
namespace key = common::msgkey;

constexpr double kMetrePerInch = 0.0254;
constexpr double kMaxLengthIn = 39.37007874; // 1 m
constexpr double kLight = 299792500.0;
constexpr double kWavelengthPerDegree = 0.0327856987715; // inch GHz per degree: 11.8028545 / 360
// Also the answer for a ratio that is infinite or not a number, which LngTaperSegments must not
// cast to an integer.
constexpr int32_t kMaxTaperSegments = 30;
constexpr int32_t kMicrostripKind = 1;
// N, W, S, L (or E and F), NW, D, SEP, W1, BEND, A1, A2, SUB.
constexpr int32_t kParamCount = 12;

// One stored static solution. N, ER, T, H, W and S form the key; the second row holds what
// LngStatic found for it. Frequency and length are not in the key, because evaluate applies them
// afterwards, so a sweep over frequency can reuse the slot.
struct CacheSlot {
  bool used = false;
  int32_t N = 0;
  double ER = 0, T = 0, H = 0, W = 0, S = 0;
  double EFFKE = 0, EFFKO = 0, ZOE = 0, ZOO = 0, dW = 0;
};

// The store is a view, not a copy: whoever binds it must keep the words alive until another span
// is bound. The block is shared by all instances, so a result must be taken before the next
// evaluation overwrites it.
struct ElementState {
  std::span<const float> store;
  std::array<CacheSlot, kLangCacheSlots> cache{};
  LngYBlock block;
};

ElementState &state() {
  static ElementState s;
  return s;
}

// Positions count from 1. A position outside the store reads as 0 instead of reaching past the
// span.
float word(int64_t pos) {
  const auto &st = state().store;
  return pos >= 1 && pos <= static_cast<int64_t>(st.size()) ? st[static_cast<std::size_t>(pos - 1)] : 0.0f;
}

// Truncates toward zero, so 3.9 gives 3. A magnitude of 2e9 or more, or a word that is not a
// number, fails the comparison and gives 0, because casting it to int32_t would be undefined.
int32_t intWord(int64_t pos) {
  const float w = word(pos);
  return std::fabs(w) < 2.0e9f ? static_cast<int32_t>(w) : 0;
}

// The routine name is set before the report so that the message can carry it. Returning void lets
// evaluate write "return fail(...)" and leave at the first error.
void fail(int32_t k) {
  common::SetRtn("Lang");
  common::errorWords().code = k;
  common::MsgRptI(k, common::kSevError, common::kModeDeliverNamed, common::kAbsentText);
  common::errorWords().ErrFlag = kLangTypeCode;
}

// Meaningful inside evaluate because Lang clears ErrFlag before calling it; otherwise an older
// error would look like a new one.
bool flagSet() { return common::errorWords().ErrFlag != 0; }

// The section [A, B; C, D] at both ends of both modes: the input end receives it turned around.
void ModeCascade(Cplx A, Cplx B, Cplx C, Cplx D, LngAbcd &even, LngAbcd &odd) {
  // Swapping A and D reverses a reciprocal section. The product is turned * mode * x, so both ends
  // present the same side of the section to the coupler.
  const LngAbcd turned{D, B, C, A}, x{A, B, C, D};
  even = linephys::LngMul(linephys::LngMul(turned, even), x);
  odd = linephys::LngMul(linephys::LngMul(turned, odd), x);
}

// Line values of the end pieces, in metres.
struct Ends {
  // f is in Hz. Zl, the impedance of the feed line of width W1, is the reference by which the
  // matrices are normalised, and eeff1 is the effective permittivity of that line.
  double H = 0, cover = 0, ER = 0, T = 0, tand = 0, Rs = 0, f = 0, Zl = 0, eeff1 = 0;
};

// Impedance and propagation constant per metre of segment k of n, counted from 1, taken at the
// width in its middle. From 1 to 1.5 in 5 segments, the first has width 1.05 and the last 1.45.
void TaperSeg(int32_t n, int32_t k, double wa, double wb, const Ends &e, double &Zk, Cplx &gamma) {
  const double wk = wa + (k - 0.5) * (wb - wa) / n;
  double ek = 0;
  linephys::TS_Mstrip(wk * 1000, e.H * 1000, e.T * 1000, e.cover * 1000, e.ER, e.f, Zk, ek);
  if (flagSet())
    return;
  const double beta = 2 * common::kPiFifteenDigits * e.f * std::sqrt(ek) / kLight;
  double er = e.ER;
  LngModel &m = linephys::lngModel();
  // The loss formula below divides by er - 1, hence the floor of 1.01 here and on the local
  // copies. Raising the model's own ER does not upset the cache key, since evaluate sets it again
  // before the next comparison.
  if (m.ER <= 1)
    m.ER = 1.01;
  er = std::max(er, 1.01);
  ek = std::max(ek, 1.01);
  double alphaC = 0;
  if (e.Rs > 0) {
    double hc = e.cover / e.H;
    const double dZ = linephys::DZ0dU(wk / e.H, e.T / e.H, hc);
    // H * 1000 is in millimetres, and the leading 1000 brings the result back to a loss per metre,
    // the unit of beta.
    alphaC = 1000 * std::sqrt(ek) * dZ * e.Rs / (e.H * 1000 * Zk);
  }
  // With ek equal to er, a line wholly inside the dielectric, this reduces to beta * tand / 2.
  const double alphaD = (ek - 1) * (er / ek) * beta * 0.5 * e.tand / (er - 1);
  gamma = Cplx(alphaD + alphaC, beta);
}

// Approximates the taper by n uniform lines of equal length, multiplied in order from wa to wb. B
// is divided by Zl and C multiplied by it, to match the normalised mode matrices.
LngAbcd LngTaper(double wa, double wb, double len, const Ends &e) {
  const int32_t n = LngTaperSegments(wa, wb);
  const double d = len / n;
  LngAbcd result{1.0, 0.0, 0.0, 1.0};
  for (int32_t k = 1; k <= n; ++k) {
    double Zk = 0;
    Cplx gamma;
    linephys::FlagWatch watch;
    TaperSeg(n, k, wa, wb, e, Zk, gamma);
    // A failed segment has no usable gamma, so the product stops with the segments before it and
    // the error flag stays set for the caller.
    if (watch.raised())
      break;
    Cplx ch, sh;
    common::CCosh(ch, gamma * d);
    common::CSinh(sh, gamma * d);
    result = linephys::LngMul(result, LngAbcd{ch, (Zk / e.Zl) * sh, (e.Zl / Zk) * sh, ch});
  }
  return result;
}

// Extends both mode matrices by the pieces that reach beyond the strip group of width P. lt1 and
// lt2 are taper lengths, ll the length of plain feed line. With P = 1, c1 = 4 and c2 = 2 the first
// branch gives lt1 = 3, lt2 = 1 and ll = 2. When neither c1 nor c2 exceeds P, the matrices stay as
// they are.
void LngEnds(double P, double c1, double c2, double a1, double a2, double W, double W1, const Ends &e,
             LngModel &m) {
  double X1 = P * std::tan(a1), X2 = W * std::tan(a2);
  double lt1 = 0, lt2 = 0, ll = 0;
  if (c1 > P && c1 > c2) {
    lt1 = c1 - P;
    if (c2 <= P) {
      ll = c1 - P;
      X2 = W1;
    } else {
      lt2 = c2 - P;
      ll = c1 - c2;
    }
  } else if (c2 > P && c2 > c1) {
    lt2 = c2 - P;
    if (c1 > P) {
      lt1 = c1 - P;
      ll = c2 - c1;
    } else {
      ll = c2 - P;
      X1 = W1;
    }
  }
  const LngAbcd unit{1.0, 0.0, 0.0, 1.0};
  // The unit matrix stands in for a missing taper, so LngTaper is called with positive lengths
  // only. The first taper multiplies from the left, the input end, and the second from the right.
  const LngAbcd m1 = lt1 > 0 ? LngTaper(X1, W1, lt1, e) : unit;
  m.even = linephys::LngMul(m1, m.even);
  m.odd = linephys::LngMul(m1, m.odd);
  const LngAbcd m2 = lt2 > 0 ? LngTaper(X2, W1, lt2, e) : unit;
  m.even = linephys::LngMul(m.even, m2);
  m.odd = linephys::LngMul(m.odd, m2);
  if (ll > 0) {
    // The connecting line has the reference impedance Zl itself and is taken as lossless, so its
    // normalised matrix holds just cosines and j times sines.
    const double theta = ll * 2 * common::kPiFifteenDigits * e.f * std::sqrt(e.eeff1) / kLight;
    const auto c = static_cast<float>(std::cos(theta)), s = static_cast<float>(std::sin(theta));
    ModeCascade(c, Cplx(0, s), Cplx(0, s), c, m.even, m.odd);
  }
}

void LngBends(double W1, double H, double ER, double Zl, LngModel &m) {
  std::array<Cplx, 4> b{};
  if (!SymCutBnd(W1, H, ER, b))
    return;
  if (Zl <= 0)
    Zl = 50;
  // SymCutBnd works in ohms and siemens. Dividing B by Zl and multiplying C by it gives the
  // normalised form of the mode matrices.
  ModeCascade(b[0], b[1] / Zl, b[2] * Zl, b[3], m.even, m.odd);
}

// The four scattering values of the mode matrices.
std::array<std::complex<float>, 4> LngSPar(const LngModel &m) {
  // Reflection g and transmission t of one mode as a normalised two-port. 2 / sum holds because
  // the matrices are reciprocal, with determinant 1. Half sums and half differences of the modes
  // then give the four values; equal modes would make the second and third zero, which means no
  // coupling.
  auto mode = [](const LngAbcd &x, Cplx &g, Cplx &t) {
    const Cplx sum = x[0] + x[1] + x[2] + x[3];
    g = (x[0] + x[1] - x[2] - x[3]) / sum;
    t = 2.0 / sum;
  };
  Cplx ge, te, go, to;
  mode(m.even, ge, te);
  mode(m.odd, go, to);
  return {std::complex<float>((ge + go) / 2.0), std::complex<float>((ge - go) / 2.0),
          std::complex<float>((te - to) / 2.0), std::complex<float>((te + to) / 2.0)};
}

// Y = (I + S)^-1 (I - S) / Zl into the block; false when I + S is singular (reported).
bool toAdmittance(const std::array<std::complex<float>, 4> &s, double Zl) {
  // Index of the scattering value at row i, column j. Row 2, column 3 holds 3, the same value as
  // between ports 1 and 4. The table is symmetric, which makes S and therefore Y reciprocal.
  static constexpr std::array<std::array<int, 4>, 4> kPattern{
      {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}}};
  std::vector<Cplx> x(16), xi(16), x2(16);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      const Cplx sij(
          s[static_cast<std::size_t>(kPattern[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)])]);
      const Cplx id = i == j ? 1.0 : 0.0;
      x[static_cast<std::size_t>(i + 4 * j)] = id + sij;
      x2[static_cast<std::size_t>(i + 4 * j)] = id - sij;
    }
  common::ZInvLU(4, 4, x, xi);
  if (common::errorWords().status != 0)
    return false;
  std::vector<std::complex<float>> q(16);
  common::ZMMulC(4, xi, x2, q);
  LngYBlock &blk = state().block;
  // q is read by rows while the block is stored by columns; Y is symmetric, so both orders agree.
  // Dividing by Zl turns the normalised values into siemens.
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j)
      blk.y(i, j) = Cplx(q[static_cast<std::size_t>((i - 1) * 4 + (j - 1))]) / Zl;
  return true;
}

// The static solution of the geometry in the model, from the instance's slot when its key matches.
void staticFromCache(int32_t instance, LngModel &m) {
  // The instance must already lie in 1 to kLangCacheSlots; evaluate checks this before the call.
  CacheSlot &slot = state().cache[static_cast<std::size_t>(instance - 1)];
  // Exact comparison is enough, because unchanged parameters convert to the same values each time.
  if (slot.used && slot.N == m.N && slot.ER == m.ER && slot.T == m.T && slot.H == m.H && slot.W == m.W &&
      slot.S == m.S) {
    m.EFFKE = slot.EFFKE;
    m.EFFKO = slot.EFFKO;
    m.ZOE = slot.ZOE;
    m.ZOO = slot.ZOO;
    m.dW = slot.dW;
    return;
  }
  // The key is stored before the solution exists, so a failed solve must clear the used mark, or
  // the next call would be served zeros.
  slot = CacheSlot{true, m.N, m.ER, m.T, m.H, m.W, m.S};
  linephys::LngStatic(m);
  if (flagSet()) {
    slot.used = false;
    return;
  }
  slot.EFFKE = m.EFFKE;
  slot.EFFKO = m.EFFKO;
  slot.ZOE = m.ZOE;
  slot.ZOO = m.ZOO;
  slot.dW = m.dW;
}

// Declared here, defined below with the public pieces it uses.
void evaluate(int32_t instance);

} // namespace

LngYBlock &lngYBlock() { return state().block; }

void SetLangParamStore(std::span<const float> words) { state().store = words; }

// For a symmetric Y this is the temperature times the real part of Y: 0.02 + 0.01j at 300 K gives
// 6.
void LngPasNoi(float temperature) {
  LngYBlock &b = state().block;
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j)
      b.c(i, j) = static_cast<double>(temperature) * (b.y(i, j) + std::conj(b.y(j, i))) / 2.0;
}

// One segment for each tenth of wa by which the width grows: 1 to 1.5 gives 5, and 1 to 4 reaches
// the cap of 30. A taper that narrows or keeps its width gets one.
int32_t LngTaperSegments(double wa, double wb) {
  if (wb - wa <= 0)
    return 1;
  const double n = 10 * (wb - wa) / wa;
  if (!(n < kMaxTaperSegments))
    return kMaxTaperSegments;
  return std::max(static_cast<int32_t>(n), 1);
}

bool SymCutBnd(double W, double H, double ER, std::array<std::complex<double>, 4> &abcd) {
  const double hmm = H * 1000;
  if (!(hmm > 0)) {
    linephys::reportModelError("SymCutBnd", key::kLngBendHeight);
    return false;
  }
  const double r = W / H;
  const double Lb = 4.4e-10 * hmm * (1 - 1.062 * std::exp(-0.177 * std::pow(r, 0.947)));
  const double Cb = 1e-15 * hmm * ((7.6 * ER + 3.8) * r + (3.93 * ER + 0.62) * r * r);
  const double w = common::currentElement().ElmOmega;
  const Cplx Z(0, w * Lb), Y(0, w * Cb);
  // A T circuit with Z in each series arm and Y as the shunt between them; its determinant is 1.
  abcd = {1.0 + Z * Y, Z * (2.0 + Z * Y), Y, 1.0 + Z * Y};
  return true;
}

namespace {

// Checks come in a fixed order and the first failure decides the key. The block's Y is written
// only at zero frequency or by toAdmittance near the end, so a rejected element leaves the earlier
// Y in place.
void evaluate(int32_t instance) {
  common::CurrentElement &el = common::currentElement();
  LngYBlock &blk = state().block;
  const float temperature = el.ElmTemp;
  const int32_t variant = el.ElmVariant;
  if (variant != 1 && variant != 2)
    return fail(key::kLngElmVariant);
  // Direct connections have no finite admittance, so at zero frequency Y is zero and the joined
  // terminals are handed over as node pairs. The parameters are not read in this case.
  if (el.ElmFreqD == 0) {
    blk.Y.fill(0.0);
    linephys::AddNodePair(1, 4);
    linephys::AddNodePair(2, 3);
    el.ElmTermCount = 4;
    el.ElmKind = 0;
    return;
  }
  const int64_t p = el.ElmParPos;
  const auto &store = state().store;
  // Variant 2 has one word more, for F. From position 10 the last word is 21 for variant 1 and 22
  // for variant 2.
  if (p < 1 || p + kParamCount + (variant == 2 ? 1 : 0) - 1 > static_cast<int64_t>(store.size()))
    return fail(key::kLngElmSubstrate);
  const int32_t N = intWord(p);
  if (N < 2 || N > 8)
    return fail(key::kLngElmStrips);
  const double W = word(p + 1), S = word(p + 2);
  double L = 0, E = 0, F = 0;
  // Position of NW, from which the parameters common to both variants are read; F moves it on by
  // one.
  int64_t b = p + 4;
  if (variant == 1) {
    L = word(p + 3) / kMetrePerInch;
    if (L > kMaxLengthIn)
      return fail(key::kLngElmLength);
  } else {
    E = word(p + 3);
    F = word(p + 4);
    b = p + 5;
  }
  const int32_t wires = intWord(b);
  const double D = word(b + 1), SEP = word(b + 2);
  if (wires > 1 && !(SEP > D))
    return fail(key::kLngElmWireSep);
  double W1 = word(b + 3);
  const int32_t bend = intWord(b + 4);
  const double A1 = word(b + 5), A2 = word(b + 6);
  // With N = 4, W = 40 and S = 60 micrometres, P is 240 micrometres.
  const double P = (W + S) * N / 2 + W;
  if (!(A1 > 0 && A1 < 90))
    return fail(key::kLngElmAngle);
  const double c1 = W1 / std::tan(A1 / common::kDegPerRadSevenDigits);
  if (!(A2 > 0 && A2 < 90))
    return fail(key::kLngElmAngle);
  const double c2 = W1 / std::tan(A2 / common::kDegPerRadSevenDigits) + (S + W);

  int32_t sub = intWord(b + 7);
  if (sub >= 1 && sub <= static_cast<int64_t>(store.size()) && intWord(sub) != kMicrostripKind)
    return fail(key::kLngElmSubKind);
  int32_t spec = 0;
  std::array<double, 7> fields{};
  double rough = 0;
  {
    linephys::FlagWatch watch;
    linephys::GetSub(store, sub, spec, fields, rough);
    if (watch.raised())
      return fail(key::kLngElmSubstrate);
  }
  const double H = fields[0], ER = fields[1], tand = fields[3];
  double cover = fields[2];
  LngModel &m = linephys::lngModel();
  m.H = H / kMetrePerInch;
  const double f = el.ElmFreqD;
  int32_t count = 0;
  double Tin = 0, Rs = 0, spare = 0, skin = 0;
  linephys::GetRes(store, sub, spec, f * 1e-9, rough, count, Tin, Rs, spare, skin);
  if (flagSet())
    return;
  if (W1 == 0)
    W1 = W;
  if (cover <= 0)
    cover = 40 * H;
  double Zl = 0, eeff1 = 0;
  linephys::TS_Mstrip(W1 * 1000, H * 1000, Tin * 25.4, cover * 1000, ER, f, Zl, eeff1);
  if (flagSet())
    return;

  // The model is shared between instances, so its inputs are set afresh on each call. Lengths are
  // in inches, but D and SEP are in thousandths of an inch: 25 micrometres becomes about 0.984.
  m.substrips = 10;
  m.cover = cover / kMetrePerInch;
  m.N = N;
  m.W = W / kMetrePerInch;
  m.S = S / kMetrePerInch;
  m.T = Tin;
  m.ER = ER;
  m.tand = tand;
  m.Rs = Rs;
  m.skin = skin;
  m.metalRs = true;
  m.wires = wires;
  m.D = D * 1000 / kMetrePerInch;
  m.SEP = SEP * 1000 / kMetrePerInch;
  m.Zl = Zl;
  m.feedWidth = W1 / kMetrePerInch;
  m.L = L;
  if (instance < 1 || instance > kLangCacheSlots)
    return fail(key::kLngElmInstance);
  staticFromCache(instance, m);
  if (flagSet())
    return;
  // The angle E refers to frequency F, so dispersion is solved there first, to get the effective
  // permittivities. With E = 90, F = 5 GHz and a mean root of 2.5, L is about 0.236 inch. The
  // second LngDisp call then works at the actual frequency.
  if (variant == 2) {
    if (!(F > 0))
      return fail(key::kLngElmLength);
    m.F0 = F * 1e-9;
    m.L = 0;
    linephys::LngDisp(m);
    if (flagSet())
      return;
    m.L = E * kWavelengthPerDegree / (m.F0 * (std::sqrt(m.EFFEf) + std::sqrt(m.EFFOf)) / 2);
    if (!(m.L <= kMaxLengthIn))
      return fail(key::kLngElmLength);
  }
  m.F0 = f * 1e-9;
  linephys::LngDisp(m);
  if (flagSet())
    return;
  linephys::LngXover(m);

  const Ends ends{H, cover, ER, Tin * kMetrePerInch, tand, Rs, f, Zl, eeff1};
  LngEnds(P, c1, c2, A1 / common::kDegPerRadSevenDigits, A2 / common::kDegPerRadSevenDigits, W, W1, ends, m);
  if (bend == 2) {
    if (flagSet())
      return;
    LngBends(W1, H, ER, Zl, m);
    if (flagSet())
      return;
  }
  if (!toAdmittance(LngSPar(m), Zl)) {
    common::errorWords().ErrFlag = kLangTypeCode;
    return;
  }
  el.ElmTermCount = 4;
  el.ElmKind = 0;
  // Must follow toAdmittance, since it derives the noise from the Y just written.
  LngPasNoi(temperature);
}

} // namespace

void Lang(int32_t &instance) {
  // A flag left by an earlier element must not stop this one, and stays set when this one passes.
  common::ErrorWords &words = common::errorWords();
  const int32_t before = words.ErrFlag;
  words.ErrFlag = 0;
  evaluate(instance);
  if (words.ErrFlag == 0)
    words.ErrFlag = before;
}

} // namespace kez
