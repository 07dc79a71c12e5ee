// Synthesis of an interdigitated coupler in microstrip: Ou's even- and odd-mode impedances of one
// pair of adjacent strips, Wheeler's widths of the equivalent single strips, the spacing found by a
// stepped search on Akhtarzad's coupled-strip relations, and a strip-thickness correction.
#include <cmath>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "kez/lineprog/lange/lange_internal.h"
#include "linephys/coupled_microstrip.h"
#include "linephys/lange_model.h"

namespace kez {

namespace {

using namespace detail;
using namespace lange;

using common::kPiSingle;
// Compared with T as it was typed, so the limit is 100 mils or 100 mm depending on the unit.
constexpr float kMaxThickness = 100;
constexpr float kSearchTolerance = 1e-4f;
constexpr float kSmallestStep = 1e-6f;
// The search walks g upward in shrinking steps; a target the relations never reach would keep it
// walking, so it gives up after this many evaluations.
constexpr int32_t kMaxEvaluations = 10000;

// The answers gathered so far, filled question by question. Mode 1 leaves ZE and ZO, mode 2 leaves
// Z0, k and C for design() to work out.
struct Synthesis {
  Word4 unit{};
  int mode = 1; // 1 coupling and Z0 given, 2 ZE and ZO given
  float C = 0, k = 0, Z0 = 0, ZE = 0, ZO = 0;
  float H = 0, ER = 0, T = 0;
  // N counts the strips; n is one less, as OuPairImpedances expects.
  int N = 0, n = 0;
};

// Defined for x of at least 1; below that the result is NaN, which SpacingSearch catches with its
// isfinite test.
float acoshLog(float x) { return std::log(x + std::sqrt(x * x - 1)); }

std::string unitText(const Word4 &w) { return {w.data(), w.size()}; }

Reply askUnits(Synthesis &s) {
  const int n = Ask(LangeQ::kSynthesisUnits);
  // Called without the back flag: this is the first question, so "ab" has nowhere to go and is
  // rejected below.
  if (Reply r{}; !Opening(n, r))
    return r;
  const std::string w = Word4Of(1);
  if (n == 0 || FirstIsAb())
    return Reply::kRejected;
  if (KeyEq(w, "e")) {
    s.unit = MakeWord("mils");
  } else if (KeyEq(w, "m")) {
    s.unit = Word4{' ', 'm', 'm', ' '};
  } else {
    return Reply::kRejected;
  }
  return Reply::kAccepted;
}

// Coupling in negative dB and Z0 of input mode 1; false when either cannot make a coupler.
bool takeCoupling(Synthesis &s, float c, float z0) {
  // The sign typed does not matter: 3 and -3 both give C = -3. Zero is refused, as it would make k
  // = 1 and the impedance ratio infinite.
  s.C = c > 0 ? -c : c;
  s.Z0 = z0;
  s.mode = 1;
  return s.Z0 > 0 && s.C < 0;
}

Reply askImpedances(Synthesis &s) {
  const int n = Ask(LangeQ::kSynthesisTargets);
  if (Reply r{}; !Opening(n, r, true))
    return r;
  if (n == 2 && IsNumber(1) && IsNumber(2)) {
    const float a = Value(1), b = Value(2);
    // The order of two numbers decides their meaning. "70,35" falls, so it is ZE and ZO; "3,50"
    // rises, so it is 3 dB at 50 ohms. Equal numbers count as coupling and Z0.
    if (a > b) {
      // Written as a negation so that NaN is refused as well.
      if (!(b > 0))
        return Reply::kRejected;
      s.ZE = a;
      s.ZO = b;
      s.mode = 2;
      // The slots are filled while the question is answered, so they hold values even if the run
      // fails later; runStore sends them only after a completed run.
      lngResult(3) = s.ZE;
      lngResult(4) = s.ZO;
    } else {
      if (!takeCoupling(s, a, b))
        return Reply::kRejected;
      lngResult(1) = s.Z0;
      lngResult(2) = std::fabs(s.C);
    }
  } else if (n == 3 && IsNumber(1) && splitLine().at(2).kind == 2 && KeyEq(splitLine().at(2).text, "db") &&
             IsNumber(3)) {
    if (!takeCoupling(s, Value(1), Value(3)))
      return Reply::kRejected;
  } else {
    return Reply::kRejected;
  }
  if (s.mode == 1)
    s.k = std::pow(10.0f, 0.05f * s.C);
  return Reply::kAccepted;
}

Reply askSubstrate(Synthesis &s) {
  const std::string u = unitText(s.unit);
  const int n =
      Ask(LangeQ::kSynthesisSubstrate, " Substrate H (" + u + "), ER, CONDUCTOR T (" + u + ")? (x,y,z): ");
  if (Reply r{}; !Opening(n, r, true))
    return r;
  if (n < 3)
    return Reply::kRejected;
  // Fields beyond the third are not used, yet they must be numbers too.
  for (int i = 1; i <= n; ++i)
    if (!IsNumber(i))
      return Reply::kRejected;
  s.H = Value(1);
  s.ER = Value(2);
  s.T = Value(3);
  if (s.T > kMaxThickness) {
    Note(common::msgkey::kLngThickness, common::kSevWarning);
    return Reply::kRejected;
  }
  if (s.T < 0 || s.H <= 0 || s.ER < 1)
    return Reply::kRejected;
  return Reply::kAccepted;
}

Reply askStrips(Synthesis &s) {
  const int n = Ask(LangeQ::kFullStrips);
  if (Reply r{}; !Opening(n, r, true))
    return r;
  if (n < 1 || !IsNumber(1))
    return Reply::kRejected;
  const float v = Value(1);
  // Comes before the conversion to int, which is undefined for values out of range; NaN fails here
  // as well.
  if (!(std::fabs(v) < 100))
    return Reply::kRejected;
  // The fraction is cut off, so 4.9 counts as 4 strips, and n becomes the whole part of 3.9, which
  // is 3.
  s.N = static_cast<int>(v);
  if (s.N != 2 && s.N != 4 && s.N != 6 && s.N != 8)
    return Reply::kRejected;
  s.n = static_cast<int>(v - 1.0f);
  return Reply::kAccepted;
}

// Wheeler's width-to-height ratio of a strip of impedance Z.
float wheelerWidth(float Z, float er) {
  // The higher the impedance, the narrower the strip. With er = 9.8, 52.54 ohms gives a ratio of
  // about 2.91 and 176.41 ohms about 0.216.
  const float A = Z * std::sqrt((er + 1) * 0.5f) / 60;
  const float E = std::exp(A) - 1;
  return 8 * std::sqrt(E * (7 + 4 / er) / 11 + (1 + 1 / er) / 0.81f) / E;
}

} // namespace

namespace lange {

// k must lie below 1, since 1 - k is a divisor. For 50 ohms, k = 0.70795 and n = 3: q = 2.234, zoo
// = 52.54 and zoe = 176.41 ohms.
void OuPairImpedances(float z0, float k, int n, float &zoe, float &zoo, float &q) {
  const auto nf = static_cast<float>(n);
  q = std::sqrt(k * k + (1 - k * k) * nf * nf);
  zoo = z0 * std::sqrt((1 - k) / (1 + k)) * (q + 1) * nf / (q + k + nf * (1 - k));
  zoe = zoo * (q + k) / (nf * (1 - k));
}

bool SpacingSearch(float wse, float wso, float er, float &g, float &d, int32_t &evaluations) {
  // The two forms meet at er = 6, where 8 / (pi * 8) equals 1 / pi, so the width does not jump
  // there.
  const float D = er >= 6 ? 1 / kPiSingle : 8 / (kPiSingle * (er + 2));
  const float Ce = std::cosh(kPiSingle / 2 * wse);
  // Returns the odd-mode width that belongs to gv and leaves the matching d in dv. Both callers
  // below depend on d being renewed together with g.
  auto wsoAt = [&](float gv, float &dv) {
    dv = (Ce * (gv + 1) + gv - 1) / 2;
    const float p = acoshLog(dv) / acoshLog(gv);
    return 2 / kPiSingle * acoshLog((Ce * (gv + 1) - 2) / (gv - 1)) + D * acoshLog(p);
  };
  // Just above 1, because gv - 1 and acoshLog(gv) are divisors that vanish at 1.
  g = 1.00001f;
  float step = 1;
  float w = wsoAt(g, d);
  for (evaluations = 1;; ++evaluations) {
    if (std::fabs(w - wso) <= kSearchTolerance)
      return true;
    const bool below = w < wso;
    // The search only lowers the width by raising g, so a width already too small at the start
    // cannot be mended.
    if (evaluations == 1 && below)
      return false;
    // A width that is NaN or infinite would fail every later comparison, so the search stops at
    // once.
    if (evaluations >= kMaxEvaluations || !std::isfinite(w))
      return false;
    if (below) {
      if (step < kSmallestStep) {
        // The step has become too small to bring the width nearer. The search settles for a g
        // slightly below the crossing and evaluates once more so that d fits it.
        g -= 5 * step;
        wsoAt(g, d);
        return true;
      }
      // An overshoot is taken back and approached in steps a tenth as long: if 3.00001 is too far,
      // g returns to 2.00001 and goes on at 2.10001.
      g -= step;
      step /= 10;
    }
    g += step;
    w = wsoAt(g, d);
  }
}

} // namespace lange

namespace {

void report(const Synthesis &s, float W, float S) {
  const std::string u = unitText(s.unit);
  std::string t = "\n";
  t += " COUPLING     IMPEDANCES (OHMS)       SUBSTRATE";
  t += "           FULL STRIPS\n";
  t += "    DB      EVEN     ODD   ";
  t += "COUPLER  ER    H(" + u + ") NO. T(" + u + ")  W(" + u + ")  S(" + u + ")\n";
  t += " " + Fmt(std::fabs(s.C), 6, 2) + "  ";
  t += " " + Fmt(s.ZE, 7, 2) + " " + Fmt(s.ZO, 7, 2) + " " + Fmt(s.Z0, 7, 2);
  t += " " + Fmt(s.ER, 6, 2) + " " + Fmt(s.H, 8, 4) + " " + Fmt(s.N, 2, 0) + "  " + Fmt(s.T, 7, 5);
  t += " " + Fmt(W, 7, 4) + "  " + Fmt(S, 7, 4) + "\n\n";
  Say(t);
}

// The static analysis of the strips found (the analysis routine's model of all strips together),
// beside the targets that the result lines carry: the two models differ by several per cent.
void reportAnalysis(const Synthesis &s, float W, float S) {
  constexpr int kMostAnalysedStrips = 6;
  if (s.N > kMostAnalysedStrips) {
    Say(" The analysis takes 2, 4 or 6 strips: the strips found are not analysed.\n");
    return;
  }
  // The analysis model works in inches: one mil is 0.001 inch, and a millimetre is 1/25.4.
  const double inchesPer = KeyEq(unitText(s.unit), "mils") ? 0.001 : 1.0 / 25.4;
  linephys::LngModel m;
  m.W = W * inchesPer;
  m.S = S * inchesPer;
  m.H = s.H * inchesPer;
  m.T = s.T * inchesPer;
  m.N = s.N;
  m.ER = s.ER;
  // Cleared first so that only this analysis is judged, and cleared again when it fails, because a
  // failed check does not undo the synthesis.
  common::errorWords().ErrFlag = 0;
  linephys::LngStatic(m);
  // The negated comparisons also catch NaN, and ZOE above ZOO keeps the logarithm below defined.
  if (common::errorWords().ErrFlag != 0 || !(m.ZOE > m.ZOO) || !(m.ZOO > 0)) {
    common::errorWords().ErrFlag = 0;
    Say(" The strips found could not be analysed.\n");
    return;
  }
  const double z0 = std::sqrt(m.ZOE * m.ZOO);
  const double coupling = -20 * std::log10((m.ZOE - m.ZOO) / (m.ZOE + m.ZOO));
  Say(" Analysis of the strips found (static, all strips together):" + std::string("\n") +
      "   Z0 = " + Fmt(z0, 7, 2) + " Ohm   K = " + Fmt(coupling, 6, 2) + " dB   ZE = " + Fmt(m.ZOE, 7, 2) +
      " Ohm   ZO = " + Fmt(m.ZOO, 7, 2) + " Ohm\n");
}

// Everything after the questions; false when the spacing search failed (reported).
bool design(Synthesis &s) {
  // Fills in the half that was not given. Mode 1 with 50 ohms and k = 0.70795 yields ZE = 120.91
  // and ZO = 20.68; mode 2 with 70 and 35 yields Z0 = 49.497, k = 1/3 and C = -9.542.
  if (s.mode == 1) {
    s.ZE = s.Z0 * std::sqrt((1 + s.k) / (1 - s.k));
    s.ZO = s.Z0 * s.Z0 / s.ZE;
  } else {
    s.Z0 = std::sqrt(s.ZO * s.ZE);
    s.k = (s.ZE - s.ZO) / (s.ZO + s.ZE);
    s.C = 20 * std::log10(s.k);
  }
  float zoe = 0, zoo = 0, q = 0;
  OuPairImpedances(s.Z0, s.k, s.n, zoe, zoo, q);
  const float wse = wheelerWidth(zoe, s.ER);
  const float wso = wheelerWidth(zoo, s.ER);
  float g = 0, d = 0;
  int32_t evaluations = 0;
  if (!SpacingSearch(wse, wso, s.ER, g, d, evaluations)) {
    Note(common::msgkey::kLngSpacingSearch, common::kSevWarning);
    return false;
  }
  // Turns the search's parameters into lengths: g alone fixes the spacing, and d fixes the width
  // once half the spacing is taken off. Both come out in the unit of H.
  float S = 2 / kPiSingle * acoshLog(g) * s.H;
  float W = s.H * acoshLog(d) / kPiSingle - S / 2;
  // Strips thinner than a ten-thousandth of the substrate count as flat. With T = 0.3 and H = 25
  // the ratio is 0.012, so the correction applies.
  if (s.T / s.H > 1e-4f) {
    double du = 0, dt = 0, due = 0, duo = 0, dq = 0;
    linephys::DelCpl(static_cast<double>(W) / s.H, static_cast<double>(S) / s.H,
                     static_cast<double>(s.T) / s.H, s.ER, du, dt, due, duo, dq);
    const auto dW = static_cast<float>(s.H * du);
    // The correction moves width into spacing, so W + S stays the same; it is left out where it
    // would use up the whole strip.
    if (dW < W) {
      W -= dW;
      S += dW;
    }
  }
  if (!std::isfinite(W) || !std::isfinite(S) || W <= 0 || S <= 0) {
    Note(common::msgkey::kLngSpacingSearch, common::kSevWarning);
    return false;
  }
  report(s, W, S);
  reportAnalysis(s, W, S);
  LngDesign &out = lngDesign();
  // Stored only after the checks, so a failed design leaves the previous one in place. The values
  // go in by position and must follow the member order of LngDesign.
  out = LngDesign{s.unit, s.C, s.ZE, s.ZO, s.Z0, s.ER, s.H, static_cast<float>(s.N), s.T, W, S};
  lngResult(1) = s.Z0;
  lngResult(2) = std::fabs(s.C);
  lngResult(3) = s.ZE;
  lngResult(4) = s.ZO;
  return true;
}

} // namespace

// Walks through the table of questions with step as the position; After() turns each reply into
// the next move, and design() runs once step has passed the last question.
void LngSyn() {
  common::SetRtn("LngSyn");
  Say(std::string(22, ' ') + "***** LANGE SYNTHESIS *****");
  Synthesis s;
  using Question = Reply (*)(Synthesis &);
  // The order is part of the dialogue: askSubstrate prints the unit that askUnits has set.
  static constexpr Question kQuestions[] = {askUnits, askImpedances, askSubstrate, askStrips};
  constexpr int kCount = static_cast<int>(std::size(kQuestions));
  for (int step = 0;;) {
    if (step == kCount) {
      if (design(s)) {
        SetOutcome(Outcome::kCompleted);
        return;
      }
      // On a console the user may begin again with other values; in library mode there is nobody
      // to ask, so the run fails.
      if (!AskAgain()) {
        SetOutcome(Outcome::kFailed);
        return;
      }
      step = 0;
      continue;
    }
    const Reply r = kQuestions[step](s);
    switch (After(r)) {
    case Next::kGoOn:
      ++step;
      break;
    // step stays as it is, so the same question comes again.
    case Next::kAgain:
      break;
    case Next::kRestart:
      step = 0;
      break;
    case Next::kEnd:
      EndRun(r);
      return;
    }
  }
}

} // namespace kez
