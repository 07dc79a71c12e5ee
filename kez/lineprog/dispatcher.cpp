// The dispatcher from the current design to the calculator of its medium, the calculator
// table that the medium calculators fill, and the input services the calculators call.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "kez/lineprog/calc_support.h"
#include "kez/lineprog/line_calculators.h"
#include "kez/lineprog/lineprog_internal.h"

namespace kez {

namespace {

struct ReportUnit {
  std::string_view word;
  float perInch;
  float inchesPer;
};

// Report-unit constants by length-unit code 1..8.
constexpr std::array<ReportUnit, 8> kReportUnits{{{"m", 0.0254f, 39.37008f},
                                                  {"cm", 2.54f, 0.3937008f},
                                                  {"mm", 25.4f, 0.03937008f},
                                                  {"um", 25400.0f, 3.937008e-5f},
                                                  {"am", 2.54e8f, 3.937008e-9f},
                                                  {"in", 1.0f, 1.0f},
                                                  {"mil", 1000.0f, 0.001f},
                                                  {"uin", 1e6f, 1e-6f}}};

// Calculator family names by medium, as the "not available" message shows them.
constexpr std::array<std::string_view, kMediumCount> kFamilyNames{
    "Microstrip",    "Stripline",          "Suspended-substrate stripline",
    "Slotline",      "Coplanar-waveguide", "Grounded coplanar-waveguide",
    "Fin-line",      "Fin-line",           "Fin-line",
    "Coaxial-cable", "Twin-lead",          "Offset strip-line"};

struct CalculatorTable {
  std::array<std::array<LineCalculator, 2>, kMediumCount> slots;
  std::array<std::array<std::string, 2>, kMediumCount> names;
  // The empty slot handed out for a medium outside the table; emptied again on every hand-out,
  // so that nothing stored into it survives.
  LineCalculator none;
  CalculatorTable() {
    for (std::size_t m = 0; m < kMediumCount; ++m) {
      names[m][0] = std::string(kFamilyNames[m]) + " analysis";
      names[m][1] = std::string(kFamilyNames[m]) + " synthesis";
    }
    // The media whose calculators exist; the others keep the "not available" entry.
    for (CalculatorEntry &e : LineCalculatorEntries())
      slots[static_cast<std::size_t>(e.medium - 1)][e.mode == kSynthesis ? 1 : 0] = std::move(e.calc);
  }
};

CalculatorTable &table() {
  static CalculatorTable t;
  return t;
}

std::size_t modeIndex(int32_t mode) { return mode == kSynthesis ? 1 : 0; }

bool validMedium(int32_t medium) { return medium >= 1 && medium <= kMediumCount; }

// What a console answer was: numbers, or an escape word (the calculators' negative status words:
// -1 "kez", -2 "ctrl", -3 "cmd"; the end of the input answers "cmd").
enum ConsoleAnswer : int { kAnswered = 0, kEscapeKez = -1, kEscapeCtrl = -2, kEscapeCmd = -3 };

// One console answer to a question (shown as `prompt`): the numbers above 0 it starts with, or an
// escape.
int askConsole(ConsoleQ question, const std::string &prompt, std::vector<detail::Field> &numbers) {
  using namespace detail;
  numbers.clear();
  WriteMessage(kToScreenAndLog, prompt + sessionCommon().promptMarker);
  std::string answer;
  ReadConsoleLine(kConsoleQuestions[question], prompt, answer);
  WriteMessage(kToLog, answer.empty() ? std::string("\n") : answer);
  int n = RdLine(answer);
  if (n < 1)
    return kAnswered;
  const Field &first = splitLine().at(1);
  if (first.kind > 0) {
    if (KeyEq(first.text, "kez"))
      return kEscapeKez;
    if (KeyEq(first.text, "ctrl"))
      return kEscapeCtrl;
    if (KeyEq(first.text, "cmd"))
      return kEscapeCmd;
    return kAnswered;
  }
  for (int i = 1; i <= n && numbers.size() < 3; ++i) {
    const Field &f = splitLine().at(i);
    if (f.kind != 0 || !(f.value > 0))
      break;
    numbers.push_back(f);
  }
  return kAnswered;
}

Word4 unitOf(const detail::Field &f) { return f.factor != 0 ? f.unit : MakeWord(""); }

} // namespace

LineCalculator &CalculatorSlot(int32_t medium, int32_t mode) {
  if (!validMedium(medium)) {
    table().none = nullptr;
    return table().none;
  }
  return table().slots[static_cast<std::size_t>(medium - 1)][modeIndex(mode)];
}

void SetCalculator(int32_t medium, int32_t mode, LineCalculator calc) {
  if (validMedium(medium))
    CalculatorSlot(medium, mode) = std::move(calc);
}

std::string_view CalculatorName(int32_t medium, int32_t mode) {
  if (!validMedium(medium))
    return {};
  return table().names[static_cast<std::size_t>(medium - 1)][modeIndex(mode)];
}

void ClearCalculators() {
  for (auto &row : table().slots)
    for (auto &c : row)
      c = nullptr;
}

using namespace detail;

namespace {

// A value's unit word as the design reads it (FrqWord or LenUnit, on a copy): its unit code, 0 where
// none is typed and the design's unit applies, its factor and the word as read; `bad` for a unit of
// another kind.
struct UnitOfValue {
  int32_t code = 0;
  float factor = 0;
  bool bad = false;
  Word4 word;
};
using UnitLookUp = void (*)(const DesignHeader &, Word4 &, int32_t &, float &, bool &);

UnitOfValue readUnit(UnitLookUp lookUp, const DesignHeader &header, Word4 word) {
  UnitOfValue u;
  u.word = word;
  lookUp(header, u.word, u.code, u.factor, u.bad);
  return u;
}

// The same, with a unit of another kind reported against the value (F=10MM: the value is not a
// frequency).
UnitOfValue checkedUnit(UnitLookUp lookUp, const DesignHeader &header, Word4 word, float value) {
  const UnitOfValue u = readUnit(lookUp, header, word);
  if (u.bad)
    ReportR(common::msgkey::kLineValueUnit, common::kSevError, common::kModeDeliver, WordText(word), value);
  return u;
}

// A synthesis counts only when its line, analysed again, gives the targets within the share its
// search stops at: 1 in 1000 for most, 1 % for the suspended stripline and the slotline (their
// bisections stop there). The offset-coupled pair is found by closed formulas that its analysis
// model follows to a few tenths of a per cent only.
constexpr double kSynthesisTolerance = 1e-3;
constexpr double kClosedFormTolerance = 1e-2;
constexpr double kOnePercentTolerance = 1e-2;

double synthesisTolerance(const DesignHeader &header) {
  if (header.configuration == kOcl)
    return kClosedFormTolerance;
  if (header.medium == kSs || header.medium == kSlot)
    return kOnePercentTolerance;
  return kSynthesisTolerance;
}

// The results in which a synthesis hands back what it found.
constexpr int kDimensionResults[] = {kResW, kResS, kResG, kResW1, kResW2, kResWC, kResD};

bool closeTo(float value, float target, double tolerance) {
  return std::isfinite(value) && value > 0.0f &&
         std::fabs(static_cast<double>(value) - target) <= tolerance * std::fabs(target);
}

// What a synthesis was asked for. The calculators write their own line's values into the
// parameter block, so the targets are taken as the impedance reader resolved them.
struct SynthesisTargets {
  bool coupled = false;
  float z0 = 0, ze = 0, zo = 0;
  std::string text() const { return coupled ? PairText(ze, zo) : "Z0 = " + ShortNumber(z0) + " ohms"; }
};

// The targets as the impedance reader resolved them for the synthesis running (a coupling turned
// into ZE and ZO, a console answer taken); `read` is false until it has.
struct ResolvedTargets {
  bool read = false;
  SynthesisTargets targets;
};

ResolvedTargets &resolvedTargets() {
  static ResolvedTargets r;
  return r;
}

void noteTargets(bool coupled, float z0, float ze, float zo) {
  resolvedTargets() = {true, {coupled, z0, ze, zo}};
}

// What the analysis of a synthesised line gave: Z0, or ZE and ZO. analysed is false when the
// analysis itself failed.
struct Reached {
  bool analysed = false;
  float z0 = kNoResult, ze = kNoResult, zo = kNoResult;
};

// Analyses the line a synthesis has just stored, without a word on screen or in the log. The
// design, the results and the session's permittivities are left as the synthesis made them.
Reached analyseSynthesised(const DesignHeader &header, const ParamBlock &params, float f) {
  Reached got;
  const LineCalculator &analysis = CalculatorSlot(header.medium, kAnalysis);
  if (!analysis)
    return got;
  const DesignCommon savedDesign = designCommon();
  const ResultBlock savedResults = resultBlock();
  SessionCommon &ses = sessionCommon();
  const float eeff = ses.eeff, effe = ses.effe, effo = ses.effo;
  {
    QuietCalculation quiet;
    resultBlock().values.fill(kNoResult);
    calc::clearModelError();
    DesignHeader h = header;
    ParamBlock p = params;
    const std::array<float, 3> freq{f, 0.0f, 0.0f};
    int32_t status = 0;
    bool error = false;
    analysis(h, p, freq, status, error);
    const auto &r = resultBlock().values;
    if (!error && status >= 0 && !calc::modelFailed()) {
      got.analysed = true;
      got.z0 = r[kResZ0 - 1];
      got.ze = r[kResZE - 1];
      got.zo = r[kResZO - 1];
    }
    calc::clearModelError();
  }
  designCommon() = savedDesign;
  resultBlock() = savedResults;
  ses.eeff = eeff;
  ses.effe = effe;
  ses.effo = effo;
  return got;
}

bool targetsMet(const SynthesisTargets &t, const Reached &got, double tolerance) {
  if (!got.analysed)
    return false;
  return t.coupled ? closeTo(got.ze, t.ze, tolerance) && closeTo(got.zo, t.zo, tolerance)
                   : closeTo(got.z0, t.z0, tolerance);
}

// The line that says what the synthesised line gives when it is analysed: what the synthesis
// reached, whatever its own search printed.
void writeReached(const SynthesisTargets &t, const Reached &got) {
  if (!got.analysed)
    return;
  // A value the analysis could not give (its law too far out of range) shows as asterisks.
  const auto shown = [](float z) {
    return z > 0.0f && std::isfinite(z) ? common::FmtArg(z) : common::FmtArg(calc::kNotValid);
  };
  if (t.coupled)
    calc::emit("(' Analysis of the result:  ZE = ',F9.3,' Ohm   ZO = ',F9.3,' Ohm')",
               {shown(got.ze), shown(got.zo)});
  else
    calc::emit("(' Analysis of the result:  Z0 = ',F9.3,' Ohm')", {shown(got.z0)});
}

// The results of a synthesis that reached its targets carry the analysed impedances, never the
// targets: Z0, or ZE and ZO (Z0 and the coupling then follow from them).
void resultsFromAnalysis(const SynthesisTargets &t, const Reached &got) {
  auto &r = resultBlock().values;
  if (t.coupled) {
    r[kResZE - 1] = got.ze;
    r[kResZO - 1] = got.zo;
    r[kResZ0 - 1] = kNoResult;
    r[kResK - 1] = kNoResult;
  } else {
    r[kResZ0 - 1] = got.z0;
  }
}

// The console question for one value, " w   ? (x): ". Built by appends: GCC 12 misreads the
// same text joined with operator+ as an overlapping copy.
std::string valuePrompt(std::string_view name) {
  std::string prompt(" ");
  prompt += Pad(name, 4);
  prompt += "? (x): ";
  return prompt;
}

// The most points one analysis computes (the product of its nested sweeps): enough for any
// report a user reads, and a bound on the time and output of a mistyped step.
constexpr double kMaxSweepPoints = 100000.0;

// Points of one sweep by the sweep rule (calc::nextSweepValue): 1 without a forward step.
double sweepPoints(double start, double stop, double step) {
  if (!(step > 0.0) || !(stop > start))
    return 1.0;
  return std::floor((stop - start) / step + 0.9) + 1.0;
}

// Points of the dimension sweep that starts at a value slot, its values in one unit. A unit
// that is no length counts as one point here; the calculator reports it.
double dimensionPoints(DesignHeader &header, int slot, float count) {
  if (!(count > 2.0f))
    return count > 1.0f ? 2.0 : 1.0;
  DesignCommon &d = designCommon();
  std::array<double, 3> v{};
  for (std::size_t j = 0; j < v.size(); ++j) {
    const auto k = static_cast<std::size_t>(slot - 1) + j;
    v[j] = d.values[k];
    const UnitOfValue u = readUnit(LenUnit, header, d.unitWords[k]);
    if (u.bad)
      return 1.0;
    if (u.code == 0)
      v[j] *= d.lengthFactor;
  }
  return sweepPoints(v[0], v[1], v[2]);
}

// Refuses an analysis whose sweeps hold more points than the limit, before anything is computed.
bool sweepsWithinLimit(DesignHeader &header, const FreqWords &freq) {
  const DesignCommon &d = designCommon();
  const double points = sweepPoints(freq[0], freq[1], freq[2]) * dimensionPoints(header, 2, d.wCount) *
                        dimensionPoints(header, 5, d.sCount) * dimensionPoints(header, 11, d.wcCount) *
                        dimensionPoints(header, 14, d.dCount);
  if (points <= kMaxSweepPoints)
    return true;
  std::array<char, 400> buf{};
  std::string_view count = "countless";
  if (std::isfinite(points)) {
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), points, std::chars_format::fixed, 0);
    count = std::string_view(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
  }
  Report(common::msgkey::kLineSweepTooLarge, common::kSevError, common::kModeDeliver, count,
         static_cast<int32_t>(kMaxSweepPoints));
  return false;
}

} // namespace

