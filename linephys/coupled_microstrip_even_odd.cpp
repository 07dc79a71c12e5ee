// Symmetric edge-coupled microstrip: Kirschning-Jansen static and dispersive even and odd modes
// with thickness and cover corrections, and their conductor and dielectric losses.
#include <algorithm>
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

constexpr double kMmPerInch = sp(25.4);
constexpr double kCmPerInch = sp(2.54);
// Normalises the single-line air impedance in ZCplDc only. The loss rule in CLosCpl divides by
// kLossZ instead, so merging the two constants would shift results.
constexpr double kFreeSpaceZ = 376.73431;
// 120 pi ohms, the impedance of the incremental-inductance rule.
constexpr double kLossZ = common::kHundredTwentyPiFiveDigitsSingle;
constexpr double kLightInchPerNs = common::kLightInchPerNs;
constexpr double kThinStrip = sp(1e-8); // thinner strips count as zero thickness
// Lies above the 39.999 threshold, so a routine called with it skips its cover branch. ZCplDc
// relies on this to get open-line permittivities from EffDc2.
constexpr double kOpen = 40.0;          // cover height that means "no cover"
constexpr double kMaxEr = 128.0;
constexpr double kMinU = sp(0.01);
constexpr double kMaxU = 100.0;
constexpr double kMinCoverHc = 1.0;
constexpr double kMinGapClamp = sp(0.01);
constexpr double kMaxGapClamp = 10.0;
constexpr double kMinLossGap = sp(0.1);
constexpr double kMinLossEr = 1.005;
constexpr double kStaticFn = 2.0; // GHz*mm: below it the impedances are the static ones

// The exponentials of the static laws are evaluated on arguments limited to [-74, 74] and those of
// the dispersion laws on arguments of at least -20: beyond that the fits have left their range and
// only the limit matters.
double exp74(double x) { return std::exp(std::clamp(x, -74.0, 74.0)); }
// Only the lower side is limited, because the dispersion laws pass decaying exponents. The floor
// is exp(-20), about 2e-9, so a term that has died out stays slightly above zero.
double exp20(double x) { return std::exp(std::max(x, -20.0)); }

// x^10 / (1 + (x/k)^10), with both powers limited so that wide gaps stay finite.
double g10(double x, double k) {
  double z = std::min(x / k, 100.0);
  // Below this ratio the tenth power is under 1e-36 and vanishes against the 1 it is added to, so
  // zeroing it does not change the sum.
  if (z < sp(0.00021))
    z = 0.0;
  // For x well below k this is x^10, and for x well above k it levels off near k^10. ZCplDc takes
  // its logarithm, so x must be greater than zero.
  return std::pow(std::min(x, 100.0), 10) / (1.0 + std::pow(z, 10));
}

// A strip grown by its thickness increment can close the gap; the gap then shrinks smoothly
// instead of reaching zero.
double recededGap(double gc, double du) {
  // Needs gc > 0, which the clamp in ZCplDc provides.
  const double ratio = du / gc;
  // The replacement depends on the ratio alone: a ratio of 1 gives 0.0269 * exp(-1) = 0.0099, and
  // from 4.5 on it stays near 0.0003. The result is therefore positive, as the logarithms and the
  // division by the gap in ZCplDc require.
  if (ratio > sp(0.99))
    return sp(0.0269) * std::exp(-std::min(ratio, sp(4.5)));
  return gc - du;
}

// Under a cover the cover fits hold only for moderate widths and gaps.
bool coverRangeOk(const char *routine, double u, double g, double hc) {
  if (hc < kNoCoverHc) {
    // The negated form also refuses a NaN, which would pass a test written as u < 0.02 || u > 8.0.
    if (!(u >= 0.02 && u <= 8.0)) {
      reportModelError(routine, key::kCplCoverWidthRatio);
      return false;
    }
    if (!(g >= 0.02 && g <= 3.6)) {
      reportModelError(routine, key::kCplCoverGapRatio);
      return false;
    }
  }
  return true;
}

