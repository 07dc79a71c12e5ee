// The options dialogue of the synthesis: terminations, band, an optional parasitic to absorb,
// lumped or distributed realization and structure, automatic or interactive synthesis, and for a
// parasitic the element counts, chosen from suggested structures. Each step of the dialogue is
// one routine that names the step to run next.
#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/text/text.h"
#include "engine/synthesis/syn_dialogue.h"
#include "engine/synthesis/syn_levels.h"
#include "engine/synthesis/syn_options.h"
#include "engine/synthesis/syn_store.h"

namespace qjeng {

namespace {

// The structure table: triples (unit, high-pass, low-pass elements) at k = 1, 4, 7, ... 76.
constexpr std::array<StructureTriple, 26> kStructures = {{
    {0, 2, 0}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {0, 0, 2}, {1, 2, 1}, {2, 2, 0}, {2, 1, 1}, {3, 1, 0},
    {1, 1, 2}, {0, 2, 2}, {2, 0, 2}, {3, 0, 1}, {1, 0, 3}, {2, 2, 2}, {3, 2, 1}, {3, 1, 2}, {4, 1, 1},
    {4, 2, 0}, {5, 1, 0}, {2, 1, 3}, {1, 2, 3}, {3, 0, 3}, {4, 0, 2}, {5, 0, 1}, {2, 0, 4},
}};
// A row key k is a one-based word position in the flattened table, so row index = (k - 1) / 3: k =
// 19 gives index 6, the triple {2, 2, 0}.
constexpr int32_t kTripleWords = 3;

// The lists of suggested structures of a stub parasitic, by structure option and kind: the rows
// listed (a negative index needs a transformer), whether the transformer line follows, and the
// three structures suggested (after the passband of option 2 was changed, the second set).
constexpr int32_t kRowsOption3OS[] = {4, -19, 25, -58, -55};
constexpr int32_t kRowsOption3SP[] = {4, 25, 58};
constexpr int32_t kRowsOption1OS[] = {1, 4, -16, -19, 22, 25, -43, -46, 49, 52, -55, 58};
constexpr int32_t kRowsOption1SP[] = {7, 4, 28, 22, 25, 61, 49, 52, 58};
constexpr int32_t kRowsSSOrOP[] = {7, 10, -28, -22, 34, 37, -61, 67, -49, -52, 70, 73};
constexpr int32_t kRowsOption2Parallel[] = {7, 28, 22, 61, 49, 52};
constexpr int32_t kRowsOption2Series[] = {7, 31, -16, 28, 22, -64, 61, -43, -46, 49, 52};

// One list serves a set of options and a set of kinds, both held as bit masks. The rows are a span
// over the constant arrays above, so nothing is copied.
struct SuggestionList {
  int32_t options; // bit 1 << option
  int32_t kinds;   // bit 1 << kind
  std::span<const int32_t> rows;
  bool transformerLine;
  std::array<int32_t, 3> suggested;
  std::array<int32_t, 3> afterBandChange;
};
constexpr int32_t Bit(int32_t n) { return 1 << n; }
// The three suggested rows hold 2, 4 and 6 elements in that order (7, 28, 61 give {0,1,1},
// {1,1,2}, {2,1,3}). Counts picks by half the total and relies on this order when a row is
// replaced.
constexpr std::array<SuggestionList, 9> kSuggestionLists = {{
    {Bit(3), Bit(kCodeOS), kRowsOption3OS, false, {4, 19, 55}, {4, 19, 55}},
    {Bit(3), Bit(kCodeSP), kRowsOption3SP, true, {4, 25, 58}, {4, 25, 58}},
    {Bit(1), Bit(kCodeOS), kRowsOption1OS, false, {1, 16, 43}, {1, 16, 43}},
    {Bit(1), Bit(kCodeSP), kRowsOption1SP, true, {4, 22, 61}, {4, 22, 61}},
    {Bit(1) | Bit(3), Bit(kCodeSS) | Bit(kCodeOP), kRowsSSOrOP, false, {10, 28, 61}, {10, 28, 61}},
    {Bit(2), Bit(kCodeOP), kRowsOption2Parallel, true, {7, 28, 61}, {7, 22, 52}},
    {Bit(2), Bit(kCodeSP), kRowsOption2Parallel, true, {7, 22, 52}, {7, 22, 52}},
    {Bit(2), Bit(kCodeOS), kRowsOption2Series, false, {7, 16, 46}, {7, 31, 43}},
    {Bit(2), Bit(kCodeSS), kRowsOption2Series, false, {7, 28, 64}, {7, 31, 43}},
}};

// Topologies.
constexpr int32_t kTopLCTransformer = 1;
constexpr int32_t kTopBandpass = 2;
constexpr int32_t kTopDistributedBase = 10; // above: distributed
constexpr int32_t kTopLPTransformer = 11;
constexpr int32_t kTopDistBandpass = 12;
constexpr int32_t kTopGeneralized = 14;
constexpr int32_t kTopHPTransformer = 15;
constexpr int32_t kTopLast = 20;
constexpr int32_t kLumpedKinds = 10; // parasitic kinds from here are lumped

// Option letters and their topologies.
struct OptionRow {
  std::string_view letter;
  std::string_view text;
  int32_t topology;
};
constexpr std::array<OptionRow, 4> kLumpedOptions = {{
    {"lct", "LC Transformer", 1},
    {"b", "Bandpass", 2},
    {"l", "Lowpass", 3},
    {"h", "Highpass", 4},
}};
constexpr std::array<OptionRow, 5> kDistributedOptions = {{
    {"lpt", "LP Transformer", 11},
    {"b", "Bandpass", 12},
    {"l", "Lowpass", 13},
    {"g", "Generalized", 14},
    {"hpt", "HP Transformer", 15},
}};

constexpr int32_t kDefaultTotal = 4;
// With a total below 8, half of it is at most 3, which keeps the index into the three suggestions
// in range.
constexpr int32_t kLargeTotal = 8; // from here no suggestion is offered
constexpr float kDefaultStubAngle = 60.0f;
constexpr double kQuarterWave = 90.0;
constexpr double kHalfWave = 180.0;
constexpr double kThreeQuarterWave = 270.0;
constexpr double kOption3MeanLimit = 110.0; // degrees: above, option 2 is the default
constexpr double kOption3Shown = 45.0;      // a short stub shows option 3 above this
constexpr double kOption1Limit = 80.0;      // degrees: above, option 2 is the default
constexpr float kInfiniteEdge = 900.0f;     // an F2 from here has no upper edge

constexpr std::string_view kReEnterRLF2 = " RL or F2 cannot be zero.  Please re-enter.";
constexpr std::string_view kReEnterF1Parasitic = " F1 must lie above 0 and below F2.  Please re-enter.";
constexpr std::string_view kReEnterValues = " RS, Z0 or Angle at F2 cannot be zero.  Please re-enter.";
constexpr std::string_view kReEnterRSRL = " RS or RL cannot be zero.  Please re-enter.";
constexpr std::string_view kReEnterF2 = " F2 cannot be zero.  Please re-enter.";
constexpr std::string_view kReEnterF1Plain =
    " F1 must not be negative and must lie below F2.  Please re-enter.";
constexpr std::string_view kReEnterBandRange = " F1 and F2 must lie within 0 to 99999 GHz.  Please re-enter.";
constexpr std::string_view kReEnterResistance = " RS and RL must not exceed 9999 Ohms.  Please re-enter.";

// Tests the upper limit only; the callers check the lower limits and the order of the edges
// themselves.
bool BandInRange(float f1, float f2) { return f1 <= kBandEdgeLimit && f2 <= kBandEdgeLimit; }

bool IsStubKind(int32_t kind) { return kind >= kCodeOS && kind <= kCodeSP; }
bool IsLumpedKind(int32_t kind) { return IsLumpedCode(kind); }

double TanDeg(double degrees) { return std::tan(degrees * common::kRadPerDeg); }
// The result lies between -90 and 90 degrees, so a negative ratio gives a negative angle.
// StubPairOf then gets a negative lower band edge and reports the band as not valid.
double AtanDeg(double x) { return std::atan(x) * common::kDegPerRad; }

// Returns the first list whose two masks both contain the request, or nullptr. The table covers
// options 1 to 3 for the four stub kinds.
const SuggestionList *SuggestionsFor(int32_t option, int32_t kind) {
  for (const SuggestionList &l : kSuggestionLists)
    if ((l.options & Bit(option)) != 0 && (l.kinds & Bit(kind)) != 0)
      return &l;
  return nullptr;
}

// A stub is shown with its impedance and its angle, a lumped parasitic with pF for the two
// capacitor kinds and nH otherwise.
std::string ParasiticLine(int32_t kind, double value, double angle) {
  std::string line = synLayout("(1x,10x,a2,' = ',f12.5)", {ParasiticKeyword(kind), value});
  if (kind < kLumpedKinds)
    return line + synLayout("(' Ohms at ',f9.5,' Degs')", {angle});
  return line + (kind == kCodeCS || kind == kCodeCP ? " pF" : " nH");
}

std::string RLLine(double rl, double f1, double f2) {
  return synLayout("(' RL = ',f10.5,' Ohms',4x,'FREQ = ',f9.5,' to ',f9.5,' Ghz')", {rl, f1, f2});
}

std::string RSLine(double rs, bool parasitics) {
  return synLayout("(' RS = ',f10.5,' Ohms')", {rs}) + (parasitics ? "    Parasitic(s):" : "");
}

// The steps of the dialogue, run one after the other until one leaves.
enum class Step {
  ParasiticQuestion,
  ParasiticDialogue,
  Plain,
  Realization,
  ParasiticPath,
  StubOption,
  LumpedCounts,
  Counts,
  Final,
  Done,
};

// State machine of one call of the options dialogue. Answers are checked first and then stored in
// the request block; the spec block receives the values the synthesis works with, and its band may
// be moved while the request keeps what was asked for.
class OptionsDialogue {
public:
  // The level code is held both as a reference, through which the result goes back, and as a copy,
  // so that the code at entry is still known after an answer has changed the reference.
  explicit OptionsDialogue(int32_t &levelCode)
      : L_(levelCode), entryCode_(levelCode), net_(synNet()), req_(net_.request), spec_(net_.spec),
        counts_(net_.counts) {}