bool LinDispatch(FreqWords &freq, DesignHeader &header, ParamBlock &params, int32_t mode) {
  DesignCommon &d = designCommon();
  for (int attempt = 0;; ++attempt) {
    bool needFreq =
        !(d.freqValues[0] > 0) && (header.medium == kSlot || header.medium == kIsf || header.medium == kUnf);
    if (!needFreq || attempt > 100)
      break;
    int32_t status = 0;
    bool error = false;
    GetFreq(header, status, error);
    if (error || status < 0)
      return false;
  }
  int nf = std::clamp(static_cast<int>(d.freqCount), 0, 3);
  for (int i = 0; i < nf; ++i) {
    auto k = static_cast<std::size_t>(i);
    const UnitOfValue u = checkedUnit(FrqWord, header, d.freqUnitWords[k], d.freqValues[k]);
    if (u.bad)
      return false;
    freq[k] = u.code == 0 ? d.freqValues[k] * u.factor : d.freqValues[k];
  }
  const UnitOfValue length = readUnit(LenUnit, header, d.lengthUnitWord);
  if (length.bad || length.code < 1 || length.code > 8) {
    Report(common::msgkey::kLineUnitCode, common::kSevWarning, common::kModeDeliver, "Unit", length.code, 8);
    return false;
  }
  const ReportUnit &ru = kReportUnits[static_cast<std::size_t>(length.code - 1)];
  d.reportLengthWord = MakeWord(ru.word);
  d.lossLengthWord = MakeWord(ru.word);
  d.unitsPerInch = ru.perInch;
  d.inchesPerUnit = ru.inchesPer;
  Word4 fw = d.freqUnitWords[0];
  if (WordText(fw).empty())
    fw = d.freqUnitWord;
  const UnitOfValue report = readUnit(FrqWord, header, fw);
  if (!report.bad && report.factor > 0) {
    d.freqReportFactor = 1.0f / report.factor;
    d.reportFreqWord = report.word;
  }
  if (!validMedium(header.medium)) {
    Report(common::msgkey::kLineUnitCode, common::kSevWarning, common::kModeDeliver, "Media", header.medium,
           kMediumCount);
    return false;
  }
  int32_t status = 0;
  bool error = false;
  LineCalculator &calc = CalculatorSlot(header.medium, mode);
  if (mode == kSynthesis && header.medium == kMs && header.configuration == kAcpl) {
    Report(common::msgkey::kLineNoAcplSynthesis, common::kSevWarning, common::kModeDeliver, "acpl");
    return false;
  }
  if (!calc) {
    Report(common::msgkey::kNotAvailable, common::kSevError, common::kModeDeliver,
           CalculatorName(header.medium, mode));
    return false;
  }
  if (mode != kSynthesis) {
    if (!sweepsWithinLimit(header, freq))
      return false;
    calc(header, params, freq, status, error);
    return !error && status >= 0;
  }
  // The stop value of a start-stop-step list, the first of two values.
  std::array<float, 1> fsyn{nf >= 2 ? freq[static_cast<std::size_t>(nf - 2)] : freq[0]};
  // A synthesis that fails, or whose line misses its targets, leaves the design as it was and
  // sends nothing: a wrong geometry must never look like an answer. One that succeeds sends what
  // its line gives, analysed again.
  const DesignCommon before = designCommon();
  resolvedTargets() = ResolvedTargets{};
  common::errorWords().ErrFlag = 0;
  const int64_t missesBefore = SynthesisMissesReported();
  BeginRangeNotes();
  calc(header, params, fsyn, status, error);
  if (status < 0)
    return false;
  // What the synthesis was asked for, as it read it (before it wrote its own line's values); a
  // synthesis that stopped before reading them is named by the design's words.
  const SynthesisTargets targets = resolvedTargets().read
                                       ? resolvedTargets().targets
                                       : SynthesisTargets{header.configuration != kSingle, params[kParamZ0],
                                                          params[kParamZE], params[kParamZO]};
  // A synthesis that handed back no dimension at all has said why; there is nothing to check. One
  // that did (even a negative or non-finite one) is judged by its line's analysis.
  const auto &found = resultBlock().values;
  const bool anyDimension =
      std::any_of(std::begin(kDimensionResults), std::end(kDimensionResults), [&found](int i) {
        const float v = found[static_cast<std::size_t>(i - 1)];
        return v != kNoResult;
      });
  if (!error && anyDimension) {
    // A single microstrip synthesised for its static impedance (dispersion word 0) is judged by
    // its static analysis: the analysis of a single strip at a frequency gives the dispersive one.
    const bool staticZ =
        header.medium == kMs && header.configuration == kSingle && params[kParamDispersion] == 0.0f;
    const Reached got = analyseSynthesised(header, params, staticZ ? 0.0f : fsyn[0]);
    // A line found outside the range of its medium's model is told as its analysis tells it.
    ReplayHeldRangeNotes();
    writeReached(targets, got);
    if (targetsMet(targets, got, synthesisTolerance(header))) {
      resultsFromAnalysis(targets, got);
      return true;
    }
  }
  // Some searches end with a text line or a note only: the run still ends with an error.
  const bool said = common::errorWords().ErrFlag != 0;
  designCommon() = before;
  resultBlock().values.fill(kNoResult);
  // A search stopped by its model (a range left, a singular step) has said why it stopped; what it
  // could not reach is said too.
  const bool missSaid = SynthesisMissesReported() != missesBefore;
  if (!missSaid && ((!error && anyDimension) || !said || resolvedTargets().read))
    ReportSynthesisMissed(targets.text());
  return false;
}

