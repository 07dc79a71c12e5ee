// The two-port figures of the data manager: the dispatch of a two-port response to its family,
// the gains, stability factors and simultaneous match, the voltage gains, and the stability,
// gain, mismatch and reflection-magnitude circles.
#include <cmath>
#include <optional>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/linear/figures/twoport_circles.h"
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
    const TwoPortS s = twoPortS();
    const int side = code_ < kCodeRcl ? 1 : 2;
    const std::optional<Circle> c =
        ReflectionCircle(s, side, request_.param1[static_cast<size_t>(responseIndex_)]);
    if (!c)
      return absent(NoValue::kValue);
    return circle(side == 1 ? kCodeRcs : kCodeRcl, CplxF(c->centre), static_cast<float>(c->radius));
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
    if (code_ == kCodeVgio) {
      // V2 / V1 across a port 1 that its termination sees as a short is 0/0, or infinite.
      if (inputShorted())
        return absent(NoValue::kValue);
      return solveWith(r, r.v(2), r.v(1), false, g) ? put(0, g) : absent(NoValue::kEntry);
    }
    const int32_t vs = r.addVar();
    row = r.addRow();
    r(row, r.v(1)) = 1.0;
    r(row, r.i(1)) = zs;
    r(row, vs) = -1.0;
    if (!solveWith(r, r.v(2), vs, false, g))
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

// K, MSG and U from the admittance or impedance matrix where the port relation gives one whole,
// else from S at the terminations.
Invariants Evaluation::invariants(const TwoPortS &s) {
  if (related_) {
    SolvedForm f;
    for (const int32_t kind : {kKindY, kKindZ})
      if (FormOfRelation(relation_, kind, {}, tolerance(), f) && f.all())
        return InvariantsOfImmittance(f.m(1, 1), f.m(1, 2), f.m(2, 1), f.m(2, 2), tolerance());
  }
  return InvariantsOfS(s);
}

// The figures of stability, maximum gain, the power gains and the simultaneous match, in double
// precision; each one that does not exist at the point is left without a value.
bool Evaluation::stabilityFigure() {
  const TwoPortS s = twoPortS();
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
  const TwoPortS s = twoPortS();
  const auto at = static_cast<size_t>(responseIndex_);
  const double g = request_.param1[at], m = request_.param4[at];
  const Cplx point(request_.param2[at], request_.param3[at]);
  const auto give = [this](ResponseCode first, const std::optional<Circle> &c, double flag = 0.0) {
    if (!c)
      return absent(NoValue::kValue);
    circle(first, CplxF(c->centre), static_cast<float>(c->radius), static_cast<float>(flag));
  };
  if (code_ >= kCodeKcs && code_ <= kCodeKclr) {
    // The flag is 1 where |Sa| < |Delta|, -1 elsewhere.
    const int side = code_ < kCodeKcl ? 1 : 2;
    const double d = ReflectionDenominator(s, side, 1.0);
    return give(side == 1 ? kCodeKcs : kCodeKcl, ReflectionCircle(s, side, 1.0), d < 0.0 ? 1.0 : -1.0);
  }
  // Gain circles: the operating gain in the load plane (side 2), the available gain in the source
  // plane (side 1); the other families map them, or a point of them, through the two-port.
  const bool loadPlane = code_ == kCodeRhos || (code_ >= kCodeGpcs && code_ <= kCodeGpclRadius) ||
                         (code_ >= kCodeMcs && code_ <= kCodeMcsRadius);
  const int side = loadPlane ? 2 : 1;
  const std::optional<Circle> c = GainCircle(s, side, g);
  if ((code_ >= kCodeGpcl && code_ <= kCodeGpclRadius) || (code_ >= kCodeGacs && code_ <= kCodeGacsRadius))
    return give(code_ >= kCodeGacs ? kCodeGacs : kCodeGpcl, c);
  if ((code_ >= kCodeGpcs && code_ <= kCodeGpcsRadius) || (code_ >= kCodeGacl && code_ <= kCodeGaclRadius))
    return give(code_ >= kCodeGacl ? kCodeGacl : kCodeGpcs, c ? ImageCircle(s, side, *c) : std::nullopt);
  if (!c)
    return code_ == kCodeRhos || code_ == kCodeRhol ? absent(NoValue::kValue)
                                                    : give(code_ >= kCodeMcl ? kCodeMcl : kCodeMcs, c);
  const MappedPoint mapped = PointTowards(s, side, *c, point);
  if (code_ == kCodeRhos || code_ == kCodeRhol)
    return put(0, mapped.image);
  give(code_ >= kCodeMcl ? kCodeMcl : kCodeMcs, MismatchCircle(s, side, mapped.point, m));
}

} // namespace qjeng::dm