// Range checks shared by EffDc2 and ZCplDc (g already limited by the caller where it applies).
bool rangeOk(const char *routine, double u, double g, double hc, double er) {
  // The first check that fails posts its key under the caller's name and ends the checks, so one
  // bad call gives one report. The order therefore decides which key is seen when several inputs
  // are out of range.
  if (!(er <= kMaxEr)) {
    reportModelError(routine, key::kMsErTooHigh);
    return false;
  }
  if (!(u >= kMinU && u <= kMaxU)) {
    reportModelError(routine, key::kMsWidthRatio);
    return false;
  }
  if (!(hc >= kMinCoverHc)) {
    reportModelError(routine, key::kCplCoverBelowSubstrate);
    return false;
  }
  // Comes last because a cover narrows the limits already tested: u = 10 is accepted on an open
  // line but refused at hc = 5, where the width may not exceed 8.
  return coverRangeOk(routine, u, g, hc);
}

} // namespace

// Derives the even increment from the single-strip increment dur, reduced according to the gap,
// and the odd one by adding a gap term to the even. EffDc2 uses only dq, ZCplDc only due and duo.
void DelCpl(double u, double g, double t, double er, double &dur, double &dt, double &due, double &duo,
            double &dq) {
  // Besides giving zero corrections, the early return keeps dt from being zero in the quotient dur
  // / dt below.
  if (static_cast<float>(t) <= 1e-37f) {
    dur = dt = due = duo = dq = 0.0;
    return;
  }
  dq = sp(0.4412712) * t / std::sqrt(u);
  dur = DeluR(t, er, Delu1(u, t));
  // The floor on g keeps a closed gap from dividing by zero.
  dt = 2.0 * t / ((er + 1.0) * std::max(g, 1e-6));
  // A wide gap makes dt small, the exponential dies out and due approaches dur, the increment of
  // an isolated strip. A narrow gap makes dt large and due falls toward dur / 2. With dur = dt the
  // factor is about 0.75.
  due = dur * (1.0 - 0.5 * std::exp(std::max(-sp(0.69) * dur / dt, -20.0)));
  // The extra odd-mode widening is capped. For t = 0.01 and er = 9, a gap g = 1 gives dt = 0.002
  // and is used as it is, while g = 0.2 gives 0.01 and is cut to 0.005.
  duo = due + std::min(dt, sp(0.005));
}

// Works in filling factors: each mode's factor is found for a thin open line, then reduced by
// thickness, scaled by the cover, and turned into a permittivity at the end.
void EffDc2(double u, double g, double hc, double t, double er, double &eee0, double &eeo0) {
  if (!rangeOk("EffDc2", u, g, hc, er))
    return;
  // Results stay in locals until the watch is asked, so a failure in EffMs or Cover leaves eee0
  // and eeo0 as they were.
  FlagWatch watch;
  double q = 0.0;
  double ee0 = 0.0;
  // Deliberately the open line of zero thickness, whatever the arguments, because both corrections
  // are applied to qe and qo further down. Passing t or hc here would count them twice.
  EffMs(u, kOpen, 0.0, er, q, ee0);

  const double g2 = g * g;
  // Equivalent width of the even mode. At g = 0 it is 2u, the two strips merged into one; for a
  // wide gap it returns to u, the single strip.
  const double v = u * (20.0 + g2) / (10.0 + g2) + g * exp74(-g);
  const double v4 = v * v * v * v;
  const double ae = 1.0 + std::log((v4 + std::pow(v / sp(52.0), 2)) / (v4 + sp(0.432))) / sp(49.0) +
                    std::log(1.0 + std::pow(v / sp(18.1), 3)) / sp(18.7);
  const double be = sp(0.564) * std::pow((er - sp(0.9)) / (er + 3.0), sp(0.053));
  double qe = std::pow(1.0 + 10.0 / v, -ae * be);

  const double halfSum = (er + 1.0) / 2.0;
  const double ao = sp(0.7287) * (ee0 - halfSum) * (1.0 - std::exp(-sp(0.179) * u));
  const double bo = sp(0.747) * er / (sp(0.15) + er);
  const double co = bo - (bo - sp(0.207)) * std::exp(-sp(0.414) * u);
  const double dO = sp(0.593) + sp(0.694) * std::exp(-sp(0.562) * u);
  // Moves from halfSum + ao at a closed gap to the single-line value ee0 at a wide one.
  const double eeo = (halfSum + ao - ee0) * exp74(-co * std::pow(g, dO)) + ee0;
  // Inverts the formula used for eeo0 at the end, so that the odd mode can take the same
  // corrections as the even. In air the quotient would be 0/0; the 1 put in its place has no
  // effect, since qo is later multiplied by er - 1 = 0.
  double qo = er == 1.0 ? 1.0 : (2.0 * eeo - er - 1.0) / (er - 1.0);

  if (t >= kThinStrip) {
    double dur = 0.0, dt = 0.0, due = 0.0, duo = 0.0, dq = 0.0;
    DelCpl(u, g, t, er, dur, dt, due, duo, dq);
    qe -= dq;
    qo -= dq;
  }
  if (hc < kNoCoverHc) {
    double dZe = 0.0, dZo = 0.0, fe = 1.0, fo = 1.0;
    Cover(u, g, hc, dZe, dZo, fe, fo);
    qe *= fe;
    qo *= fo;
  }
  if (watch.raised())
    return;
  // A factor of 1 gives er and a factor of 0 gives (er + 1) / 2.
  eee0 = ((er - 1.0) * qe + er + 1.0) / 2.0;
  eeo0 = ((er - 1.0) * qo + er + 1.0) / 2.0;
}

