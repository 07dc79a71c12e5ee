// The generic single-line driver: substrate and metal from the compiled circuit, the line
// models of each medium section by section, and the blend of the microstrip models with a
// low-frequency R, L, G, C line.
#include "linephys/driver/line_driver.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "linephys/coplanar.h"
#include "linephys/coupled_microstrip.h"
#include "linephys/line_model_block.h"
#include "linephys/mcpl/mcpl.h"
#include "linephys/microstrip.h"
#include "linephys/model_error.h"
#include "linephys/single_constant.h"
#include "linephys/stripline.h"
#include "linephys/substrate.h"

namespace linephys {

namespace {

constexpr double kC = 299792512.0; // m/s
constexpr double kInPerM = 39.370079;
constexpr double kDoubledInPerM = 78.740158;
constexpr double kStripDielectric = 26.6172; // nepers per inch and GHz of a TEM line, before /2.54
constexpr double kNoDistance = 1e-10;
constexpr int kMinTerms = 200;
constexpr int kMaxTerms = 1500;

namespace key = common::msgkey;

KezOneMode &modeWord() {
  static KezOneMode m = KezOneMode::kEngine;
  return m;
}

// A range check of the driver: the key goes to the element and the message system.
void fail(std::string_view routine, int32_t key) {
  common::currentElement().ElmErr = key;
  reportModelError(routine, key);
}

// The substrate of the element in the fields the models use.
struct Substrate {
  int32_t kind = 0;
  double h = 0, b = 0, er = 1, tand = 0;
  double hc = 0;                       // microstrip cover height
  double msat = 0, mrem = 0, tanm = 0; // magnetic substrate
  int magMode = 0;
  double upper = 0, lower = 0, box = 0; // enclosed media
  double offset = 0;                    // offset stripline
  // Metal.
  int32_t layers = 0;
  double thickIn = 0, Rs = 0, delta = 0;
};

// One coupled-microstrip range row of the two-strip variants.
struct CplRange {
  int variant;
  bool covered; // hc <= 40 h
  double sMin, sMax, wMin, wMax;
  int32_t key;
};
constexpr std::array<CplRange, 4> kCplRanges{{{-1, true, 0.02, 3.6, 0.02, 8.0, key::kKezOneCplCover1},
                                              {-1, false, 0.05, 10.0, 0.01, 10.0, key::kKezOneCplOpen1},
                                              {-2, true, 0.05, 1.8, 0.2, 4.0, key::kKezOneCplCover2},
                                              {-2, false, 0.025, 5.0, 0.01, 10.0, key::kKezOneCplOpen2}}};

bool readSubstrate(std::span<const float> words, LineMod &lm, Substrate &s, double fG) {
  int32_t pos = lm.subPos, spec = 0;
  std::array<double, 7> f{};
  double rough = 0;
  {
    FlagWatch watch;
    GetSub(words, pos, spec, f, rough);
    if (watch.raised())
      return false;
  }
  switch (s.kind) {
  case 1:
    s.h = f[0], s.er = f[1], s.hc = f[2], s.tand = f[3], s.msat = f[4], s.mrem = f[5], s.tanm = f[6];
    if (s.hc == 0.0)
      s.hc = 41.0 * s.h;
    s.magMode = s.mrem > 0.0 ? 2 : s.msat > 0.0 ? 1 : 0;
    if (s.magMode != 0 && s.mrem >= s.msat) {
      fail("KezOne", key::kKezOneRemanence);
      return false;
    }
    break;
  case 2:
    s.b = f[0], s.er = f[1], s.tand = f[2];
    break;
  case 3:
  case 4:
    s.h = f[0], s.er = f[1], s.upper = f[2], s.lower = f[3], s.box = f[4], s.tand = f[5];
    break;
  case 5:
    s.h = f[0], s.er = f[1], s.box = f[2], s.lower = f[3], s.upper = f[4], s.tand = f[5];
    break;
  case 6:
    s.h = f[0], s.er = f[1], s.tand = f[2], s.upper = f[3], s.box = f[4];
    break;
  default:
    s.b = f[0], s.er = f[1], s.offset = f[2], s.tand = f[3];
    break;
  }
  if (s.er < 1.0) {
    fail("KezOne", key::kMsSubstrateEr);
    return false;
  }
  if (s.kind >= 3 && s.kind <= 6) {
    if (s.lower <= kNoDistance)
      s.lower = 20.0 * s.h;
    if (s.upper <= kNoDistance)
      s.upper = 20.0 * s.h;
  }
  lm.h = s.kind == 2 || s.kind == 7 ? s.b : s.h;
  lm.er = s.er;
  double spare = 0;
  FlagWatch watch;
  GetRes(words, pos, spec, fG, rough, s.layers, s.thickIn, s.Rs, spare, s.delta);
  if (watch.raised())
    return false;
  lm.t = s.thickIn * 2.54 * sp(0.01);
  return true;
}

// A model called by the driver has reported; the driver returns without a word of its own.
bool modelOk(const FlagWatch &w) { return !w.raised(); }

// Kind 1, plain strip.
bool plainMicrostrip(const Substrate &s, const LineMod &lm, LineSection &sec, double f, double fG, double &mu,
                     double &mueff) {
  const double u = sec.w / s.h;
  const double hcN = s.hc / s.h;
  const double hi = s.h * kInPerM;
  const double tN = s.thickIn / hi;
  const double fM = f * 1e-6;
  if (sec.L < -1.0) {
    fail("KezOne", key::kKezOneLength);
    return false;
  }
  if (!(u >= 0.01 && u <= 100.0)) {
    fail("KezOne", key::kMsElmWidthRatio);
    return false;
  }
  const double gyro = 2.8 * s.msat;
  if (s.magMode != 0 && fM < gyro) {
    fail("KezOne", key::kKezOneGyroOrRef);
    return false;
  }
  FlagWatch watch;
  const double du1 = Delu1(u, tN);
  if (!modelOk(watch))
    return false;
  const double duR = DeluR(tN, s.er, du1);
  const double ua = u + du1, ur = u + duR;
  double Z0s = 0, ees = 0;
  if (s.hc > s.h) {
    const double Za = Z01Ms(ua) - DZCover(ua, hcN);
    const double Zr = Z01Ms(ur) - DZCover(ur, hcN);
    double q = 0, eer = 0;
    EffMs(ur, hcN, 0.0, s.er, q, eer);
    Z0s = Zr / std::sqrt(eer);
    ees = eer * Za * Za / (Zr * Zr);
  } else if (ZEfSech(ur, hcN, s.er, Z0s, ees) != 0) {
    fail("KezOne", key::kMsTwoPlaneFailed);
    return false;
  }
  if (lm.elecLenFlag == 1) {
    double eeRef = ees;
    EfFrq(hi * ur, hi, sec.F * sp(1e-9), s.er, ees, eeRef);
    if (!modelOk(watch))
      return false;
    sec.eeRef = eeRef;
    sec.L = sec.E * kC / (std::sqrt(eeRef) * sec.F * 360.0);
  }
  double ee = ees, Z0 = Z0s;
  EfFrq(hi * ur, hi, fG, s.er, ees, ee);
  if (!modelOk(watch))
    return false;
  Z0Fq(hi * ur, hi, 0.0, Z0s, s.er, ees, fG, ee, Z0);
  if (!modelOk(watch))
    return false;
  mu = 1.0;
  mueff = 1.0;
  if (s.magMode != 0) {
    const double p = gyro / fM;
    mu = (2.0 * std::sqrt(1.0 - p * p) + 1.0) / 3.0;
    if (s.magMode == 2) {
      const double mud = mu;
      mu = mud + (1.0 - mud) * std::pow(s.mrem / s.msat, 1.5);
      const double pr = 2.8 * s.mrem / fM;
      const double mu1 = (mu * mu - pr * pr) / mu;
      mu = mu1 / (1.0 - std::sqrt(1.0 / u) * (pr / mu) * (pr / mu) * std::log(1.0 + 1.0 / mu1) / 7.0);
    }
    double q = 0, inv = 0;
    EffMs(u, hcN, tN, 1.0 / mu, q, inv);
    mueff = 1.0 / inv;
    if (lm.elecLenFlag != 1)
      sec.L *= std::sqrt(mueff);
    Z0 *= std::sqrt(mueff);
  }
  sec.Z0 = Z0;
  sec.ee = ee;
  const double divisor = common::currentElement().ElmFreq > 1.0f ? f : 1.0;
  const double lambda = 100.0 * kC / std::sqrt(ee * mueff) / divisor;
  const double k = fG > 0.0 ? 100.0 * common::kPiFifteenDigits / lambda : 0.0;
  sec.alphaD = s.er == 1.0 ? k * s.tand : k * s.tand * (1.0 - 1.0 / ee) / (1.0 - 1.0 / s.er);
  sec.alphaM = mu == 1.0 ? k * s.tanm : k * s.tanm * (1.0 - mueff) / (1.0 - mu);
  if (s.layers >= 1) {
    double hc = hcN;
    const double D = DZ0dU(u, tN, hc);
    sec.alphaC = s.Rs * 100.0 * D / (hi * Z0s * 2.54);
  }
  return true;
}

// Kind 1, two-strip sections (variants -1 and -2), in centimetres.
bool twoStripMicrostrip(const Substrate &s, const LineMod &lm, LineSection &sec, int variant, double f) {
  const double w = sec.w * 100, sp_ = sec.s * 100, h = s.h * 100, t = lm.t * 100, hc = s.hc * 100;
  if (variant == -1 ? !(s.er <= 18.0) : !(s.er >= 6.0 && s.er <= 18.0)) {
    fail("KezOne", variant == -1 ? key::kKezOneCplEr18 : key::kKezOneCplEr6to18);
    return false;
  }
  const bool covered = hc <= 40.0 * h;
  for (const CplRange &r : kCplRanges) {
    if (r.variant != variant || r.covered != covered)
      continue;
    const double sh = sp_ / h, wh = w / h;
    if (!(sh >= r.sMin && sh <= r.sMax && wh >= r.wMin && wh <= r.wMax)) {
      fail("KezOne", r.key);
      return false;
    }
  }
  auto model = variant == -1 ? CplSecZ1 : CplSecZ2;
  FlagWatch watch;
  double Z0s = 0, ees = 0, Zf = 0, eef = 0;
  if (lm.elecLenFlag == 1) {
    model(sec.F, w, t, h, hc, sp_, s.er, Z0s, ees, Zf, eef);
    if (!modelOk(watch))
      return false;
    sec.eeRef = eef;
    sec.L = sec.E * kC / (std::sqrt(eef) * sec.F * 360.0);
  }
  model(f, w, t, h, hc, sp_, s.er, Z0s, ees, Zf, eef);
  if (!modelOk(watch))
    return false;
  sec.Z0 = Zf;
  sec.ee = eef;
  if (s.layers >= 1) {
    CplSecLos(variant == -1 ? 1 : 2, w, h, hc, t, sp_, s.er, s.Rs, s.delta, Zf, eef, f, s.tand, sec.alphaC,
              sec.alphaD);
    if (!modelOk(watch))
      return false;
  }
  return true;
}

// Variant -3 and kinds 3 and 4: one strip or slot in a box, by the coupled-line solver.
bool enclosedLine(const Substrate &s, const LineMod &lm, LineSection &sec, int variant, double f) {
  const double w = sec.w;
  McplProblem p;
  double side = 0, box = 0;
  if (variant == -3) {
    const double d1 = std::min(lm.box1, 50.0 * w), d2 = std::min(lm.box2, 50.0 * w);
    side = d1;
    box = d1 + d2 + w;
    p.N = 3;
    p.h = {0.0, s.h, s.hc, 0.0};
  } else {
    if (w == 0.0) {
      fail("KezOne", key::kKezOneZeroSize);
      return false;
    }
    if (s.box > 0.0 && s.box <= w) {
      fail("KezOne", key::kKezOneBoxWidth);
      return false;
    }
    box = s.box > 0.0 ? s.box : 81.0 * w;
    side = s.box > 0.0 ? (s.box - w) / 2.0 : 40.0 * w;
    p.N = 1;
    p.h = {s.lower, s.h, s.upper, 0.0};
  }
  const bool slot = s.kind == 4 && variant != -3;
  if (slot && common::currentElement().ElmFreq < 1.5e8 / (std::sqrt((s.er + 1.0) / 2.0) * box)) {
    fail("KezOne", key::kKezOneSlotCutoff);
    return false;
  }
  p.K = 1;
  p.M = McplTerms(box, w, kMinTerms, kMaxTerms);
  p.symmetry = 1;
  p.problem = slot ? 2 : 1;
  p.w[0] = w;
  p.er = {1.0, s.er, 1.0, 1.0};
  p.x1 = side;
  p.a = box;
  p.length = sec.L;
  p.Rs = {s.Rs, s.Rs};
  p.tand = {0.0, s.tand, 0.0, 0.0};
  p.itmax = 30;
  p.eps = sp(1e-6);
  p.eta = sp(0.01);
  p.kind = s.kind;
  McplResult out;
  if (lm.elecLenFlag == 1) {
    FlagWatch watch;
    p.f = sec.F;
    double f0 = -1.0;
    MCplCall(p, out, f0);
    if (watch.raised()) {
      fail("KezOne", key::kKezOneGyroOrRef);
      return false;
    }
    sec.eeRef = out.eeff[0];
    sec.L = sec.E * kC / (std::sqrt(sec.eeRef) * sec.F * 360.0);
    p.length = sec.L;
  }
  p.f = std::max(f, slot ? 1e7 : 1e5);
  FlagWatch watch;
  double f0 = -1.0;
  MCplCall(p, out, f0);
  if (watch.raised())
    return false;
  sec.Z0 = out.Z[0];
  sec.ee = out.eeff[0];
  sec.alphaC = out.alphaC;
  sec.alphaD = out.alphaD;
  return true;
}

// The rest of a stripline section, whose field lies wholly in the dielectric: its losses (the
// conductor's given in nepers per inch), its permittivity, and the length of its electrical length.
void homogeneousSection(const Substrate &s, const LineMod &lm, LineSection &sec, double fG, double alphaC) {
  sec.alphaC = alphaC * 100.0 / 2.54;
  sec.alphaD = kStripDielectric * s.tand * fG * std::sqrt(s.er) / 2.54;
  sec.ee = sec.eeRef = s.er;
  if (lm.elecLenFlag == 1)
    sec.L = sec.E * kC / (std::sqrt(s.er) * sec.F * 360.0);
}

bool stripline(const Substrate &s, const LineMod &lm, LineSection &sec, double fG) {
  const double w = sec.w * kInPerM, b = s.b * kInPerM;
  FlagWatch watch;
  StpZ0(w, b, s.thickIn, s.er, sec.Z0);
  if (!modelOk(watch))
    return false;
  double alpha = 0;
  StpLs1(w, b, s.thickIn, s.er, s.Rs, alpha);
  if (!modelOk(watch))
    return false;
  homogeneousSection(s, lm, sec, fG, alpha);
  return true;
}

bool offsetStripline(const Substrate &s, const LineMod &lm, LineSection &sec, double fG) {
  if (2.0 * s.offset == s.b)
    return stripline(s, lm, sec, fG);
  if (!(s.b - lm.t > s.offset)) {
    fail("KezOne", key::kKezOneOffset);
    return false;
  }
  const double w = sec.w * kInPerM, b2 = s.b * kDoubledInPerM;
  double o2 = s.offset * kDoubledInPerM;
  if (o2 > b2 / 2.0)
    o2 = 2.0 * (s.b - s.offset - lm.t) * kInPerM;
  FlagWatch watch;
  double ze = 0, zo = 0, ce = 0, co = 0;
  BdsdAn(w, o2, b2, s.thickIn, s.er, ze, zo, kOddModeOnly);
  if (!modelOk(watch))
    return false;
  BdsdLs(w, o2, b2, s.thickIn, s.er, s.Rs, ce, co, kOddModeOnly);
  if (!modelOk(watch))
    return false;
  sec.Z0 = zo;
  homogeneousSection(s, lm, sec, fG, co);
  return true;
}

double coplanarDielectric(double er, double ee, double tand, double f) {
  return er > 1.0 ? (ee - 1.0) * er / std::sqrt(ee) * common::kPiFifteenDigits / (er - 1.0) * tand * f / kC
                  : 0.0;
}

bool coplanar(const Substrate &s, const LineMod &lm, LineSection &sec, double f, double fG) {
  FlagWatch watch;
  double ee = 0, Z0 = 0;
  if (s.kind == 5) {
    if (!(sec.w > 0.0)) {
      fail("KezOne", key::kKezOneCpwWidth);
      return false;
    }
    if (!(sec.s > 0.0)) {
      fail("KezOne", key::kKezOneCpwGap);
      return false;
    }
    CPW(lm.t, sec.s, sec.w, s.h, s.upper, s.lower, s.er, ee, Z0);
    if (!modelOk(watch))
      return false;
    double radiation = 0;
    CPW3(sec.s, sec.w, s.h, lm.t, s.er, f, ee, Z0, radiation);
    if (!modelOk(watch))
      return false;
    double alpha = 0;
    CPWLOS(sec.w, sec.s, lm.t, s.Rs, Z0, ee, alpha);
    if (!modelOk(watch))
      return false;
    sec.alphaC = alpha;
    sec.alphaD = coplanarDielectric(s.er, ee, s.tand, f);
  } else {
    const double upper = s.upper <= 1e-20 ? 40.0 * s.h : s.upper;
    if (sec.w == 0.0 || sec.s == 0.0) {
      fail("KezOne", key::kKezOneZeroSize);
      return false;
    }
    const double w = sec.w * 100, g = sec.s * 100, h = s.h * 100, hu = upper * 100, t = lm.t * 100;
    CpwZEf(w, g, t, h, hu, s.er, ee, Z0);
    if (!modelOk(watch))
      return false;
    double z = Z0, delta = s.delta, Rs = s.Rs, alpha = 0;
    LOSSW(w, g, h, hu, t, z, delta, Rs, alpha);
    if (!modelOk(watch))
      return false;
    sec.alphaC = alpha * 100.0;
    const bool lossy = s.tand >= 1e-7 && fG >= 1e-6 && s.er > 1.001 && ee > 1.001;
    sec.alphaD = lossy ? coplanarDielectric(s.er, ee, s.tand, f) : 0.0;
  }
  sec.Z0 = Z0;
  sec.ee = sec.eeRef = ee;
  if (lm.elecLenFlag == 1)
    sec.L = sec.E * kC / (std::sqrt(ee) * sec.F * 360.0);
  return true;
}

} // namespace

void SetKezOneMode(KezOneMode mode) { modeWord() = mode; }
KezOneMode kezOneMode() { return modeWord(); }

void LowFreqKez(double w, double h, double cover, double t, double er, double Rs, double tand, double f,
                std::complex<double> &Zc, std::complex<double> &gamma, double &q) {
  if (!(w > 0.0)) {
    fail("LowFreqKez", key::kKezOneLowWidth);
    return;
  }
  constexpr double kE = 2.718281828;
  const double we =
      t <= 0.0 ? w
               : w + (t / common::kPiFifteenDigits) *
                         std::log(4.0 * kE /
                                  std::sqrt((t / h) * (t / h) +
                                            std::pow(1.0 / (common::kPiFifteenDigits * (w / t + 1.1)), 2.0)));
  double F = 1.0 / std::sqrt(1.0 + 10.0 * h / we);
  if (cover / h < 40.0)
    F *= std::tanh(1.04273 + 0.12128 * cover / h - 1.16401 * h / cover);
  const double ee = (er + 1.0) / 2.0 + (er - 1.0) / 2.0 * F;
  const double x = 8.0 * h / we;
  const double Ca =
      ee * 2.85 * 3.94e-11 /
      std::log(1.0 + 0.5 * x * (x + std::sqrt(x * x + common::kPiFifteenDigits * common::kPiFifteenDigits)));
  const double La = ee * 7.3 / Ca * 39.4 * 3.94e-20;
  const double r = std::sqrt(10.0 * h / w + 1.0);
  const double Ga = Ca * tand / (1.0 + (r - 1.0) / (r * er + er));
  const double Ra = Rs / w;
  const double omega = 2.0 * common::kPiFifteenDigits * std::max(f, 1.0);
  const std::complex<double> Z(Ra, omega * La), Y(omega * Ga, omega * Ca);
  Zc = std::sqrt(Z / Y);
  gamma = f == 0.0 && Ra == 0.0 && Ga == 0.0 ? std::complex<double>() : std::sqrt(Z * Y);
  q = 0.0;
  if (f < 1.0 || Zc.real() > 400.0)
    return;
  const double k = Ra / (2.0 * omega);
  const std::complex<float> v = std::complex<float>(static_cast<float>(k), static_cast<float>(La)) *
                                std::complex<float>(static_cast<float>(Ga), static_cast<float>(Ca));
  const std::complex<float> u = std::sqrt(v);
  q = std::exp(-(k / 4.0) * static_cast<double>((1.0f / u).real()));
  if (q < 0.001)
    q = 0.0;
}

void KezOne(std::span<const float> words) {
  FlagWatch outer;
  LineMod &lm = lineMod();
  if (lm.nSections < 1 || lm.nSections > kLineSections) {
    fail("KezOne", common::msgkey::kKezOneSections);
    return;
  }
  const common::CurrentElement &ce = common::currentElement();
  const double f = ce.ElmFreqD;
  const double fG = f * sp(1e-9);
  Substrate s;
  const bool inside = lm.subPos >= 1 && static_cast<std::size_t>(lm.subPos) <= words.size();
  const float kindWord = inside ? words[static_cast<std::size_t>(lm.subPos - 1)] : 0.0f;
  // Kind words far outside the table read as kinds no program takes.
  s.kind = !(std::abs(kindWord) < 1e6f) ? 999 : static_cast<int32_t>(std::trunc(kindWord));
  const int variant = lm.variant < 0 && s.kind == 1 ? lm.variant : 0;
  lm.variant = s.kind;
  if (inside) {
    if (kezOneMode() == KezOneMode::kEngine) {
      if (s.kind >= 8) {
        fail("KezOne", key::kKezOneKind);
        return;
      }
      if (s.kind < 1 || s.kind > 2) {
        fail("KezOne", key::kKezOneEngineKind);
        return;
      }
    } else if (s.kind < 1 || s.kind > 7) {
      fail("KezOne", key::kKezOneKind);
      return;
    }
  }
  if (!readSubstrate(words, lm, s, fG))
    return;
  const double omega = ce.ElmOmega;
  for (int i = 0; i < lm.nSections; ++i) {
    LineSection &sec = lm.sec[static_cast<std::size_t>(i)];
    sec.alphaD = sec.alphaC = sec.alphaM = 0.0;
    std::complex<double> ZcLow, gammaLow;
    double q = 1.0;
    bool ok = true;
    if (s.kind == 1) {
      LowFreqKez(sec.w, s.h, s.hc, lm.t, s.er, s.Rs, s.tand, f, ZcLow, gammaLow, q);
      if (outer.raised())
        return;
      double mu = 1, mueff = 1;
      if (variant == -1 || variant == -2)
        ok = twoStripMicrostrip(s, lm, sec, variant, f);
      else if (variant == -3)
        ok = enclosedLine(s, lm, sec, variant, f);
      else
        ok = plainMicrostrip(s, lm, sec, f, fG, mu, mueff);
    } else if (s.kind == 2) {
      ok = stripline(s, lm, sec, fG);
    } else if (s.kind == 3 || s.kind == 4) {
      ok = enclosedLine(s, lm, sec, 0, f);
    } else if (s.kind == 5 || s.kind == 6) {
      ok = coplanar(s, lm, sec, f, fG);
    } else {
      ok = offsetStripline(s, lm, sec, fG);
    }
    if (!ok)
      return;
    sec.beta = std::sqrt(sec.ee) * omega / kC;
    const double alpha = sec.alphaD + sec.alphaC + sec.alphaM;
    sec.gammaLHf = std::complex<double>(sec.L * alpha, sec.L * sec.beta);
    sec.Zc = (1.0 - q) * ZcLow + q * std::complex<double>(sec.Z0, 0.0);
    sec.gammaL = (1.0 - q) * sec.L * gammaLow + q * sec.gammaLHf;
  }
}

} // namespace linephys