  // Every step returns its successor, so a step can send the dialogue back to an earlier one, as
  // Final does with Counts.
  void Run() {
    Step step = Entry();
    while (step != Step::Done)
      step = RunStep(step);
  }

private:
  Step RunStep(Step step) {
    switch (step) {
    case Step::ParasiticQuestion:
      return ParasiticQuestion();
    case Step::ParasiticDialogue:
      return ParasiticDialogue();
    case Step::Plain:
      return Plain();
    case Step::Realization:
      return RealizationAndOption();
    case Step::ParasiticPath:
      return ParasiticPath();
    case Step::StubOption:
      return StubOption();
    case Step::LumpedCounts:
      return LumpedCounts();
    case Step::Counts:
      return Counts();
    case Step::Final:
      return Final();
    case Step::Done:
      break;
    }
    return Step::Done;
  }

  // Reads the copy taken at entry, so it stays constant for the whole dialogue.
  bool Fresh() const { return entryCode_ == kLevelStart; }
  // Reads the live code. On a return to this level the stored values are shown and an empty answer
  // keeps them; on a first pass an empty answer is asked again.
  bool Back() const { return L_ != kLevelStart; }

  // Asks; true when the answer leaves the level (the code is then set).
  bool Ask(SynQ question, int32_t &count, std::string_view shown = {}) {
    // The count of fields is handed back even when the answer leaves the level; callers must test
    // the result first and return Done.
    count = synAsk(question, shown);
    return synLeaves(L_);
  }