// Scales the impedance of a single strip of the same width to each mode by the ratio of
// permittivities and a coupling term, q4 for even and q10 for odd. The cover is taken off last.
void ZCplDc(double u, double g, double hc, double t, double er, double &Ze0, double &Zo0) {
  const double gc = std::clamp(g, kMinGapClamp, kMaxGapClamp);
  if (!rangeOk("ZCplDc", u, gc, hc, er))
    return;
  FlagWatch watch;

  // The single line of the same width is the reference of both modes.
  double q = 0.0;
  double ee0 = 0.0;
  EffMs(u, kOpen, t, er, q, ee0);
  const double Za = Z01Ms(u + Delu1(u, t));
  // Za is the impedance without dielectric, and dividing by the root of ee0 puts the substrate in.
  // Both are needed, since the coupling terms multiply Za and not ZL.
  const double ZL = Za / std::sqrt(ee0);
  double eee = 0.0;
  double eeo = 0.0;
  // Called with kOpen because the cover is handled below through the impedance decrements. The
  // check that follows must precede the formulas, which divide by eee and eeo.
  EffDc2(u, gc, kOpen, t, er, eee, eeo);
  if (watch.raised())
    return;

  double due = 0.0;
  double duo = 0.0;
  if (t >= kThinStrip) {
    double dur = 0.0, dt = 0.0, dq = 0.0;
    DelCpl(u, gc, t, er, dur, dt, due, duo, dq);
  }

  const double ue = u + due;
  // Widening the strip narrows the gap by the same increment. Each mode uses its own pair, ue and
  // ge here, uo and go for the odd mode.
  const double ge = recededGap(gc, due);
  const double q1 = sp(0.8695) * std::pow(ue, sp(0.194));
  const double q2 = 1.0 + sp(0.7519) * ge + sp(0.189) * std::pow(ge, sp(2.31));
  const double q3 = sp(0.1975) + std::pow(sp(16.6) + std::pow(sp(8.4) / ge, 6), -sp(0.387)) +
                    std::log(g10(ge, sp(3.4))) / 241.0;
  const double eg = exp74(-ge);
  const double q4 = 2.0 * q1 / (q2 * ((2.0 - eg) * std::pow(ue, -q3) + eg * std::pow(ue, q3)));
  double Ze = ZL * std::sqrt(ee0 / eee) / (1.0 - q4 * Za / kFreeSpaceZ);

  const double uo = u + duo;
  const double go = recededGap(gc, duo);
  const double q5 =
      sp(1.794) + sp(1.14) * std::log(1.0 + sp(0.638) / (go + sp(0.517) * std::pow(go, sp(2.43))));
  const double q6 = sp(0.2305) + std::log(g10(go, sp(5.8))) / sp(281.3) +
                    std::log(1.0 + sp(0.598) * std::pow(go, sp(1.154))) / sp(5.1);
  // 82.4 is this model's coefficient (printed elsewhere as 82.3).
  const double q7 = (10.0 + 190.0 * go * go) / (1.0 + sp(82.4) * go * go * go);
  // The cap on the exponent matters for all but small gaps: at go = 1 the fifth power alone is
  // about 13000, and q8 becomes exp(-20).
  const double q8 = std::exp(-std::min(sp(6.5) + sp(0.95) * std::log(go) + std::pow(go / sp(0.15), 5), 20.0));
  const double q9 = std::log(q7) * (q8 + 1.0 / 16.5);
  // q9 changes sign with the gap, since log(q7) is about 2.3 for a tiny gap and about -1.5 at go =
  // 10.
  const double q10 = q4 - (q5 / q2) * std::exp(q6 * std::log(uo) / std::pow(uo, q9));
  double Zo = ZL * std::sqrt(ee0 / eeo) / (1.0 - q10 * Za / kFreeSpaceZ);

  if (hc < kNoCoverHc) {
    double dZe = 0.0, dZo = 0.0, fe = 1.0, fo = 1.0;
    Cover(u, gc, hc, dZe, dZo, fe, fo);
    if (watch.raised())
      return;
    // Ze times the root of eee is the mode's impedance in air. The decrement applies to that and
    // the result is scaled back, so with eee = 6.25 a decrement of 5 lowers Ze by 2. The factors
    // fe and fo concern permittivity and are left to EffDc2.
    Ze = (Ze * std::sqrt(eee) - dZe) / std::sqrt(eee);
    Zo = (Zo * std::sqrt(eeo) - dZo) / std::sqrt(eeo);
  }
  Ze0 = Ze;
  Zo0 = Zo;
}

