// Lumped elements: resistors, inductors and capacitors with their loss and wire models and their
// series and parallel combinations, the capacitor and inductor with self-resonance and Q, the chip
// resistor, the choke and the circulator with the noise of its loss.
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/elements/element_context.h"
#include "engine/elements/elm_lib.h"
#include "engine/elements/elm_models.h"
#include "engine/elements/elm_noise.h"
#include "engine/input/elements/element_types.h"
#include "engine/input/reader.h"
#include "engine/network/conv_s.h"
#include "engine/network/element_matrix.h"
#include "engine/network/matrix_kind.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr double kMu0 = 1.256637062e-6;
constexpr double kShortFloor = 1e-13; // |z|^2 below this is a short
constexpr double kRhoScale = 1e-8;    // rb is in micro-ohm centimetres

// What an RLC model computed: an impedance, an admittance, or the short-circuit routine.
struct Branch {
  enum Form { Impedance, Admittance, Short } form = Admittance;
  Cplx v{};
  double t = 0.0; // noise temperature
};

Branch impedance(Cplx z, double t) { return {Branch::Impedance, z, t}; }
Branch admittance(Cplx y, double t) { return {Branch::Admittance, y, t}; }
Branch shorted() { return {Branch::Short, {}, 0.0}; }

// Kind 1 with the noise of a passive branch at t; the full 2 x 2 noise pattern is written so that
// no value of an earlier element stays beside C(1,1). True when every value written is finite
// (x * 0 is a zero for a finite x and NaN otherwise), which is all the finiteness guard of the
// dispatcher would look at in this form.
bool stampBranch(Cplx y, double t) {
  ElementMatrix &em = elementMatrix();
  em.kind = 1;
  em.Y(1, 1) = y;
  const double c = t * y.real();
  em.C(1, 1) = c;
  em.C(2, 2) = c;
  em.C(1, 2) = -c;
  em.C(2, 1) = -c;
  return y.real() * 0.0 + y.imag() * 0.0 + c * 0.0 == 0.0;
}

// The skin-effect resistance of a round wire of diameter d from its DC resistance r0.
double skinResistance(double r0, double d, double delta, double rb) {
  if (d <= 0.0 || rb <= 0.0)
    return 0.0;
  const double a = d / 2.0;
  if (delta > a)
    return r0;
  return r0 * a * a / ((d - delta) * delta);
}

// Inductor and capacitor variants 1..3 share their loss parameters.
struct LossPars {
  double value, q, fq, temp, exponent;
};
// Every inductor and capacitor of every point reads them, so a list that holds all five is read
// with one bounds check rather than one per parameter.
LossPars lossPars() {
  const auto &e = common::currentElement();
  const int64_t first = e.ElmFirstPar;
  if (first < 0 || first + 5 > static_cast<int64_t>(e.ElmPar.size()))
    return {par(1), par(2), par(3), par(4), par(5)};
  const float *p = e.ElmPar.data() + first;
  return {p[0], p[1], p[2], p[3], p[4]};
}

// An inductor or capacitor (type 2, 3) of variants 1..3 without loss (Q = 0), most elements of
// most circuits: what inductor() and capacitor() make of it, without their other cases and in
// place. False, with nothing done, for any other element.
[[gnu::always_inline]] inline bool lossless(int32_t type, Branch &out) {
  const auto &e = common::currentElement();
  const int64_t first = e.ElmFirstPar;
  if (e.ElmVariant < 1 || e.ElmVariant > 3 || first < 0 || first + 5 > static_cast<int64_t>(e.ElmPar.size()))
    return false;
  const float *p = e.ElmPar.data() + first; // value, q, fq, temp, exponent
  if (p[1] != 0.0f)
    return false;
  const Cplx v(0.0, e.ElmOmega * static_cast<double>(p[0]));
  const double t = elementTemp(p[3]);
  out = type == 2 ? impedance(v, t) : admittance(v, t);
  return true;
}