  // Picks the first step from the level code and the source of the request: straight to the counts
  // or the plain questions, past the parasitic questions for a circuit element, or the full
  // standalone dialogue.
  Step Entry() {
    if (L_ == kLevelOtherCounts)
      return spec_.Parasitic1Kind >= kLumpedKinds ? Step::LumpedCounts : Step::Plain;
    if (req_.Standalone == 0) {
      // The request element supplied terminations, band and parasitic.
      if (IsStubKind(req_.ParasiticKind) || IsLumpedKind(req_.ParasiticKind))
        return Step::ParasiticPath;
      // A request without a usable parasitic skips Plain, so the two things Plain would have put
      // into the spec are set here. RealizationAndOption copies RL and the band later.
      spec_.Parasitic1Kind = 0;
      spec_.RS = req_.RS;
      return Step::Realization;
    }
    // A first standalone pass starts from zeros, so CurrentParasiticValid fails until a parasitic
    // has been entered. A return to the level keeps the earlier values.
    if (Fresh()) {
      net_.Ripple = 0.0;
      net_.MIL = 0.0;
      spec_.Topology = 0;
      req_.RL = req_.RS = req_.ParasiticValue = req_.F1 = req_.F2 = req_.ParasiticAngle = 0.0f;
      req_.ParasiticKind = 0;
    }
    return Step::ParasiticQuestion;
  }

  // An "n" already given with the command answers the question in advance.
  Step ParasiticQuestion() {
    std::array<char, 16> &text = common::commandStack().current.text1;
    // The comparison must come before the fill below, because the view looks at the same
    // characters. Blanking them makes the preset answer count once: a return to this level asks
    // the question.
    const bool skip = common::KeyEq(std::string_view(text.data(), text.size()), "n") == common::kTrue;
    text.fill(' ');
    if (skip)
      return Step::Plain;
    int32_t count = 0;
    if (Ask(SynQ::kParasitic, count))
      return Step::Done;
    return synIs("n") ? Step::Plain : Step::ParasiticDialogue;
  }

  // Decides whether an empty answer may keep the stored parasitic. Zero stands for a value not yet
  // entered, in line with the reset in Entry.
  bool CurrentParasiticValid() const {
    return req_.ParasiticKind >= 1 && req_.ParasiticKind <= kTopLast && req_.ParasiticValue != 0.0f &&
           req_.RS != 0.0f;
  }

  // Reads n numbers of the last answer; false when it has another field count or a text.
  static bool Numbers(int32_t count, std::span<float> out) {
    // The size of the output span sets the number of fields required. A failure may leave some
    // elements written, which is harmless because callers start each round with a new zeroed
    // array.
    if (count != static_cast<int32_t>(out.size()))
      return false;
    for (size_t i = 0; i < out.size(); ++i)
      if (!synNumber(static_cast<int32_t>(i) + 1, out[i]))
        return false;
    return true;
  }

  // Asks three things in turn: load and band, the kind of parasitic, then the source resistance
  // with the element values. Each group is stored only when the whole group has passed its checks,
  // so a rejected line changes nothing.
  Step ParasiticDialogue() {
    if (Back()) {
      synShow(RLLine(req_.RL, req_.F1, req_.F2));
      synShow(RSLine(req_.RS, true));
      if (CurrentParasiticValid())
        synShow(ParasiticLine(req_.ParasiticKind, req_.ParasiticValue, req_.ParasiticAngle));
    }
    int32_t count = 0;
    while (true) {
      if (Ask(SynQ::kLoadAndBand, count))
        return Step::Done;
      // On a first pass an empty line is not accepted here; it goes on to Numbers, which wants
      // three fields, and the question is repeated.
      if (count == 0 && Back())
        break;
      std::array<float, 3> v{};
      if (!Numbers(count, v))
        continue;
      if (v[0] <= 0.0f || v[2] <= 0.0f) {
        synShow(kReEnterRLF2);
        continue;
      }
      // When both the resistance and the band are out of range, the resistance message is the one
      // shown.
      if (!BandInRange(v[1], v[2]) || v[0] > kTerminationLimit) {
        synShow(v[0] > kTerminationLimit ? kReEnterResistance : kReEnterBandRange);
        continue;
      }
      // θ1 = θ F1/F2 divides the stub pair: a band must start above 0 and below F2.
      if (!(v[1] > 0.0f && v[1] < v[2])) {
        synShow(kReEnterF1Parasitic);
        continue;
      }
      req_.RL = v[0];
      req_.F1 = v[1];
      req_.F2 = v[2];
      break;
    }
    while (true) {
      // Evaluated before the question, so it describes the stored parasitic and not the answer
      // about to be given.
      const bool keep = CurrentParasiticValid() && Back();
      if (Ask(SynQ::kParasiticType, count))
        return Step::Done;
      if (count == 0 && keep)
        break;
      const auto hit = std::find_if(kParasiticKeywords.begin(), kParasiticKeywords.end(),
                                    [](std::string_view k) { return synIs(k); });
      if (hit == kParasiticKeywords.end()) {
        std::string line = " Please enter a valid element (";
        for (std::string_view k : kParasiticKeywords)
          line += synLayout("(a2,1x)", {k});
        synShow(line + ") ");
        continue;
      }
      // The position in the keyword table, counted from one, is turned into the element code; the
      // order of the keywords therefore matters.
      req_.ParasiticKind = ParasiticKindOfIndex(static_cast<int32_t>(hit - kParasiticKeywords.begin()) + 1);
      // Blanks first, so that characters of a longer earlier key cannot remain behind the new one.
      req_.ParasiticKey.fill(' ');
      std::copy(hit->begin(), hit->end(), req_.ParasiticKey.begin());
      break;
    }
    // Stub codes lie below 10. A stub needs three numbers (RS, Z0, angle), a lumped element two.
    const bool stub = req_.ParasiticKind < kLumpedKinds;
    SynQ question = SynQ::kSourceAndL;
    if (stub)
      question = SynQ::kSourceZ0Angle;
    else if (req_.ParasiticKind == kCodeCS || req_.ParasiticKind == kCodeCP)
      question = SynQ::kSourceAndC;
    while (true) {
      // A stub also needs a stored angle. After a change from a lumped kind the angle may still be
      // 0, and then an empty answer must not be taken.
      const bool keep = CurrentParasiticValid() && Back() && (!stub || req_.ParasiticAngle > 0.0f);
      if (Ask(question, count))
        return Step::Done;
      if (count == 0 && keep)
        break;
      std::array<float, 3> v{};
      // The span is cut to the number of fields the kind needs, so Numbers rejects an angle given
      // for a lumped element and a missing angle for a stub.
      if (!Numbers(count, std::span<float>(v.data(), stub ? 3 : 2)))
        continue;
      if (v[0] <= 0.0f || v[1] <= 0.0f || (stub && v[2] <= 0.0f)) {
        synShow(kReEnterValues);
        continue;
      }
      if (v[0] > kTerminationLimit) {
        synShow(kReEnterResistance);
        continue;
      }
      req_.RS = v[0];
      req_.ParasiticRS = v[0];
      req_.ParasiticValue = v[1];
      if (stub)
        req_.ParasiticAngle = v[2];
      break;
    }
    return Step::ParasiticPath;
  }

