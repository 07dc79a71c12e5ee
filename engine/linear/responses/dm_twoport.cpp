// The two-port figures of the data manager: the dispatch of a two-port response to its family,
// the gains, stability factors and simultaneous match, the voltage gains, and the stability,
// gain, mismatch and reflection-magnitude circles.
#include <cmath>
#include <span>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/transform/timedomain.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/linear/figures/twoport_figures.h"
#include "engine/linear/figures/twoport_merit.h"
#include "engine/linear/responses/dm_evaluation.h"
#include "engine/network/termination_wave.h"

namespace qjeng::dm {

namespace {

namespace mk = common::msgkey;

bool isNoise(int32_t c) {
  return c == kCodeGfmn || (c >= kCodeFmin && c <= kCodeZopt && c % 5 == 0) ||
         (c >= kCodeNc && c <= kCodeNcRadius);
}
bool isStability(int32_t c) {
  return (c >= kCodeUpg && c <= kCodeGt) || (c >= kCodeYms && c <= kCodeZml) || c == kCodeK ||
         c == kCodeMsg || c == kCodeGmax || c == kCodeGml || c == kCodeGms || c == kCodeBi ||
         c == kCodeRhos || c == kCodeRhol || (c >= kCodeKcs && c <= kCodeMclRadius);
}

} // namespace

void Evaluation::twoPort() {
  if (code_ >= kCodeZin && code_ <= kCodeYout)
    return portImmittance();
  if (code_ == kCodeVgio || code_ == kCodeVgsl || code_ == kCodeVgin)
    return voltageGain();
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
  // Every other figure is formed from S at the terminations, which must exist whole.
  if (!form_.all())
    return absent(NoValue::kEntry);
  if (code_ >= kCodeRcs && code_ <= kCodeRclRadius) {
    polar();
    const int32_t side = code_ < kCodeRcl ? 1 : -1;
    CplxF centre;
    float radius = 0.0f;
    RhoCir(side, request_.param1[static_cast<size_t>(responseIndex_)], centre, radius);
    return circle(side > 0 ? kCodeRcs : kCodeRcl, centre, radius);
  }
  if (isStability(code_))
    return stability();
  fail(mk::kRespNoEvaluation);
}

void Evaluation::voltageGain() {
  if (related_) {
    // Port 2 loaded by z2: VOUT / VIN; with a source of voltage vs behind z1 at port 1: VL / VS,
    // and VL / VL0 with VL0 = vs z2 / (z1 + z2), the load's voltage on the source alone.
    PortRelation r = relation_;
    const Cplx zs(terms_[0]), zl(terms_[1]);
    int32_t row = r.addRow();
    r(row, r.v(2)) = 1.0;
    r(row, r.i(2)) = zl;
    Cplx g;
    if (code_ == kCodeVgio)
      return solveWith(r, r.v(2), r.v(1), g) ? put(0, g) : absent(NoValue::kEntry);
    const int32_t vs = r.addVar();
    row = r.addRow();
    r(row, r.v(1)) = 1.0;
    r(row, r.i(1)) = zs;
    r(row, vs) = -1.0;
    if (!solveWith(r, r.v(2), vs, g))
      return absent(NoValue::kEntry);
    return put(0, code_ == kCodeVgsl ? g : g * (zs + zl) / zl);
  }
  const CplxF z1 = terms_[0], z2 = terms_[1];
  const CplxF m11 = at(1, 1), m12 = at(1, 2), m21 = at(2, 1), m22 = at(2, 2);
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
  put(0, (1.0f + z1 * yl) * vgsl);
}

void Evaluation::polar() {
  const auto *values = reinterpret_cast<const float *>(twoPortWork().m.data());
  int32_t position = 1;
  common::CPolarList(std::span<const float, 8>(values, 8), position, 4);
}

// K, MSG and U from the admittance or impedance matrix where the port relation gives one whole,
// else from S at the terminations.
Invariants Evaluation::invariants(const TwoPortS &s) {
  if (related_) {
    SolvedForm f;
    for (const int32_t kind : {kKindY, kKindZ})
      if (FormOfRelation(relation_, kind, {}, tolerance(), f) && f.all())
        return InvariantsOfImmittance(f.m(1, 1), f.m(1, 2), f.m(2, 1), f.m(2, 2));
  }
  return InvariantsOfS(s);
}

// The figures of stability, maximum gain, the power gains and the simultaneous match, in double
// precision; each one that does not exist at the point is left without a value.
bool Evaluation::stabilityFigure() {
  const TwoPortS s{form_.m(1, 1), form_.m(1, 2), form_.m(2, 1), form_.m(2, 2)};
  const auto real = [this](std::optional<double> v, NoValue reason) {
    return v ? put(0, Cplx(*v, 0.0)) : absent(reason);
  };
  // GMS and GML are power-wave reflections: the termination they stand for is
  // (Zt + G conj(Zt)) / (1 - G), which for a real Zt is Zt (1 + G) / (1 - G).
  const auto match = [&](int side, bool impedance) {
    const std::optional<Cplx> g = MatchReflection(s, invariants(s), side);
    if (!g)
      return absent(NoValue::kMatch);
    const Cplx num = TerminationNumerator(*g, Cplx(terms_[static_cast<size_t>(side - 1)])), den = 1.0 - *g;
    if ((impedance ? den : num) == 0.0)
      return absent(NoValue::kValue);
    put(0, impedance ? num / den : den / num);
  };
  switch (code_) {
  case kCodeK:
    real(invariants(s).k, NoValue::kNoTransmission);
    return true;
  case kCodeMsg:
    real(invariants(s).msg, NoValue::kNoTransmission);
    return true;
  case kCodeUpg:
    real(invariants(s).u, NoValue::kValue);
    return true;
  case kCodeBi:
    put(0, Cplx(B1Of(s), 0.0));
    return true;
  case kCodeGmax:
    real(MaxGain(s, invariants(s)), NoValue::kGain);
    return true;
  case kCodeGa:
    real(AvailableGain(s), NoValue::kGain);
    return true;
  case kCodeGp:
    real(OperatingGain(s), NoValue::kGain);
    return true;
  case kCodeGt:
    put(0, Cplx(TransducerGain(s), 0.0));
    return true;
  case kCodeGms:
  case kCodeGml: {
    const std::optional<Cplx> g = MatchReflection(s, invariants(s), code_ == kCodeGms ? 1 : 2);
    g ? put(0, *g) : absent(NoValue::kMatch);
    return true;
  }
  case kCodeYms:
  case kCodeZms:
    match(1, code_ == kCodeZms);
    return true;
  case kCodeYml:
  case kCodeZml:
    match(2, code_ == kCodeZml);
    return true;
  default:
    return false;
  }
}

void Evaluation::stability() {
  if (stabilityFigure())
    return;
  polar();
  float k = 0.0f, d2 = 0.0f, b1 = 0.0f, b2 = 0.0f, mag = 0.0f, msg = 0.0f;
  CplxF delta, c1, c2, gms, gml;
  int32_t caseCode = 0;
  StabGain(k, delta, d2, b1, b2, c1, c2, mag, msg, gms, gml, caseCode);
  const auto &w = twoPortWork();
  const CplxF s11 = w.m[0], s12 = w.m[1], s21 = w.m[2], s22 = w.m[3];
  const auto s = static_cast<size_t>(responseIndex_);
  const float g = request_.param1[s];
  const CplxF point(request_.param2[s], request_.param3[s]);
  if (code_ >= kCodeKcs && code_ <= kCodeKclr) {
    const bool source = code_ < kCodeKcl;
    const float m2 = std::norm(source ? s11 : s22);
    const float d = m2 - d2;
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
  if ((code_ >= kCodeGpcl && code_ <= kCodeGpclRadius) || (code_ >= kCodeGacs && code_ <= kCodeGacsRadius))
    return circle(code_ >= kCodeGacs ? kCodeGacs : kCodeGpcl, centre, radius);
  if ((code_ >= kCodeGpcs && code_ <= kCodeGpcsRadius) || (code_ >= kCodeGacl && code_ <= kCodeGaclRadius)) {
    CplxF image;
    float imageRadius = 0.0f;
    MapCir(side, centre, radius, delta, image, imageRadius);
    return circle(code_ >= kCodeGacl ? kCodeGacl : kCodeGpcs, image, imageRadius);
  }
  float px = 0.0f, py = 0.0f, mx = 0.0f, my = 0.0f, mr = 0.0f;
  CirPtRfl(delta, side, cx, cy, radius, point.real(), point.imag(), request_.param4[s], px, py, mx, my, mr);
  if (code_ == kCodeRhos || code_ == kCodeRhol)
    return put(0, CplxF(px, py));
  circle(code_ >= kCodeMcl ? kCodeMcl : kCodeMcs, CplxF(mx, my), mr);
}

} // namespace qjeng::dm