namespace detail {

std::string ShortNumber(float value) {
  std::array<char, 32> buf{};
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::general, 6);
  return std::string(buf.data(), res.ptr);
}

namespace {
int64_t gMissedReports = 0; // synthesis misses said so far: a search that said its own is not said twice
} // namespace

void ReportSynthesisMissed(std::string_view target) {
  ++gMissedReports;
  Report(common::msgkey::kLineSynthesisMissed, common::kSevError, common::kModeDeliver, target);
}

void ReportSynthesisNearest(std::string_view target, std::string_view nearest, std::string_view where) {
  ++gMissedReports;
  ReportTexts(common::msgkey::kLineSynthesisNearest, common::kSevError, {target, nearest, where});
}

int64_t SynthesisMissesReported() { return gMissedReports; }

void ReportPairMissed(float ze, float zo) { ReportSynthesisMissed(PairText(ze, zo)); }

std::string PairText(float ze, float zo) {
  return "ZE = " + ShortNumber(ze) + " and ZO = " + ShortNumber(zo) + " ohms";
}

} // namespace detail

bool RunCalc(int mode) {
  DesignRecord copy;
  DesGet(copy);
  const bool done =
      LinDispatch(copy.freq, copy.header, copy.params, mode == kRunSynthesis ? kSynthesis : kAnalysis);
  DesPut(copy);
  return done;
}