  // The path without a parasitic: both terminations, then the band. Its band rules are looser than
  // those of the parasitic path, since no stub angles are divided here.
  Step Plain() {
    spec_.Parasitic1Kind = 0;
    int32_t count = 0;
    if (Back()) {
      synShow(RLLine(req_.RL, req_.F1, req_.F2));
      synShow(RSLine(req_.RS, false));
    }
    while (true) {
      if (Ask(SynQ::kSourceAndLoad, count))
        return Step::Done;
      if (count == 0 && Back())
        break;
      std::array<float, 2> v{};
      if (!Numbers(count, v))
        continue;
      if (v[0] <= 0.0f || v[1] <= 0.0f) {
        synShow(kReEnterRSRL);
        continue;
      }
      if (v[0] > kTerminationLimit || v[1] > kTerminationLimit) {
        synShow(kReEnterResistance);
        continue;
      }
      req_.RS = v[0];
      // RealizationAndOption copies RL, F1 and F2 into the spec but not RS, so RS is stored in
      // both places here.
      spec_.RS = v[0];
      req_.RL = v[1];
      break;
    }
    while (true) {
      if (Ask(SynQ::kBandOnly, count))
        return Step::Done;
      if (count == 0 && Back())
        break;
      std::array<float, 2> v{};
      if (!Numbers(count, v))
        continue;
      if (v[1] <= 0.0f) {
        synShow(kReEnterF2);
        continue;
      }
      // F1 = 0 is allowed. The test against F2 is skipped once F2 reaches 900, where the band has
      // no upper edge: 2 to 2 is refused, 0 to 2 and 1 to 900 pass.
      if (v[0] < 0.0f || (v[1] < kInfiniteEdge && v[0] >= v[1])) {
        synShow(kReEnterF1Plain);
        continue;
      }
      if (!BandInRange(v[0], v[1])) {
        synShow(kReEnterBandRange);
        continue;
      }
      req_.F1 = v[0];
      req_.F2 = v[1];
      break;
    }
    return Step::Realization;
  }

  // Chooses lumped or distributed and then a topology. It returns Done without touching the level
  // code, which tells the caller to go on with plain synthesis.
  Step RealizationAndOption() {
    int32_t count = 0;
    // The default follows the stored topology, whose distributed codes lie above 10: 12 offers D,
    // 2 offers L. A first pass offers D.
    bool distributed = Fresh() || spec_.Topology > kTopDistributedBase;
    const std::string question =
        std::string(" Lumped or Distributed Synthesis? (L/D/<") + (distributed ? "d" : "l") + ">): ";
    while (true) {
      if (Ask(SynQ::kLumpedOrDistributed, count, question))
        return Step::Done;
      if (count == 0)
        break;
      if (synIs("d") || synIs("l")) {
        distributed = synIs("d");
        break;
      }
    }
    // The two tables are arrays of different sizes and so of different types; both are turned into
    // spans to give the conditional one common type.
    const std::span<const OptionRow> options = distributed ? std::span<const OptionRow>(kDistributedOptions)
                                                           : std::span<const OptionRow>(kLumpedOptions);
    // True only if the stored topology belongs to the table now shown. After a change from lumped
    // to distributed no row has a star, and an empty answer is asked again instead of keeping a
    // topology of the other table.
    const bool current = std::any_of(options.begin(), options.end(),
                                     [&](const OptionRow &o) { return o.topology == spec_.Topology; });
    synShow(distributed ? " Distributed Options are:" : " Lumped Options:");
    for (const OptionRow &o : options)
      synShow(synLayout("(1x,a1,4x,a)", {o.topology == spec_.Topology ? "*" : " ", o.text}));
    std::string question2 = distributed ? " Option? (LPT/B/L/G/HPT/<" : " Option? (LCT/B/L/H/<";
    question2 += current ? "*" : " ";
    question2 += ">): ";
    while (true) {
      if (Ask(distributed ? SynQ::kDistributedOption : SynQ::kLumpedOption, count, question2))
        return Step::Done;
      if (count == 0) {
        if (current)
          break;
        continue;
      }
      const auto hit =
          std::find_if(options.begin(), options.end(), [](const OptionRow &o) { return synIs(o.letter); });
      if (hit != options.end()) {
        spec_.Topology = hit->topology;
        break;
      }
    }
    const int32_t t = spec_.Topology;
    // Only the three transformer topologies can be synthesized automatically from this step. Any
    // answer other than "n", an empty one included, selects automatic.
    if (t == kTopHPTransformer || t == kTopLCTransformer || t == kTopLPTransformer) {
      spec_.Automatic = 0;
      if (Ask(SynQ::kAutomatic, count))
        return Step::Done;
      if (!synIs("n"))
        spec_.Automatic = 1;
    }
    spec_.RL = req_.RL;
    spec_.F1 = req_.F1;
    spec_.F2 = req_.F2;
    return Step::Done;
  }