// A Q given with q= or q1= is the Q at the frequency f=, which the line must give (its default -1
// is "not given"); q2= is a Q proportional to frequency and needs none. Refused at the element's
// line with what to write.
bool qFrequencyMissing(const LossPars &p) {
  const auto &e = common::currentElement();
  if (p.q == 0.0 || e.ElmVariant == 3 || p.fq >= 0.0)
    return false;
  const std::string_view keyword = ElementKeyword(e.ElmType), name = e.ElmVariant == 1 ? "q" : "q1";
  common::errorWords().code = mk::kElmQFrequency;
  common::SetErrFlag(1);
  const std::array args{common::MessageArg::Text(keyword), common::MessageArg::Text(name)};
  ReportAtPlace(PlaceOfWalkedElement(name), mk::kElmQFrequency, args);
  return true;
}

bool inductor(Branch &out) {
  const auto &e = common::currentElement();
  const double w = e.ElmOmega, f = e.ElmFreqD;
  const int32_t v = e.ElmVariant;
  if (v >= 1 && v <= 3) {
    const LossPars p = lossPars();
    const double x = w * p.value;
    double r = 0.0;
    if (qFrequencyMissing(p))
      return false;
    if (p.q != 0.0) {
      if (v == 1) {
        r = common::kTwoPi * p.fq * p.value / p.q;
        if (f < 50.0)
          r *= (f / 50.0) * (f / 50.0);
      } else if (v == 2) {
        r = (p.value / p.q) * std::sqrt(common::kTwoPi * p.fq * w);
      } else {
        r = w * p.value / p.q;
      }
    }
    out = impedance({r, x}, elementTemp(p.temp));
    return true;
  }
  if (v == 9) {
    const double n = par(1), al = par(2);
    if (n <= 0.0)
      return reportElementError("RLC", mk::kIndTurns), false;
    if (al <= 0.0)
      return reportElementError("RLC", mk::kIndFactor), false;
    out = impedance({0.0, w * n * n * al}, 0.0);
    return true;
  }
  if (v == 10) {
    // Toroid of rectangular core section.
    const double n = par(1), mu = par(2), dOut = par(3), dIn = par(4), t = par(5), rb = par(6), d = par(7);
    if (dOut <= dIn)
      return reportElementError("RLC", mk::kCoilDiameters), false;
    if (dIn <= 0.0)
      return reportElementError("RLC", mk::kElmParOutOfRange, "DI"), false;
    const double x = mu * f * kMu0 * n * n * t * std::log(dOut / dIn);
    double r = 0.0;
    if (d > 0.0 && rb > 0.0) {
      const double a = d / 2.0;
      const double delta = f > 0.0 ? std::sqrt(rb * kRhoScale / (common::kPi * f * mu * kMu0)) : d;
      const double r0 = rb * kRhoScale * n * toroidTurnLength(dOut, dIn, t) / (common::kPi * a * a);
      r = skinResistance(r0, d, std::isfinite(delta) ? delta : d, rb);
    }
    out = impedance({r, x}, 0.0);
    return true;
  }
  if (v == 11 || v == 12) {
    // Air-core coil after Wheeler.
    const double n = par(1), dd = par(2), p = par(3);
    double rb = par(4), d = par(5);
    if (v == 12) {
      const double awg = par(5);
      if (!(awg >= 9.0 && awg <= 46.0))
        return reportElementError("RLC", mk::kCoilWireGauge), false;
      d = 0.127e-3 * std::pow(92.0, (36.0 - std::trunc(awg)) / 39.0);
      rb = 1.67;
    }
    if (d > dd)
      return reportElementError("RLC", mk::kCoilWireDiameter), false;
    const double x = w * 3.937e-5 * dd * dd * n * n / (18.0 * dd + 40.0 * p);
    double r = 0.0;
    if (d > 0.0 && rb > 0.0) {
      const double a = d / 2.0;
      const double delta = f > 0.0 ? std::sqrt(rb * kRhoScale / (common::kPiSingle * f * kMu0)) : d;
      r = skinResistance(rb * kRhoScale * n * dd / (a * a), d, delta, rb);
    }
    out = impedance({r, x}, 0.0);
    return true;
  }
  reportElementError("RLC", mk::kKezOneEngineKind);
  return false;
}