// Each mode moves from its static permittivity toward ER as the normalised frequency grows. The
// terms p1 to p4 are shared, p7 carries the gap for the even mode and p8 to p15 carry it for the
// odd.
void Eeff2N(double u, double g, double H, double ER, double eee0, double eeo0, double F, double &eeef,
            double &eeof) {
  // H in inches times 25.4 and F in GHz give GHz*mm: 0.025 inch at 10 GHz is 6.35.
  const double fn = kMmPerInch * H * F;
  if (!(ER <= kMaxEr)) {
    reportModelError("Eeff2N", key::kMsErTooHigh);
    return;
  }
  const double fnTerm = 1.0 + sp(0.0157) * fn;
  // Bounds fn at about 5095 GHz*mm. The term is raised to the 20th power below, and 81^20 is about
  // 1.5e38, still within single-precision range.
  if (!(fnTerm <= 81.0)) {
    reportModelError("Eeff2N", key::kMsFreqHeight);
    return;
  }
  const double p1 = sp(0.27488) + (sp(0.6315) + sp(0.525) / std::pow(fnTerm, 20)) * u -
                    sp(0.065683) * std::exp(-sp(8.7513) * u);
  const double p2 = sp(0.33622) * (1.0 - std::exp(-sp(0.03442) * ER));
  const double p3 =
      sp(0.0363) * std::exp(-sp(4.6) * u) * (1.0 - exp20(-std::min(std::pow(fn / sp(38.7), sp(4.97)), 20.0)));
  const double p4 = 1.0 + sp(2.751) * (1.0 - exp20(-std::min(std::pow(ER / sp(15.916), 8), 20.0)));

  const double p5 = sp(0.334) * exp20(-sp(3.3) * std::pow(ER / 15.0, 3)) + sp(0.746);
  const double p6 = p5 * exp20(-std::min(std::pow(fn / 18.0, sp(0.368)), 20.0));
  const double p7 = 1.0 + sp(4.069) * p6 * std::pow(g, sp(0.479)) *
                              exp20(-sp(1.347) * std::pow(g, sp(0.595)) - sp(0.17) * std::pow(g, sp(2.5)));
  const double fe = p1 * p2 * std::pow((p3 * p4 + sp(0.1844) * p7) * fn, sp(1.5763));

  const double p8 = sp(0.7168) * (1.0 + sp(1.076) / (1.0 + sp(0.0576) * (ER - 1.0)));
  const double p9 = p8 - (sp(2.486) / common::kPiSingle) * (1.0 - exp20(-std::pow(fn / 20.0, sp(1.424)))) *
                             std::atan(sp(2.481) * std::pow(ER / 8.0, sp(0.946)));
  // ER must be at least 1, as a negative base with this exponent gives NaN.
  const double p10 = sp(0.242) * std::pow(ER - 1.0, sp(0.55));
  const double p11 = (2.0 / common::kPiSingle) * (exp20(-sp(0.3401) * fn) - 1.0) *
                     std::atan(sp(1.263) * std::pow(u / 3.0, sp(1.629)));
  const double p12 = p9 + (1.0 - p9) / (1.0 + sp(1.183) * std::pow(u, sp(1.376)));
  const double p13 = sp(1.695) * p10 / (sp(0.414) + sp(1.605) * p10);
  const double p14 = sp(0.8928) + sp(0.1072) * (1.0 - exp20(-sp(0.42) * std::pow(fn / 20.0, sp(3.215))));
  // The absolute value keeps the base of the power 1.5763 below from turning negative. For a wide
  // gap p15 tends to 1, as p7 does, and the two modes then follow the same law.
  const double p15 =
      std::fabs(1.0 - sp(0.8928) * (1.0 + p11) * p12 * exp20(-p13 * std::pow(g, sp(1.092))) / p14);
  const double fo = p1 * p2 * std::pow((p3 * p4 + sp(0.1844)) * fn * p15, sp(1.5763));

  // With fe = 0, as at zero frequency, this is eee0, and for large fe it tends to ER. For ER = 10,
  // eee0 = 7 and fe = 1 it gives 8.5.
  eeef = ER - (ER - eee0) / (1.0 + fe);
  eeof = ER - (ER - eeo0) / (1.0 + fo);
}

