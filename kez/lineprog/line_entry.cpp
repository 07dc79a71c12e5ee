// Command entry of the line program: session set-up, the session log, LinCmd with its
// pre-scan, and the result lines that close every calculation.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "kez/lineprog/lineprog_internal.h"
#include "linephys/driver/line_driver.h"

namespace kez {

namespace detail {

namespace {

// Turns text commands into design changes, calculations and result lines. LinCmd handles batch
// switching, reset, quit and the ana and syn commands directly; another line is split by RdLine,
// pre-scanned for values and unit words and, unless the pre-scan ends it, handed to KeyLine. A
// calculation brings the typed lengths to metres, runs the calculator, sends the result block and
// then derives the coupled-pair values, P and E from it. What was typed lives in the block below
// and in sessionCommon(); SesInit starts that state afresh and ClearPerRun drops the part that
// belongs to one run.
struct EntryBlock {
  EntryState entry;
  DesignRecord defaults;
  bool reopenLog = false;   // a batch file closed the log; the next line reopens it
  int64_t refusedLines = 0; // command lines refused whole since the session began
  // The value keywords of the lines refused since the design was reset (KeepRefusedKeywords).
  std::vector<std::string> refusedKeywords;
};

EntryBlock &block() {
  static EntryBlock b;
  return b;
}

constexpr int kSeverityWarning = common::kSevWarning;
constexpr int kModeDeliver = common::kModeDeliver;

const Word4 kBlank{' ', ' ', ' ', ' '};

// File name without directory and last extension: "logs/run.3.log" gives "run.3". A dot in first
// place is kept as part of the name, so ".log" stays whole and the stem is not empty.
std::string fileStem(const std::string &path) {
  std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0)
    name.resize(dot);
  return name;
}

std::string dirOf(const std::string &path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The full path of a log name: a bare name goes into the private log directory.
std::string resolveLogPath(std::string_view name) {
  std::string n(name);
  // Padding goes first, so that a name of blanks alone falls through to the default name below.
  while (!n.empty() && (n.back() == ' ' || n.back() == '\0'))
    n.pop_back();
  while (!n.empty() && n.front() == ' ')
    n.erase(n.begin());
  if (n.empty())
    n = "kez.log";
  if (n.find('/') != std::string::npos)
    return n;
  std::string dir = LogDirectory();
  // An empty path tells logName and SesLogOpen that there is nowhere to write, and both treat it
  // as a failed open.
  if (dir.empty())
    return {};
  return dir + "/" + n;
}

void audOpen() {
  std::time_t now = std::time(nullptr);
  char stamp[64] = "";
  // If the local time cannot be had, the stamp stays empty and the heading is still written.
  if (std::tm tmv{}; localtime_r(&now, &tmv) != nullptr)
    std::strftime(stamp, sizeof stamp, "%d-%b-%y  %H:%M:%S", &tmv);
  LogRaw(std::string(" KEZ85 line program session log") + sessionCommon().title);
  LogRaw(std::string(" Started ") + stamp);
}

// Opens the log under its name, or a numbered name beside it; false when all fail.
bool logName(const std::string &path, bool append) {
  if (path.empty())
    return false;
  if (OpenLogFile(path, append)) {
    // The name that really opened is kept, because ReopenLogIfClosed opens the log again from it.
    sessionCommon().logName = path;
    return true;
  }
  std::string dir = dirOf(path);
  std::string stem = fileStem(path);
  // For "kez.log" the names tried are kez01.log, kez02.log and so on up to kez99.log, in the same
  // directory.
  for (int k = 1; k <= 99; ++k) {
    char num[12];
    std::snprintf(num, sizeof num, "%02d", k);
    std::string tryPath = (dir.empty() ? std::string() : dir + "/") + stem + num + ".log";
    if (OpenLogFile(tryPath, append)) {
      sessionCommon().logName = tryPath;
      return true;
    }
  }
  return false;
}

// Results 1 to 6 have the same order as the first six slots of unitGiven and unitWords (W, S, G,
// W1, W2, WC in preScan). D has another result index and uses slot 7, so resultUnit maps it
// separately.
bool isLengthResult(int i) { return i <= 6; }

void sendKeyed(std::string_view key, float value, std::string_view unit, int32_t flag) {
  // An infinite or NaN value is reported as an error under its key, trimmed of padding, and is not
  // sent as a result.
  if (!std::isfinite(value)) {
    std::string name(key);
    while (!name.empty() && name.back() == ' ')
      name.pop_back();
    Report(common::msgkey::kLineNonFinite, common::kSevError, kModeDeliver, name);
    return;
  }
  SendResult(key, value, unit, flag);
}

// One result of the block, 1-based.
float &resultAt(int i) { return resultBlock().values[static_cast<std::size_t>(i - 1)]; }

// The unit word a result is sent with: the unit typed with its value, the report's length word,
// or none.
Word4 resultUnit(int i) {
  const EntryState &es = block().entry;
  const SessionCommon &ses = sessionCommon();
  const int j = i == kResD ? 7 : i;
  // The order of these tests is the precedence: the report's length word for the first two results
  // wins over a unit typed with the value.
  if (ses.wsInReportWord && i <= 2)
    return designCommon().reportLengthWord;
  if ((isLengthResult(i) || i == kResD) && es.unitGiven[static_cast<std::size_t>(j - 1)])
    return es.unitWords[static_cast<std::size_t>(j - 1)];
  // The word is left blank when it equals the lone unit word noted by NoteUnitLine.
  if (ses.msWUnit && i == kResW)
    return KeyEq(WordText(ses.msWUnitWord), WordText(es.loneUnitWord)) ? kBlank : ses.msWUnitWord;
  if (es.ratioUnit && i == kResWRatio)
    return es.ratioUnitWord;
  return kBlank;
}

// Every computed result of the block, in index order.
void sendResultBlock() {
  const SessionCommon &ses = sessionCommon();
  for (int i = 1; i <= kResultCount; ++i) {
    float v = resultAt(i);
    // A negative value normally means not computed. WC can be negative in its own right, so there
    // just the kNoResult mark holds it back. Infinities and NaN are let through on purpose, so
    // that sendKeyed reports them instead of their vanishing silently.
    const bool send = v >= 0 || (i == kResWC && v != kNoResult) || std::isinf(v) || std::isnan(v);
    if (!send)
      continue;
    // Dividing metres by metres per design unit gives the design unit: 0.0005 with a factor of
    // 0.001 is sent as 0.5. The change is made on the copy, so the block keeps metres.
    if ((i == kResW && ses.wInMetres) || (i == kResD && ses.dInMetres))
      v /= designCommon().lengthFactor;
    const Word4 unit = resultUnit(i);
    // The keys are packed three characters each, so result 4 has its key at offset 9.
    sendKeyed(kResultKeys.substr(static_cast<std::size_t>(3 * (i - 1)), 3), v,
              std::string_view(unit.data(), unit.size()), 0);
  }
}

// A coupled pair's other description: ZE and ZO from Z0 and the coupling, or Z0 and the coupling
// from ZE and ZO.
void completeCoupledResults() {
  const EntryState &es = block().entry;
  const float ze = resultAt(kResZE), zo = resultAt(kResZO);
  float z0 = resultAt(kResZ0);
  if (ze < 0 || zo < 0) {
    // A coupling computed by the run takes precedence over the typed one; kIn is negative after a
    // reset, which the test below rejects.
    const float c = resultAt(kResK) >= 0 ? resultAt(kResK) : es.kIn;
    if (z0 >= 0 && c >= 0 && CouplingImpedances(z0, c, resultAt(kResZE), resultAt(kResZO))) {
      sendKeyed("ZE ", resultAt(kResZE), "    ", 0);
      sendKeyed("ZO ", resultAt(kResZO), "    ", 0);
    }
    return;
  }
  // Z0 is the geometric mean: ZE 60 and ZO 40 give about 48.99.
  z0 = std::sqrt(ze * zo);
  resultAt(kResZ0) = z0;
  sendKeyed("Z0 ", z0, "    ", 0);
  double coupling = 0;
  const double zee = static_cast<double>(ze) * ze, z00 = static_cast<double>(z0) * z0;
  // Both being zero would divide zero by zero, so K stays 0 then. With ZE 60 and ZO 40 the
  // quotient is 1200/6000 = 0.2, which is 13.98 dB. Equal impedances give an infinite K, which
  // sendKeyed reports as an error.
  if (ze != 0 || z0 != 0)
    coupling = std::fabs(20.0 * std::log10(std::fabs((zee - z00) / (zee + z00))));
  sendKeyed("K  ", static_cast<float>(coupling), "    ", 0);
}

// P from E after a synthesis, E from P after an analysis, each with its text line; the one not
// computed is sent as "cannot be computed".
void reportLengths(int mode) {
  EntryState &es = block().entry;
  const SessionCommon &ses = sessionCommon();
  const double f = designCommon().record.freq[0];
  bool averaged = false;
  const double e = LengthEeff(averaged);
  const bool usable = f > 0 && e > 0;
  // Wavelength in the line, not in free space. At 1 GHz with an effective permittivity of 4 it is
  // about 0.15 m, so 90 degrees correspond to about 0.0375 m.
  const double wavelength = usable ? kLightSpeed / (std::sqrt(e) * f) : 0;
  if (mode == kRunSynthesis && ses.elecGiven) {
    // pFactor is a divisor below, so without a positive one P counts as not computable.
    if (usable && es.pFactor > 0) {
      es.p = static_cast<float>(wavelength * es.e / 360.0);
      // es.p stays in metres for the text line; the value sent is in the unit that pFactor stands
      // for.
      const float p = static_cast<float>(es.p / es.pFactor);
      sendKeyed("P  ", p, "    ", 0);
      if (std::isfinite(p))
        WriteLengthText(kToScreenAndLog, true, averaged, es.p);
    } else {
      sendKeyed("P  ", 0.0f, "    ", 1);
    }
  } else if (!ses.physGiven) {
    sendKeyed("P  ", 0.0f, "    ", 1);
  }
  // An analysis needs a typed P to find E. When neither branch applies because E was typed, E is
  // not sent at all, since the user already has it.
  if (mode == kRunAnalysis && ses.physGiven) {
    if (usable) {
      es.e = static_cast<float>(es.p * 360.0 / wavelength);
      sendKeyed("E  ", es.e, "    ", 0);
      if (std::isfinite(es.e))
        WriteLengthText(kToScreenAndLog, false, averaged, es.e);
    } else {
      sendKeyed("E  ", 0.0f, "    ", 1);
    }
  } else if (!ses.elecGiven) {
    sendKeyed("E  ", 0.0f, "    ", 1);
  }
}

// The results of a completed calculation, the coupled-line completion and P and E.
void reportResults(int mode) {
  sendResultBlock();
  // This must come before reportLengths, which takes the permittivity for P and E from the session
  // through LengthEeff.
  if (designCommon().record.header.medium == kSl)
    sessionCommon().eeff = StriplineEeff(block().entry.erIn);
  completeCoupledResults();
  reportLengths(mode);
}

// Carries out one analysis or synthesis from the design and the values typed so far. The design is
// shown first, then lengths are resolved, the calculator runs, and the results are reported before
// the per-run state they depend on is cleared.
void calculate(int mode) {
  EntryState &es = block().entry;
  SessionCommon &ses = sessionCommon();
  DesignRecord copy;
  DesGet(copy);
  ShowDesign(copy);
  // A P typed without a unit becomes metres here, so this has to precede the length lines and the
  // run.
  ResolveLengths(es);
  if (ses.physGiven)
    WriteMessage(kToScreenAndLog, "\n Physical Length= " + Fmt(es.p, 12, 4) + " Meter \n");
  if (ses.elecGiven)
    WriteMessage(kToScreenAndLog, "\n Electrical Length= " + Fmt(es.e, 9, 2) + " deg\n");
  // Marks every result as not computed, so that values of an earlier run are not sent again when
  // this calculator leaves them alone.
  resultBlock().values.fill(kNoResult);
  ParamBlock &params = designCommon().record.params;
  // Typed ZE or ZO take precedence; without them Z0 and the coupling are turned into the ZE and ZO
  // parameters. A coupling out of range has been reported by then, and the run is given up before
  // the calculator starts.
  if (mode == kRunSynthesis && !es.zezoGiven && es.kIn >= 0 && es.z0In >= 0 &&
      !SynthesisCoupling(es.z0In, es.kIn, params[kParamZE], params[kParamZO])) {
    ClearPerRun(false);
    return;
  }
  // With ZE and ZO typed but no Z0, the calculator gets their geometric mean.
  if (mode == kRunSynthesis && !es.z0Given && es.zezoGiven)
    params[kParamZ0] = std::sqrt(es.zoIn * es.zeIn);
  RunCalc(mode);
  // A sweep has no single P or E, so both go out flagged as not computed and the result block is
  // not sent here.
  if (ses.sweep) {
    SendResult("P  ", 0.0f, "    ", 1);
    SendResult("E  ", 0.0f, "    ", 1);
    ses.sweep = false;
    return;
  }
  reportResults(mode);
  ClearPerRun(false);
}

// The pre-scan of a keyword line; false when the line is finished here.
bool preScan(int n) {
  EntryState &es = block().entry;
  SessionCommon &ses = sessionCommon();
  const SplitLine &s = splitLine();
  NoteUnitLine(es, n);
  if (IsSweepLine(n)) {
    const std::string &key = s.at(1).text;
    // A width already typed for this run wins over a ratio: the W/ line ends here and does not
    // reach KeyLine.
    if (KeyEq(key, "W/")) {
      if (es.wGiven)
        return false;
      ses.sweep = true;
    }
    for (std::string_view k : {"F", "W", "D", "S", "WC", "G"})
      if (KeyEq(key, k))
        ses.sweep = true;
    if (KeyEq(key, "W"))
      es.wGiven = true;
    return true;
  }
  if (n != 2)
    return true;
  const std::string &key = s.at(1).text;
  const Field &val = s.at(2);
  // The position in this list is the slot in unitGiven and unitWords that resultUnit reads back,
  // so the order must not change on its own.
  static constexpr std::array<std::string_view, 7> kUnitKeys{"W", "S", "G", "W1", "W2", "WC", "D"};
  for (std::size_t j = 0; j < kUnitKeys.size(); ++j) {
    if (!KeyEq(key, kUnitKeys[j]))
      continue;
    // Kind 0 is a number, and a nonzero factor means that a unit was typed with it.
    if (val.kind == 0 && val.factor != 0) {
      es.unitGiven[j] = true;
      es.unitWords[j] = val.unit;
    }
    // W counts as given with or without a unit, which is what makes a later W/ line drop out.
    if (j == 0)
      es.wGiven = true;
  }
  if (KeyEq(key, "W/")) {
    if (es.wGiven)
      return false;
    if (val.kind == 0 && val.factor != 0) {
      es.ratioUnit = true;
      es.ratioUnitWord = val.unit;
    }
  }
  return TakeValueKey(es, key, val);
}

// A plain prefix test without a word boundary, so a longer word such as "analysis" also matches
// "ana". StartsWithWord is the strict form.
bool startsWith(std::string_view line, std::string_view word) {
  return line.size() >= word.size() && KeyEq(line.substr(0, word.size()), word);
}

} // namespace

// ---- pieces shared by the command entry and batch files ----

bool StartsWithWord(std::string_view line, std::string_view word) {
  if (line.size() < word.size() || !KeyEq(line.substr(0, word.size()), word))
    return false;
  if (line.size() == word.size())
    return true;
  // The cast matters because isalnum is undefined for negative char values. A following blank or
  // semicolon ends the word, while "NOBATCH1" or "NOBATCH_" is refused.
  const auto next = static_cast<unsigned char>(line[word.size()]);
  return std::isalnum(next) == 0 && next != '_';
}

// Stores the typed value in the entry state and tells whether the line still has to go on to
// KeyLine. K, P and E live just in the entry and session state, so their lines end here with
// false; ER, Z0, ZO and ZE are noted and passed on.
bool TakeValueKey(EntryState &es, const std::string &key, const Field &val) {
  SessionCommon &ses = sessionCommon();
  if (val.kind != 0)
    return true;
  if (KeyEq(key, "ER")) {
    es.erIn = val.value;
  } else if (KeyEq(key, "K")) {
    // The sign is dropped, so -10 dB and 10 dB mean the same, and negative values stay free to
    // mean not given.
    es.kIn = std::fabs(val.value);
    return false;
  } else if (KeyEq(key, "Z0")) {
    es.z0In = std::fabs(val.value);
    es.z0Given = true;
  } else if (KeyEq(key, "ZO")) {
    es.zoIn = val.value;
    es.zezoGiven = true;
  } else if (KeyEq(key, "ZE")) {
    es.zeIn = val.value;
    es.zezoGiven = true;
  } else if (KeyEq(key, "P")) {
    ses.physGiven = true;
    // A P without a unit waits as the bare number until ResolveLengths, because the design's
    // length unit may still change before the run. With a unit the value is already in metres and
    // the factor is kept for reporting.
    es.pTypedInDesignUnit = es.pFactorFromDesign = val.factor == 0;
    es.pTyped = val.value;
    if (!es.pTypedInDesignUnit) {
      es.p = val.value;
      es.pFactor = val.factor;
    }
    return false;
  } else if (KeyEq(key, "E")) {
    ses.elecGiven = true;
    es.e = val.value;
    // When a synthesis turns this E into P, the result is given in the design's length unit.
    es.pFactorFromDesign = true;
    return false;
  }
  return true;
}

void NoteUnitLine(EntryState &es, int n) {
  const SplitLine &s = splitLine();
  // One number or empty field is enough to disqualify the line. On a line of words alone the last
  // unit word found wins.
  for (int i = 1; i <= n; ++i)
    if (s.at(i).kind <= 0)
      return;
  for (int i = 1; i <= n; ++i)
    if (LoneUnitFactor(s.at(i).text))
      es.loneUnitWord = MakeWord(s.at(i).text);
}

void ResolveLengths(EntryState &es) {
  const float factor = designCommon().lengthFactor;
  if (es.pFactorFromDesign)
    es.pFactor = factor;
  // With a factor of 0.001 a typed 5 becomes 0.005 m. The physGiven test is needed because
  // ClearPerRun leaves pTypedInDesignUnit set, and an old P would otherwise be resolved again.
  if (es.pTypedInDesignUnit && sessionCommon().physGiven)
    es.p = factor * es.pTyped;
}

// Effective permittivity for converting between P and E: the single-line value if there is one,
// otherwise the mean of the even and odd values, with averaged set so that the text line says so.
// Returns -1 when neither is present, which reportLengths treats as not usable.
double LengthEeff(bool &averaged) {
  const SessionCommon &ses = sessionCommon();
  averaged = false;
  if (ses.eeff > 0)
    return ses.eeff;
  if (ses.effe > 0 && ses.effo > 0) {
    averaged = true;
    return (ses.effe + ses.effo) / 2.0;
  }
  return -1;
}

void WriteLengthText(int destination, bool physical, bool averaged, double value) {
  std::string t = "\n";
  if (physical) {
    t += averaged ? " Physical Length [Eeff=(Effo+Effe)/2] = " : " Physical Length= ";
    t += Fmt(value, 12, 4) + " Meter\n";
  } else {
    t += averaged ? " Electrical Length [Eeff=(Effo+Effe)/2] = " : " Electrical Length= ";
    t += Fmt(value, 9, 2) + " deg\n";
  }
  WriteMessage(destination, t);
}

EntryState &entryState() { return block().entry; }

// A design permittivity below 1 does not count as a value, and the typed one is used instead.
float StriplineEeff(float typed) {
  const float er = designCommon().er;
  return er >= 1.0f ? er : typed;
}

void NoteRefusedLine() { ++block().refusedLines; }

void KeepRefusedKeywords(int n, std::string_view meant) {
  const SplitLine &s = splitLine();
  std::vector<std::string> &kept = block().refusedKeywords;
  const auto keep = [&kept](std::string_view word) {
    // Words are compared and stored in their Key4 form, once each; GivenOnRefusedLine looks them
    // up in the same form.
    if (!word.empty() && std::find(kept.begin(), kept.end(), Key4(word)) == kept.end())
      kept.push_back(Key4(word));
  };
  for (int i = 1; i <= n && i <= s.count(); ++i)
    if (s.at(i).kind > 0 && IsValueKeyword(s.at(i).text))
      keep(s.at(i).text);
  // The caller's extra keyword is taken without the IsValueKeyword test; an empty one is ignored.
  keep(meant);
}

void ClearRefusedKeywords() { block().refusedKeywords.clear(); }

// Takes a comma-separated list such as "W, S" and is true as soon as one of the names was kept.
// Blanks before a name and empty items are skipped, so an empty list gives false.
bool GivenOnRefusedLine(std::string_view names) {
  const std::vector<std::string> &kept = block().refusedKeywords;
  for (std::size_t from = 0; from <= names.size();) {
    std::size_t to = names.find(',', from);
    if (to == std::string_view::npos)
      to = names.size();
    std::string_view name = names.substr(from, to - from);
    while (!name.empty() && name.front() == ' ')
      name.remove_prefix(1);
    if (!name.empty() && std::find(kept.begin(), kept.end(), Key4(name)) != kept.end())
      return true;
    from = to + 1;
  }
  return false;
}

void ConStart() {
  auto &c = designCommon().consoleState;
  c = {1, 0, 0};
}

// Drops what belongs to a single run. After a run reset is false, and the typed K and Z0 values
// stay available to the next synthesis; the RES command passes true and clears them together with
// the effective permittivities.
void ClearPerRun(bool reset) {
  EntryState &es = block().entry;
  SessionCommon &ses = sessionCommon();
  es.wGiven = es.z0Given = es.zezoGiven = false;
  if (!reset)
    ses.sweep = false;
  ses.physGiven = ses.elecGiven = false;
  ses.wInMetres = ses.msWUnit = ses.wsInReportWord = ses.dInMetres = false;
  es.unitGiven.fill(false);
  es.unitWords.fill(kBlank);
  es.ratioUnit = false;
  es.ratioUnitWord = kBlank;
  ses.msWUnitWord = kBlank;
  es.loneUnitWord = kBlank;
  if (reset) {
    ses.eeff = ses.effe = ses.effo = -1.0f;
    es.kIn = es.z0In = -1.0f;
  }
}

void ReopenLogIfClosed() {
  if (!block().reopenLog)
    return;
  // The flag is cleared before the attempt, so a failing reopen is not repeated on every command.
  block().reopenLog = false;
  // Opened for appending, so what was logged before the batch file ran is kept. An empty name
  // means that the session has no log.
  if (!sessionCommon().logName.empty())
    OpenLogFile(sessionCommon().logName, true);
}

void MarkLogClosedByBatch() { block().reopenLog = true; }

void ResetDesign() {
  ConStart();
  ClearRefusedKeywords();
  // Leaves no fields of the previous line behind for code that reads the split line.
  splitLine().fields.clear();
  common::errorWords().status = 0;
  common::errorWords().detail = 0;
  DesignRecord &def = block().defaults;
  int32_t err = 0;
  DesDefaults(def.header, def.params, err);
  // With a zero frequency reportLengths has no wavelength and sends P and E as not computed until
  // a frequency is set.
  def.freq = {0, 0, 0};
  DesPut(def);
}

bool CouplingImpedances(double z0, double couplingDb, float &ze, float &zo) {
  // Written as a negation so that NaN is rejected too. At 0 dB k would be 1 and the ratio below
  // would divide by zero. On false ze and zo are left as they were.
  if (!(couplingDb > 0.0) || !std::isfinite(couplingDb))
    return false;
  // For 50 ohms and 10 dB, k is 0.3162 and the ratio 1.3874, giving ZE 69.37 and ZO 36.04, whose
  // geometric mean is again 50.
  const double k = std::pow(10.0, -couplingDb / 20.0);
  const double ratio = std::sqrt((1 + k) / (1 - k));
  ze = static_cast<float>(z0 * ratio);
  zo = static_cast<float>(z0 / ratio);
  return true;
}

// Same conversion for a coupling the user asked for: here a value out of range is reported,
// whereas completeCoupledResults just skips its extra results.
bool SynthesisCoupling(double z0, double couplingDb, float &ze, float &zo) {
  if (CouplingImpedances(z0, couplingDb, ze, zo))
    return true;
  ReportR(common::msgkey::kLineCouplingRange, common::kSevError, common::kModeDeliver, {},
          static_cast<float>(couplingDb));
  return false;
}

} // namespace detail

using namespace detail;

// Sets up the session, messages and entry state. The design record is not filled here; DesInit
// does that.
void SesInit() {
  SessionCommon &ses = sessionCommon();
  ses.couplerMode = 0;
  ses.promptMarker = 11;
  ses.lineFeed = 10;
  ses.sweep = false;
  ses.physGiven = ses.elecGiven = false;
  ses.batchLogName.clear();
  common::MsgInit();
  InstallScreenSink();
  ses.title = " UNKNOWN";
  ses.ambientTemp = 298.0f;
  // The line calculator's single-line driver takes every substrate kind it knows.
  linephys::SetKezOneMode(linephys::KezOneMode::kLineProgram);
  common::commandStack() = common::CommandStack{};
  block().entry = EntryState{};
  block().reopenLog = false;
  block().refusedLines = 0;
  block().refusedKeywords.clear();
  ClearRecentMessageKeys();
}

void DesInit() { ResetDesign(); }

bool SesLogOpen(std::string_view name) {
  SessionCommon &ses = sessionCommon();
  ses.logUnit = 7;
  bool opened = false;
  // A named batch log is opened under exactly that name, without the numbered alternatives logName
  // would try.
  if (ses.batch && !ses.batchLogName.empty()) {
    std::string path = resolveLogPath(ses.batchLogName);
    opened = !path.empty() && OpenLogFile(path, false);
    if (opened)
      ses.logName = path;
  } else {
    opened = logName(resolveLogPath(name), false);
  }
  if (!opened) {
    CloseLog();
    // Clearing the name keeps ReopenLogIfClosed from trying a log that was not opened. The session
    // itself goes on without one.
    ses.logName.clear();
    WriteMessage(kToScreen, " The session log could not be opened; this session is not logged.");
  } else {
    audOpen();
  }
  WriteMessage(kToScreenAndLog, "\n           *** Transmission Line Analysis and Synthesis ***\n\n");
  if (!ses.batch && opened)
    WriteMessage(kToScreen, "\n Your transmission line session will be logged in " + ses.logName + "\n\n");
  return opened;
}

void AudClose() {
  // Makes a second close harmless: the closing lines are written once.
  if (!LogIsOpen())
    return;
  std::time_t now = std::time(nullptr);
  char stamp[64] = "";
  if (std::tm tmv{}; localtime_r(&now, &tmv) != nullptr)
    std::strftime(stamp, sizeof stamp, "%d-%b-%y  %H:%M:%S", &tmv);
  LogRaw("");
  LogRaw(" ----------------------------------------------------------------");
  LogRaw(std::string(" End of the line program session, ") + stamp);
  LogRaw(" ----------------------------------------------------------------");
  CloseLog();
}

namespace {

void runCommand(std::string_view line) {
  if (LineTooLong(line))
    return;
  // Done before the command is looked at, so that its output reaches the log again after a batch
  // file.
  ReopenLogIfClosed();
  std::string_view text = line;
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  SessionCommon &ses = sessionCommon();
  if (startsWith(text, "BATCH")) {
    ses.batch = true;
    common::SetScreenBatchMode(true);
    // Passes on whatever follows the five letters of BATCH.
    BatchRun(text.substr(5));
    return;
  }
  if (StartsWithWord(text, "NOBATCH")) {
    ses.batch = false;
    common::SetScreenBatchMode(false);
    return;
  }
  if (startsWith(text, "RES")) {
    // ResetDesign restores the design record, and ClearPerRun then forgets the typed values kept
    // outside it.
    ResetDesign();
    ClearPerRun(true);
    return;
  }
  if (startsWith(text, "QUIT")) {
    AudClose();
    return;
  }
  if (startsWith(text, "ana") || startsWith(text, "syn")) {
    calculate(startsWith(text, "syn") ? kRunSynthesis : kRunAnalysis);
    return;
  }
  int n = RdLine(line);
  // A line without fields skips the pre-scan and goes straight to KeyLine.
  if (n > 0 && !preScan(n))
    return;
  KeyLine(n, block().entry);
}

} // namespace

void LinCmd(std::string_view line) {
  runCommand(line);
  // The log is written through its buffer and reaches the disk once per command.
  FlushLog();
}

int64_t RefusedCommandLines() { return block().refusedLines; }

void LinCmd(std::span<const int32_t> chars, int32_t count) {
  std::string line;
  // A negative count gives an empty line, and a count beyond the span is cut to its size.
  std::size_t n = count < 0 ? 0 : std::min(static_cast<std::size_t>(count), chars.size());
  // Each integer carries one character in its low eight bits; the higher bits are ignored.
  for (std::size_t i = 0; i < n; ++i)
    line += static_cast<char>(chars[i] & 0xff);
  LinCmd(std::string_view(line));
}

} // namespace kez