bool capacitor(Branch &out) {
  const auto &e = common::currentElement();
  const double w = e.ElmOmega, f = e.ElmFreqD;
  const int32_t v = e.ElmVariant;
  if (v < 1 || v > 3)
    return reportElementError("RLC", mk::kKezOneEngineKind), false;
  const LossPars p = lossPars();
  const double b = w * p.value;
  double g = 0.0;
  if (qFrequencyMissing(p))
    return false;
  if (p.q != 0.0) {
    const double fq = p.fq <= 0.0 ? 1e-6 : p.fq;
    if (v == 1) {
      const double x = std::min(30.0 * f / fq, 30.0);
      g = (1.0 - std::exp(-x)) * common::kTwoPi * fq * p.value / p.q;
    } else if (v == 2) {
      if (std::abs(p.exponent) > 6.0)
        return reportElementError("RLC", mk::kCapExponent), false;
      g = w * p.value / (p.q * std::pow(fq / std::max(f, 1.0), p.exponent));
    } else {
      g = w * p.value / p.q;
    }
  }
  out = admittance({g, b}, elementTemp(p.temp));
  return true;
}

// The combinations of types 4..11.
Branch combination(int32_t type) {
  const auto &e = common::currentElement();
  const double w = e.ElmOmega, f = e.ElmFreqD;
  const double p1 = par(1), p2 = par(2), p3 = par(3);
  switch (type) {
  case 4: // srl: r l temp
    return impedance({p1, w * p2}, elementTemp(p3));
  case 5: // prl
    if (f == 0.0 || p1 == 0.0 || p2 == 0.0)
      return shorted();
    return admittance(Cplx(1.0 / p1, -1.0 / (w * p2)), elementTemp(p3));
  case 6: { // src: r c temp
    const double wrc = w * p1 * p2;
    return admittance(Cplx(w * w * p1 * p2 * p2, w * p2) / (1.0 + wrc * wrc), elementTemp(p3));
  }
  case 7: // prc
    if (p1 == 0.0)
      return shorted();
    return admittance(Cplx(1.0 / p1, w * p2), elementTemp(p3));
  case 8: { // slc: l ql fl c qc fc temp
    const double l = p1, ql = p2, fl = p3, c = par(4), qc = par(5), fc = par(6);
    const double gc = qc != 0.0 ? common::kTwoPi * fc * c / qc : 0.0, bc = w * c;
    if (gc == 0.0 && bc == 0.0)
      return admittance(0.0, 0.0);
    Cplx z = Cplx(gc, -bc) / (gc * gc + bc * bc) + Cplx(0.0, w * l);
    if (ql != 0.0)
      z += common::kTwoPi * fl * l / ql;
    return impedance(z, elementTemp(par(7)));
  }
  case 9: { // plc
    const double l = p1, ql = p2, fl = p3, c = par(4), qc = par(5), fc = par(6);
    const double rl = ql != 0.0 ? common::kTwoPi * fl * l / ql : 0.0, xl = w * l;
    if (rl == 0.0 && xl == 0.0)
      return shorted();
    Cplx y = Cplx(rl, -xl) / (rl * rl + xl * xl) + Cplx(0.0, w * c);
    if (qc != 0.0)
      y += common::kTwoPi * fc * c / qc;
    return admittance(y, elementTemp(par(7)));
  }
  case 10: // srx: r l c temp
    if (w * p3 == 0.0)
      return admittance(0.0, 0.0);
    return impedance(Cplx(p1, w * p2 - 1.0 / (w * p3)), elementTemp(par(4)));
  default: // prx
    if (f == 0.0 || p1 == 0.0 || p2 == 0.0)
      return shorted();
    return admittance(Cplx(1.0 / p1, w * p3 - 1.0 / (w * p2)), elementTemp(par(4)));
  }
}