namespace {

// The single-line impedance-dispersion terms that the coupled law shares (zero thickness).
struct SingleLineTerms {
  // r5 and r6 enter the correction de in Z0FQ2N, r8 the exponent ce, and r17 is the outer exponent
  // of the even impedance.
  double r5 = 0.0, r6 = 0.0, r8 = 0.0, r17 = 0.0;
};

SingleLineTerms singleLineTerms(double u, double ER, double fn) {
  auto expC = [](double x) { return std::exp(std::clamp(x, -20.0, 20.0)); };
  const double ue = u;
  SingleLineTerms s;
  const double r1 = std::min(sp(0.03891) * std::pow(ER, sp(1.4)), 20.0);
  const double r2 = std::min(sp(0.267) * std::pow(ue, 7), 20.0);
  const double r3 = sp(4.766) * expC(-std::min(sp(3.228) * std::pow(ue, sp(0.641)), 20.0));
  s.r5 = std::pow(fn / sp(28.843), 12);
  s.r6 = std::min(sp(22.2) * std::pow(ue, sp(1.92)), 20.0);
  const double r7 = sp(1.206) - sp(0.3144) * expC(-r1) * (1.0 - expC(-r2));
  s.r8 = 1.0 + sp(1.275) * (1.0 - expC(-sp(0.004625) * r3 * std::pow(ER, sp(1.674)) *
                                       std::pow(fn / sp(18.365), sp(2.745))));
  const double r10 = sp(0.00044) * std::pow(ER, sp(2.136)) + sp(0.0184);
  const double fr6 = std::pow(fn / sp(19.47), 6);
  const double r11 = fr6 / (1.0 + sp(0.0962) * fr6);
  const double r12 = 1.0 / (1.0 + sp(0.00245) * ue * ue);
  const double r15 = sp(0.707) * r10 * std::pow(fn / sp(12.3), sp(1.097));
  const double ue6 = std::pow(ue / 15.0, 6);
  // For u above about 31.6 the term is set to exactly 1, where the limited exponential would leave
  // it about 2e-9 short.
  const double wideTerm = ue6 > sp(87.49824) ? 1.0 : 1.0 - expC(-ue6);
  const double r16 = 1.0 + sp(0.0503) * ER * ER * r11 * wideTerm;
  s.r17 = r7 * (1.0 - sp(1.1241) * (r12 / r16) * expC(-sp(0.026) * std::pow(fn, sp(1.15656)) - r15));
  return s;
}

} // namespace

