// The state-variable harmonics table, the legend of the iteration report and the iteration report.
#include "engine/report/state_tables.h"

#include <algorithm>
#include <array>
#include <complex>
#include <vector>

#include "common/numeric/constants.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/hb/solver/error_norms.h"
#include "engine/report/report_lines.h"

namespace qjeng {

namespace {

using common::FmtArg;
using Items = std::vector<FmtArg>;

// The layouts repeat their column group four times as well, so this number cannot change without
// them.
constexpr int32_t kColumnsPerGroup = 4; // state variables, spectral lines, excitation entries
// PrStateVar passes this mode to the error norm, also when it is itself called in the final mode.
constexpr int32_t kIterationMode = 0;
constexpr int32_t kFinalMode = 1;
constexpr int32_t kHeadingStep = 2;    // the LAST ITERATION heading from this sweep step on
constexpr int32_t kOutputsPerLine = 8; // the output line breaks before the ninth value
constexpr size_t kOutputLayoutChars = 187;

// Degrees of a complex value's argument.
double phaseOf(std::complex<double> z) { return std::arg(z) * common::kDegPerRadSixteenDigits; }

// The harmonic numbers of line k (0: DC) for the tones.
void addHarmonics(Items &items, const HbResultsInput &in, int32_t tones, int32_t k) {
  // Line k stands at index k - 1 because the DC line is not kept in the mixing table; it gets
  // zeros instead. With two tones, k = 0 adds 0 0. The caller keeps k within the line count that
  // checkReportView has compared with the table.
  const std::array<int32_t, 3> h = k == 0 ? std::array<int32_t, 3>{} : in.mixing[static_cast<size_t>(k - 1)];
  for (int32_t t = 0; t < tones; ++t)
    items.emplace_back(h[static_cast<size_t>(t)]);
}

// Tones must be 1..3: a 0 would wrap to a huge index. Callers take the number from a checked view
// or clamp it first.
size_t tIndex(int32_t tones) { return static_cast<size_t>(tones - 1); }

// The legend's layouts by tones (the excitation lines of three tones: none).
constexpr std::array<std::string_view, 2> kExcIndex = {"(/,4X,21('. '),'(K)',37(' .'))",
                                                       "(/,4X,21('. '),'(K1 K2)',35(' .'))"};
// There are two entries only, so the legend tests for at most two tones before it indexes them.
constexpr std::array<std::string_view, 2> kExcLine = {
    "(4X,20('. '),'M)ABS( E(M,K))  ARG( E(M,K))',26('. '))",
    "(4X,20('. '),'M)ABS( E(M,K1,K2))  ARG( E(M,K1,K2))',22('. '))"};
constexpr std::string_view kDotted = "(/,4X,60('. '))";
// The repeat counts shrink as the index texts grow, so that the lines end in the same column:
// after the 4X, one tone takes 4 + 38 + 3 + 74 = 119 columns and three tones 9 + 34 + 10 + 66 =
// 119. A changed text needs its dots counted again.
constexpr std::array<std::string_view, 3> kIndexLine = {"(/,4X,'(0) ',19('. '),'(K)',37(' .'))",
                                                        "(/,4X,'(0  0)',18('. '),'(K1 K2)',35(' .'))",
                                                        "(/,4X,'(0  0  0)',17('. '),'(K1 K2 K3)',33(' .'))"};
constexpr std::array<std::string_view, 3> kSvLine = {
    "(4X,'SV(I,0) ',17('. '),'ABS(SV(I,K))  ARG(SV(I,K))',26('. '))",
    "(4X,'SV(I,0,0) ',16('. '),'ABS(SV(I,K1,K2))  ','ARG(SV(I,K1,K2))',22('. '))",
    "(4X,'SV(I,0,0,0) ',15('. '),'ABS(SV(I,K1,K2,K3)) ','ARG(SV(I,K1,K2,K3))',19('. '))"};
constexpr std::array<std::string_view, 3> kVLine = {
    "(4X,' V(J,0) ',17('. '),'ABS( V(J,K))  ARG( V(J,K))',26('. '))",
    "(4X,' V(J,0,0) ',16('. '),'ABS( V(J,K1,K2))  ','ARG( V(J,K1,K2))',22('. '))",
    "(4X,' V(J,0,0,0) ',15('. '),'ABS( V(J,K1,K2,K3))  ','ARG( V(J,K1,K2,K3))',19('. '))"};
constexpr std::array<std::string_view, 3> kILine = {
    "(4X,' I(J,0) ',17('. '),'ABS( I(J,K))  ARG( I(J,K))',26('. '))",
    "(4X,' I(J,0,0) ',16('. '),'ABS( I(J,K1,K2))  ','ARG( I(J,K1,K2))',22('. '))",
    "(4X,' I(J,0,0,0) ',15('. '),'ABS( I(J,K1,K2,K3))  ','ARG( I(J,K1,K2,K3))',19('. '))"};
constexpr std::array<std::string_view, 3> kInLine = {
    "(4X,'IN(J,0) ',17('. '),'ABS(IN(J,K))  ARG(IN(J,K))',26('. '))",
    "(4X,'IN(J,0,0) ',16('. '),'ABS(IN(J,K1,K2))  ','ARG(IN(J,K1,K2))',22('. '))",
    "(4X,'IN(J,0,0,0) ',15('. '),'ABS(IN(J,K1,K2,K3))  ','ARG(IN(J,K1,K2,K3))',19('. '))"};
// The auxiliary equations show a magnitude and no argument, in step with the magnitudes-only rows
// that PrStateVar prints for them.
constexpr std::array<std::string_view, 3> kFaLine = {
    "(4X,'FA(L,0) ',17('. '),'ABS(FA(L,K))',33('. '))",
    "(4X,'FA(L,0,0) ',16('. '),'ABS(FA(L,K1,K2))',31('. '))",
    "(4X,'FA(L,0,0,0) ',15('. '),'ABS(FA(L,K1,K2,K3)) ',29('. '))"};
constexpr std::array<std::string_view, 3> kHarmonicNote = {"(5X,'K = ORDER NUMBER OF HARMONIC')",
                                                           "(5X,'K1, K2 = ORDER NUMBERS OF HARMONIC')",
                                                           "(5X,'K1, K2, K3 = ORDER NUMBERS OF HARMONIC')"};
constexpr std::string_view kStateNote = "(/,5X,'I = ORDER NUMBER OF STATE VARIABLE')";
constexpr std::string_view kPortNote = "(5X,'J = ORDER NUMBER OF DEVICE PORT')";
constexpr std::string_view kAuxNote = "(5X,'L = ORDER NUMBER OF AUXILIARY EQUATION')";

// The blank between the comma and the parenthesis is a place for one digit, which headingWithCount
// fills with the number of groups. Each text must keep its ", (" and hold no earlier one, or the
// digit lands in the wrong place.
constexpr std::array<SpectrumHeadings, 3> kHeadings = {{
    {"(3X,'(   0)',10X, (7X,'(',I4,')',11X))", "(15X, (7X,'(',I4,')',15X))", "(2X, (3X,'(',I4,')',21X))"},
    {"(3X,'(   0   0)',6X, (7X,'(',2I4,')',7X))", "(15X, (7X,'(',2I4,')',11X))",
     "(2X, (3X,'(',2I4,')',17X))"},
    {"(3X,'(  0  0  0)',2X, (7X,'(',3I3,')',3X))", "(15X, (7X,'(',3I3,')',11X))",
     "(2X, (3X,'(',3I3,')',17X))"},
}};

// The report's outputs: output 1 (the harmonic-balance error) and the others.
std::vector<double> outputValues(const HbResultsInput &in) {
  // Output 1 goes first, so the value at index k belongs to output k + 1, the numbering the legend
  // uses.
  std::vector<double> v{in.output1Value};
  for (const ResultsOutput &o : in.outputs)
    v.push_back(o.value);
  return v;
}

// One spectrum table of the iteration report: per group of four lines a heading and a row.
void spectrumTable(const HbResultsInput &in, int32_t tones, const ResultsSpectrum &q, bool magnitudesOnly) {
  const int32_t H = in.lines;
  // A plan without spectral lines has the DC value alone. The loop below would print nothing for
  // it, since DC rides on the first group of lines.
  if (H == 0) {
    putRecord("(3X,'(   0)')");
    putRecord("(2X,E13.6)", {q.dc});
    return;
  }
  const SpectrumHeadings &h = spectrumHeadings(tones);
  // Six lines give two groups, 1 to 4 and 5 to 6; the second heading then repeats its column group
  // twice.
  for (int32_t first = 1; first <= H; first += kColumnsPerGroup) {
    const int32_t last = std::min(H, first + kColumnsPerGroup - 1);
    Items head, row;
    for (int32_t k = first; k <= last; ++k)
      addHarmonics(head, in, tones, k);
    const bool dcGroup = first == 1;
    // DC belongs to the first group only. Heading, row and layout all follow the same flag, so
    // that the number of items agrees with the fields of the layout.
    putRecord(headingWithCount(dcGroup ? h.first : h.later, last - first + 1), head);
    if (dcGroup)
      row.emplace_back(q.dc);
    for (int32_t k = first; k <= last; ++k) {
      const std::complex<double> z = q.lines[static_cast<size_t>(k - 1)];
      // A zero amplitude prints phase 0. Without the test, the signs of zero parts would show: the
      // argument of (-0.0, 0.0) is 180 degrees.
      const double amplitude = std::abs(z);
      row.emplace_back(amplitude);
      if (!magnitudesOnly)
        row.emplace_back(amplitude != 0.0 ? phaseOf(z) : 0.0);
    }
    // Rows after the first group start with 15 blanks, the width of 2X and E13.6, so their columns
    // stand under those of the row that carries DC.
    std::string_view layout;
    if (magnitudesOnly)
      layout = dcGroup ? "(2X,E13.6,4(7X,E12.6,9X))" : "(15X,4(7X,E12.6,9X))";
    else
      layout = dcGroup ? "(2X,E13.6,4(7X,E12.6,F9.3))" : "(15X,4(7X,E12.6,F9.3))";
    putRecord(layout, row);
  }
}

// The output line's layout, one piece per output; the finite values join the items.
std::string outputLayout(const std::vector<double> &values, Items &items) {
  // The layout and the items have to be built in one pass: an infinite value becomes literal text
  // in the layout and adds no item. For a finite, an unavailable and another finite value the
  // layout has three pieces and the list two items. Each piece is 16 columns wide (13 + 3, 3 + 8 +
  // 5, 2 + 9 + 5), so the columns hold.
  std::string layout = "(/,2X";
  for (size_t k = 0; k < values.size(); ++k) {
    // The index starts at 0, so index 8 is the ninth value; the line breaks at this one place.
    if (k == kOutputsPerLine)
      layout += ",//,2X";
    // The markers are matched exactly. A value that is merely very large prints as a number.
    if (values[k] == kUnavailable) {
      layout += ",3X,'INFINITE',5X";
    } else if (values[k] == kMinusInfinityDb) {
      layout += ",2X,'-INFINITY',5X";
    } else {
      layout += ",E13.6,3X";
      items.emplace_back(values[k]);
    }
  }
  layout += ")";
  if (layout.size() > kOutputLayoutChars)
    layout.resize(kOutputLayoutChars);
  return layout;
}

} // namespace

// Both texts are four characters long, the width of the A4 field they are printed in.
std::string_view NoteNumbersText(int32_t tones) { return tones == 1 ? "NO. " : "NOS."; }

// The clamp keeps the index inside the table for a number of tones outside 1..3.
const SpectrumHeadings &spectrumHeadings(int32_t tones) { return kHeadings[tIndex(std::clamp(tones, 1, 3))]; }

// With count 2, "(15X, (7X,...))" becomes "(15X,2(7X,...))": the digit replaces the blank, so the
// length stays the same. One digit is all there is room for, hence the clamp to 0..9. A text
// without the slot comes back unchanged.
std::string headingWithCount(std::string_view text, int32_t count) {
  std::string s(text);
  const size_t slot = s.find(", (");
  if (slot != std::string::npos)
    s[slot + 1] = static_cast<char>('0' + std::clamp(count, 0, 9));
  return s;
}

// The tens of the plan type are the number of tones: 21 gives 2. A type below 10 gives 0, which
// checkReportView refuses.
int32_t viewTones(const HbResultsInput &in) { return in.planType / 10; }

// The gate in front of the tables: it returns 0 when the counts agree with the arrays, else the
// result of the report for the first count that does not. The printing code indexes the arrays
// without tests of its own, so a table that reads a further array needs its check here.
int32_t checkReportView(const HbResultsInput &in, std::string_view table) {
  const int64_t H = in.lines;
  // The line count comes first because the later comparisons use it as the length that every
  // spectrum must reach.
  if (H < 0 || H > kMaxSpectralLines)
    return reportCountBeyond(table, "the spectral-line count", H, kMaxSpectralLines);
  if (static_cast<int64_t>(in.mixing.size()) < H || static_cast<int64_t>(in.frequencies.size()) < H ||
      static_cast<int64_t>(in.linePositions.size()) < H)
    return reportCountBeyond(table, "the spectral-line count", H, static_cast<int64_t>(in.mixing.size()));
  if (viewTones(in) < 1 || viewTones(in) > 3)
    return reportCountBeyond(table, "the number of tones", viewTones(in), 3);
  const HbReportWords &r = in.report;
  if (r.states < 0 || static_cast<size_t>(r.states) > in.stateX.size())
    return reportCountBeyond(table, "the state-variable count", r.states,
                             static_cast<int64_t>(in.stateX.size()));
  // The port voltages set the number of ports. The two current lists are read with the same index,
  // so they may be longer but not shorter.
  const size_t ports = in.devicePortV.size();
  if (r.linearI.size() < ports || r.deviceI.size() < ports)
    return reportCountBeyond(table, "the device-port count", static_cast<int64_t>(ports),
                             static_cast<int64_t>(std::min(r.linearI.size(), r.deviceI.size())));
  // True when one of the first `count` spectra holds fewer than H lines. The minimum keeps the end
  // of the range inside the vector should the count be larger than its size.
  auto short_ = [&](const std::vector<ResultsSpectrum> &v, size_t count) {
    return std::any_of(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(count, v.size())),
                       [&](const ResultsSpectrum &s) { return static_cast<int64_t>(s.lines.size()) < H; });
  };
  if (short_(in.stateX, static_cast<size_t>(r.states)) || short_(in.devicePortV, ports) ||
      short_(r.linearI, ports) || short_(r.deviceI, ports) || short_(in.aux, in.aux.size()))
    return reportCountBeyond(table, "the spectral-line count", H, 0);
  // The harmonic-balance error is output 1 and is kept apart from the list, hence the added one.
  const int64_t outputs = 1 + static_cast<int64_t>(in.outputs.size());
  if (outputs > kMaxOutputs)
    return reportCountBeyond(table, "the output count", outputs, kMaxOutputs);
  // The legend and the iteration report give these values one line of eight columns.
  if (r.optValues.size() > static_cast<size_t>(kReportOptVars))
    return reportCountBeyond(table, "the optimisation-variable count",
                             static_cast<int64_t>(r.optValues.size()), kReportOptVars);
  // The DC pass solves a plan of no line while the sources keep their RF entries; no table reads
  // them then.
  for (const ResultsSourceEntry &e : in.sourceEntries)
    if (e.line < 1 || (H > 0 && e.line > H))
      return reportCountBeyond(table, "an excitation entry's line", e.line, H);
  return 0;
}

