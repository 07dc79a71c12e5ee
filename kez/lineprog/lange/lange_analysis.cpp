// Analysis of an interdigitated coupler: the dialogue (or the synthesised coupler taken over), the
// report of the geometry, the static and dispersive mode characteristics, the losses, the length
// and the four-port response at the centre frequency, and an optional frequency sweep.
#include <cmath>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "kez/lineprog/lange/lange_internal.h"
#include "linephys/lange_model.h"

namespace kez {

namespace {

using namespace detail;
using namespace lange;
using linephys::LngModel;

// Inclusive limit on strips times substrips: with the default of 10 substrips, 6 strips give
// exactly 60 and pass, while 4 strips allow at most 15 substrips.
constexpr float kMaxSubstripProduct = 60;
constexpr int32_t kMaxSweepPoints = 10000;
constexpr double kLightE8 = 2.997925; // 1e8 m/s
constexpr double kNeperDbPerInch = 0.1151;

// The model keeps its lengths in inches, so answers are divided by div and reports multiply by it
// again: 25 mils / 1000 and 0.635 mm / 25.4 both give 0.025.
struct Units {
  std::string user;   // "mils" or "mm  "
  std::string report; // "in  " or "cm  "
  float div = 1000;   // user units per inch
  float display = 1;  // report units per inch, for the attenuation
};

// The user text doubles as the mark of the unit system: askLength compares it with kEnglish.user,
// so the two texts must stay different.
const Units kEnglish{"mils", "in  ", 1000.0f, 1.0f};
const Units kMetric{"mm  ", "cm  ", 25.4f, 2.54f};

// Choices of one run that the model does not hold. The model itself is shared between runs, so
// these flags decide which optional parts the reports show.
struct Analysis {
  Units units = kEnglish;
  bool wires = false; // the bond-wire answer was "y"
  bool feed = false;  // the feeding-line answer was "y"
  // Set when the frequency or the length was answered with zero; the reports then label the value
  // as estimated.
  bool fEstimated = false, lEstimated = false;
  // Sweep limits in GHz, converted from the MHz of the answer.
  float sweepStart = 0, sweepStop = 0, sweepStep = 0;
};

std::string trimmed(std::string_view s) {
  const std::size_t b = s.find_first_not_of(' ');
  // An all-blank text must return here, because substr with npos as its start would throw.
  if (b == std::string_view::npos)
    return {};
  return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

// Reads the session's marker at each call, so texts follow the current setting instead of a fixed
// newline.
std::string lf() { return std::string(1, sessionCommon().lineFeed); }

// A y/n question; answer set to the letter.
Reply askYesNo(LangeQ question, std::string_view prompt, bool &yes, int destination = 0) {
  // A negative count means that no answer was available. That and "cmd" are handled before the
  // letter is looked at, and a rejected answer leaves yes as it was.
  const int n = Ask(question, prompt, destination);
  if (n < 0)
    return Reply::kMissing;
  if (FirstIsCmd())
    return Reply::kCmd;
  const std::string w = Word4Of(1);
  if (KeyEq(w, "y") || KeyEq(w, "n")) {
    yes = KeyEq(w, "y");
    return Reply::kAccepted;
  }
  return Reply::kRejected;
}

// Questions of the dialogue; each returns how it ended. The codes of the questions to go back to
// are the positions in the question table below.
enum Step : int {
  kUnits,
  kSubstrate,
  kStrips,
  kSubstrips,
  kFrequency,
  kLength,
  kImpedance,
  kWires,
  kFeed,
  // Not a question: its value, 9, sizes the question table and ends the loop in dialogue().
  kAsked
};

// Units: "quit" ends the run without a message (taken as "cmd").
Reply askUnits(Analysis &a, LngModel &) {
  Reply r{};
  if (!Opening(Ask(LangeQ::kUnits), r))
    return r;
  // The word is read only if a first field exists and has a positive kind; otherwise it stays
  // empty and the "quit" test is skipped.
  const std::string w = splitLine().count() >= 1 && splitLine().at(1).kind > 0 ? splitLine().at(1).text : "";
  if (!w.empty() && MatchNC(w, "quit"))
    return Reply::kCmd;
  if (KeyEq(Word4Of(1), "e")) {
    a.units = kEnglish;
  } else if (KeyEq(Word4Of(1), "m")) {
    a.units = kMetric;
  } else {
    return Reply::kRejected;
  }
  return Reply::kAccepted;
}

Reply askSubstrate(Analysis &a, LngModel &m) {
  Reply r{};
  if (!Opening(Ask(LangeQ::kSubstrate,
                   " SUBSTRATE:" + lf() + " Height (" + a.units.user + "), er, loss tangent? (x,y,z): "),
               r))
    return r;
  // The height is stored in inches, whichever unit was typed.
  const float h = Value(1) / a.units.div;
  const float er = Value(2);
  // The negated comparisons also reject NaN, which a plain h <= 0 would let through. A dielectric
  // constant of exactly 1 is accepted.
  if (!(h > 0) || !(er >= 1)) {
    Note(common::msgkey::kLngBadDimension, common::kSevWarning);
    return Reply::kRejected;
  }
  // The model is written only after the checks, so a rejected answer leaves its earlier values in
  // place.
  m.H = h;
  m.ER = er;
  m.tand = Value(3);
  return Reply::kAccepted;
}

Reply askStrips(Analysis &a, LngModel &m) {
  Reply r{};
  if (!Opening(Ask(LangeQ::kStrips, " STRIPS:" + lf() + " Number, Width, Spacing and Thickness(" +
                                        a.units.user + ")? (W,X,Y,Z): "),
               r))
    return r;
  const float v = Value(1);
  // The range test keeps the cast to int defined for huge values and turns NaN into 0, which the
  // next test rejects. Fractions are cut off, so 4.7 counts as 4 strips.
  const int n = std::fabs(v) < 100 ? static_cast<int>(v) : 0;
  if (n != 2 && n != 4 && n != 6) {
    Note(common::msgkey::kLngStripCount, common::kSevWarning);
    return Reply::kRejected;
  }
  const float w = Value(2) / a.units.div, s = Value(3) / a.units.div, t = Value(4) / a.units.div;
  // Zero thickness is allowed, while width and spacing must be positive.
  if (!(t >= 0) || !(w > 0) || !(s > 0)) {
    Note(common::msgkey::kLngBadDimension, common::kSevWarning);
    return Reply::kRejected;
  }
  m.N = n;
  m.W = w;
  m.S = s;
  m.T = t;
  return Reply::kAccepted;
}

Reply askSubstrips(Analysis &, LngModel &m) {
  Reply r{};
  if (!Opening(Ask(LangeQ::kSubstrips), r))
    return r;
  // The default comes first, so a blank, non-numeric or out-of-range answer means 10 substrips and
  // is not rejected. An answer of 5.9 gives 5.
  m.substrips = 10;
  if (IsNumber(1) && Value(1) >= 1 && Value(1) < 1000)
    m.substrips = static_cast<int32_t>(Value(1));
  // Either count may be the one to change, so the dialogue goes back to the strips question and
  // not just to this one: 4 strips with 16 substrips make 64 and are sent back.
  if (static_cast<float>(m.N) * static_cast<float>(m.substrips) > kMaxSubstripProduct) {
    Note(common::msgkey::kLngSubstrips, common::kSevWarning);
    return Reply::kBack;
  }
  return Reply::kAccepted;
}

Reply askFrequency(Analysis &, LngModel &m) {
  Reply r{};
  if (!Opening(Ask(LangeQ::kCentre), r))
    return r;
  // Zero is a valid answer here; it asks for an estimated centre frequency, provided that
  // askLength then gets a length.
  if (!IsNumber(1) || !(Value(1) >= 0)) {
    Complain(" Invalid frequency, please re-enter");
    return Reply::kRejected;
  }
  // The answer is in MHz, the model works in GHz and result slot 8 in hertz: 10000 becomes 10 in
  // the model and 1e10 in the slot.
  const float f0 = Value(1) / 1000;
  m.F0 = f0;
  if (IsLibMode())
    lngResult(8) = f0 * 1e9f;
  return Reply::kAccepted;
}

Reply askLength(Analysis &a, LngModel &m) {
  Reply r{};
  if (!Opening(Ask(LangeQ::kLength, " Physical Length (" + a.units.user + ")? "), r))
    return r;
  if (!IsNumber(1) || !(Value(1) >= 0)) {
    Complain(" Invalid Physical Length, please re-enter");
    return Reply::kRejected;
  }
  const float v = Value(1);
  m.L = v / a.units.div;
  // The result slot is in metres: 100 mils * 2.54e-5 and 2.54 mm / 1000 both give 0.00254.
  lngResult(7) = a.units.user == kEnglish.user ? v * 2.54e-5f : v / 1000;
  // Relies on askFrequency having stored this run's m.F0 already, which the order of the question
  // table ensures.
  a.fEstimated = m.F0 <= 0;
  a.lEstimated = m.L <= 0;
  // One of the two can be estimated from the other, but not both, so the dialogue returns to the
  // frequency question.
  if (a.fEstimated && a.lEstimated) {
    Complain(" Center Freq. and Physical Length both zero, please re-enter");
    return Reply::kBack;
  }
  return Reply::kAccepted;
}

Reply askImpedance(Analysis &, LngModel &m) {
  Reply r{};
  if (!Opening(Ask(LangeQ::kLineImpedance), r))
    return r;
  if (!IsNumber(1) || !(Value(1) > 0)) {
    Complain(" Invalid Line Impedance, please re-enter");
    return Reply::kRejected;
  }
  m.Zl = Value(1);
  return Reply::kAccepted;
}

Reply askWireData(Analysis &a, LngModel &m) {
  Reply r{};
  if (!Opening(
          Ask(LangeQ::kWires, " Number of wires, diameter and separation (" + a.units.user + ")? (x,y,z): "),
          r))
    return r;
  const float count = Value(1);
  // Wire sizes are kept in thousandths of an inch, unlike the other lengths: 1 mil and 0.0254 mm
  // both become 1. The input report divides by 1000 again for this reason.
  const float d = Value(2) * 1000 / a.units.div, sep = Value(3) * 1000 / a.units.div;
  const int n = std::fabs(count) < 1000 ? static_cast<int>(count) : 0;
  if (n <= 0) {
    Note(common::msgkey::kLngWireCount, common::kSevWarning);
    return Reply::kRejected;
  }
  if (!(d > 0)) {
    Note(common::msgkey::kLngWireDiameter, common::kSevWarning);
    return Reply::kRejected;
  }
  // Several wires need a separation larger than their diameter; for a single wire the third value
  // is not checked.
  if (n > 1 && !(sep > d)) {
    Note(common::msgkey::kLngWireSeparation, common::kSevWarning);
    return Reply::kRejected;
  }
  m.wires = n;
  m.D = d;
  // A single wire has no separation, so whatever was typed for it is replaced by zero.
  m.SEP = n == 1 ? 0.0f : sep;
  return Reply::kAccepted;
}

Reply askWires(Analysis &a, LngModel &m) {
  Reply r = askYesNo(LangeQ::kBondWires, lf() + " Include bond wire effect? (y/n): ", a.wires);
  if (r != Reply::kAccepted)
    return r;
  if (!a.wires) {
    // The model outlives the run, so the count of an earlier run must be cleared when wires are
    // declined.
    m.wires = 0;
    return r;
  }
  // Repeats only the wire data after a rejected answer, without asking the y/n question again; any
  // other ending goes back to dialogue().
  while (true) {
    r = askWireData(a, m);
    if (After(r) != Next::kAgain)
      return r;
  }
}

Reply askFeed(Analysis &a, LngModel &m) {
  // The line impedance appears in both prompts, so askImpedance must have run before this
  // question.
  const std::string z = Fmt(m.Zl, 5, 0);
  Reply r = askYesNo(LangeQ::kDiscontinuity,
                     lf() + " Include discontinuity from " + z + "-ohm line? (y/n): ", a.feed);
  // Declining ends the step as accepted, without asking for a width. A width answer that is turned
  // down returns to dialogue(), which starts this step again with the y/n question.
  if (r != Reply::kAccepted || !a.feed)
    return r;
  if (!Opening(Ask(LangeQ::kFeedWidth, " Width (" + a.units.user + ") of " + z + "- ohm line? (x): "), r))
    return r;
  m.feedWidth = Value(1) / a.units.div;
  return Reply::kAccepted;
}

// The question table: the question, and where a kBack answer sends the dialogue.
struct Question {
  Reply (*ask)(Analysis &, LngModel &);
  Step back;
};
// Rows must stand in the order of Step, since dialogue() indexes the table with it. The order also
// carries dependencies: units before all lengths, strips before substrips, frequency before
// length, and impedance before the feeding line.
constexpr std::array<Question, kAsked> kQuestions{{{askUnits, kUnits},
                                                   {askSubstrate, kUnits},
                                                   {askStrips, kUnits},
                                                   {askSubstrips, kStrips},
                                                   {askFrequency, kUnits},
                                                   {askLength, kFrequency},
                                                   {askImpedance, kUnits},
                                                   {askWires, kUnits},
                                                   {askFeed, kUnits}}};

// Takes the last synthesis over; false (reported) when it cannot be analysed.
bool takeOver(Analysis &a, LngModel &m) {
  const LngDesign &d = lngDesign();
  // The stored unit word is padded with blanks, so it is trimmed before the comparison; any other
  // text, a blank one included, is an error.
  const std::string unit = trimmed(DesignUnitText());
  if (unit == "mils") {
    a.units = kEnglish;
  } else if (unit == "mm") {
    a.units = kMetric;
  } else {
    Note(common::msgkey::kLngSynUnit, common::kSevError);
    return false;
  }
  const int n = std::fabs(d.N) < 100 ? static_cast<int>(d.N) : 0;
  // The analysis handles 2, 4 or 6 strips, as askStrips enforces, so a synthesised coupler with 8
  // is refused here with its own message.
  if (n == 8) {
    Note(common::msgkey::kLngSynEightStrips, common::kSevError);
    return false;
  }
  // Synthesis lengths are in its own unit and become inches here. The loss tangent is not part of
  // the synthesis, so LngAna asks for it separately.
  m.H = d.H / a.units.div;
  m.ER = d.ER;
  m.N = n;
  m.W = d.W / a.units.div;
  m.S = d.S / a.units.div;
  m.T = d.T / a.units.div;
  return true;
}

// Runs the questions from step `from`; false when the run ended.
bool dialogue(Analysis &a, LngModel &m, int from) {
  for (int step = from; step < kAsked;) {
    const Question &q = kQuestions[static_cast<std::size_t>(step)];
    const Reply r = q.ask(a, m);
    switch (After(r)) {
    case Next::kGoOn:
      ++step;
      break;
    case Next::kAgain:
      break;
    case Next::kRestart:
      // The questions after the target are asked again as well, because step counts up from there:
      // a length sent back to the frequency is followed by the length question once more.
      step = q.back;
      break;
    case Next::kEnd:
      // The ending is recorded here, so LngAna returns without setting an outcome of its own.
      EndRun(r);
      return false;
    }
  }
  return true;
}

// Meaningful only because LngAna clears ErrFlag at the start; otherwise an error from an earlier
// run would count as a failure of this one.
bool modelFailed() { return common::errorWords().ErrFlag != 0; }

// The column positions belong to the field widths in tableRow, so the two must be changed
// together.
std::string tableHead() {
  return " ZOE OHMS  ZOO OHMS  COUP DB   Z(0)  EFFKE  EFFKO   VE M/SEC    VO M/SEC ";
}

// One row of the mode tables; coupling and Z(0) are returned for the result slots.
std::string tableRow(double ze, double zo, double ke, double ko, double &coupling, double &z0) {
  // The ratio is below 1 and its logarithm negative, so fabs gives the coupling as positive dB:
  // 150 and 50 ohms give 0.5, shown as 6.02 dB, with Z(0) = 86.60.
  coupling = std::fabs(20 * std::log10((ze - zo) / (zo + ze)));
  z0 = std::sqrt(ze * zo);
  // Each mode velocity is the speed of light over the root of its permittivity: a permittivity of
  // 4 prints 1.4990E+8.
  return " " + Fmt(ze, 8, 2) + "  " + Fmt(zo, 8, 2) + "   " + Fmt(coupling, 6, 2) + " " + Fmt(z0, 6, 2) +
         " " + Fmt(ke, 6, 3) + " " + Fmt(ko, 6, 3) + " " + Fmt(kLightE8 / std::sqrt(ke), 7, 4) + "E+8  " +
         Fmt(kLightE8 / std::sqrt(ko), 7, 4) + "E+8";
}

void inputReport(const Analysis &a, const LngModel &m) {
  const std::string L = lf(), u = a.units.user;
  // Turns the model's inches back into the unit of the answers.
  const double div = a.units.div;
  std::string t = " " + L + "     SUBSTRATE:" + L;
  t += "       THICKNESS           =" + Fmt(m.H * div, 9, 4) + " " + u + L;
  t += "       DIELECTRIC CONSTANT =" + Fmt(m.ER, 9, 4) + L;
  t += "       LOSS TANGENT        =" + Fmt(m.tand, 9, 5) + L + L;
  t += "     STRIPS: " + L;
  t += "       NUMBER    =" + Fmt(m.N, 4, 0) + L;
  t += "       WIDTH     =" + Fmt(m.W * div, 9, 4) + " " + u + L;
  t += "       SPACING   =" + Fmt(m.S * div, 9, 4) + " " + u + L;
  t += "       THICKNESS =" + Fmt(m.T * div, 9, 4) + " " + u + L;
  t += "       SUBSTRIPS =" + Fmt(m.substrips, 4, 0);
  Say(t);
  if (a.wires || a.feed)
    Say(" " + L + "     PARASITICS: ");
  // Diameter and separation are in thousandths of an inch, hence the extra division by 1000 before
  // the unit factor.
  if (a.wires)
    Say("       NO. PARALLEL WIRES    =" + Fmt(m.wires, 3, 0) + L +
        "       BOND WIRE DIAMETER    =" + Fmt(m.D / 1000 * div, 8, 4) + " " + u + L +
        "       WIRE SEPARATION       =" + Fmt(m.SEP / 1000 * div, 8, 4) + " " + u);
  if (a.feed)
    Say("       WIDTH OF" + Fmt(std::trunc(m.Zl), 4, 0) + " OHM LINE =" + Fmt(m.feedWidth * div, 8, 4) + " " +
        u);
}

void staticReport(const LngModel &m) {
  const std::string L = lf();
  Say(" " + L + "     W/H =" + Fmt(m.W / m.H, 8, 6) + "   S/H =" + Fmt(m.S / m.H, 8, 6));
  // For strips of noticeable thickness a second line shows the ratios with the strip widened by dW
  // and the gap narrowed by the same amount.
  if (m.T >= 1e-6)
    Say("     W/H =" + Fmt((m.W + m.dW) / m.H, 8, 6) + "   S/H =" + Fmt((m.S - m.dW) / m.H, 8, 6) +
        "   EFFECTIVE VALUES DUE TO FINITE THICKNESS");
  Say(" " + L + "   *** DC CHARACTERISTICS " + L + "     Z(0) =" + Fmt(m.Zl, 6, 2) + " Ohms");
  Say(tableHead());
  // tableRow needs somewhere to return these two, but the static values are dropped; the result
  // slots take the dispersive ones.
  double c = 0, z = 0;
  Say(tableRow(m.ZOE, m.ZOO, m.EFFKE, m.EFFKO, c, z));
}

void dispersionReport(const Analysis &a, const LngModel &m) {
  const std::string L = lf();
  Say(" " + L +
      (a.fEstimated ? "   *** CHARACTERISTICS WITH DISPERSION  "
                    : "   *** CHARACTERISTICS WITH DISPERSION ") +
      L + "     " + (a.fEstimated ? "ESTIMATED CENTER FREQUENCY = " : "CENTER FREQUENCY = ") +
      Fmt(m.F0MHz, 7, 1) + " MHZ");
  Say(tableHead());
  double coupling = 0, z0 = 0;
  Say(tableRow(m.ZOEf, m.ZOOf, m.EFFEf, m.EFFOf, coupling, z0));
  // Slots 1 to 6 are filled here, after LngDisp has succeeded; slots 7 and 8 come from the length
  // and frequency questions.
  lngResult(1) = static_cast<float>(z0);
  lngResult(2) = static_cast<float>(coupling);
  lngResult(3) = static_cast<float>(m.ZOEf);
  lngResult(4) = static_cast<float>(m.ZOOf);
  lngResult(5) = static_cast<float>(m.EFFEf);
  lngResult(6) = static_cast<float>(m.EFFOf);
}

void lossAndLengthReport(const Analysis &a, const LngModel &m) {
  const std::string L = lf(), r = a.units.report;
  // Converts nepers per inch to dB per report unit: 0.01151 prints as 0.1 dB/in, or as 0.0394
  // dB/cm in metric.
  const double per = a.units.display * kNeperDbPerInch;
  Say(" " + L + "     EVEN MODE ATTENUATION     ODD MODE ATTENUATION" + L + std::string(11, ' ') + "db/" + r +
      std::string(18, ' ') + "db/" + r);
  Say(std::string(10, ' ') + Fmt(m.AE / per, 9, 4) + std::string(18, ' ') + Fmt(m.AO / per, 9, 4) +
      "     DIELECTRIC + CONDUCTOR");
  // This is the square of the mean of the two square roots, so it averages the mode velocities'
  // slowness and not the permittivities: 9 and 4 give 6.25, not 6.5.
  const double eavg = (m.EFFEf + m.EFFOf + 2 * std::sqrt(m.EFFEf * m.EFFOf)) / 4;
  Say(" " + L + "     EFFECTIVE DIELECTRIC CONSTANT OF COUPLER = " + Fmt(eavg, 9, 4) + L + "     " +
      (a.lEstimated ? "ESTIMATED COUPLING LENGTH = " : "COUPLING LENGTH = ") + Fmt(m.L * a.units.div, 10, 3) +
      " " + a.units.user);
}

// The whole megahertz of a frequency in GHz, as the response rows show it.
double wholeMHz(double fGHz) { return std::trunc(fGHz * 1000 + 0.001); }

// The small addition in wholeMHz matters for float frequencies: 2.3 GHz is held slightly below
// 2.3, and plain truncation would print 2299 and not 2300. Field widths must match the headings in
// centreResponse and sweep.
std::string responseRow(double fGHz, const LngModel &m) {
  return Fmt(wholeMHz(fGHz), 6, 0) + "   " + Fmt(m.REFL, 5, 3) + "   " + Fmt(m.VSWR, 5, 2) + "   " +
         Fmt(m.RL, 5, 1) + "   " + Fmt(std::fabs(m.COUPL), 6, 2) + "   " + Fmt(m.PHC, 6, 1) + "   " +
         Fmt(m.THRU, 6, 2) + "   " + Fmt(m.PHT, 6, 1) + "   " + Fmt(m.ISOL, 6, 2);
}

// Says which response values of a row could not be computed (their fields show asterisks).
void noteNonFinite(const LngModel &m) {
  const std::array<std::pair<std::string_view, float>, 8> values{{{"REFL", m.REFL},
                                                                  {"VSWR", m.VSWR},
                                                                  {"RET LOSS", m.RL},
                                                                  {"COUPL", m.COUPL},
                                                                  {"PHASE", m.PHC},
                                                                  {"THRU LOSS", m.THRU},
                                                                  {"PHASE", m.PHT},
                                                                  {"ISOLAT", m.ISOL}}};
  for (const auto &[name, v] : values)
    if (!std::isfinite(v)) {
      // Only the first non-finite value of a row is reported, so each row adds at most one
      // message.
      Report(common::msgkey::kLineNonFinite, common::kSevError, common::kModeDeliver, name);
      return;
    }
}

void centreResponse(const Analysis &a, LngModel &m) {
  const std::string L = lf();
  const bool parasitics = a.wires || a.feed;
  Say(" " + L + " " +
      (parasitics ? " *** RESPONSE WITH DISPERSION AND PARASITICS" : " *** RESPONSE WITH DISPERSION"));
  Say(" FREQ.   REFL.    VSWR  RET LOSS  COUPL.    PHASE  THRU LOSS  PHASE  ISOLAT" + L + " (MHz)   COEFF" +
      std::string(12, ' ') + "(dB)" + std::string(5, ' ') + "(dB)" + std::string(5, ' ') + "(Deg)" +
      std::string(4, ' ') + "(dB)" + std::string(5, ' ') + "(Deg)" + std::string(3, ' ') + "(dB)");
  // Fills the response fields that the row prints. It needs LngXover to have run, which compute()
  // does just before.
  linephys::LngResp(m);
  Say(responseRow(m.F0, m));
  noteNonFinite(m);
  if (parasitics)
    Say(L + " DUE TO PARASITICS, THE CENTER FREQUENCY HAS SHIFTED DOWN FROM" + Fmt(wholeMHz(m.F0), 9, 0) +
        " MHZ");
}

Reply askSweepRange(Analysis &a) {
  Reply r{};
  const int n = Ask(LangeQ::kSweepRange, {}, 3);
  if (!Opening(n, r))
    return r;
  if (n != 3 || !IsNumber(1) || !IsNumber(2) || !IsNumber(3)) {
    Note(common::msgkey::kLngSweepFields, common::kSevWarning);
    return Reply::kRejected;
  }
  const float start = Value(1) / 1000, stop = Value(2) / 1000, step = Value(3) / 1000;
  // The step is tested first, so the division cannot be by zero. The count uses the same
  // expression as the loop in sweep(): 1000 to 2000 MHz in steps of 0.1 gives 10001 points and is
  // refused. A range shorter than one step is refused too.
  if (!(step > 0) || start > stop || stop - step < start || (stop - start) / step + 1.49f > kMaxSweepPoints) {
    Note(common::msgkey::kLngSweepRange, common::kSevWarning);
    return Reply::kRejected;
  }
  a.sweepStart = start;
  a.sweepStop = stop;
  a.sweepStep = step;
  return Reply::kAccepted;
}

// The optional sweep; false when the run failed in it. "cmd" leaves the centre-frequency results
// standing.
bool sweep(Analysis &a, LngModel &m) {
  const std::string L = lf();
  while (true) {
    bool yes = false;
    const Reply r =
        askYesNo(LangeQ::kFrequencyAnalysis, L + " Do you want a frequency analysis? (y/n): ", yes, 3);
    const Next next = After(r);
    if (next == Next::kAgain)
      continue;
    if (next == Next::kEnd) {
      if (r == Reply::kCmd)
        LngCmdHook();
      // Leaving with "cmd" counts as success, so the outcome that LngAna has already set stays;
      // any other ending fails the run.
      return r == Reply::kCmd;
    }
    if (!yes)
      return true;
    break;
  }
  while (true) {
    const Reply r = askSweepRange(a);
    const Next next = After(r);
    if (next == Next::kGoOn)
      break;
    if (next == Next::kEnd) {
      if (r == Reply::kCmd)
        LngCmdHook();
      return r == Reply::kCmd;
    }
  }
  Say(" " + L + std::string(20, ' ') + "FREQUENCY ANALYSIS OF COUPLER" + L + L +
      "  FREQ.   REFL.    VSWR  RET LOSS  COUPL.   PHASE  THRU LOSS  PHASE   ISOLAT" + L + "  (MHz)   COEFF" +
      std::string(11, ' ') + "(dB)" + std::string(5, ' ') + "(dB)" + std::string(5, ' ') + "(Deg)" +
      std::string(5, ' ') + "(dB)" + "    (Deg)     (dB)");
  // Rounds to whole steps and counts both ends: 8 to 12 GHz in steps of 1 gives 5 rows. If the
  // range is not a multiple of the step, the last row can pass the stop: steps of 1.5 give 8, 9.5,
  // 11 and 12.5.
  const auto n = static_cast<int32_t>((a.sweepStop - a.sweepStart) / a.sweepStep + 1.49f);
  for (int32_t i = 0; i < n; ++i) {
    // Computed from the index and not by repeated addition, so rounding errors do not pile up over
    // a long sweep.
    const float f = static_cast<float>(i) * a.sweepStep + a.sweepStart;
    // Each point replaces the model's centre frequency and then repeats dispersion, crossover and
    // response in that order; the static solution is kept from compute().
    m.F0 = f;
    linephys::LngDisp(m);
    if (modelFailed())
      return false;
    linephys::LngXover(m);
    linephys::LngResp(m);
    Say(" " + responseRow(f, m));
    noteNonFinite(m);
  }
  return true;
}

// Everything after the questions; false when a model failed (reported).
bool compute(Analysis &a, LngModel &m) {
  // The order is fixed: the static solution feeds the dispersion, and the reports read what the
  // model calls before them have stored. A failed model call stops the run before its report.
  inputReport(a, m);
  linephys::LngStatic(m);
  if (modelFailed())
    return false;
  staticReport(m);
  linephys::LngDisp(m);
  if (modelFailed())
    return false;
  dispersionReport(a, m);
  lossAndLengthReport(a, m);
  linephys::LngXover(m);
  // LngXover runs in either case; only the report of its inductance and resistance depends on the
  // wires answer.
  if (a.wires) {
    const std::string L = lf();
    Say(" " + L + "     INDUCTANCE PER CROSSOVER LOCATION = " + Fmt(m.LX, 10, 5) + " nH" + L +
        "     RESISTANCE PER CROSSOVER LOCATION = " + Fmt(m.RX, 10, 5) + " Ohms");
  }
  centreResponse(a, m);
  return true;
}

} // namespace

// Gathers the input by taking over the last synthesis or by the full dialogue, computes and
// reports at the centre frequency, then offers the sweep. All steps work on the one shared model.
void LngAna() {
  common::SetRtn("LngAna");
  const std::string L = lf();
  Say(L + std::string(20, ' ') + "***** LANGE ANALYSIS *****" + L + L);
  LngModel &m = linephys::lngModel();
  // The surface resistance belongs to this run's thickness and frequencies.
  m.Rs = 0;
  m.skin = 0;
  m.metalRs = false;
  common::errorWords().ErrFlag = 0;
  Analysis a;
  int from = kUnits;
  // An argument of 1 selects the takeover of the last synthesis; otherwise the dialogue starts at
  // the units question.
  if (common::commandStack().current.arg1 == 1) {
    if (!takeOver(a, m)) {
      SetOutcome(Outcome::kFailed);
      return;
    }
    Reply r{};
    if (!Opening(Ask(LangeQ::kLossTangent), r)) {
      EndRun(r);
      return;
    }
    m.tand = Value(1);
    // Units, substrate and strips are already known from the synthesis, so the dialogue starts at
    // the substrips.
    from = kSubstrips;
  }
  if (!dialogue(a, m, from))
    return;
  if (!compute(a, m)) {
    SetOutcome(Outcome::kFailed);
    return;
  }
  // Set before the sweep, so that declining it or leaving it with "cmd" keeps the completed
  // outcome; only a failure in the sweep replaces it.
  SetOutcome(Outcome::kCompleted);
  if (!sweep(a, m))
    SetOutcome(Outcome::kFailed);
}

} // namespace kez