  // Works on copies in the spec, because option 2 or 3 may move the band and the line angle while
  // their formulas still need the request's own F1, F2 and angle.
  Step ParasiticPath() {
    spec_.F1 = req_.F1;
    spec_.F2 = req_.F2;
    spec_.RL = req_.RL;
    spec_.RS = req_.RS;
    spec_.LineAngle = req_.ParasiticAngle;
    spec_.Automatic = 0;
    int32_t count = 0;
    if (Ask(SynQ::kAutomatic, count))
      return Step::Done;
    if (!synIs("n"))
      spec_.Automatic = 1;
    if (IsLumpedKind(req_.ParasiticKind)) {
      spec_.Topology = kTopBandpass;
      // Counts reads these triples if Final sends a lumped request there. Like the stub
      // suggestions they hold 2, 4 and 6 elements.
      counts_.Suggested = {{{0, 1, 1}, {0, 2, 2}, {0, 3, 3}}};
      return Step::LumpedCounts;
    }
    // The printed lists help the user to choose counts, so the question is skipped for automatic
    // synthesis, which does not ask for counts.
    listsOn_ = false;
    if (spec_.Automatic == 0) {
      if (Ask(SynQ::kListTopologies, count))
        return Step::Done;
      listsOn_ = synIs("y");
    }
    return Step::StubOption;
  }

  // Which structure options a stub parasitic offers, the default and whether option 2 is taken
  // without a question.
  struct OptionChoice {
    // Indexed by the option number itself; element 0 is unused.
    bool shown[4] = {false, false, false, false};
    int32_t fallback = 1;
    bool forced = false;
  };

  // The angle thetaP is the parasitic's length at F2 in degrees. An open series or shorted
  // parallel stub of 60 degrees shows options 1, 2 and 3 with 1 as the default; at 100 degrees it
  // shows 2 and 3; from 180 on, option 2 is taken without a question.
  OptionChoice ChoiceFor(int32_t kind, double thetaP) const {
    OptionChoice c;
    if (kind == kCodeOS || kind == kCodeSP) {
      if (thetaP >= kQuarterWave) {
        c.shown[2] = true;
        c.forced = thetaP >= kHalfWave;
        c.shown[3] = !c.forced;
        // The mean of the stub's angles at the two band edges, since the angle grows in proportion
        // to frequency. 100 degrees with F1 = 1 and F2 = 2 gives (100 + 50) / 2 = 75, so option 3
        // is the default.
        const double mean = (thetaP + thetaP * req_.F1 / req_.F2) / 2.0;
        c.fallback = mean <= kOption3MeanLimit ? 3 : 2;
      } else {
        c.shown[1] = c.shown[2] = true;
        c.shown[3] = thetaP > kOption3Shown;
        c.fallback = thetaP <= kOption1Limit ? 1 : 2;
      }
    } else if (thetaP >= kQuarterWave) {
      c.shown[2] = true;
      c.forced = true;
    } else {
      c.shown[1] = c.shown[2] = true;
      c.fallback = thetaP <= kOption1Limit ? 1 : 2;
    }
    // Needed because the mean may still have picked 3: 180 degrees with F1 a tenth of F2 has a
    // mean of 99, but option 3 is not shown there.
    if (c.forced)
      c.fallback = 2;
    return c;
  }

  void ShowOptions(const OptionChoice &c, double thetaP) const {
    synShow(" You have the following synthesis options:");
    if (c.shown[1])
      synShow(synLayout("(1x,5x,'1) Structure with electrical length = ',f8.4,' DEGS')", {thetaP}));
    if (c.shown[2])
      synShow(" " + std::string(5, ' ') + "2) Structure with specified length less than 90 DEGS");
    if (c.shown[3])
      synShow(" " + std::string(5, ' ') + "3) Bandpass structure with quarter-wave length lines");
  }