// Prints from the current results; the overload below works on a view the caller supplies.
void prSvHarmonics(int32_t &status) {
  HbResultsInput in;
  HbResultsView(in);
  prSvHarmonics(in, status);
}

// Writes one block for every four state variables, each running through DC and all the spectral
// lines, so seven variables give blocks of four and three. When the check fails, status carries
// its result and not even the title is written.
void prSvHarmonics(const HbResultsInput &in, int32_t &status) {
  status = checkReportView(in, "state-variable harmonics");
  if (status != 0)
    return;
  const int32_t tones = viewTones(in);
  const size_t t = tIndex(tones);
  putHeading(131, 43, "S T A T E   V A R I A B L E S   H A R M O N I C S");
  const int32_t S = in.report.states;
  for (int32_t first = 1; first <= S; first += kColumnsPerGroup) {
    const int32_t last = std::min(S, first + kColumnsPerGroup - 1);
    Items names, columns, dc;
    columns.emplace_back(NoteNumbersText(tones));
    // The DC row opens with a zero for each tone and then has one value per variable, without a
    // phase; this is why it has a layout of its own.
    addHarmonics(dc, in, tones, 0);
    for (int32_t i = first; i <= last; ++i) {
      names.emplace_back(std::string_view("STATE VARIABLE NO."));
      names.emplace_back(i);
      columns.emplace_back(std::string_view("AMPLITUDE"));
      columns.emplace_back(std::string_view("PHASE(DEG)"));
      dc.emplace_back(in.stateX[static_cast<size_t>(i - 1)].dc);
    }
    putRecord("(/,3X,'HARM.',1X,4(8X,A18,1X,I2,1X))", names);
    putRecord("(4X,A4,1X,4(7X,A9,4X,A10))", columns);
    putRecord(kHarmonicsDcRow[t], dc);
    for (int32_t k = 1; k <= in.lines; ++k) {
      Items row;
      addHarmonics(row, in, tones, k);
      for (int32_t i = first; i <= last; ++i) {
        const std::complex<double> z =
            in.stateX[static_cast<size_t>(i - 1)].lines[static_cast<size_t>(k - 1)];
        // An amplitude at or below the floor gets phase 0, as its angle says nothing. The
        // comparison is made in single precision, so an amplitude that rounds to the floor counts
        // as not above it.
        const double amplitude = std::abs(z);
        row.emplace_back(amplitude);
        row.emplace_back(static_cast<float>(amplitude) > kHarmonicsPhaseFloor ? phaseOf(z) : 0.0);
      }
      putRecord(kHarmonicsLineRow[t], row);
    }
  }
}