// The even impedance is Ze0 times a power of a ratio built from the single line's dispersed and
// static permittivities. The odd one is blended between Zo0 and the single line's impedance at F.
void Z0FQ2N(double W, double S, double T, double H, double hc, double ER, double Ze0, double Zo0, double eeof,
            double eeo0, double F, double &Zef, double &Zof) {
  (void)T; // the law holds for thin strips; the static impedances carry the thickness
  const double fn = kMmPerInch * H * F;
  // Returns before the range checks, so no key is raised at low frequency. For H = 0.025 inch the
  // static values hold up to about 3.15 GHz.
  if (fn < kStaticFn) {
    Zef = Ze0;
    Zof = Zo0;
    return;
  }
  const double u = W / H;
  const double g = S / H;
  if (!(ER <= kMaxEr)) {
    reportModelError("Z0FQ2N", key::kMsErTooHigh);
    return;
  }
  if (!(hc >= kMinCoverHc)) {
    reportModelError("Z0FQ2N", key::kCplCoverBelowSubstrate);
    return;
  }
  if (!coverRangeOk("Z0FQ2N", u, g, hc))
    return;

  FlagWatch watch;
  double q = 0.0;
  double ee0L = 0.0;
  // Rebuilds the single line of the same width at zero thickness, static first and then at F. The
  // flag is tested after each dispersion step because the next one uses its result.
  EffMs(u, hc, 0.0, ER, q, ee0L);
  const double ZL0 = Z01Ms(u) / std::sqrt(ee0L);
  double eefL = ee0L;
  EfFrq(W, H, F, ER, ee0L, eefL);
  if (watch.raised())
    return;
  double ZLf = ZL0;
  Z0Fq(W, H, 0.0, ZL0, ER, ee0L, F, eefL, ZLf);
  if (watch.raised())
    return;
  const SingleLineTerms r = singleLineTerms(u, ER, fn);

  // Goes into non-integer powers below, so ER must be at least 1.
  const double erm1 = ER - 1.0;
  const double f20 = std::pow(fn / 20.0, sp(4.91));
  const double q11 = sp(0.893) * (1.0 - sp(0.3) / (1.0 + sp(0.7) * erm1));
  const double q12 = sp(2.121) * (f20 / (1.0 + q11 * f20)) * exp20(-sp(2.87) * g) * std::pow(g, sp(0.902));
  const double q13 = 1.0 + sp(0.038) * std::pow(ER / 8.0, sp(5.1));
  const double er15 = std::pow(ER / 15.0, 4);
  const double q14 = 1.0 + sp(1.203) * er15 / (1.0 + er15);
  const double q15 = sp(1.887) * exp20(-sp(1.5) * std::pow(g, sp(0.84))) * std::pow(g, q14) /
                     (1.0 + sp(0.41) * std::pow(fn / 15.0, 3) * std::pow(u, 2.0 / q13) /
                                (sp(0.125) + std::pow(u, sp(1.626) / q13)));
  const double q16 = q15 * (1.0 + 9.0 / (1.0 + sp(0.403) * erm1 * erm1));
  const double q17 = sp(0.394) * (1.0 - exp20(-sp(1.47) * std::pow(u / 7.0, sp(0.672)))) *
                     (1.0 - exp20(-sp(4.25) * std::pow(fn / 20.0, sp(1.87))));
  const double q18 = sp(0.61) * (1.0 - exp20(-sp(2.13) * std::pow(u / 8.0, sp(1.593)))) /
                     (1.0 + sp(6.544) * std::pow(g, sp(4.17)));
  const double q19 =
      sp(0.21) * std::pow(g, 4) /
      ((1.0 + sp(0.18) * std::pow(g, sp(4.9))) * (1.0 + sp(0.1) * u * u) * (1.0 + std::pow(fn / 24.0, 3)));
  // 0.01 is this model's coefficient (printed elsewhere as 0.1).
  const double q20 = (sp(0.09) + 1.0 / (1.0 + sp(0.01) * std::pow(erm1, sp(2.7)))) * q19;
  const double u25 = std::pow(u, sp(2.5));
  const double q21 = std::fabs(1.0 - sp(42.54) * std::pow(g, sp(0.133)) * exp20(-sp(0.812) * g) * u25 /
                                         (1.0 + sp(0.033) * u25));

  // Exponent of the permittivities in the even law. The terms q12, q16, q18 and q20 fade as the
  // gap widens, while r8 and q17 do not depend on the gap.
  const double ce = r.r8 - q12 + q16 - q17 + q18 + q20;
  const double qe = sp(0.016) + std::pow(sp(0.0514) * ER * q21, sp(4.524));
  const double erm1_6 = std::pow(erm1, 6);
  const double de = sp(5.086) * qe * r.r5 / (sp(0.3838) + sp(0.386) * qe) * exp20(-r.r6) /
                    (1.0 + sp(1.2992) * r.r5) * erm1_6 / (1.0 + 10.0 * erm1_6);
  // At low frequency eefL approaches ee0L and de vanishes with the twelfth power of fn, so the
  // ratio tends to 1 and Ze to Ze0.
  const double Ze = Ze0 * std::pow((sp(0.9408) * std::pow(eefL, ce) - sp(0.9603)) /
                                       ((sp(0.9408) - de) * std::pow(ee0L, ce) - sp(0.9603)),
                                   r.r17);

  const double q29 = sp(15.16) / (1.0 + sp(0.196) * erm1 * erm1);
  const double e13 = std::pow(erm1 / 13.0, 12);
  const double q26 = 30.0 - sp(22.2) * e13 / (1.0 + 3.0 * e13) - q29;
  const double erm1_15 = std::pow(erm1, sp(1.5));
  const double q27 = sp(0.4) * std::pow(g, sp(0.84)) * (1.0 + sp(2.5) * erm1_15 / (5.0 + erm1_15));
  const double erm1_3 = erm1 * erm1 * erm1;
  const double q28 = sp(0.149) * erm1_3 / (sp(94.5) + sp(0.038) * erm1_3);
  const double q22 =
      sp(0.925) * std::pow(fn / q26, sp(1.536)) / (1.0 + sp(0.3) * std::pow(fn / 30.0, sp(1.536)));
  const double q23 = 1.0 + sp(0.005) * fn * q27 /
                               ((1.0 + sp(0.812) * std::pow(fn / 15.0, sp(1.9))) * (1.0 + sp(0.025) * u * u));
  const double u894 = std::pow(u, sp(0.894));
  const double q24 =
      sp(2.506) * q28 * u894 / (sp(3.575) + u894) * std::pow((1.0 + sp(1.3) * u) * fn / sp(99.25), sp(4.29));
  const double q25 = (fn * fn / (10.0 + fn * fn)) * (sp(0.3) + sp(0.7) * erm1 * erm1 / (5.0 + erm1 * erm1));
  // As fn goes to 0, q22, q24 and q25 vanish and q23 becomes 1, which leaves Zo0. At a fixed
  // frequency a wide gap makes the denominator grow and Zo tends to ZLf, the uncoupled strip.
  const double Zo = ZLf + (Zo0 * std::pow(eeof / eeo0, q22) - ZLf * q23) /
                              (1.0 + q24 + std::pow(sp(0.46) * g, sp(2.2)) * q25);
  Zef = Ze;
  Zof = Zo;
}