  // Settles the option and, for options 2 and 3, the band and stub data that go with it; then the
  // suggestions follow. An answer that is not accepted shows the menu again.
  Step StubOption() {
    const int32_t kind = req_.ParasiticKind;
    const double thetaP = req_.ParasiticAngle;
    const OptionChoice choice = ChoiceFor(kind, thetaP);
    int32_t count = 0;
    while (true) {
      ShowOptions(choice, thetaP);
      if (choice.forced) {
        option_ = 2;
        break;
      }
      if (Ask(SynQ::kOption, count))
        return Step::Done;
      int32_t v = 0;
      if (count == 0) {
        option_ = choice.fallback;
        break;
      }
      if (synInteger(1, v) && v >= 1 && v <= 3) {
        option_ = v;
        break;
      }
    }
    // Cleared on each pass, because Suggestions chooses between its two sets of rows by this flag.
    bandChanged_ = false;
    if (option_ == 3) {
      const double f1 = req_.F1, f2 = req_.F2;
      // The frequency at which the stub is a quarter wave long. The band is widened on one side
      // until fq is its centre: for 1 to 2 GHz and 100 degrees fq = 1.8, above the centre 1.5, so
      // F2 becomes 2.6; for 150 degrees fq = 1.2 and F1 becomes 0.4.
      const double fq = f2 * kQuarterWave / thetaP;
      const double centre = (f1 + f2) / 2.0;
      if (fq > centre)
        spec_.F2 = 2.0 * fq - f1;
      else if (fq < centre)
        spec_.F1 = 2.0 * fq - f2;
      // The line angle at the new F2, with 90 degrees at the band centre: 2.6 * 180 / 3.6 = 130,
      // which is also 100 degrees scaled from 2 to 2.6 GHz.
      spec_.LineAngle = spec_.F2 * kHalfWave / (spec_.F1 + spec_.F2);
    } else if (option_ == 2 && !StubAngle()) {
      return Step::Done;
    }
    return Suggestions();
  }

  // Option 2: the angle of the two stubs that replace the parasitic, with the band over which
  // they keep their minimum elements; false when the answer left the level.
  bool StubAngle() {
    const int32_t kind = req_.ParasiticKind;
    const double thetaP = req_.ParasiticAngle;
    int32_t count = 0;
    while (true) {
      if (Ask(SynQ::kAngleAtF2, count))
        return false;
      // An empty answer takes 60 degrees; anything but one positive number repeats the question.
      float v = kDefaultStubAngle;
      if (count != 0 && !(count == 1 && synNumber(1, v) && v > 0.0f))
        continue;
      theta_ = v;
      // With the parasitic's own length there is nothing to replace, so the request is handled as
      // option 1 and no pair is computed.
      if (theta_ == thetaP) {
        option_ = 1;
        return true;
      }
      pair_ = StubPairOf(kind, theta_, thetaP, req_.F1, req_.F2, req_.ParasiticValue);
      if (kind == kCodeOS || kind == kCodeSS)
        synShow(" Structure may contain a series element.");
      // Without a valid band the question offers no "p", and a "p" typed anyway is ignored below.
      if (pair_.bandValid) {
        synShow(" Passband for the minimum elements is:");
        synShow(synLayout("(' Freq = ',f9.5,' to ',f9.5,' Ghz')", {pair_.F1m, pair_.F2m}));
        if (Ask(SynQ::kPassbandAngleOrContinue, count))
          return false;
      } else if (Ask(SynQ::kAngleOrContinue, count)) {
        return false;
      }
      if (count == 0 || synIs("c")) {
        // Stub values that could not be computed are never handed on: the angle is asked again.
        if (std::isfinite(pair_.A) && std::isfinite(pair_.B))
          return true;
        continue;
      }
      // Takes over the wider band. The angle was given at the requested F2 and is rescaled to the
      // new edge: 60 degrees at 2 GHz becomes 66 at 2.2. Any other answer falls through and asks
      // for a new angle.
      if (synIs("p") && pair_.bandValid) {
        spec_.F1 = pair_.F1m;
        spec_.F2 = pair_.F2m;
        spec_.LineAngle = theta_ * pair_.F2m / req_.F2;
        bandChanged_ = true;
        return true;
      }
    }
  }

  Step Suggestions() {
    const SuggestionList *list = SuggestionsFor(option_, req_.ParasiticKind);
    if (list == nullptr)
      return Step::Done; // no list for this kind: unreachable for the stub kinds
    if (listsOn_) {
      synShow(" " + std::string(13, ' ') + "Suggested matching networks:");
      synShow(synLayout("(1x,4x,'Total',7x,'Unit',6x,'High-Pass',3x,'Low-Pass',4x,'Termination')", {}));
      synShow(synLayout("(1x,2x,4('Elements',4x),'Adjustment')", {}));
      // The printed rows are only information; the defaults offered later come from the three
      // picked below.
      for (int32_t k : list->rows)
        ShowSuggestion(k);
      if (list->transformerLine)
        synShow(" A transformer will be required to adjust the  termination");
    }
    const std::array<int32_t, 3> &pick = bandChanged_ ? list->afterBandChange : list->suggested;
    // Turns the row keys into triples, smallest structure first, so that slot 0 serves a total of
    // 2 or 3, slot 1 a total of 4 or 5 and slot 2 a total of 6 or 7.
    for (size_t s = 0; s < pick.size(); ++s)
      counts_.Suggested[s] = StructureOf(pick[s]);
    spec_.Topology = option_ == 3 ? kTopDistBandpass : kTopGeneralized;
    return spec_.Automatic != 0 ? Step::Final : Step::Counts;
  }

  // A lumped bandpass is built from equal numbers of high-pass and low-pass elements, so one
  // number sets both. An answer that is not an integer leaves the counts as they are.
  Step LumpedCounts() {
    if (Fresh()) {
      counts_.NumHPE = 2;
      counts_.NumLPE = 2;
      counts_.NumUE = 0;
    }
    if (spec_.Automatic == 0) {
      int32_t count = 0;
      const int32_t n = (counts_.NumHPE + counts_.NumLPE) / 2;
      if (Ask(SynQ::kPairElements, count, synLayout("(' #HPE (or #LPE) in structure (x/<',i1,'>): ')", {n})))
        return Step::Done;
      int32_t v = 0;
      if (synInteger(1, v)) {
        counts_.NumHPE = v;
        counts_.NumLPE = v;
      }
    }
    return Step::Final;
  }