// Explains the report of the current results; the overload below takes the view from the caller.
void prIterLegend(int32_t &status) {
  HbResultsInput in;
  HbResultsView(in);
  prIterLegend(in, status);
}

// The legend names the values in the order in which PrStateVar prints them: counters and
// objective, variables, outputs, DC error, excitation, states, port quantities, auxiliary
// equations. A change of order or of a condition in one has to be made in the other too.
void prIterLegend(const HbResultsInput &in, int32_t &status) {
  status = checkReportView(in, "legend");
  if (status != 0)
    return;
  const int32_t tones = viewTones(in);
  const size_t t = tIndex(tones);
  putHeading(128, 59, "L E G E N D");
  putRecord("(/,7X,'NO. OF',5X,'(NO. OF OBJECTIVE ',9X,'OBJECTIVE',/,5X,'ITERATIONS',4X,"
            "'FUNCTION EVALUATIONS) ',5X,'FUNCTION')");
  // Both lines use columns of 16 characters (12 + 4 and 9 + 2 + 5), the same as the 13 + 3 of the
  // values in the iteration report, so each title stands over its value.
  if (!in.report.optValues.empty()) {
    Items titles, numbers;
    for (int32_t v = 1; v <= static_cast<int32_t>(in.report.optValues.size()); ++v) {
      titles.emplace_back(std::string_view("OPTIMIZATION"));
      numbers.emplace_back(std::string_view(" VAR. NO."));
      numbers.emplace_back(v);
    }
    putRecord("(/,3X,8(A12,4X))", titles);
    putRecord("(3X,8(A9,I2,5X))", numbers);
  }
  // N counts the harmonic-balance error as output 1, so the others are numbered from 2: three
  // further outputs give N = 4 and the numbers 2, 3, 4.
  const int32_t N = 1 + static_cast<int32_t>(in.outputs.size());
  if (N > 1) {
    Items titles, numbers;
    for (int32_t k = 2; k <= N; ++k) {
      titles.emplace_back(std::string_view("FUNCTION"));
      numbers.emplace_back(std::string_view("NO."));
      numbers.emplace_back(k);
    }
    putRecord("(/,5X,'HARMONIC',5X,7(3X,A8,5X))", titles);
    putRecord("(4X,'BAL. ERROR',4X,7(4X,A3,1X,I2,6X))", numbers);
  } else {
    putRecord("(/,5X,'HARMONIC',/,4X,'BAL. ERROR')");
  }
  putRecord("(/,2X,'D.C. HARMONIC',/,4X,'BAL. ERROR')");
  const bool excited = in.excitedPorts > 0;
  if (excited) {
    // The excitation texts exist for one and two tones only; with three tones the dotted rule
    // alone marks the place.
    if (tones <= 2) {
      putRecord(kExcIndex[t]);
      putRecord(kExcLine[t]);
    }
    putRecord(kDotted);
  }
  const bool aux = !in.aux.empty();
  // With spectral lines, each quantity is shown with its DC term and its harmonics. A plan of no
  // line takes the other branch, which names the DC terms alone and leaves phases and harmonic
  // numbers out of the notes.
  if (in.lines > 0) {
    putRecord(kIndexLine[t]);
    putRecord(kSvLine[t]);
    putRecord(kDotted);
    putRecord(kIndexLine[t]);
    putRecord(kVLine[t]);
    putRecord(kILine[t]);
    putRecord(kInLine[t]);
    putRecord(kDotted);
    // The auxiliary block and its note on L depend on the same flag, so the letter is explained
    // only where it appears.
    if (aux) {
      putRecord(kIndexLine[t]);
      putRecord(kFaLine[t]);
      putRecord(kDotted);
    }
    putRecord(kStateNote);
    putRecord(kPortNote);
    putRecord(kHarmonicNote[t]);
    if (aux)
      putRecord(kAuxNote);
    if (excited)
      putRecord("(5X,'M = ORDER NUMBER OF EXTERNAL PORT')");
    putRecord("(/,44X,'AMPLITUDES IN MKS UNITS, PHASES IN DEGREES')");
  } else {
    // These lines match the single DC value that spectrumTable prints per quantity when there are
    // no lines.
    putRecord("(/,4X,'(0) ')");
    putRecord("(4X,'SV(I,0) ')");
    putRecord(kDotted);
    putRecord("(/,4X,'(0) ')");
    putRecord("(4X,' V(J,0) ')");
    putRecord("(4X,' I(J,0) ')");
    putRecord("(4X,'IN(J,0) ')");
    putRecord(kDotted);
    if (aux) {
      putRecord("(/,4X,'(0) ')");
      putRecord("(4X,'FA(L,0) ')");
      putRecord(kDotted);
    }
    putRecord(kStateNote);
    putRecord(kPortNote);
    if (aux)
      putRecord(kAuxNote);
    putRecord("(/,44X,'AMPLITUDES IN MKS UNITS')");
  }
  putRecord("(/,/,1X,130('-'))");
}