void GetFreq(DesignHeader &header, int32_t &status, bool &error) {
  DesignCommon &d = designCommon();
  status = 0;
  error = false;
  while (!(d.freqValues[0] > 0)) {
    if (IsLibMode()) {
      if (!GivenOnRefusedLine("f"))
        Report(common::msgkey::kLineNeedFreq, common::kSevWarning, common::kModeDeliver);
      error = true;
      return;
    }
    std::vector<Field> nums;
    int st =
        askConsole(ConsoleQ::kFrequency, std::string(kConsoleQuestions[ConsoleQ::kFrequency].text), nums);
    if (st < kAnswered) { // an escape
      status = st;
      return;
    }
    if (nums.empty())
      continue;
    d.freqValues.fill(0);
    d.freqUnitWords.fill(MakeWord(""));
    for (std::size_t k = 0; k < nums.size(); ++k) {
      d.freqValues[k] = nums[k].value;
      d.freqUnitWords[k] = unitOf(nums[k]);
    }
    d.freqCount = static_cast<float>(nums.size());
  }
  checkedUnit(FrqWord, header, d.freqUnitWords[0], d.freqValues[0]);
}

void GetDim(DesignHeader &header, int slot, std::string_view name, bool required, float &value,
            int32_t &status, bool &error) {
  DesignCommon &d = designCommon();
  status = 0;
  error = false;
  value = 0;
  if (slot < 1 || slot > kValueSlots) {
    error = true;
    return;
  }
  auto k = static_cast<std::size_t>(slot - 1);
  if (d.values[k] == 0) {
    if (slot == 11 || !required)
      return;
    if (IsLibMode()) {
      if (!GivenOnRefusedLine(name))
        Report(common::msgkey::kLineNeedInput, common::kSevError, common::kModeDeliver, name);
      error = true;
      return;
    }
    std::vector<Field> nums;
    while (nums.empty()) {
      int st = askConsole(ConsoleQ::kValue, valuePrompt(name), nums);
      if (st < kAnswered) { // an escape
        status = st;
        return;
      }
    }
    bool multi = slot == 2 || slot == 5 || slot == 11;
    std::size_t take =
        multi ? std::min<std::size_t>(nums.size(), static_cast<std::size_t>(kValueSlots) - k) : 1;
    for (std::size_t j = 0; j < take; ++j) {
      d.values[k + j] = nums[j].value;
      d.unitWords[k + j] = unitOf(nums[j]);
    }
    if (multi) {
      float count = static_cast<float>(take);
      (slot == 2 ? d.wCount : slot == 5 ? d.sCount : d.wcCount) = count;
    }
  }
  const UnitOfValue u = readUnit(LenUnit, header, d.unitWords[k]);
  if (u.bad) {
    ReportR(common::msgkey::kLineDimUnit, common::kSevError, common::kModeDeliver, WordText(d.unitWords[k]),
            d.values[k], name);
    error = true;
    return;
  }
  value = u.code == 0 ? d.values[k] * d.lengthFactor : d.values[k];
}

