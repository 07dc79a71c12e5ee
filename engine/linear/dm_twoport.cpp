// The two-port figures of the data manager: the dispatch of a two-port response to its family,
// the gains, stability factors and simultaneous match, the voltage gains, and the stability,
// gain, mismatch and reflection-magnitude circles.
#include <cmath>
#include <span>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/timedomain.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/linear/dm_evaluation.h"
#include "engine/linear/twoport_figures.h"
#include "engine/network/termination_wave.h"

namespace qjeng::dm {

namespace {

namespace mk = common::msgkey;

// Replaces a zero denominator in the UPG case, so the quotient stays finite.
constexpr float kTinyU = 1e-7f;

// Between kCodeFmin and kCodeZopt only multiples of 5 are noise responses. Another code in that
// span must match a later family test in twoPort() or it ends in fail().
bool isNoise(int32_t c) {
  return c == kCodeGfmn || (c >= kCodeFmin && c <= kCodeZopt && c % 5 == 0) ||
         (c >= kCodeNc && c <= kCodeNcRadius);
}
// The tests are on ranges, so the codes of a family must stay contiguous and in order; stability()
// relies on the same ordering.
bool isStability(int32_t c) {
  return (c >= kCodeUpg && c <= kCodeGt) || (c >= kCodeYms && c <= kCodeZml) || c == kCodeK ||
         c == kCodeMsg || c == kCodeGmax || c == kCodeGml || c == kCodeGms || c == kCodeBi ||
         c == kCodeRhos || c == kCodeRhol || (c >= kCodeKcs && c <= kCodeMclRadius);
}

} // namespace

// Loads the shared work block, then hands the response to the first family that claims its code.
// Immittances leave before the load because they read the port matrix through at(). The other
// families need the right matrix form already delivered: the elements are copied row by row, so
// m[1] is element 12 and m[2] is element 21.
void Evaluation::twoPort() {
  if (code_ >= kCodeZin && code_ <= kCodeYout)
    return portImmittance();
  auto &work = twoPortWork();
  work.N = 2;
  work.z[0] = terms_[0];
  work.z[1] = terms_[1];
  work.m[0] = at(1, 1);
  work.m[1] = at(1, 2);
  work.m[2] = at(2, 1);
  work.m[3] = at(2, 2);
  if (isNoise(code_))
    return noise();
  if (code_ >= kCodeRcs && code_ <= kCodeRclRadius) {
    polar();
    const int32_t side = code_ < kCodeRcl ? 1 : -1;
    CplxF centre;
    float radius = 0.0f;
    RhoCir(side, request_.param1[static_cast<size_t>(responseIndex_)], centre, radius);
    return circle(side > 0 ? kCodeRcs : kCodeRcl, centre, radius);
  }
  if (code_ == kCodeVgio || code_ == kCodeVgsl || code_ == kCodeVgin)
    return voltageGain();
  if (isStability(code_))
    return stability();
  fail(mk::kRespNoEvaluation);
}

// Works from the Y matrix and the two terminations. The output-to-input ratio is -Y21 / (YL +
// Y22), and the source divider Zin / (Z1 + Zin) turns it into the ratio to the source voltage.
// With Z1 = Zin = 50 and a VGIO of 4, VGSL is 2. Zero denominators are replaced by kSmall, which
// keeps the results finite.
void Evaluation::voltageGain() {
  const CplxF z1 = terms_[0], z2 = terms_[1];
  const CplxF m11 = at(1, 1), m12 = at(1, 2), m21 = at(2, 1), m22 = at(2, 2);
  // A shorted load has no finite admittance, so kLarge stands for it.
  const CplxF yl = z2 == CplxF(0.0f) ? CplxF(kLarge, 0.0f) : 1.0f / z2;
  CplxF vgio, vgsl;
  if (deliveredKind_ == kKindY) {
    CplxF a = yl + m22;
    const CplxF d = m11 * a - m12 * m21;
    const CplxF zin = d == CplxF(0.0f) ? CplxF(kSmall, 0.0f) : a / d;
    if (a == CplxF(0.0f))
      a = kSmall;
    vgio = -m21 / a;
    CplxF b = z1 + zin;
    if (b == CplxF(0.0f))
      b = kSmall;
    vgsl = zin * vgio / b;
  } else if (deliveredKind_ == kKindPortReduced || deliveredKind_ == kKindPortReduced + 1) {
    // Input and output are one node: the load voltage is the input voltage.
    vgio = 1.0f;
    vgsl = quotient(1.0f, z1 * m11 + 1.0f);
  } else {
    return fail(mk::kRespConversion);
  }
  if (code_ == kCodeVgio)
    return put(0, vgio);
  if (code_ == kCodeVgsl)
    return put(0, vgsl);
  // Without the two-port the load would see 1 / (1 + Z1 YL) of the source voltage, and dividing by
  // that gives the insertion ratio. For Z1 = Z2 = 50 the factor is 2.
  put(0, (1.0f + z1 * yl) * vgsl);
}

void Evaluation::polar() {
  // std::complex<float> is laid out as real part then imaginary part, so four elements can be read
  // as eight floats.
  const auto *values = reinterpret_cast<const float *>(twoPortWork().m.data());
  int32_t position = 1;
  common::CPolarList(std::span<const float, 8>(values, 8), position, 4);
}

// StabGain runs first for every code, since its factors feed both the single figures in the switch
// and the circles below it. Codes that the switch doesn't return fall through to the circle
// families.
void Evaluation::stability() {
  polar();
  float k = 0.0f, d2 = 0.0f, b1 = 0.0f, b2 = 0.0f, mag = 0.0f, msg = 0.0f;
  CplxF delta, c1, c2, gms, gml;
  int32_t caseCode = 0;
  StabGain(k, delta, d2, b1, b2, c1, c2, mag, msg, gms, gml, caseCode);
  const auto &w = twoPortWork();
  const CplxF s11 = w.m[0], s12 = w.m[1], s21 = w.m[2], s22 = w.m[3];
  const CplxF z1 = terms_[0], z2 = terms_[1];
  const auto s = static_cast<size_t>(responseIndex_);
  const float g = request_.param1[s];
  const CplxF point(request_.param2[s], request_.param3[s]);
  // GMS and GML are power-wave reflections: the termination they stand for is
  // (Zt + G conj(Zt)) / (1 - G), which for a real Zt is Zt (1 + G) / (1 - G).
  auto match = [](CplxF zt, CplxF gm, bool impedance) {
    CplxF wv = TerminationNumerator(gm, zt);
    if (std::abs(wv) < kTiny)
      wv = kTiny;
    CplxF y = (1.0f - gm) / wv;
    if (!impedance)
      return y;
    // A reflection of exactly 1 gives a zero admittance; the clamp makes the impedance large but
    // finite.
    if (std::abs(y) < kTiny)
      y = kTiny;
    return 1.0f / y;
  };
  switch (code_) {
  case kCodeK:
    return put(0, CplxF(k, 0.0f));
  case kCodeBi:
    return put(0, CplxF(b1, 0.0f));
  case kCodeMsg:
    return put(0, CplxF(msg, 0.0f));
  case kCodeGmax:
    // Only these StabGain cases use mag; in the others GMAX equals the MSG response.
    return put(0, CplxF(caseCode == 2 || caseCode == 5 || caseCode == 6 ? mag : msg, 0.0f));
  case kCodeGms:
    return put(0, gms);
  case kCodeGml:
    return put(0, gml);
  case kCodeUpg: {
    if (s12 == CplxF(0.0f))
      return put(0, CplxF(mag, 0.0f));
    // With u = S21 / S12 the gain is |u - 1|² / (2 (K|u| - Re u)). For u = 10 and K = 1.5 that is
    // 81 / 10 = 8.1. A zero S12 has returned above, as u would not exist.
    const CplxF u = s21 / s12;
    float d = std::abs(u) * k - u.real();
    if (d == 0.0f)
      d = kTinyU;
    return put(0, CplxF(std::norm(u - 1.0f) / (2.0f * d), 0.0f));
  }
  case kCodeGa:
    return put(0, CplxF(GainGA(), 0.0f));
  case kCodeGp:
    return put(0, CplxF(GainGP(), 0.0f));
  case kCodeGt:
    return put(0, CplxF(GainGT(), 0.0f));
  case kCodeYms:
  case kCodeZms:
    return put(0, match(z1, gms, code_ == kCodeZms));
  case kCodeYml:
  case kCodeZml:
    return put(0, match(z2, gml, code_ == kCodeZml));
  default:
    break;
  }
  if (code_ >= kCodeKcs && code_ <= kCodeKclr) {
    const bool source = code_ < kCodeKcl;
    const float m2 = std::norm(source ? s11 : s22);
    const float d = m2 - d2;
    // When the difference vanishes the circle degenerates towards a straight line, and kHuge
    // stands for the reciprocal. Otherwise, m2 = 0.5, d2 = 0.25 and |S12||S21| = 0.1 give r = 4
    // and a radius of 0.4.
    const float r = std::fabs(d) < kTiny ? kHuge : 1.0f / d;
    const CplxF rc = r * (source ? c1 : c2);
    const float radius = std::fabs(r) * std::abs(s12) * std::abs(s21);
    return circle(source ? kCodeKcs : kCodeKcl, std::conj(rc), radius, m2 < d2 ? 1.0f : -1.0f);
  }
  // Gain circles: side -1 the operating gain in the load plane, +1 the available gain in the
  // source plane; the other families map them or a point of them through the two-port.
  const int32_t side = (code_ == kCodeRhos || (code_ >= kCodeGpcs && code_ <= kCodeGpclRadius) ||
                        (code_ >= kCodeMcs && code_ <= kCodeMcsRadius))
                           ? -1
                           : 1;
  float cx = 0.0f, cy = 0.0f, radius = 0.0f;
  GainCir(side, k, d2, c1, c2, g, cx, cy, radius);
  const CplxF centre(cx, cy);
  // These two families lie in the plane where GainCir worked, so its circle is returned unmapped.
  if ((code_ >= kCodeGpcl && code_ <= kCodeGpclRadius) || (code_ >= kCodeGacs && code_ <= kCodeGacsRadius))
    return circle(code_ >= kCodeGacs ? kCodeGacs : kCodeGpcl, centre, radius);
  // The same gain circles seen from the opposite port: GPCS takes the load-plane circle to the
  // source, GACL the source-plane circle to the load.
  if ((code_ >= kCodeGpcs && code_ <= kCodeGpcsRadius) || (code_ >= kCodeGacl && code_ <= kCodeGaclRadius)) {
    CplxF image;
    float imageRadius = 0.0f;
    MapCir(side, centre, radius, delta, image, imageRadius);
    return circle(code_ >= kCodeGacl ? kCodeGacl : kCodeGpcs, image, imageRadius);
  }
  float px = 0.0f, py = 0.0f, mx = 0.0f, my = 0.0f, mr = 0.0f;
  // One call yields both the mapped point, returned for RHOS and RHOL, and the mismatch circle for
  // MCS and MCL. Only these codes use param2 to param4.
  CirPtRfl(delta, side, cx, cy, radius, point.real(), point.imag(), request_.param4[s], px, py, mx, my, mr);
  if (code_ == kCodeRhos || code_ == kCodeRhol)
    return put(0, CplxF(px, py));
  circle(code_ >= kCodeMcl ? kCodeMcl : kCodeMcs, CplxF(mx, my), mr);
}

} // namespace qjeng::dm