  static bool UsableCounts(const StructureTriple &t) {
    return t.ue >= 0 && t.hpe >= 0 && t.lpe >= 0 && t.ue + t.hpe + t.lpe > 0;
  }

  // Asks for the total and then for its split. The total only selects a suggestion: the split
  // typed by the user need not add up to it.
  Step Counts() {
    int32_t count = 0;
    while (true) {
      int32_t total = Fresh() ? kDefaultTotal : counts_.NumUE + counts_.NumHPE + counts_.NumLPE;
      if (Ask(SynQ::kTotalElements, count,
              " Total elements in structure? (x/<" + std::to_string(total) + ">): "))
        return Step::Done;
      int32_t v = 0;
      if (synInteger(1, v))
        total = v;
      // Odd totals round down, so 5 offers the suggestion for 4. Totals below 2 give no slot and
      // are asked again.
      const int32_t s = total / 2;
      if (s < 1)
        continue; // no suggestion to offer: the total again
      StructureTriple t;
      bool again = false;
      while (true) {
        std::string question = " #UE, #HPE & #LPE? (x,y,z";
        if (total < kLargeTotal) {
          const StructureTriple &d = counts_.Suggested[static_cast<size_t>(std::min(s, 3) - 1)];
          question += synLayout("('/<',3(i1,','),'>): ')", {d.ue, d.hpe, d.lpe});
        } else {
          question += "): ";
        }
        if (Ask(SynQ::kStructureCounts, count, question))
          return Step::Done;
        // The bound on the total also protects the index: s is 1 to 3 here. For larger totals an
        // empty answer fails the field count below and repeats the question.
        if (count == 0 && total < kLargeTotal) {
          t = counts_.Suggested[static_cast<size_t>(s - 1)];
          break;
        }
        if (count != 3)
          continue;
        std::array<int32_t, 3> n{};
        bool numbers = true;
        // The call stands before the &&, so the remaining fields are read even after one has
        // failed.
        for (int32_t k = 0; k < 3; ++k)
          numbers = synInteger(k + 1, n[static_cast<size_t>(k)]) && numbers;
        if (!numbers) {
          // With a large total a line of three non-numbers is the way back to the total question;
          // with a small one the same question is repeated.
          if (total >= kLargeTotal) {
            again = true;
            break;
          }
          continue;
        }
        t = {n[0], n[1], n[2]};
        if (UsableCounts(t))
          break;
      }
      if (again)
        continue;
      counts_.NumUE = t.ue;
      counts_.NumHPE = t.hpe;
      counts_.NumLPE = t.lpe;
      // The generalized topology needs an even number of elements. The odd counts are already
      // stored, so on a return to this level they form the default of the next total question.
      if (spec_.Topology == kTopGeneralized && (t.ue + t.hpe + t.lpe) % 2 != 0) {
        common::MsgRptI(common::msgkey::kSynOddTotal, common::kSevWarning, common::kModeDeliver);
        continue;
      }
      return Step::Final;
    }
  }

  // Checks the counts, stores and shows the parasitics, and sets the level code that sends the
  // caller to the gain-bandwidth calculation.
  Step Final() {
    const int32_t kind = req_.ParasiticKind;
    // Set before the check below, which tests the class of the parasitic as it was requested;
    // StoreParasitics may turn it over afterwards.
    counts_.ParasiticHighPass = IsHighPassCode(kind) ? 1 : 0;
    if (spec_.Automatic == 0) {
      const bool highPass = counts_.ParasiticHighPass == 1;
      // The parasitic is to be absorbed by an element of its own class, so at least one such
      // element must exist. Automatic synthesis has no counts from the user and skips the check.
      if ((highPass && counts_.NumHPE <= 0) || (!highPass && counts_.NumLPE <= 0)) {
        common::MsgRptI(common::msgkey::kSynClassMissing, common::kSevWarning, common::kModeDeliver,
                        highPass ? "hp" : "lp");
        return Step::Counts;
      }
    }
    // When only other counts were asked for, the parasitics stored by the earlier pass remain in
    // place and are not shown again.
    if (entryCode_ != kLevelOtherCounts) {
      StoreParasitics(kind);
      synShow(RLLine(spec_.RL, spec_.F1, spec_.F2));
      synShow(RSLine(spec_.RS, true));
      synShow(ParasiticLine(spec_.Parasitic1Kind, spec_.Parasitic1Value, spec_.LineAngle));
      if (spec_.Parasitic2Kind != 0)
        synShow(ParasiticLine(spec_.Parasitic2Kind, spec_.Parasitic2Value, spec_.LineAngle));
    }
    L_ = kLevelGainBandwidth;
    return Step::Done;
  }

  // Option 2 absorbs the parasitic as two stubs of length θ: one of its own kind and one of its
  // partner (OS with SS, OP with SP); the other options absorb it as it is.
  void StoreParasitics(int32_t kind) {
    spec_.Parasitic2Kind = 0;
    spec_.Parasitic2Value = 0.0;
    // A lumped parasitic does not pass through StubOption, so its option is 0; the test of the
    // kind also covers it.
    if (option_ != 2 || !IsStubKind(kind)) {
      spec_.Parasitic1Kind = kind;
      spec_.Parasitic1Value = req_.ParasiticValue;
      return;
    }
    const int32_t partner = kind == kCodeOS   ? kCodeSS
                            : kind == kCodeSS ? kCodeOS
                            : kind == kCodeOP ? kCodeSP
                                              : kCodeOP;
    // OS and OP take B first, SS and SP A first.
    const bool bFirst = kind == kCodeOS || kind == kCodeOP;
    int32_t k1 = kind, k2 = partner;
    // A is the impedance of the shorted series or shorted parallel stub, B that of the open one.
    // This choice gives each kind its own value whichever of the two was requested.
    double v1 = bFirst ? pair_.B : pair_.A;
    double v2 = bFirst ? pair_.A : pair_.B;
    const double thetaP = req_.ParasiticAngle;
    // In these ranges the partner becomes the first parasitic. Kind and value are swapped
    // together, and the class flag follows the new first stub: an OS parasitic of 120 degrees is
    // stored as SS with A, then OS with B.
    if ((thetaP > kQuarterWave && thetaP <= kHalfWave) || thetaP > kThreeQuarterWave) {
      std::swap(k1, k2);
      std::swap(v1, v2);
      counts_.ParasiticHighPass = 1 - counts_.ParasiticHighPass;
    }
    spec_.Parasitic1Kind = k1;
    spec_.Parasitic1Value = v1;
    spec_.Parasitic2Kind = k2;
    spec_.Parasitic2Value = v2;
  }