// Runs the static routines first because the dispersion steps start from their results, and Z0FQ2N
// also needs the odd permittivity at F. Centimetres become inches and hertz become gigahertz only
// for those last two steps.
bool EvenOddAtFrequency(double F, double W, double S, double T, double H, double hc, double hcPermittivity,
                        double er, EvenOddModes &m) {
  const double u = W / H;
  const double g = S / H;
  const double t = T / H;
  FlagWatch watch;
  ZCplDc(u, g, hc, t, er, m.Ze0, m.Zo0);
  if (watch.raised())
    return false;
  // The separate cover height lets a caller use one cover for the impedances and another for the
  // permittivities. Eeff2N takes no cover, so it sees this one only through the static values.
  EffDc2(u, g, hcPermittivity, t, er, m.eee0, m.eeo0);
  if (watch.raised())
    return false;
  m.eeef = m.eee0;
  m.eeof = m.eeo0;
  Eeff2N(u, g, H / kCmPerInch, er, m.eee0, m.eeo0, F * 1e-9, m.eeef, m.eeof);
  if (watch.raised())
    return false;
  m.Zef = m.Ze0;
  m.Zof = m.Zo0;
  Z0FQ2N(W / kCmPerInch, S / kCmPerInch, T / kCmPerInch, H / kCmPerInch, hc, er, m.Ze0, m.Zo0, m.eeof, m.eeo0,
         F * 1e-9, m.Zef, m.Zof);
  return !watch.raised();
}

