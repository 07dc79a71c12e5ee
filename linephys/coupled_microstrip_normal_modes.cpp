// Coupled microstrip of unequal widths by normal modes: capacitance matrices from two symmetric
// pairs, the c and pi modes, their dispersion from the transverse resonance of a parallel-plate
// model, and their losses; and the coupled-microstrip entries, which hand a pair of equal widths
// to the even/odd model.
#include <cmath>

#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "linephys/coupled_microstrip.h"
#include "linephys/microstrip.h"
#include "linephys/model_error.h"
#include "linephys/single_constant.h"

namespace linephys {

namespace key = common::msgkey;

namespace {

constexpr double kLightCm = common::kLightSpeedCm;
constexpr double kLightCm2 = 8.987554305625e20; // its square
constexpr double kEps0 = 8.841941285e-14;       // F/cm, as the parallel-plate widths use it
constexpr double kEps0pF = 0.08841941248783408; // pF/cm
constexpr double kPfPerF = 1e12;
constexpr double kInvLight2nHpF = sp(1.11265); // 1/c^2 in nH/cm per (pF/cm)^-1
constexpr double kMinModelEr = 1.005;          // the static models are run at least at this er
constexpr double kNoCouplingC12 = 1e-8;
constexpr double kLowCoverHc = 2.0; // below it the strips see two ground planes
constexpr double kOpen = 40.0;
constexpr double kLossZ = common::kHundredTwentyPiFiveDigitsSingle;
constexpr double kInchPerCm = sp(0.3937);
constexpr double kPlateZ = 377.0;
constexpr double kResonanceStart = 22484437500.0; // 0.75 c, cm/s
constexpr double kDispersionSlope = 2.2619466142281727e-10;
constexpr double kCouplingCorner = sp(7.5e9);
constexpr int kMaxResonanceSteps = 100;
constexpr double kResonanceTolerance = 1e-6;

// Even and odd solutions of one symmetric pair.
struct EvenOdd {
  double Ze = 0.0, Zo = 0.0, eee = 0.0, eeo = 0.0;
};

// The symmetric pair of width u at er: Kirschning-Jansen under a high or no cover, the conformal
// model of strips between two planes under a low one. False after a reported error.
bool symmetricPair(double u, double g, double hc, double t, double er, EvenOdd &p) {
  if (hc >= kLowCoverHc) {
    FlagWatch watch;
    ZCplDc(u, g, hc, t, er, p.Ze, p.Zo);
    if (watch.raised())
      return false;
    EffDc2(u, g, hc, t, er, p.eee, p.eeo);
    return !watch.raised();
  }
  if (CplConf(u, g, hc, er, p.Ze, p.Zo, p.eee, p.eeo) != 0) {
    reportModelError("ZNSMsDc", key::kCplLowCoverFailed);
    return false;
  }
  return true;
}

bool capacitances(double u1, double u2, double g, double hc, double t, double er, double &C11, double &C22,
                  double &C12) {
  EvenOdd p1;
  EvenOdd p2;
  if (!symmetricPair(u1, g, hc, t, er, p1) || !symmetricPair(u2, g, hc, t, er, p2))
    return false;
  CapNs(p1.Ze, p1.Zo, p1.eee, p1.eeo, p2.Ze, p2.Zo, p2.eee, p2.eeo, C11, C22, C12);
  return true;
}

} // namespace

NormalModeBlock &normalModeBlock() {
  static NormalModeBlock block;
  return block;
}

void CapNs(double Ze1, double Zo1, double eee1, double eeo1, double Ze2, double Zo2, double eee2, double eeo2,
           double &C11, double &C22, double &C12) {
  const double Ce1 = kPfPerF * std::sqrt(eee1) / (Ze1 * kLightCm);
  const double Co1 = kPfPerF * std::sqrt(eeo1) / (Zo1 * kLightCm);
  const double Ce2 = kPfPerF * std::sqrt(eee2) / (Ze2 * kLightCm);
  const double Co2 = kPfPerF * std::sqrt(eeo2) / (Zo2 * kLightCm);
  C11 = (Ce1 + Co1) / 2.0;
  C22 = (Ce2 + Co2) / 2.0;
  const double D1 = (Co1 - Ce1) / 2.0;
  const double D2 = (Co2 - Ce2) / 2.0;
  C12 = (D1 > 0.0 && D2 > 0.0) ? std::sqrt(D1 * D2) : 0.0;
  // A pair without coupling would make the mode ratios infinite: keep a trace of coupling.
  if (C12 == 0.0)
    C12 = kNoCouplingC12;
}

void NSPAR(double er, double Ca11, double Ca22, double Ca12, double C11, double C22, double C12,
           ModePair &out) {
  const double det = Ca11 * Ca22 - Ca12 * Ca12;
  const double L11 = kInvLight2nHpF * Ca22 / det;
  const double L22 = kInvLight2nHpF * Ca11 / det;
  const double L12 = kInvLight2nHpF * Ca12 / det;
  const double A = L12 * C22 - L11 * C12;
  const double B = L22 * C22 - L11 * C11;
  const double D = B * B + 4.0 * A * (L12 * C11 - L22 * C12);
  // A = 0 leaves the two lines' modes uncoupled; the ratios below would be infinite.
  if (!(D > 0.0) || A == 0.0 || !std::isfinite(D)) {
    reportModelError("NSPAR", key::kCplNoNormalModes);
    return;
  }
  const double root = std::sqrt(D);
  ModePair m;
  m.Rc = (root + B) / (2.0 * A);
  m.Rpi = (B - root) / (2.0 * A);
  m.X = -m.Rc * m.Rpi;
  const double S = L22 * C22 + L11 * C11 - 2.0 * L12 * C12;
  if (er < kMinModelEr) {
    m.eec = m.eepi = (er + 1.0) / 2.0;
  } else {
    m.eec = (S + root) * kLightCm2 * 0.5 * 1e-21;
    m.eepi = (S - root) * kLightCm2 * 0.5 * 1e-21;
  }
  m.Zc1 = kPfPerF * std::sqrt(m.eec) / ((C11 - m.Rc * C12) * kLightCm);
  m.Zpi1 = kPfPerF * std::sqrt(m.eepi) / ((C11 - m.Rpi * C12) * kLightCm);
  m.Zc2 = m.X * m.Zc1;
  m.Zpi2 = m.X * m.Zpi1;
  out = m;
}

void ZNSMsDc(double W1, double W2, double T, double H, double HC, double S, double er, ModePair &out) {
  const double u1 = W1 / H;
  const double u2 = W2 / H;
  const double g = S / H;
  const double hc = HC / H;
  const double t = T / H;
  const double erd = std::fmax(er, kMinModelEr);

  FlagWatch watch;
  NormalModeBlock b;
  if (!capacitances(u1, u2, g, hc, t, erd, b.C11, b.C22, b.C12))
    return;
  if (!capacitances(u1, u2, g, hc, t, 1.0, b.Ca11, b.Ca22, b.Ca12))
    return;
  NSPAR(er, b.Ca11, b.Ca22, b.Ca12, b.C11, b.C22, b.C12, b.statics);
  if (watch.raised())
    return;
  normalModeBlock() = b;
  out = b.statics;
}

bool transverseResonance(const TransverseResonance &line, double &fp) {
  const double k1 = common::kTwoPiTenDigits * std::sqrt(line.d1) * line.We1 / kLightCm; // th1 per hertz
  const double k2 = common::kTwoPiTenDigits * std::sqrt(line.d2) * line.We2 / kLightCm;
  const double C = line.C12 * 1e-12;
  double f = kResonanceStart / (line.We2 * std::sqrt(line.d2) + line.We1 * std::sqrt(line.d1));
  // A residual without a root, or one that Newton's steps jump across, must not keep the
  // iteration going: it is bounded and watched for leaving the positive frequencies.
  for (int step = 0; step < kMaxResonanceSteps; ++step) {
    if (!(f > 0.0 && std::isfinite(f)))
      return false;
    const double w = common::kTwoPiTenDigits * f;
    const double th1 = k1 * f;
    const double th2 = k2 * f;
    const double s1 = std::sin(th1);
    const double s2 = std::sin(th2);
    const double residual = 1.0 / (C * w) + line.Z2 / std::tan(th2) + line.Z1 / std::tan(th1);
    const double slope = -1.0 / (C * w * f) - line.Z2 * k2 / (s2 * s2) - line.Z1 * k1 / (s1 * s1);
    if (slope == 0.0 || !std::isfinite(slope) || !std::isfinite(residual))
      return false;
    const double next = f - residual / slope;
    if (!(next > 0.0 && std::isfinite(next)))
      return false;
    if (std::fabs((next - f) / next) <= kResonanceTolerance) {
      fp = next;
      return true;
    }
    f = next;
  }
  return false;
}

namespace {

void cplMsModEqual(double F, double W, double T, double H, double HC, double S, double er, ModePair &out) {
  // The mode permittivities are those of the open pair; the cover enters through the impedances.
  EvenOddModes m;
  if (!EvenOddAtFrequency(F, W, S, T, H, HC / H, kOpen, er, m))
    return;
  out.Rc = 1.0;
  out.Rpi = -1.0;
  out.X = 1.0;
  out.Zc1 = out.Zc2 = m.Zef;
  out.Zpi1 = out.Zpi2 = m.Zof;
  out.eec = m.eeef;
  out.eepi = m.eeof;
}

void cplMsModUnequal(double F, double W1, double W2, double T, double H, double HC, double S, double er,
                     ModePair &out) {
  FlagWatch watch;
  ModePair statics;
  ZNSMsDc(W1, W2, T, H, HC, S, er, statics);
  if (watch.raised())
    return;
  const NormalModeBlock &b = normalModeBlock();

  // Parallel-plate equivalents of the two strips and of the gap.
  TransverseResonance line;
  line.C12 = b.C12;
  line.d1 = (b.C11 - b.C12) / (b.Ca11 - b.Ca12);
  line.d2 = (b.C22 - b.C12) / (b.Ca22 - b.Ca12);
  line.We1 = (b.Ca11 - b.Ca12) * 1e-12 * H / kEps0;
  line.We2 = (b.Ca22 - b.Ca12) * 1e-12 * H / kEps0;
  line.Z1 = kPlateZ * H / std::sqrt(line.d1);
  line.Z2 = kPlateZ * H / std::sqrt(line.d2);
  const double Wc = b.Ca12 * 1e-12 * S / kEps0;
  double fp = 0.0;
  if (!transverseResonance(line, fp)) {
    reportModelError("CplMsMod", key::kCplResonanceFailed);
    return;
  }

  const double x = (F / fp) * (F / fp);
  const double G = 1.0 + (sp(0.6) + kDispersionSlope * H * fp) * x;
  const double y = 1.0 + x;
  const double e1 = er - (er - line.d1) / G;
  const double e2 = er - (er - line.d2) / G;
  const double W1f = W1 - (W1 - line.We1) / y;
  const double W2f = W2 - (W2 - line.We2) / y;

  const double cRatio = b.C12 / b.Ca12;
  const double fc = kCouplingCorner / (std::sqrt(cRatio) * Wc);
  const double z = 1.0 + (F / fc) * (F / fc);
  const double Wcf = Wc / z;
  const double ecf = er - (er - cRatio) / z;

  const double C12f = ecf * kEps0pF * Wcf / S;
  const double C11f = e1 * kEps0pF * W1f / H + C12f;
  const double C22f = e2 * kEps0pF * W2f / H + C12f;
  const double Ca12f = kEps0pF * Wcf / S;
  const double Ca11f = kEps0pF * W1f / H + Ca12f;
  const double Ca22f = kEps0pF * W2f / H + Ca12f;

  ModePair m;
  NSPAR(er, Ca11f, Ca22f, Ca12f, C11f, C22f, C12f, m);
  if (watch.raised())
    return;
  m.Zc1 *= (C11f - C12f * m.Rc) / (b.C11 - b.C12 * m.Rc);
  m.Zpi1 *= (C11f - C12f * m.Rpi) / (b.C11 - b.C12 * m.Rpi);
  m.Zc2 = m.X * m.Zc1;
  m.Zpi2 = m.X * m.Zpi1;
  out = m;
}

void cplMsLosEqual(double W, double T, double H, double HC, double S, double er, double Rs, double d,
                   double Zc1, double Zpi1, double eec, double eepi, double F, double tand, ModeLosses &out) {
  FlagWatch watch;
  double aCe = 0.0, aCo = 0.0;
  CLosCpl(W / H, S / H, T / H, HC / H, H, Rs, d, Zc1, Zpi1, aCe, aCo);
  if (watch.raised())
    return;
  double aDe = 0.0, aDo = 0.0;
  DLosCpl(F * 1e-9, er, tand, eec, eepi, aDe, aDo);
  out.alphaCc = aCe * kInchPerCm;
  out.alphaCpi = aCo * kInchPerCm;
  out.alphaDc = aDe * kInchPerCm;
  out.alphaDpi = aDo * kInchPerCm;
}

void cplMsLosUnequal(double W1, double W2, double T, double H, double HC, double S, double er, double Rs,
                     double d, double Zc1, double Zpi1, double Rc, double Rpi, double eec, double eepi,
                     double F, double tand, ModeLosses &out) {
  if (er > 1.0) {
    const double K = common::kPiSingle * F * er * tand / kLightCm;
    out.alphaDc = K * (eec - 1.0) / (std::sqrt(eec) * (er - 1.0));
    out.alphaDpi = K * (eepi - 1.0) / (std::sqrt(eepi) * (er - 1.0));
  }
  if (!(d > 0.0))
    return;
  double dn = sp(0.1) * d;
  if (0.5 * T <= dn)
    dn = sp(0.1) * T;
  if (0.5 * S <= dn)
    dn = sp(0.1) * S;
  // A strip without thickness gives no increment to difference over.
  if (!(dn > 0.0))
    return;

  // The grown pair must not replace the line's own static solution in the module block.
  const NormalModeBlock line = normalModeBlock();
  FlagWatch watch;
  ModePair grown;
  ZNSMsDc(W1 + dn, W2 + dn, T + dn, H - dn, HC - dn, S - dn, er, grown);
  normalModeBlock() = line;
  if (watch.raised())
    return;

  const ModePair &s = line.statics;
  const double K = 2.0 * Rs / kLossZ;
  auto rate = [&](double Z, double ee, double Zg, double eeg) {
    return K * (Z * std::sqrt(ee) - Zg * std::sqrt(eeg)) / dn;
  };
  const double ac1 = rate(s.Zc1, s.eec, grown.Zc1, grown.eec);
  const double ac2 = rate(s.Zc2, s.eec, grown.Zc2, grown.eec);
  const double api1 = rate(s.Zpi1, s.eepi, grown.Zpi1, grown.eepi);
  const double api2 = rate(s.Zpi2, s.eepi, grown.Zpi2, grown.eepi);
  out.alphaCc = (ac2 / (Rpi * Rpi) + ac1) * (0.5 / Zc1) / (1.0 - Rc / Rpi);
  out.alphaCpi = (api2 / (Rc * Rc) + api1) * (0.5 / Zpi1) / (1.0 - Rpi / Rc);
}

} // namespace

void CplMsMod(double F, double W1, double W2, double T, double H, double HC, double S, double er,
              ModePair &out) {
  if (W1 == W2)
    cplMsModEqual(F, W1, T, H, HC, S, er, out);
  else
    cplMsModUnequal(F, W1, W2, T, H, HC, S, er, out);
}

void CplMsLos(double W1, double W2, double T, double H, double HC, double S, double er, double Rs, double d,
              double Zc1, double Zpi1, double Rc, double Rpi, double eec, double eepi, double F, double tand,
              ModeLosses &out) {
  out = ModeLosses{};
  if (W1 == W2)
    cplMsLosEqual(W1, T, H, HC, S, er, Rs, d, Zc1, Zpi1, eec, eepi, F, tand, out);
  else
    cplMsLosUnequal(W1, W2, T, H, HC, S, er, Rs, d, Zc1, Zpi1, Rc, Rpi, eec, eepi, F, tand, out);
}

} // namespace linephys