  int32_t &L_;
  const int32_t entryCode_;
  SynNet &net_;
  SynRequest &req_;
  SynSpec &spec_;
  StructureCounts &counts_;
  bool listsOn_ = false;
  // Stays 0 unless StubOption has run; StubAngle may change it from 2 to 1.
  int32_t option_ = 0;
  float theta_ = kDefaultStubAngle;
  // Meaningful only for option 2, after StubAngle has accepted finite values.
  StubPair pair_;
  bool bandChanged_ = false;
};

} // namespace

// The sign, which marks a row needing a transformer, is ignored: -19 and 19 both give {2, 2, 0}. A
// key that is not 1, 4, 7 and so on up to 76 gives a triple of zeros.
StructureTriple StructureOf(int32_t k) {
  const int32_t m = std::abs(k);
  if (m < 1 || (m - 1) % kTripleWords != 0 ||
      (m - 1) / kTripleWords >= static_cast<int32_t>(kStructures.size()))
    return {};
  return kStructures[static_cast<size_t>((m - 1) / kTripleWords)];
}

void ShowSuggestion(int32_t k) {
  const StructureTriple t = StructureOf(k);
  std::string line = synLayout("(1x,5x,i1,11x,i1,11x,i1,11x,i1)", {t.ue + t.hpe + t.lpe, t.ue, t.hpe, t.lpe});
  // The sign of the key decides the last column. The different padding makes "No" and "Yes" end at
  // the same position.
  line += k > 0 ? std::string(11, ' ') + "No" : std::string(10, ' ') + "Yes";
  synShow(line);
}

// Finds two stubs of length theta which together have the reactance (series) or susceptance
// (parallel) of the parasitic at both F1 and F2. With A on the shorted and B on the open series
// stub, A·tan - B/tan is matched at the two edges, giving two linear equations. OS with z = 50,
// thetaP = 120, theta = 60 and F1 = F2 / 2 gives k = 18.75 and A = B = 25.
StubPair StubPairOf(int32_t kind, double theta, double thetaP, double f1, double f2, double z) {
  StubPair p;
  const double theta1 = theta * f1 / f2;
  const double thetaP1 = thetaP * f1 / f2;
  const double t = TanDeg(theta), t1 = TanDeg(theta1), tp = TanDeg(thetaP), tp1 = TanDeg(thetaP1);
  const bool parallel = kind == kCodeOP || kind == kCodeSP;
  // Parallel stubs add as admittances, so the same equations are solved with 1/z.
  const double zz = parallel ? 1.0 / z : z;
  // The common factor of both solutions. Its divisor vanishes when the tangents at the two edges
  // are equal, as for F1 = F2, and the values are then not finite.
  const double k = zz / (t / t1 - t1 / t);
  if (kind == kCodeSS || kind == kCodeOP) {
    p.A = k * (tp / t1 - tp1 / t);
    p.B = k * (tp * t1 - tp1 * t);
  } else {
    // The same equations as above with tan replaced by -1/tan for the parasitic, since this kind
    // has a cotangent law.
    p.A = k * (1.0 / (t * tp1) - 1.0 / (t1 * tp));
    p.B = k * (t / tp1 - t1 / tp);
  }
  // For parallel stubs the solutions are admittances, the first of them for the open stub.
  // Inverting and exchanging them restores the rule that A belongs to the shorted stub and B to
  // the open one.
  if (parallel) {
    const double a = p.A;
    p.A = 1.0 / p.B;
    p.B = 1.0 / a;
  }
  const double r = p.B / p.A;
  // The angle whose tangent, multiplied by tan(theta), gives B / A: it mirrors the upper edge
  // about the resonance of the pair. The next line does the same for the lower edge.
  const double phi1 = AtanDeg(r / t);
  const double phi2 = AtanDeg(r / t1);
  // An edge moves only outwards, so for positive angles the band is never narrower than the
  // request. In the example with A = B the mirrored angles are 30 and 60 degrees, exactly the
  // edges, and the band stays as it was.
  p.F1m = phi1 <= theta1 ? f2 * phi1 / theta : f1;
  p.F2m = phi2 >= theta ? f1 * phi2 / theta1 : f2;
  // Negative or non-finite edges can come from stub values of opposite sign or from a tangent at
  // its pole; such a band is not offered.
  p.bandValid = std::isfinite(p.A) && std::isfinite(p.B) && std::isfinite(p.F1m) && std::isfinite(p.F2m) &&
                p.F1m > 0.0 && p.F2m > 0.0;
  return p;
}

// The dialogue object lives for one call; what a later return to this level shows and keeps is
// held in the shared synthesis store.
void SynOptions(int32_t &levelCode) {
  OptionsDialogue dialogue(levelCode);
  dialogue.Run();
}

} // namespace qjeng