// Finds the change of each mode's air impedance when the strip grows and the spacings shrink by a
// tenth of the skin depth, and scales it by the surface resistance. ZCplDc is run twice with
// permittivity 1.
void CLosCpl(double u, double g, double t, double hc, double H, double Rs, double d, double Ze, double Zo,
             double &alphaE, double &alphaO) {
  alphaE = 0.0;
  alphaO = 0.0;
  const float dnSingle = static_cast<float>(sp(0.1) * d);
  // Also protects the division by dn below.
  if (t == 0.0 || dnSingle <= 1e-37f)
    return;
  const double dn = dnSingle;
  const double r = dn / H;
  // The air impedances of very narrow gaps are taken at 0.1; the caller's gap is not changed.
  const double gl = std::max(g, kMinLossGap);

  FlagWatch watch;
  double ZeA = 0.0, ZoA = 0.0, ZeG = 0.0, ZoG = 0.0;
  ZCplDc(u, gl, hc, t, 1.0, ZeA, ZoA);
  if (watch.raised())
    return;
  const double shrink = 1.0 - r;
  // The height shrinks by dn too, so every ratio is divided by 1 - r: for r = 0.01, u = 1 becomes
  // 1.0202 and g = 0.5 becomes 0.4949. A cover at hc = 1 stays at 1 and one at 40 moves to 40.39,
  // so neither crosses a limit of ZCplDc.
  ZCplDc((u + r) / shrink, (gl - r) / shrink, (hc - r) / shrink, (t + r) / shrink, 1.0, ZeG, ZoG);
  if (watch.raised())
    return;
  const double K = 2.0 * Rs / kLossZ;
  // Growing the strip and closing the spacings lowers the impedance, hence the order of the
  // difference. Dividing by dn gives a loss per unit of H, and 2.54 turns per centimetre into per
  // inch.
  alphaE = K * ((ZeA - ZeG) / dn) / (2.0 * Ze) * kCmPerInch;
  alphaO = K * ((ZoA - ZoG) / dn) / (2.0 * Zo) * kCmPerInch;
}

void DLosCpl(double F, double er, double tand, double eee, double eeo, double &alphaE, double &alphaO) {
  alphaE = 0.0;
  alphaO = 0.0;
  // A permittivity near 1 would divide by er - 1 close to zero. If either mode fails the test, or
  // a value is NaN, both losses stay 0.
  if (!(eeo > 1.0 && eee > 1.0 && er > kMinLossEr && F > 1e-6))
    return;
  const double K = common::kPiSingle * F * er * tand / ((er - 1.0) * kLightInchPerNs);
  // When the field lies wholly in the dielectric, eee = er, the er - 1 cancels and pi * F *
  // sqrt(er) * tand / c remains, the loss of a uniform medium.
  alphaE = K * (eee - 1.0) / std::sqrt(eee);
  alphaO = K * (eeo - 1.0) / std::sqrt(eeo);
}

} // namespace linephys
