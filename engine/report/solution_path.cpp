// PrSolPath and WriteTitle: the column descriptions of a swept nonlinear analysis, the title and
// step header before each point, the failure lines after it and the stop sentence at the sweep's
// end, which hands the stored points to the path table and the large-signal S-parameter table.
#include "engine/report/solution_path.h"

#include <algorithm>
#include <array>

#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/text/text.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/nonlinear/report_views.h"
#include "engine/core/results/performance_lines.h"
#include "engine/hb/control/source_values.h"
#include "engine/report/hb_report.h"
#include "engine/report/report_lines.h"
#include "engine/report/results_file.h"

namespace qjeng {

namespace {

using common::FmtArg;

constexpr int32_t kTitleWidth = 132; // the box is centred in 130 of them
constexpr int32_t kTitleLineChars = 130;
// Four fewer than the 130 of the line, for the star and blank on each side: a title of 126
// characters gives a box of 130 with no indent.
constexpr int32_t kTitleMaxChars = 126;
constexpr int32_t kLeaderWidth = 80;
constexpr int32_t kReportLevelLow = 1; // "verbose" levels that print the step header
constexpr int32_t kReportLevelHigh = 4;
// The caller of the closing step passes its reason on top of this base; finish takes it off again,
// so 103 becomes reason 3.
constexpr int32_t kStopReasonBase = 100;
constexpr int32_t kParameterLineAbove = 10; // stop reasons from 11 on name the sweep parameter

// Sweep quantities of an RF source.
constexpr int32_t kQuantityVolts = 1;
constexpr int32_t kQuantityMilliwatts = 2;
constexpr int32_t kQuantityDbm = 3;
constexpr int32_t kQuantityAmperes = 4;
constexpr double kWattsToMilliwatts = 1000.0;
constexpr double kHertzToGigahertz = 1e-9;

// The stop reasons that name something (the others print their number).
struct StopReasonText {
  int32_t code;
  std::string_view text;
};
// Searched by code, so gaps are allowed and a new reason can go in anywhere. Codes above 10 also
// make finish print the number of the sweep parameter.
constexpr std::array<StopReasonText, 11> kStopReasons = {{
    {1, "THE LIMIT VALUE OF THE SWEEP VARIABLE(S) HAS BEEN REACHED"},
    {2, "THE MAXIMUM NUMBER OF STEP REDUCTIONS HAS BEEN REACHED"},
    {3, "THE REQUIRED NUMBER OF POINTS HAS BEEN REACHED"},
    {4, "THE MAXIMUM NUMBER OF CALCULATIONS HAS BEEN REACHED"},
    {5, ""},
    {6, "THE FIRST CALCULATION FAILED"},
    {7, "INTERPOLATION OF MEASURED DATA IS IMPOSSIBLE"},
    {8, "THE MAXIMUM NUMBER OF THE SWEEP POINTS HAS BEEN REACHED"},
    {11, "NEXT VALUE WOULD BE UNACCEPTABLE"},
    {20, "THE FREQUENCY SPECTRUM FAILED TO BE BUILT"},
    {21, "HAS EXCEEDED ITS LIMIT VALUES"},
}};
constexpr std::string_view kLimitText = "HAS EXCEEDED ITS LIMIT VALUES";

// Cuts as well as fills: text longer than the width loses its end, so the result has exactly that
// many characters.
std::string padded(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

void emptyLines(int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    putReport("");
}

// The harmonic part of a source heading, by tones: one, two or three numbers of line h.
std::string harmonicSuffix(int32_t tones, int32_t h) {
  // A line outside the spectrum comes back as zeros, so the suffix is still printed, with harmonic
  // number 0.
  const LineIndices k = pathLineHarmonics(h);
  if (tones <= 1)
    return reportRecord("(' (HARM #',I3,')')", {k[0]});
  if (tones == 2)
    return reportRecord("(' (HARM #',2I3,')')", {k[0], k[1]});
  return reportRecord("(' (HARM #',3I2,')')", {k[0], k[1], k[2]});
}

// "<lead><n> - <label><port>" followed by the harmonic numbers of line h.
std::string sourceHeading(std::string_view lead, int32_t n, std::string_view label, int32_t port,
                          int32_t tones, int32_t h) {
  return reportRecord("(A21,I2,A3,A,I3)", {lead, n, " - ", label, port}) + harmonicSuffix(tones, h);
}

// The spectral line and port of the first RF entry of source s (1-based); 0 and 0 without one.
std::pair<int32_t, int32_t> firstEntryOf(int32_t s) {
  const RfSourceTable &rf = rfSourceTable();
  // Sources and entries are both numbered from 1, so each number is checked before 1 is taken off
  // for the index. Source 1 reads sourceFirst[0], and the entry number found there must lie
  // between 1 and the count of source values.
  if (s < 1 || s > static_cast<int32_t>(rf.sourceFirst.size()))
    return {0, 0};
  const int32_t e = rf.sourceFirst[static_cast<size_t>(s - 1)];
  if (e < 1 || e > rfSourceValues().count())
    return {0, 0};
  const RfSourceValue &v = rfSourceValues().at(e);
  // The pair holds the port first and the line second. Callers depend on that order: sweepColumn
  // unpacks both, sourceVariableColumn takes only the second.
  return {v.port, v.line};
}

// The scale multiplies the stored value to give the number shown under the unit; a column left at
// its defaults shows values as stored.
struct Column {
  std::string heading, unit;
  double scale = 1.0;
};

// The meaning of e.index depends on the kind of entry: a tone number, a bias source number when
// rfSource is 0, or else an RF source number. The bias test therefore has to come before the
// general source test.
Column sweepColumn(int32_t i, const SwpEntry &e, int32_t tones) {
  constexpr std::string_view kLead = "SWEEP PARAMETER #";
  if (e.kind == kToneEntry) {
    const int32_t t = e.index;
    // Tones outside 1 to 3 have no deviation flag to read and are described as fundamental
    // frequencies.
    const bool deviation = t >= 1 && t <= 3 && IsOn(hbSpectrum().DevTone[static_cast<size_t>(t - 1)]);
    Column c{"", "(GHZ)", kHertzToGigahertz};
    if (tones <= 1)
      c.heading = reportRecord(
          "(A21,I2,A3,A26)", {kLead, i, " - ", deviation ? "FREQUENCY DEVIATION" : "FUNDAMENTAL FREQUENCY"});
    else
      c.heading =
          reportRecord("(A21,I2,A3,A26,I3)",
                       {kLead, i, " - ", deviation ? "FREQUENCY DEVIATION #" : "FUNDAMENTAL FREQUENCY #", t});
    return c;
  }
  if (e.kind == kSourceEntry && e.rfSource == 0) {
    const int32_t b = e.index;
    // A bias source number outside the table gives port 0 in the heading instead of a read past
    // the array.
    const int32_t port =
        b >= 1 && b <= kMaxBiasSources ? biasSourceTable().port[static_cast<size_t>(b - 1)] : 0;
    return {reportRecord("(A21,I2,A3,A26,I3)", {kLead, i, " - ", "BIAS VOLTAGE AT PORT", port}), "(V)", 1.0};
  }
  if (e.kind == kSourceEntry) {
    Column c{"", "", 1.0};
    std::string_view label = "RF SOURCE AT PORT";
    switch (e.form) {
    case kQuantityVolts:
      c.unit = "(V)";
      break;
    case kQuantityMilliwatts:
      label = "AVAILABLE POWER AT PORT";
      c.unit = "(MW)";
      // Only this form is rescaled: a stored 0.01 W is shown as 10. Levels in dBm are logarithmic
      // and must not be multiplied.
      c.scale = kWattsToMilliwatts;
      break;
    case kQuantityDbm:
      label = "AVAILABLE POWER AT PORT";
      c.unit = "(DBM)";
      break;
    case kQuantityAmperes:
      c.unit = "(A)";
      break;
    default:
      label = "";
      break;
    }
    const auto [port, line] = firstEntryOf(e.index);
    c.heading = sourceHeading(kLead, i, label, port, tones, line);
    return c;
  }
  // A kind the report does not know: nothing stale is shown under it.
  return {};
}

// The generator labels of optimised sources of kinds 2, 3 and 4.
constexpr std::array<std::string_view, 3> kGeneratorLabels = {
    "SQUARE WAVE GENERATOR AT PORT", "TRIANGLE WAVE GENERATOR AT PORT", "SAWTOOTH WAVE GENERATOR AT PORT"};

// The two numbers differ in general: n is the position among the optimisation variables and
// appears in the heading, while source is the position in the source table and is used for the
// look-ups.
Column sourceVariableColumn(int32_t n, int32_t source, int32_t tones) {
  constexpr std::string_view kLead = "OPTIMIZATION VAR. #";
  int32_t kind = 0, port = 0;
  LineIndices k{};
  (hbReportOps().srcTab != nullptr ? hbReportOps().srcTab : GetSrcTab)(source, kind, port, k);
  if (kind == 1)
    return {sourceHeading(kLead, n, "RF SOURCE AT PORT", port, tones, firstEntryOf(source).second), "(V,DEG)",
            1.0};
  // The weighted sum turns a harmonic triple with a single 1 into its tone number: (0,1,0) gives 2
  // and (0,0,1) gives 3. Kind 2 takes the first label, hence the index kind - 2.
  if (kind >= 2 && kind <= 4)
    return {reportRecord("(A21,I2,A3,A,I3,' (TONE #',I2,')')",
                         {kLead, n, " - ", kGeneratorLabels[static_cast<size_t>(kind - 2)], port,
                          k[0] + 2 * k[1] + 3 * k[2]}),
            "(V)", 1.0};
  return {};
}

Column plainVariableColumn(int32_t j) {
  const VarTab &tab = varTab();
  const auto &name = tab.unitWord[static_cast<size_t>(j - 1)];
  const float factor = tab.unitCode[static_cast<size_t>(j - 1)];
  Column c;
  c.heading = reportRecord("(A21,I2)", {"OPTIMIZATION VAR. #", j});
  c.unit = "(" + std::string(name.begin(), name.end()) + ")";
  // A factor of 0 would make every value infinite: the value is shown as stored.
  if (factor == 0.0f)
    c.scale = 1.0;
  else
    c.scale = name[0] == '/' ? static_cast<double>(factor) : 1.0 / static_cast<double>(factor);
  return c;
}

// Fills the shared columns that pointStart and finish read later, so it must run before them. It
// indexes the arrays by the sweep count without checking it; PrSolPath calls pathCountsFit first
// for that reason.
void setUp() {
  PathColumns &pc = pathColumns();
  const int32_t tones = hbCtl().tones;
  const SwpTab &sw = swpTab();
  // Each heading and unit is brought to its fixed width here, so a column that came back empty
  // becomes blanks of the same length as the others.
  const auto put = [](std::string &heading, std::string &unit, double &scale, const Column &c) {
    heading = padded(c.heading, kPathHeadingChars);
    unit = padded(c.unit, kPathUnitChars);
    scale = c.scale;
  };
  for (int32_t i = 1; i <= sw.count; ++i) {
    const size_t s = static_cast<size_t>(i - 1);
    put(pc.sweepHeading[s], pc.sweepUnit[s], pc.sweepScale[s], sweepColumn(i, sw.entries[s], tones));
  }
  if (!IsOn(analysisFlags().OPTIMFLAG))
    return;
  // Only the four variable slots of the path store are described; a variable beyond them has no
  // column.
  const HbOptCounts counts = hbOptCounts();
  const int32_t plain = std::clamp(counts.plain, 0, kMaxPathOptVars);
  for (int32_t j = 1; j <= plain; ++j) {
    const size_t s = static_cast<size_t>(j - 1);
    put(pc.varHeading[s], pc.varUnit[s], pc.varScale[s], plainVariableColumn(j));
  }
  // Optimised sources follow the plain variables in the same slots. With three plain variables and
  // sources 1 and 3 optimised, source 1 takes slot 4 and the loop ends before source 3.
  int32_t n = plain;
  const std::vector<int32_t> &optimised = rfSourceTable().optimised;
  for (size_t k = 0; k < optimised.size() && n < kMaxPathOptVars; ++k) {
    if (!IsOn(optimised[k]))
      continue;
    ++n;
    const size_t s = static_cast<size_t>(n - 1);
    put(pc.varHeading[s], pc.varUnit[s], pc.varScale[s],
        sourceVariableColumn(n, static_cast<int32_t>(k + 1), tones));
  }
}

// The heading cut or led out with ".." to 80 characters, in a 132-character field.
std::string leaderText(const std::string &heading) {
  const int32_t c = common::LenTrm(heading);
  // Each step of the leader adds two dots, so an odd remainder is made up with a blank after the
  // heading. For 27 characters n is 26 and m is 28: one blank, then 52 dots, 80 in all.
  const int32_t n = (kLeaderWidth - c) / 2;
  const int32_t m = std::max(kLeaderWidth - 2 * n, 0);
  std::string text = padded(heading, static_cast<size_t>(m));
  for (int32_t i = 0; i < n; ++i)
    text += "..";
  return padded(text, kPathHeadingChars);
}

void pointStart() {
  const HbState &st = hbState();
  const int32_t unit = common::cnstblk().auditUnit;
  if (st.pointCounter <= 1) {
    emptyLines(3);
    common::SetWrkExt("ORG");
    const std::string &name = common::fileBlk().workName;
    int32_t first = 0, last = 0;
    common::StrBnd(name, first, last);
    // StrBnd gives the first and last positions counted from 1, both included: 3 and 9 become
    // substr(2, 7). A last position of 0 leaves the name out of the title.
    const std::string_view bare = last > 0
                                      ? std::string_view(name).substr(static_cast<size_t>(first - 1),
                                                                      static_cast<size_t>(last - first + 1))
                                      : std::string_view();
    WriteTitle("NONLINEAR ANALYSIS OF " + std::string(bare), unit);
    emptyLines(3);
  }
  const int32_t level = hbCtl().verbosity;
  const int32_t sweeps = swpTab().count;
  // The count check stands last, so it reports a bad count only when a step header would otherwise
  // be printed. The analysis title above does not depend on these conditions.
  if (level < kReportLevelLow || level > kReportLevelHigh || sweeps < 1 || !pathCountsFit("solution path"))
    return;
  emptyLines(3);
  WriteTitle(reportRecord("('SWEEP STEP NO.',I3)", {st.pointCounter}), unit);
  emptyLines(2);
  putRecord("(3X,'(',I3,' POINT(S)',' PREVIOUSLY OBTAINED)')", {st.storedPoints});
  emptyLines(2);
  // The present point is not yet counted in storedPoints; its swept values are read from the row
  // after the stored ones, which must be filled before this call.
  const int32_t next = st.storedPoints + 1;
  // Still needed after pathCountsFit, which accepts a completely full store: the present point
  // needs one more row. That is why the limit reported is one below the maximum.
  if (next > kMaxPathPoints) {
    reportCountBeyond("solution path", "stored points", st.storedPoints, kMaxPathPoints - 1);
    return;
  }
  const PathColumns &pc = pathColumns();
  for (int32_t i = 1; i <= sweeps; ++i) {
    const size_t s = static_cast<size_t>(i - 1);
    putReportFull(reportRecord("(5X,A,5X,G13.6,3X,A)",
                               {leaderText(pc.sweepHeading[s]), pathStore().at(next, i) * pc.sweepScale[s],
                                std::string_view(pc.sweepUnit[s])}));
  }
}

void pointDone() {
  const PointFailFlags fail = pointFailFlags();
  // A failure at the first point prints nothing here; it falls through to the next test, which
  // returns.
  if (!analysisKind7() && fail.notConverged && hbState().pointCounter > 1) {
    putReport("1");
    emptyLines(3);
    if (fail.retryFromStart)
      putRecord("(2X,'$$$$$',5X,'THE ALGORITHM FAILED ','TO CONVERGE. THE POINT IS CALCULATED AGAIN "
                "FROM THE START STATE.')");
    else
      putRecord("(2X,'$$$$$',5X,'THE ALGORITHM FAILED ','TO CONVERGE. THE SWEEP STEP IS HALVED.')");
    return;
  }
  // The limits are tested only on a converged point, since the DC values of a failed one are not a
  // solution.
  if (fail.notConverged || fail.noLimitTest)
    return;
  const SvLimits limits = svLimits();
  for (size_t k = 0; k < limits.states.size(); ++k) {
    const SvLimit &l = limits.states[k];
    // Both limits are inclusive: with limits -1 and 5, a value of 5 passes and 5.1 is reported. A
    // NaN fails both comparisons and is reported too.
    if (!l.enabled || (l.dc <= l.upper && l.dc >= l.lower))
      continue;
    putReport("");
    putRecord("(2X,A,I3,A)", {"DC COMPONENT OF STATE VARIABLE #", static_cast<int32_t>(k + 1), kLimitText});
  }
}

void finish(int32_t &status) {
  const int32_t r = status - kStopReasonBase;
  // Written back before any early return, so the caller receives the bare reason whether or not
  // tables follow.
  status = r;
  emptyLines(2);
  putReportFull("   THE SWEEP STOPS BECAUSE " + SweepStopReason(r));
  if (r > kParameterLineAbove)
    putRecord("(3X,'(',A20,I3,')')", {"SWEEP PARAMETER #", hbState().stopParameter});
  // Without stored points there is nothing to tabulate, and the flag that the path table was
  // written is left untouched.
  if (hbState().storedPoints == 0 || !pathCountsFit("solution path"))
    return;
  const PathColumns &pc = pathColumns();
  PrPathTable(pc.sweepScale, pc.varScale, pc.sweepHeading, pc.varHeading, pc.sweepUnit, pc.varUnit);
  pathTableWritten() = true;
  PrLsSParam(pc.sweepScale, pc.sweepHeading, pc.sweepUnit);
}

} // namespace

PathColumns::PathColumns() {
  sweepHeading.fill(std::string(kPathHeadingChars, ' '));
  sweepUnit.fill(std::string(kPathUnitChars, ' '));
  varHeading.fill(std::string(kPathHeadingChars, ' '));
  varUnit.fill(std::string(kPathUnitChars, ' '));
}

// One instance for the whole program, built blank on first use. It carries the descriptions from
// the set-up call to the later calls of PrSolPath.
PathColumns &pathColumns() {
  static PathColumns columns;
  return columns;
}

// Expects the reason without the base of 100. An unlisted one gives its number, so 12 yields "12"
// filled with blanks to the heading width.
std::string SweepStopReason(int32_t r) {
  for (const StopReasonText &s : kStopReasons)
    if (s.code == r)
      return padded(std::string(s.text), kPathHeadingChars);
  return padded(std::to_string(r), kPathHeadingChars);
}

LineIndices pathLineHarmonics(int32_t h) {
  const int32_t H = HbLineCount();
  if (h < 0 || h > H)
    return {};
  return hbSpectrum().harmonics[static_cast<size_t>(h)];
}

// Stops at the first count that does not fit and reports only that one. Sweep entries and stored
// points may be 0, but at least one output is required.
bool pathCountsFit(std::string_view table) {
  const int32_t sweeps = swpTab().count;
  if (sweeps < 0 || sweeps > kMaxSweepEntries) {
    reportCountBeyond(table, "sweep entries", sweeps, kMaxSweepEntries);
    return false;
  }
  const int32_t outputs = outputQuantityTable().count;
  if (outputs < 1 || outputs > kMaxOutputs) {
    reportCountBeyond(table, "outputs", outputs, kMaxOutputs);
    return false;
  }
  const int32_t points = hbState().storedPoints;
  if (points < 0 || points > kMaxPathPoints) {
    reportCountBeyond(table, "stored points", points, kMaxPathPoints);
    return false;
  }
  return true;
}

void WriteTitle(std::string_view title, int32_t unit) {
  const int32_t c = std::min(common::LenTrm(title), kTitleMaxChars);
  // A title of 17 characters gives a box of 21: e is 55 and f is 54, so the box fills columns 55
  // to 75. Titles near the maximum would push the indent below 0 without the clamp.
  const int32_t e = (kTitleWidth - (c + 4)) / 2;
  const size_t f = static_cast<size_t>(std::max(e - 1, 0));
  const std::string rule = std::string(f, ' ') + std::string(static_cast<size_t>(c + 4), '*');
  const std::string open = std::string(f, ' ') + "*" + std::string(static_cast<size_t>(c + 2), ' ') + "*";
  std::string middle =
      std::string(f, ' ') + "* " + std::string(title.substr(0, static_cast<size_t>(c))) + " *";
  middle.resize(kTitleLineChars, ' ');
  for (std::string_view line : {std::string_view(rule), std::string_view(open)})
    common::UnitWriteText(unit, line);
  common::UnitWriteText(unit, middle);
  for (std::string_view line : {std::string_view(open), std::string_view(rule)})
    common::UnitWriteText(unit, line);
}

// Expected order is set-up, then start and done for each point, then finish. Only finish reads or
// changes status.
void PrSolPath(int32_t mode, int32_t &status) {
  double started = 0.0;
  common::ClkElaps(started);
  switch (mode) {
  case PathSetUp:
    if (pathCountsFit("solution path"))
      setUp();
    break;
  case PathPointStart:
    pointStart();
    break;
  case PathPointDone:
    pointDone();
    break;
  case PathFinish:
    finish(status);
    break;
  default:
    break;
  }
  double ended = 0.0;
  common::ClkElaps(ended);
  // The helpers return to this function even when they stop early, so the elapsed time is added to
  // the shared output total in each mode.
  OutputTimeTotal() += ended - started;
}

} // namespace qjeng