void GetSweep(DesignHeader &header, int slot, int count, float &start, float &stop, float &step,
              bool &error) {
  DesignCommon &d = designCommon();
  error = false;
  start = stop = step = 0;
  if (slot < 1 || slot + 2 > kValueSlots) {
    error = true;
    return;
  }
  float kind = slot == 2 ? d.wKind : slot == 5 ? d.sKind : slot == 11 ? d.wcFlag : d.dKind;
  int c = std::clamp(count, 1, 3);
  std::array<float, 3> v{};
  for (int j = 0; j < c; ++j) {
    auto k = static_cast<std::size_t>(slot - 1 + j);
    v[static_cast<std::size_t>(j)] = d.values[k];
    if (kind > 1.0f)
      continue; // ratios are used as typed
    const UnitOfValue u = checkedUnit(LenUnit, header, d.unitWords[k], d.values[k]);
    if (u.bad) {
      error = true;
      return;
    }
    if (u.code == 0)
      v[static_cast<std::size_t>(j)] *= d.lengthFactor;
  }
  start = v[0];
  if (count == 2) {
    stop = v[1];
    step = v[1] - v[0];
  } else if (count == 3) {
    stop = v[1];
    step = v[2];
  } else {
    stop = v[0];
    step = 0;
  }
}

void GetImp(DesignHeader &header, ParamBlock &params, float &z0, float &ze, float &zo, int32_t &status,
            bool &error) {
  status = 0;
  error = false;
  auto &res = resultBlock().values;
  // Asks for up to `names.size()` impedances; false when the calculation must stop.
  auto ask = [&](std::string_view label, std::size_t wanted, std::vector<Field> &nums) {
    if (IsLibMode()) {
      if (!GivenOnRefusedLine(label))
        Report(common::msgkey::kLineNeedInput, common::kSevError, common::kModeDeliver, label);
      error = true;
      return false;
    }
    const ConsoleQ question = wanted == 2 ? ConsoleQ::kImpedances : ConsoleQ::kValue;
    const std::string prompt =
        wanted == 2 ? std::string(kConsoleQuestions[question].text) : valuePrompt(label);
    while (nums.size() < wanted) {
      int st = askConsole(question, prompt, nums);
      if (st < kAnswered) { // an escape
        status = st;
        return false;
      }
    }
    return true;
  };
  auto askZ0 = [&]() {
    z0 = params[kParamZ0];
    while (!(z0 > 0)) {
      std::vector<Field> nums;
      if (!ask("z0", 1, nums))
        return false;
      params[kParamZ0] = z0 = nums[0].value;
    }
    return true;
  };
  if (header.configuration == kSingle) {
    if (askZ0())
      noteTargets(false, z0, 0.0f, 0.0f);
    return;
  }
  ze = params[kParamZE];
  if (ze < 0) {
    float c = -ze;
    if (!askZ0())
      return;
    if (!SynthesisCoupling(z0, c, ze, zo)) {
      error = true;
      return;
    }
    WriteMessage(kToScreenAndLog, " ZE = " + Fmt(ze, 6, 2) + "Ohms     ZO = " + Fmt(zo, 6, 2) + "Ohms");
    params[kParamZE] = ze;
    params[kParamZO] = zo;
    res[kResZE - 1] = ze;
    res[kResZO - 1] = zo;
    noteTargets(true, z0, ze, zo);
    return;
  }
  for (int guard = 0; guard < 1000; ++guard) {
    ze = params[kParamZE];
    zo = params[kParamZO];
    if (ze > 0 && zo > 0) {
      if (ze > zo) {
        float c = std::fabs(20.0f * std::log10((ze - zo) / (ze + zo)));
        z0 = std::sqrt(ze * zo);
        WriteMessage(kToScreenAndLog,
                     " Coupling = " + Fmt(c, 6, 2) + " dB     Zo = " + Fmt(z0, 6, 2) + " Ohms");
        res[kResZ0 - 1] = z0;
        res[kResK - 1] = c;
        noteTargets(true, z0, ze, zo);
        return;
      }
      Report(common::msgkey::kLineZeNotAboveZo, common::kSevWarning, common::kModeDeliver);
      std::vector<Field> nums;
      if (!ask("ze, zo", 2, nums))
        return;
      params[kParamZE] = nums[0].value;
      params[kParamZO] = nums[1].value;
    } else if (ze > 0) {
      std::vector<Field> nums;
      if (!ask("zo", 1, nums))
        return;
      params[kParamZO] = nums[0].value;
    } else {
      std::vector<Field> nums;
      if (!ask("ze, zo", 2, nums))
        return;
      params[kParamZE] = nums[0].value;
      params[kParamZO] = nums[1].value;
    }
  }
  error = true;
}

} // namespace kez
