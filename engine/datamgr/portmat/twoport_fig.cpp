// Two-port figures of the port work matrix: noise parameters, stability and gain figures,
// voltage gains, input and output immittances, and the stability, gain, reflection, mismatch and
// noise circles.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "common/msg/error_report.h"
#include "common/transform/timedomain.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/datamgr/portmat/portmat.h"
#include "engine/datamgr/vectors/special_value.h"
#include "engine/linear/figures/twoport_merit.h"
#include "engine/network/element_matrix.h"
#include "engine/network/matrix_kind.h"
#include "engine/network/noise.h"
#include "engine/network/port_relation.h"
#include "engine/network/termination_wave.h"

namespace qjeng {

namespace {

constexpr double kGainFloor = 1e-60; // a power gain of 0 in dB: the tables' floor

// Below this optimum source admittance the optimum reflection is taken as 1 (sqrt(1e-37)).
constexpr double kOpenAdmittance = 3.1622776601683796e-19;

Cplx Widen(CplxF v) { return {v.real(), v.imag()}; }
CplxF Narrow(Cplx v) { return {static_cast<float>(v.real()), static_cast<float>(v.imag())}; }

// z, or floor + 0j when its magnitude is below the floor.
Cplx Floored(Cplx z, double floor) { return std::abs(z) < floor ? Cplx(floor, 0.0) : z; }

// The quantities of StabGain for the two-port in PortWorkY, copied into the working two-port with
// its magnitude table refreshed.
struct Stability {
  float k = 0.0f, d2 = 0.0f, b1 = 0.0f, b2 = 0.0f, mag = 0.0f, msg = 0.0f;
  CplxF delta, c1, c2, gms, gml;
  int32_t caseCode = 0;
  CplxF s11, s12, s21, s22;
};

Stability LoadTwoPort() {
  const PortWorkY &w = portWorkY();
  common::TwoPortWork &tw = twoPortWork();
  tw.N = 2;
  tw.at(1, 1) = w(1, 1);
  tw.at(1, 2) = w(1, 2);
  tw.at(2, 1) = w(2, 1);
  tw.at(2, 2) = w(2, 2);
  std::array<float, 8> flat{};
  for (size_t i = 0; i < 4; ++i) {
    flat[2 * i] = tw.m[i].real();
    flat[2 * i + 1] = tw.m[i].imag();
  }
  int32_t position = 1;
  common::CPolarList(flat, position, 4);
  Stability s;
  StabGain(s.k, s.delta, s.d2, s.b1, s.b2, s.c1, s.c2, s.mag, s.msg, s.gms, s.gml, s.caseCode);
  s.d2 = std::max(s.d2, static_cast<float>(kTermFloor));
  s.s11 = tw.m[0];
  s.s12 = tw.m[1];
  s.s21 = tw.m[2];
  s.s22 = tw.m[3];
  return s;
}

// The stability circle of one port: c = 1 / (|Sa|^2 - |D|^2) (den below `floor` gives 1/floor),
// centre c conj(Ca), radius |c| |S12| |S21|, side -1 when |Sa|^2 / |D|^2 >= 1.
Circle StabilityCircle(const Stability &s, CplxF sa, CplxF ca, float floor) {
  const float sa2 = std::norm(sa), den = sa2 - s.d2;
  const float c = std::fabs(den) < floor ? 1.0f / floor : 1.0f / den;
  Circle out;
  out.centre = c * std::conj(ca);
  out.radius = std::fabs(c) * std::abs(s.s12) * std::abs(s.s21);
  out.side = sa2 / s.d2 >= 1.0f ? -1.0f : 1.0f;
  return out;
}

// The admittance of the termination that the power-wave reflection g stands for at a port
// referred to z: y = (1 - G) / (Z + G conj(Z)), the magnitude of the denominator floored to 1e-37.
Cplx ReflectionAdmittance(CplxF g, CplxF z) {
  const Cplx G = Widen(g);
  return (1.0 - G) / Floored(TerminationNumerator(G, Widen(z)), kTinyFloor);
}

} // namespace

void PortNoisePar(Cplx z0, NoiseFigures &out, int32_t &status) {
  const PortWorkY &w = portWorkY();
  const ElementMatrix &em = elementMatrix();
  const int32_t kind = w.kind == 0 ? kKindY : w.kind;
  NoiseFigures got;
  int32_t ind = 0;
  NoiPar(kind, w(1, 1).real(), w(1, 1).imag(), w(2, 1).real(), w(2, 1).imag(), em.C(1, 1).real(),
         em.C(2, 2).real(), em.C(1, 2).real(), em.C(1, 2).imag(), got.rn, got.gopt, got.bopt, got.fmin,
         Narrow(z0), got.f, ind);
  status = ind;
  if (status == 0)
    out = got;
}

void TwoPortFig(int32_t code, Cplx &value, int32_t &status) {
  status = 0;
  const Stability s = LoadTwoPort();
  const common::TwoPortWork &tw = twoPortWork();
  // The scalar figures in double precision from the power-wave S at the terminations, judged with
  // the precision of the results file's single-precision values; one that does not exist at the
  // point is the undefined value.
  const TwoPortS sd{Widen(s.s11), Widen(s.s12), Widen(s.s21), Widen(s.s22), kRelationTolSingle};
  const Invariants inv = InvariantsOfS(sd);
  const auto real = [&value](std::optional<double> v) {
    value = v ? Cplx(*v, 0.0) : Cplx(dm::kSpecialNoValue, dm::kSpecialNoValue);
  };
  const auto match = [&](int side) {
    const std::optional<Cplx> g = MatchReflection(sd, inv, side);
    if (!g) {
      value = Cplx(dm::kSpecialNoValue, dm::kSpecialNoValue);
      return false;
    }
    value = *g;
    return true;
  };
  switch (code) {
  case 1:
    return real(inv.k);
  case 2:
    value = B1Of(sd);
    return;
  case 3:
    return real(inv.msg);
  case 4:
    return real(MaxGain(sd, inv));
  case 5:
  case 6:
    match(code == 5 ? 1 : 2);
    return;
  case 7:
  case 8:
  case 9:
  case 10: {
    const bool input = code == 7 || code == 9;
    const Circle c =
        StabilityCircle(s, input ? s.s11 : s.s22, input ? s.c1 : s.c2, static_cast<float>(kTermFloor));
    value = code <= 8 ? Cplx(c.radius, c.side) : Widen(c.centre);
    return;
  }
  case 11:
    return real(inv.u);
  case 13:
    return real(AvailableGain(sd));
  case 14:
    return real(OperatingGain(sd));
  case 15:
    value = TransducerGain(sd);
    return;
  case 16:
  case 18:
  case 17:
  case 19: {
    // YMS and ZMS: the source match (code 5) at the first working termination; YML and ZML: the
    // load match (code 6) at the second.
    const bool source = code == 16 || code == 18;
    if (!match(source ? 1 : 2))
      return;
    const Cplx y = ReflectionAdmittance(Narrow(value), source ? tw.z[0] : tw.z[1]);
    value = code <= 17 ? y : 1.0 / Floored(y, kTinyFloor);
    return;
  }
  default:
    status = 1;
  }
}

void GainAtFmin(Cplx &value, double yoptRe, double yoptIm, Cplx z0) {
  const PortWorkY &w = portWorkY();
  const Cplx s11 = Widen(w(1, 1)), s12 = Widen(w(1, 2)), s21 = Widen(w(2, 1)), s22 = Widen(w(2, 2));
  const Cplx zopt = 1.0 / Floored(Cplx(yoptRe, yoptIm), kHugeFloor);
  // With the power-wave S of the work matrix the source is the power-wave reflection of Zopt at
  // port 1 (the same as (Zopt - Z0) / (Zopt + Z0) only for a real Z0).
  const Cplx gs = std::abs(zopt + std::conj(z0)) < kHugeFloor ? (zopt - z0) / kHugeFloor
                                                              : TerminationReflection(zopt, z0);
  // The gain where it exists (not negative, not infinite), in dB with a gain of 0 at the tables'
  // floor (-600 dB).
  const std::optional<double> g = AvailableGainFrom({s11, s12, s21, s22}, gs);
  value = g ? Cplx(10.0 * std::log10(std::max(*g, kGainFloor)), 0.0)
            : Cplx(dm::kSpecialNoValue, dm::kSpecialNoValue);
}

void VoltGain(int32_t code, int32_t kind, Cplx zs, Cplx &zl, Cplx &value) {
  PortWorkY &w = portWorkY();
  const Cplx m11 = Widen(w(1, 1)), m12 = Widen(w(1, 2)), m21 = Widen(w(2, 1)), m22 = Widen(w(2, 2));
  value = dm::kSpecialNoValue;
  if (kind == kKindPortReduced || kind == kKindPortReduced + 1) {
    if (code == 1)
      value = 1.0;
    else if (code == 2)
      value = 1.0 / Floored(m11 * zs + 1.0, kTermFloor);
    return;
  }
  if (kind != kKindY || code < 1 || code > 3)
    return;
  if (std::abs(zl) < kTermFloor)
    zl = Cplx(kTermFloor, 0.0);
  const Cplx yl = 1.0 / zl;
  const Cplx out = Floored(m22 + yl, kTermFloor);
  const Cplx d = Floored(m11 * (m22 + yl) - m12 * m21, kTermFloor);
  const Cplx zin = (m22 + yl) / d;
  const Cplx a = -m21 / out;
  const Cplx g = a * zin / Floored(zin + zs, kTermFloor);
  w(2, 1) = Narrow(a);
  w(1, 1) = Narrow(g);
  value = code == 1 ? a : code == 2 ? g : g * (1.0 + zs * yl);
}

void PortAdmit(int32_t code, int32_t kind, Cplx &value, Cplx term) {
  const PortWorkY &w = portWorkY();
  const Cplx m11 = Widen(w(1, 1)), m12 = Widen(w(1, 2)), m21 = Widen(w(2, 1)), m22 = Widen(w(2, 2));
  value = dm::kSpecialNoValue;
  if (code < 1 || code > 4)
    return;
  const Cplx t = code <= 2 ? 1.0 / Floored(term, kHugeFloor) : term;
  const bool input = code == 1 || code == 3;
  Cplx num, den;
  if (kind == 1) {
    const Cplx det = m11 * m22 - m12 * m21;
    num = t * (input ? m22 : m11) + 1.0;
    den = t * det + (input ? m11 : m22);
    if (den != Cplx())
      value = num / den;
    return;
  }
  den = (input ? m22 : m11) + t;
  if (den != Cplx())
    value = (input ? m11 : m22) - m12 * m21 / den;
}

void CircleOf(int32_t code, Circle &out, const CircleData &data, int32_t &status) {
  status = 0;
  const Stability s = LoadTwoPort();
  out = Circle{};
  float re = 0.0f, im = 0.0f, radius = 0.0f;
  switch (code) {
  case 1:
  case 2:
    out = StabilityCircle(s, code == 1 ? s.s22 : s.s11, code == 1 ? s.c2 : s.c1,
                          static_cast<float>(kTinyFloor));
    return;
  case 4:
  case 5:
  case 6:
  case 7: {
    const int32_t plane = code <= 5 ? -1 : 1;
    GainCir(plane, s.k, s.d2, s.c1, s.c2, data.level, re, im, radius);
    out.centre = {re, im};
    out.radius = radius;
    if (code == 4 || code == 7)
      MapCir(plane, CplxF(re, im), radius, s.delta, out.centre, out.radius);
    return;
  }
  case 8:
  case 9:
  case 10:
  case 11:
  case 12:
  case 13: {
    const int32_t plane = code == 11 || code == 13 ? -1 : 1;
    const int32_t side = code % 2 == 0 ? 1 : -1;
    GainCir(plane, s.k, s.d2, s.c1, s.c2, data.level, re, im, radius);
    CplxF point = data.point;
    if (code <= 9 && std::abs(point) > 1.0f)
      point = point / std::norm(point);
    float mr = 0.0f, mi = 0.0f, xr = 0.0f, xi = 0.0f, xradius = 0.0f;
    CirPtRfl(s.delta, side, re, im, radius, point.real(), point.imag(), data.mismatch, mr, mi, xr, xi,
             xradius);
    if (code == 10 || code == 11) {
      out.centre = {mr, mi};
    } else {
      out.centre = {xr, xi};
      out.radius = xradius;
    }
    return;
  }
  default:
    status = 1;
  }
}

void NoiseCircle(Circle &out, double f, double fmin, double yoptRe, double yoptIm, double rn, double z0) {
  const double zref = std::max(z0, kZ0Floor);
  const double r = std::max(rn / zref, kTinyFloor);
  const Cplx yopt(yoptRe, yoptIm);
  const Cplx g = std::abs(yopt) <= kOpenAdmittance ? Cplx(1.0) : (1.0 / yopt - zref) / (1.0 / yopt + zref);
  out = Circle{};
  out.centre = Narrow(g);
  if (!(f > fmin))
    return;
  const double n = (f - fmin) / 4.0 * std::norm(1.0 + g) / r;
  out.centre = Narrow(g / (n + 1.0));
  const double arg = n * n + n * (1.0 - std::norm(g));
  out.radius = arg > 0.0 ? static_cast<float>(std::sqrt(arg) / (n + 1.0)) : 0.0f;
}

} // namespace qjeng