// Prints one iteration, marked by plus signs, or by dollar signs in the final mode. The counters
// and the variables are written before the error norm runs, so when the norm or the second check
// fails, the report ends after them with a non-zero status.
void PrStateVar(int32_t mode, int32_t &status) {
  status = 0;
  HbResultsInput in;
  HbResultsView(in);
  status = checkReportView(in, "iteration");
  if (status != 0)
    return;
  // The page change and the title come only from the second sweep step on, and only in the final
  // mode.
  if (mode == kFinalMode && in.report.sweepStep >= kHeadingStep)
    putRecord("('1',5(/),1X,40('-'),' LAST ITERATION ',40('-'))");
  // The count is put into its parentheses first because the main line takes it as one text of
  // seven characters: 42 becomes "(   42)", 1 + 5 + 1 wide.
  const std::string evaluations = reportRecord("('(',I5,')')", {in.report.evaluations});
  putRecord("(4(/),2X,A5,3X,I5,10X,A7,10X,E13.6)",
            {std::string_view(mode == kFinalMode ? "$$$$$" : "+++++"), in.iterations,
             std::string_view(evaluations), in.report.objective});
  if (!in.report.optValues.empty()) {
    Items values(in.report.optValues.begin(), in.report.optValues.end());
    putRecord("(/,2X,8(E13.6,3X))", values);
  }
  // Before the first iteration the norm is not run and the values of the first view are printed.
  // Afterwards a bound operation is preferred to HbErrNorm, which lets a caller replace the
  // calculation.
  if (in.iterations >= 1) {
    (hbReportOps().errNorm != nullptr ? hbReportOps().errNorm : HbErrNorm)(kIterationMode, status);
    if (status != 0)
      return;
    // The view is taken again after the norm so that the lines below show the state it leaves
    // behind. The counts are checked again too, because the earlier check applied to the earlier
    // view.
    HbResultsView(in);
    status = checkReportView(in, "iteration");
    if (status != 0)
      return;
  }
  Items outputs;
  // The call also fills the list of items, so it has to come before the record is written.
  const std::string layout = outputLayout(outputValues(in), outputs);
  putRecord(layout, outputs);
  // One value goes to a layout with room for five; it is the layout of a magnitudes-only row,
  // which keeps the DC error in the DC column.
  putRecord("(2X,E13.6,4(7X,E12.6,9X))", {in.report.dcError});
  const int32_t tones = viewTones(in);
  if (in.excitedPorts > 0) {
    std::vector<ResultsSourceEntry> entries;
    // In a DC pass the plan has no lines while the sources keep theirs, numbered from 1, so this
    // drops all of them and no excitation is printed. With lines in the plan the check has already
    // refused an entry beyond them.
    std::copy_if(in.sourceEntries.begin(), in.sourceEntries.end(), std::back_inserter(entries),
                 [&in](const ResultsSourceEntry &e) { return e.line <= in.lines; });
    // Six entries give a group of four and one of two; the heading gets the size of its group as
    // repeat count.
    for (size_t first = 0; first < entries.size(); first += kColumnsPerGroup) {
      const size_t last = std::min(entries.size(), first + kColumnsPerGroup);
      Items head, row;
      for (size_t e = first; e < last; ++e) {
        addHarmonics(head, in, tones, entries[e].line);
        // Every entry adds three items, port, magnitude and phase, in the order of the I2, E13.6
        // and F10.3 fields.
        row.emplace_back(entries[e].port);
        row.emplace_back(std::abs(entries[e].E));
        row.emplace_back(phaseOf(entries[e].E));
      }
      putRecord(headingWithCount(spectrumHeadings(tones).excitation, static_cast<int32_t>(last - first)),
                head);
      putRecord("(2X,4(I2,')',E13.6,F10.3,5X))", row);
    }
  }
  for (int32_t i = 0; i < in.report.states; ++i)
    spectrumTable(in, tones, in.stateX[static_cast<size_t>(i)], false);
  for (size_t j = 0; j < in.devicePortV.size(); ++j) {
    spectrumTable(in, tones, in.devicePortV[j], false);
    spectrumTable(in, tones, in.report.linearI[j], false);
    spectrumTable(in, tones, in.report.deviceI[j], false);
  }
  // Only magnitudes are printed here, as the legend announces no argument for FA.
  for (const ResultsSpectrum &a : in.aux)
    spectrumTable(in, tones, a, true);
}

} // namespace qjeng