// The series resonance of capq and the parallel one of indq: 1/(value (2 pi fres)^2), 0 without.
double resonator(double value, double fres) {
  return fres > 0.0 ? 1.0 / (value * (common::kTwoPi * fres) * (common::kTwoPi * fres)) : 0.0;
}

// Temperature factor of capq, indq and chpr; temp below 0 takes the ambient.
double tempFactor(double tc, double temp) { return 1.0 + (elementTemp(temp) - 298.0) * tc * 1e-6; }

// Kind 1 whose noise comes from the ambient temperature whatever the element's own.
void stampAmbientBranch(Cplx y) { stampBranch(y, ambientTemp()); }

} // namespace

namespace {

// The branch stamped: an impedance inverted (a short below the floor), a short as the short
// routine makes it; true when every value stamped is finite.
[[gnu::always_inline]] inline bool stampRlcBranch(Branch b) {
  if (b.form == Branch::Impedance) {
    const double z2 = std::norm(b.v);
    if (z2 < kShortFloor)
      return shortElement(), false;
    b.v = std::conj(b.v) / z2;
  } else if (b.form == Branch::Short) {
    return shortElement(), false;
  }
  return stampBranch(b.v, b.t);
}

// Every RLC type but the lossless inductor and capacitor: apart, so that their path takes no
// frame for the others.
[[gnu::noinline]] bool otherRlc(int32_t type) {
  const auto &e = common::currentElement();
  Branch b;
  if (type == 1) {
    if (e.ElmVariant != 1)
      return reportElementError("RLC", mk::kKezOneEngineKind), false;
    const double r = par(1);
    b = r == 0.0 ? shorted() : admittance(1.0 / r, elementTemp(par(2)));
  } else if (type == 2) {
    if (!inductor(b))
      return false;
  } else if (type == 3) {
    if (!capacitor(b))
      return false;
  } else if (type >= 4 && type <= 11) {
    b = combination(type);
  } else {
    return reportElementError("RLC", mk::kElmNotRlc), false;
  }
  return stampRlcBranch(b);
}

} // namespace

bool RLCFinite() {
  const int32_t type = common::currentElement().ElmType;
  ClrElmCtx(type);
  Branch b;
  if ((type == 2 || type == 3) && lossless(type, b))
    return stampRlcBranch(b);
  return otherRlc(type);
}

void RLC() { RLCFinite(); }

void CAPQ() {
  const auto &e = common::currentElement();
  ClrElmCtx(e.ElmType);
  const double c = par(1), fres = par(2), q = par(3), tc = par(5), temp = par(6);
  double fq = par(4);
  if (c <= 0.0)
    return reportElementError("CAPQ", mk::kElmValue);
  const double ls = resonator(c, fres);
  double r = 0.0;
  if (q != 0.0) {
    if (fq <= 0.0)
      return reportElementError("CAPQ", mk::kKezOneCpwGap);
    r = 1.0 / (common::kTwoPi * fq * c * q);
  }
  if (fq <= 0.0)
    fq = 1e8;
  if (e.ElmFreqD > fq)
    r *= std::sqrt(e.ElmFreqD / fq);
  const double ct = c * tempFactor(tc, temp);
  const double w = e.ElmOmega;
  const double x = w * ct > 1e-37 ? w * ls - 1.0 / (w * ct) : -5e18;
  stampAmbientBranch(1.0 / Cplx(r, x));
}

void INDQ() {
  const auto &e = common::currentElement();
  ClrElmCtx(e.ElmType);
  const double l = par(1), fres = par(2), q = par(3), fq = par(4), tc = par(5), temp = par(6);
  if (l <= 0.0)
    return reportElementError("INDQ", mk::kElmValue);
  const double cp = resonator(l, fres);
  double r = 0.0;
  if (q != 0.0) {
    if (fq <= 0.0)
      return reportElementError("INDQ", mk::kKezOneCpwGap);
    r = common::kTwoPi * fq * l / q;
  }
  const double f = e.ElmFreqD, w = e.ElmOmega;
  if (fq > 0.0 && f > fq)
    r *= std::sqrt(f / fq);
  const double lt = l * tempFactor(tc, temp);
  const double a = 1.0 - w * w * lt * cp, b = w * cp * r;
  const double d = a * a + b * b;
  const Cplx z = d == 0.0 ? Cplx(0.0, w * lt) : Cplx(r / d, w * (lt - cp * (r * r + w * w * lt * lt)) / d);
  if (std::norm(z) < kShortFloor)
    return shortElement();
  stampAmbientBranch(1.0 / z);
}

