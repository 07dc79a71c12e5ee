// The network level of the synthesis ("Syn >"): the gain function becomes the normalised input
// impedance of a lossless ladder (the Hurwitz factor of the denominator, the reflection numerator
// for the chosen loss, the placement of its zeros and the first element), and the prompt that saves
// and lists the network built by the extraction level.
#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/synthesis/gbw_calc.h"
#include "engine/synthesis/syn_dialogue.h"
#include "engine/synthesis/syn_levels.h"
#include "engine/synthesis/syn_poly.h"
#include "engine/synthesis/syn_store.h"

namespace qjeng {

namespace {

// The level codes grow with the work done, so Command can tell with a simple comparison whether a
// gain function or its factors exist.
constexpr int32_t kCodeFactored = 6;
constexpr int32_t kCodeMilStarted = 7;
constexpr int32_t kCodeImpedance = 8;
constexpr int32_t kCodeTransform = 40;
// The loss never goes below this, which keeps the factor g of MilStep under 1: 1e-6 dB gives about
// 1 - 2.3e-7.
constexpr double kMinMil = 1e-6;
constexpr double kPairTolFactor = 1e-5;   // pairing of the denominator's roots
constexpr double kPairTolZeros = 1e-4;    // pairing of the reflection zeros
constexpr float kLoadTol = 0.001f;        // a reflection within it of 1: a transmission zero there
constexpr float kMismatch = 0.05f;        // appended source and saved load differ by this much
constexpr double kDegPerGhzMil = 30.5011; // electrical degrees per GHz and 1000 mils in air

// Prompt keeps the loop of SynNetLevel running; Return ends it and hands the level code to the
// caller.
enum class Next { Prompt, Return };

// The root finder gets the single precision π widened to double, not the double precision
// constant, in keeping with the other numeric steps.
const double kPi = static_cast<double>(kSynPi);

void Report(int32_t key, int32_t severity) { common::MsgRptI(key, severity, common::kModeHold); }

// For these structures MilStep does not ask about the zeros, and ChooseSign derives the sign
// without a question.
bool IsTransformer(int32_t topology) {
  return topology == topology::kLCTransformer || topology == topology::kLPTransformer ||
         topology == topology::kHPTransformer;
}

void DropLeadingZeros(SynPolynomial &p) {
  // The test is for exact zero, and degree 0 is kept even when the constant is zero. Callers
  // divide by the top coefficient or pass it to PolyRoots, so it must not be a leftover zero.
  while (p.degree > 0 && p.c[static_cast<size_t>(p.degree)] == 0.0)
    --p.degree;
}

// The product of the factors s + Re r (single roots) and s² + (Re a + Re b)s + (Re a·Re b − Im a·Im b)
// (pairs), starting from `scale`. False when a product would pass degree 16.
bool FactorProduct(const std::vector<std::complex<double>> &r, double pairTol, double scale,
                   SynPolynomial &out) {
  out = SynPolynomial{};
  out.c[0] = scale;
  const size_t n = r.size();
  for (size_t k = 0; k < n;) {
    SynPolynomial f;
    // Only neighbours in the list are paired, so conjugates must stand next to each other. Two
    // real roots in a row also pass the test and multiply correctly: 1 and 2 give s² + 3s + 2.
    if (k + 1 < n && std::fabs(r[k].imag() + r[k + 1].imag()) < pairTol) {
      f.degree = 2;
      f.c[2] = 1.0;
      f.c[1] = r[k].real() + r[k + 1].real();
      // For 1 ± 2j this is 1·1 - 2·(-2) = 5, so the factor is s² + 2s + 5. Values with a positive
      // real part thus give zeros in the left half plane.
      f.c[0] = r[k].real() * r[k + 1].real() - r[k].imag() * r[k + 1].imag();
      k += 2;
    } else {
      f.degree = 1;
      f.c[1] = 1.0;
      f.c[0] = r[k].real();
      k += 1;
    }
    if (!PolyMul(out, f))
      return false;
  }
  return true;
}

// Algorithm of the fresh gain function: the common factor x, x → −x with the monic denominator,
// and its left-half-plane factor D(s). False (reported) when the roots are not found.
bool FactorGain() {
  // The stored gain polynomials are rewritten in place, and a second run would flip the signs of
  // the odd powers back. It must run once for each newly built gain function; SynNetLevel ensures
  // this by raising the code afterwards.
  SynNet &net = synNet();
  SynPolynomial &num = net.GainNum;
  SynPolynomial &den = net.GainDen;
  // A zero constant term in both polynomials is a common factor x and is divided out by shifting
  // down one place: x/(x + x²) becomes 1/(1 + x). The last entry is cleared because the copy
  // leaves its old value behind.
  while (den.c[0] == 0.0 && num.c[0] == 0.0 && den.degree > 0 && num.degree > 0) {
    std::copy(num.c.begin() + 1, num.c.end(), num.c.begin());
    std::copy(den.c.begin() + 1, den.c.end(), den.c.begin());
    num.c.back() = 0.0;
    den.c.back() = 0.0;
    --num.degree;
    --den.degree;
  }
  DropLeadingZeros(num);
  DropLeadingZeros(den);
  const int32_t n = den.degree;
  // The sign of c0 matches the one the top coefficient gets from x → −x, so the denominator ends
  // up monic. For 2 + 4x, c0 = -4 and the result is x - 0.5. The numerator is divided by the same
  // c0, which keeps the ratio.
  const double c0 = (n % 2 == 0 ? 1.0 : -1.0) * den.c[static_cast<size_t>(n)];
  if (c0 == 0.0 || n < 1) {
    Report(common::msgkey::kSynRootsFailed, common::kSevWarning);
    return false;
  }
  for (int32_t i = 0; i <= n; ++i)
    den.c[static_cast<size_t>(i)] *= (i % 2 == 0 ? 1.0 : -1.0) / c0;
  for (int32_t i = 0; i <= num.degree; ++i)
    num.c[static_cast<size_t>(i)] *= (i % 2 == 0 ? 1.0 : -1.0) / c0;
  std::vector<std::complex<double>> roots;
  // The product runs only when the roots were found, and DenFactor is rewritten only then.
  if (PolyRoots(den.c, n, roots, kPi) != 0 || !FactorProduct(roots, kPairTolFactor, 1.0, net.DenFactor)) {
    Report(common::msgkey::kSynRootsFailed, common::kSevWarning);
    return false;
  }
  return true;
}

// A yes/no answer: 1 yes (also empty), 0 no, -1 anything else.
int32_t YesNo(int32_t count) {
  // An empty answer counts as yes; -1 makes the callers ask again.
  if (count == 0 || synIs("y"))
    return 1;
  return synIs("n") ? 0 : -1;
}

// The answer left the question: "cmd" (code 99, Return) or "syn" (Prompt).
bool LeftQuestion(int32_t &code, Next &next) {
  // "syn" leaves the code as it stands, so the prompt knows how far the work had come when the
  // question was left.
  if (synIs("cmd")) {
    code = kLevelLeave;
    next = Next::Return;
    return true;
  }
  if (synIs("syn")) {
    next = Next::Prompt;
    return true;
  }
  return false;
}

// Lets the user keep or move each reflection zero; false when the answer left the step.
bool PlaceZeros(std::vector<std::complex<double>> &r, int32_t &code, Next &next) {
  const SynSpec &s = synNet().spec;
  if (s.Parasitic1Kind != 0)
    synShow(" GBW Calculations Assume LHP Zeros.");
  for (;;) {
    const int32_t count = synAsk(SynQ::kZerosLhp);
    if (LeftQuestion(code, next))
      return false;
    const int32_t yn = YesNo(count);
    if (yn == 1)
      return true;
    if (yn == 0)
      break;
  }
  synShow(" The Zeros are:");
  const size_t n = r.size();
  for (size_t k = 0; k < n;) {
    // The tolerance is the one MilStep later passes to FactorProduct, so the values shown as a
    // pair here are multiplied as a pair there.
    const bool pair = k + 1 < n && std::fabs(r[k].imag() + r[k + 1].imag()) <= kPairTolZeros;
    const std::string q = synLayout(pair ? "(1x,e11.5,'   +/-J(',e11.5,');  LHP? (<Y>/N): ')"
                                         : "(1x,e11.5,'      J(',e11.5,');  LHP? (<Y>/N): ')",
                                    {r[k].real(), std::fabs(r[k].imag())});
    int32_t yn = -1;
    while (yn < 0) {
      const int32_t count = synAsk(SynQ::kZeroLhp, q);
      if (LeftQuestion(code, next))
        return false;
      yn = YesNo(count);
    }
    if (yn == 0) {
      // Negating both members keeps them conjugate and moves their zeros across the imaginary
      // axis: 1 ± 2j now gives s² - 2s + 5. The magnitude on the axis stays the same, and only the
      // phase of the reflection changes.
      r[k] = -r[k];
      if (pair)
        r[k + 1] = -r[k + 1];
    }
    k += pair ? 2 : 1;
  }
  return true;
}

// A zero divisor counts as total reflection, and MilStep then sets the coefficients to match.
float Ratio(double a, double b) { return b == 0.0 ? 1.0f : static_cast<float>(a / b); }

// The sign of the reflection coefficient; false when the answer left the step.
bool ChooseSign(double rho0, double rhoInf, bool &plus, int32_t &code, Next &next) {
  const SynNet &net = synNet();
  const SynSpec &s = net.spec;
  const int32_t t = s.Topology;
  // A transformer or a parasitic already settles the sign, so nothing is asked. The series kinds
  // take plus, the others minus. For the two lowpass type transformers a load above the source
  // also gives plus, for example 200 ohms against 50; the test of RS keeps the division valid.
  if (t == topology::kHPTransformer || t == topology::kLPTransformer || t == topology::kLCTransformer ||
      s.Parasitic1Kind != 0) {
    const int32_t k = s.Parasitic1Kind;
    const bool seriesParasitic = k == 1 || k == 2 || k == 11 || k == 12;
    plus = seriesParasitic || ((t == topology::kLCTransformer || t == topology::kLPTransformer) &&
                               s.RS != 0.0 && s.RL / s.RS > 1.0);
    return true;
  }
  // A reflection near 1 counts as a transmission zero only when the structure has elements that
  // can produce it: highpass ones at zero frequency, lowpass ones at infinity.
  const bool z0 = net.counts.NumHPE != 0 && std::fabs(1.0f - static_cast<float>(rho0)) <= kLoadTol;
  const bool zInf = net.counts.NumLPE != 0 && std::fabs(1.0f - static_cast<float>(rhoInf)) <= kLoadTol;
  const float rs = static_cast<float>(s.RS);
  const float r0 = static_cast<float>(rho0);
  // The load follows from the reflection at zero frequency. With rho0 = 0.5 and RS = 50 the plus
  // sign gives 150 ohms and the minus sign 16.667 ohms.
  const float rlp = (1.0f + r0) * rs / (1.0f - r0);
  const float rlm = (1.0f - r0) * rs / (1.0f + r0);
  if (!z0 && !zInf) {
    synShow(synLayout("(' RHO(ZERO) = ',f8.5,5x,'RHO(INF) = ',f8.5)", {rho0, rhoInf}));
    synShow(synLayout("(' RL for +RHO = ',f8.3,' ohms; RL for -RHO = ',f8.3,' ohms')", {rlp, rlm}));
    // Converting a float that does not fit into an integer is undefined, so infinite, NaN and very
    // large loads are shown as 0.
    const auto trunc = [](float v) {
      return std::isfinite(v) && std::fabs(v) < 1e9f ? static_cast<int32_t>(v) : 0;
    };
    const int32_t ip = trunc(rlp);
    const int32_t im = trunc(rlm);
    const std::string q = synLayout("(' RL? (',i4,'/',i4,'/<',i4,'>): ')", {ip, im, im});
    for (;;) {
      const int32_t count = synAsk(SynQ::kLoadChoice, q);
      if (synIs("cmd")) {
        code = kLevelLeave;
        next = Next::Return;
        return false;
      }
      if (count == 0) {
        plus = false;
        return true;
      }
      int32_t typed = 0;
      if (synInteger(1, typed)) {
        // The typed number is compared with the truncated plus load. With the choice 150/16, 150
        // takes the plus sign and another integer the minus sign, as does an empty answer.
        plus = typed == ip;
        return true;
      }
    }
  }
  const SynSpec &sp = s;
  const bool distributed = sp.Topology >= topology::kDistributed;
  const std::string_view A = distributed ? "os" : "cs";
  const std::string_view B = distributed ? "ss" : "ls";
  const std::string_view C = distributed ? "sp" : "lp";
  const std::string_view D = distributed ? "op" : "cp";
  for (;;) {
    synShow(" The first element of the network can be:");
    // With a transmission zero at one end only, just the elements that cause it there are offered.
    // When it lies at infinity the load is still visible at zero frequency, so each choice is
    // shown with its load.
    if (z0 && zInf)
      synShow(synLayout("(6x,4(a2,1x))", {A, B, C, D}));
    else if (z0)
      synShow(synLayout("(6x,4(a2,1x))", {A, C}));
    else {
      synShow(synLayout("(6x,a2,' => ZL = ',f8.3,' ohms')", {B, rlp}));
      synShow(synLayout("(6x,a2,' => ZL = ',f8.3,' ohms')", {D, rlm}));
    }
    synAsk(SynQ::kInputElement);
    if (LeftQuestion(code, next))
      return false;
    // A series element that blocks is an open circuit, with a reflection of +1, and a shunt one is
    // a short circuit, with -1. This is why the first two names take the plus sign and the other
    // two the minus sign.
    if (synIs(A) || synIs(B)) {
      plus = true;
      return true;
    }
    if (synIs(C) || synIs(D)) {
      plus = false;
      return true;
    }
  }
}

// The MIL step: the reflection numerator and the impedance ZNum/ZDen.
Next MilStep(int32_t &code, bool ask) {
  SynNet &net = synNet();
  const SynSpec &s = net.spec;
  Next next = Next::Prompt;
  // An automatic run takes the stored loss, and so does the first pass of a transformer, for which
  // SynNetLevel passes ask as false.
  if (ask && s.Automatic != 1) {
    for (;;) {
      const int32_t count = synAsk(SynQ::kMil, synLayout("(' dB Mil? (x/<',f8.5,'>): ')", {net.MIL}));
      if (LeftQuestion(code, next))
        return next;
      float v = 0.0f;
      if (count == 0)
        break;
      if (synNumber(1, v)) {
        net.MIL = v;
        break;
      }
    }
  }
  if (net.MIL < kMinMil)
    net.MIL = kMinMil;
  // The code stays here until the impedance is complete, so a step left with "syn" is still past
  // the factoring, and MIL can be chosen again from the prompt.
  code = kCodeMilStarted;
  const double g = 1.0 / std::pow(10.0, net.MIL / 10.0);
  SynPolynomial D = net.DenFactor;
  D.degree = net.GainDen.degree;
  SynPolynomial F = net.GainDen;
  SynPolynomial gn = net.GainNum;
  // F becomes GainDen - g·GainNum, the numerator of the squared reflection 1 - g·GainNum/GainDen.
  // A loss of 3 dB gives g = 0.501.
  for (double &c : gn.c)
    c *= -g;
  if (!PolyAdd(F, gn)) {
    Report(common::msgkey::kSynRootsFailed, common::kSevWarning);
    code = kLevelBackToOptions;
    return Next::Prompt;
  }
  DropLeadingZeros(F);
  // The factors built from the roots are monic, so the size of F has to be carried separately. Its
  // square root scales N, because F is the product of N(s) and N(-s). A constant F has no roots,
  // and N is then just this scale.
  const double fTop = F.c[static_cast<size_t>(F.degree)];
  std::vector<std::complex<double>> r;
  if (F.degree >= 1 && PolyRoots(F.c, F.degree, r, kPi) != 0) {
    Report(common::msgkey::kSynRootsFailed, common::kSevWarning);
    code = kLevelBackToOptions;
    return Next::Prompt;
  }
  if (s.Automatic != 1 && !IsTransformer(s.Topology) && !PlaceZeros(r, code, next))
    return next;
  SynPolynomial N;
  if (!FactorProduct(r, kPairTolZeros, std::sqrt(std::fabs(fTop)), N)) {
    Report(common::msgkey::kSynRootsFailed, common::kSevWarning);
    code = kLevelBackToOptions;
    return Next::Prompt;
  }
  DropLeadingZeros(N);
  DropLeadingZeros(D);
  const size_t nTop = static_cast<size_t>(N.degree);
  const size_t dTop = static_cast<size_t>(D.degree);
  // Highpass elements block at zero frequency, where the reflection must be exactly 1. Copying the
  // coefficient removes the rounding left by the root finder, so the constant term of D - N
  // cancels to zero. The next step does the same for the highest power when there are lowpass
  // elements.
  if (net.counts.NumHPE != 0)
    N.c[0] = D.c[0];
  if (net.counts.NumLPE != 0)
    N.c[nTop] = D.c[dTop];
  // A reflection above 1 (or a zero divisor) is clamped to 1.
  float rho0 = Ratio(N.c[0], D.c[0]);
  if (rho0 > 1.0f || D.c[0] == 0.0) {
    N.c[0] = D.c[0];
    rho0 = 1.0f;
  }
  // When N has a lower degree than D, the reflection vanishes at infinity and stays 0.
  float rhoInf = 0.0f;
  if (N.degree == D.degree) {
    rhoInf = Ratio(N.c[nTop], D.c[dTop]);
    if (rhoInf > 1.0f || D.c[dTop] == 0.0) {
      N.c[nTop] = D.c[dTop];
      rhoInf = 1.0f;
    }
  }
  bool plus = false;
  if (!ChooseSign(rho0, rhoInf, plus, code, next))
    return next;
  // The sign is applied only after both reflections are formed, since ChooseSign works with their
  // values for positive N.
  if (!plus)
    for (double &c : N.c)
      c = -c;
  // The impedance relative to the source is (D + N)/(D - N). A reflection of 0.5 gives 1.5/0.5 =
  // 3, or 150 ohms at a 50 ohm source, which agrees with the load ChooseSign shows for plus.
  net.ZNum = D;
  SynPolynomial n1 = N;
  PolyAdd(net.ZNum, n1);
  net.ZDen = D;
  SynPolynomial n2 = N;
  for (double &c : n2.c)
    c = -c;
  PolyAdd(net.ZDen, n2);
  code = kCodeImpedance;
  return Next::Prompt;
}

// The frequency of the line lengths: F2, or F1 without an upper band edge.
double ListFrequency(const SynSpec &s, std::string_view &label) {
  // Without an upper band edge F2 is only a marker and cannot scale a line length, so F1 is used
  // and named in the listing.
  if (s.F2 < kNoUpperBandEdge) {
    label = "f2";
    return s.F2;
  }
  label = "f1";
  return s.F1;
}

void ListSaved() {
  const SynNet &net = synNet();
  const SynSpec &s = net.spec;
  synShow(synLayout("(24x,'SAVED NETWORK')", {}));
  synShow(synLayout("(10x,'Ripple = ',f8.5,' dB',5x,'MIL = ',f8.5,' dB')", {net.SavedRipple, net.SavedMIL}));
  if (s.F2 < kNoUpperBandEdge)
    synShow(synLayout("(10x,'F1 = ',f9.5,' Ghz',7x,'F2 = ',f9.5,' Ghz'/)", {s.F1, s.F2}));
  else
    synShow(synLayout("(10x,'F1 = ',f9.5,' Ghz',7x,'F2 = INF'/)", {s.F1}));
  std::string_view label;
  const double f = ListFrequency(s, label);
  for (int32_t i = 1; i <= kSavedEntries; ++i) {
    const SavedEntry &e = net.saved.at(i);
    int32_t code = e.Code;
    if (code == kCodeDUE || code == kCodeDOP)
      return;
    if (code == kCodeTRF) {
      synShow(synLayout("(3x,'TRF',7x,'TR= ',f10.5)", {e.Value}));
    } else if (code == kCodeRS) {
      synShow(synLayout("(13x,'r1','= ',f10.5,' Ohms')", {e.Value}));
    } else if (code == kCodeRL) {
      synShow(synLayout("(13x,'r2','= ',f10.5,' Ohms')", {e.Value}));
      // The load closes the network; entries behind it may be left from a longer one saved before
      // and are not listed.
      return;
    } else if (IsLumpedCode(code)) {
      static constexpr std::string_view kWord[] = {"cap", "ind", "cap", "ind"};
      static constexpr std::string_view kPos[] = {"se", "se", "pa", "pa"};
      static constexpr std::string_view kQty[] = {"c", "l", "c", "l"};
      static constexpr std::string_view kUnit[] = {"pf", "nh", "pf", "nh"};
      // The tables are indexed by the distance from kCodeCS, so the four lumped codes must stay
      // consecutive, in the order series C, series L, shunt C, shunt L.
      const size_t j = static_cast<size_t>(code - kCodeCS);
      synShow(
          synLayout("(3x,a4,1x,a2,3x,a2,'= ',f10.5,1x,a2)", {kWord[j], kPos[j], kQty[j], e.Value, kUnit[j]}));
    } else {
      if (!IsLineCode(code))
        code = kCodeOS;
      // This reverses the length computed in SaveWork: 1475.4 mils at 2 GHz give
      // 30.5011/1000·2·1475.4 = 90°.
      const double E = kDegPerGhzMil / 1000.0 * f * e.LengthMils;
      synShow(synLayout("(3x,a4,1x,a2,3x,'Z = ',f10.5,'Ohms   E = ',f9.5,3x,'F = ',a2)",
                        {LineWord(code), LinePosition(code), e.Value, E, label}));
    }
  }
}

// Saves the working network; Return when the answer left the synthesis.
Next SaveWork(int32_t &code) {
  SynNet &net = synNet();
  const SynSpec &s = net.spec;
  Next next = Next::Prompt;
  // p is the entry written first. At 1 a new network starts with its source; otherwise p is the
  // place of the saved load, which the first appended element overwrites.
  int32_t p = 1;
  if (net.saved.at(1).Code == kCodeRS) {
    synAsk(SynQ::kAppendOrReplace);
    if (LeftQuestion(code, next))
      return next;
    if (!synIs("r")) {
      p = 0;
      for (int32_t i = 1; i <= kSavedEntries && p == 0; ++i)
        if (net.saved.at(i).Code == kCodeRL)
          p = i;
      // This position makes the room check below fail, so nothing is appended behind a network
      // that has no load.
      if (p == 0)
        p = kSavedEntries + 1; // no load: nothing fits behind the saved network
      else if (s.RS == 0.0 ||
               std::fabs(static_cast<float>((s.RS - net.saved.at(p).Value) / s.RS)) >= kMismatch) {
        synShow(" Saved NetworkRL does not equal RS of Appended Network.");
        synAsk(SynQ::kContinueNo);
        if (synIs("cmd")) {
          code = kLevelLeave;
          return Next::Return;
        }
        // The default is no: anything but "y" goes back to the prompt with the saved network
        // untouched.
        if (!synIs("y"))
          return Next::Prompt;
      }
    }
  }
  // A working network without a load entry is not complete, so it is reported and not saved.
  int32_t last = 0;
  for (int32_t i = 1; i <= kWorkEntries; ++i)
    if (net.WorkCode[static_cast<size_t>(i - 1)] == kCodeRL)
      last = i;
  if (last == 0) {
    Report(common::msgkey::kSynNoLoad, common::kSevInformation);
    return Next::Prompt;
  }
  // The leading entries that stand for the parasitics are left out of the saved network: one entry
  // for the first parasitic, two when a second one has a positive value.
  int32_t first = 1;
  if (s.Parasitic1Kind != 0)
    first = 2;
  if (s.Parasitic2Kind != 0 && s.Parasitic2Value > 0.0)
    first = 3;
  // Room: every entry from the first to the load, a double-length unit element twice, behind p.
  int32_t needed = p == 1 ? 1 : 0;
  for (int32_t i = first; i <= last; ++i) {
    const int32_t c = net.WorkCode[static_cast<size_t>(i - 1)];
    needed += c == kCodeDUE ? 2 : 1;
    if (c == kCodeRL)
      break;
  }
  // The room is checked before the first write, so a refused save leaves the old network and its
  // totals as they were. Four entries from p = 5 fill places 5 to 8, and p - 1 + needed is 8.
  if (p - 1 + needed > kSavedEntries) {
    common::MsgRptI(common::msgkey::kSynNetworkFull, common::kSevWarning, common::kModeHold,
                    common::kAbsentText, kSavedEntries);
    return Next::Prompt;
  }
  // Replacing resets the totals to zero, so the sums below hold only the new network. Appending
  // adds its ripple and loss in dB to the saved ones.
  if (p == 1) {
    net.saved.at(1) = SavedEntry{kCodeRS, static_cast<float>(s.RS), 0.0f};
    net.SavedRipple = 0.0;
    net.SavedMIL = 0.0;
    p = 2;
  }
  net.SavedRipple += net.Ripple;
  net.SavedMIL += net.MIL;
  // The highpass has its line angle at F1, the other structures at F2. The length in mils follows
  // from the angle: 90° at 2 GHz gives 90000/(30.5011·2) = 1475.4 mils.
  const double F = s.Topology == topology::kHighpass ? s.F1 : s.F2;
  const float L = F > 0.0 ? static_cast<float>(s.LineAngle * 1000.0 / (kDegPerGhzMil * F)) : 0.0f;
  for (int32_t i = first; i <= last; ++i) {
    const int32_t c = net.WorkCode[static_cast<size_t>(i - 1)];
    const float v = static_cast<float>(net.WorkValue[static_cast<size_t>(i - 1)]);
    // A double-length unit element is stored as two equal ones in a row, which is why the room
    // check counts it twice.
    if (c == kCodeDUE) {
      net.saved.at(p++) = SavedEntry{kCodeUE, v, L};
      net.saved.at(p++) = SavedEntry{kCodeUE, v, L};
    } else {
      net.saved.at(p++) = SavedEntry{c, v, IsLineCode(c) ? L : 0.0f};
    }
    if (c == kCodeRL)
      break;
  }
  synShow(" Network saved.");
  return Next::Prompt;
}

void Help() {
  static constexpr std::string_view kLines[] = {
      "      EXT => Extract Elements <Default>",
      "      R   => Restart retaining current values",
      "      MIL => Change Minimum Insertion Loss",
      "      RIP => Change Ripple and Minimum Insertion Loss",
      "      TFM => Norton transformation",
      "      PRI => List saved network (can also use 'LIS')",
      "      SAV => Save network (can also use 'SAVE')",
      "      Q   => Write saved network to input file and exit synthesis",
      "             or continue 'PMS'",
      "      CMD => Return to TESSALY 'CMD > ' level",
  };
  for (std::string_view l : kLines)
    synShow(l);
}

// One command of the prompt (the answer in the field table); Return hands the code back.
Next Command(int32_t &code) {
  SynNet &net = synNet();
  // The position of a word, counted from 1, is its case label below. Words can only be added at
  // the end, and the loop limit of 13 has to grow with them.
  static constexpr std::string_view kKeys[] = {"ext", "r",    "mil", "rip",  "tfm", "pri", "sav",
                                               "q",   "help", "lis", "save", "end", "exit"};
  int32_t k = 0;
  for (int32_t i = 0; i < 13 && k == 0; ++i)
    if (synIs(kKeys[i]))
      k = i + 1;
  switch (k) {
  case 1:
    return Next::Return;
  case 2:
    // The code is only ever lowered here, so a restart from an earlier stage does not skip ahead.
    if (code > kLevelBackToOptions)
      code = kLevelBackToOptions;
    net.spec.Parasitic1Kind = 0;
    net.spec.Parasitic2Kind = 0;
    // The source takes the value of the first saved load, so the next network can be appended
    // behind the saved one without a mismatch.
    for (int32_t i = 1; i <= kSavedEntries; ++i)
      if (net.saved.at(i).Code == kCodeRL) {
        net.spec.RS = net.saved.at(i).Value;
        break;
      }
    return Next::Return;
  case 3:
    if (code < kLevelGainBandwidth) {
      Report(common::msgkey::kSynNoGain, common::kSevInformation);
    } else if (code < kCodeFactored) {
      // With a parasitic the loss is tied to the ripple by the gain-bandwidth integral, so a
      // change goes back to that level. Without one the loss is free, and only the impedance is
      // computed again.
      Report(common::msgkey::kSynNotFactored, common::kSevInformation);
    } else if (net.spec.Parasitic1Kind != 0) {
      code = kLevelGainBandwidth;
      return Next::Return;
    } else {
      return MilStep(code, true);
    }
    return Next::Prompt;
  case 4:
    if (code < kLevelGainBandwidth) {
      Report(common::msgkey::kSynNoGain, common::kSevInformation);
      return Next::Prompt;
    }
    // A new ripple changes the gain function itself, so the work resumes at the gain-bandwidth
    // level and not at the factoring.
    code = kLevelGainBandwidth;
    return Next::Return;
  case 5:
    code = kCodeTransform;
    return Next::Return;
  case 6:
  case 10:
    // SaveWork writes the source into entry 1 whenever it starts a network, so that entry tells
    // whether anything is saved.
    if (net.saved.at(1).Code != kCodeRS)
      Report(common::msgkey::kSynNothingSaved, common::kSevInformation);
    else
      ListSaved();
    return Next::Prompt;
  case 7:
  case 11:
    return SaveWork(code);
  case 8:
  case 12:
  case 13:
    code = kLevelLeave;
    return Next::Return;
  case 9:
    Help();
    return Next::Prompt;
  // An unknown word is not reported; the prompt simply appears again.
  default:
    return Next::Prompt;
  }
}

} // namespace

void SynNetLevel(int32_t &levelCode) {
  SynNet &net = synNet();
  int32_t &code = levelCode;
  // With code 9 the command already stands in the field table, so the first pass carries it out
  // without asking.
  bool dispatchNow = code == 9;
  if (code == kLevelBuilt || code == kLevelBuiltAfterGbw) {
    if (!FactorGain()) {
      code = kLevelBackToOptions;
    } else {
      // Both built codes move on by two, which marks the gain function as factored and keeps
      // FactorGain from running on it again at the next entry. After a failure the prompt still
      // appears, with the code set back to the options.
      code += 2;
      if (MilStep(code, !IsTransformer(net.spec.Topology)) == Next::Return)
        return;
    }
  }
  for (;;) {
    // Codes raised by kLevelSyn are brought back to the plain stage, because the comparisons in
    // Command expect it. The leave code is spared so that it still ends the synthesis.
    if (code >= kLevelSyn && code != kLevelLeave)
      code -= kLevelSyn;
    // An automatic run goes straight on to the extraction once the impedance exists; if a step
    // failed, the prompt appears even then.
    if (net.spec.Automatic == 1 && code == kCodeImpedance)
      return;
    int32_t count = 0;
    // The flag is cleared at once, so only the first pass uses the waiting command and later ones
    // ask.
    if (dispatchNow) {
      dispatchNow = false;
      count = common::fieldTable().count;
    } else {
      count = synAsk(SynQ::kSynPrompt);
    }
    const common::FieldTable &ft = common::fieldTable();
    if (synIs("cmd") || (count > 0 && common::MatchNC(ft.text(1), "quit") == common::kTrue)) {
      code = kLevelLeave;
      return;
    }
    // An empty answer acts like EXT: the level returns with its code unchanged, and the caller
    // goes on from there.
    if (count == 0)
      return;
    if (Command(code) == Next::Return)
      return;
  }
}

} // namespace qjeng