void chipResistor() {
  const auto &e = common::currentElement();
  const double fesr = par(2), tc = par(3), temp = par(4);
  double r = par(1);
  // A zero resistance is a short, as for res: its conductance would be infinite.
  if (r == 0.0)
    return shortElement();
  if (fesr > 0.0 && e.ElmFreqD > fesr)
    r *= std::sqrt(e.ElmFreqD / fesr);
  stampAmbientBranch(1.0 / (tempFactor(tc, temp) * r));
}

void choke() {
  const auto &e = common::currentElement();
  ElementMatrix &em = elementMatrix();
  float l = static_cast<float>(par(1));
  if (l <= 0.0f)
    l = 1e15f;
  const float x = e.ElmFreq > 0.0f ? 2.0f * common::kPiSingle * e.ElmFreq * l : 0.0f;
  em.kind = -2;
  em.Y(1, 1) = Cplx(0.0, static_cast<double>(x));
}

void Circ() {
  const auto &e = common::currentElement();
  const bool perPort = e.ElmVariant == 2;
  const int32_t refAt = perPort ? 19 : 7; // r, x, iso follow the port values
  const double iso = par(refAt + 2);
  const int32_t nt = iso == 2.0 ? 2 : 3;
  if (nt == 2 && e.ElmNode[2] != 0)
    return reportElementError("Circ", mk::kCircIsolatorNode);
  Mat23 s;
  for (int32_t i = 1; i <= nt; ++i) {
    const int32_t base = perPort ? 6 * (i - 1) : 0;
    const double rl = std::min(par(base + 1), 370.0), is = std::min(par(base + 3), 370.0),
                 il = std::min(par(base + 5), 370.0);
    if (rl < 0.0)
      return reportElementError("Circ", mk::kCircReturnLoss);
    if (is < 0.0)
      return reportElementError("Circ", mk::kCircIsolation);
    if (il < 0.0)
      return reportElementError("Circ", mk::kCircInsertion);
    const double arl = std::pow(10.0, -rl / 20.0), ais = std::pow(10.0, -is / 20.0),
                 ail = std::pow(10.0, -il / 20.0);
    if (arl * arl + ais * ais + ail * ail > 1.0)
      return reportElementError("Circ", mk::kCircPower);
    const int32_t j = i % 3 + 1; // the next port; an isolator's port 2 has none
    s(i, i) = std::polar(arl, par(base + 2) * common::kRadPerDeg);
    if (j <= nt) {
      s(i, j) = std::polar(ais, par(base + 4) * common::kRadPerDeg);
      s(j, i) = std::polar(ail, par(base + 6) * common::kRadPerDeg);
    }
  }
  const Cplx zr(par(refAt), par(refAt + 1));
  if (!(std::abs(zr) > 1e-6))
    return reportElementError("Circ", mk::kCircReference);
  const std::array<Cplx, 3> refs{zr, zr, zr};
  if (!portFormFromS(s, nt, std::span<const Cplx>(refs.data(), static_cast<size_t>(nt))))
    return;
  // Its loss carries the thermal noise of the ambient temperature (Bosma): T (Y + Y^H)/2 in the
  // admittances, T (I - S S^H)/4 in the waves at 50 ohms; a lossless circulator is noiseless, and
  // one whose S gives power gets none.
  ElementMatrix &em = elementMatrix();
  if (em.kind == kKindS50)
    BosmaNoiS50(nt);
  else if (em.kind == 0)
    NoiCorM(nt);
}

} // namespace qjeng
