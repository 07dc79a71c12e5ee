// PrPathTable: the solution path table of the stored points (swept parameters, optimisation
// variables and output quantities), four 17-column fields a line, through the report buffer to
// the report file.
#include <algorithm>
#include <array>
#include <complex>
#include <string>
#include <vector>

#include "common/files/file_block.h"
#include "common/fmt/edit_format.h"
#include "common/numeric/constants.h"
#include "common/text/text.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/nonlinear/report_views.h"
#include "engine/core/options/run_options.h"
#include "engine/report/report_lines.h"
#include "engine/report/solution_path.h"
#include "engine/report/terminal_view.h"

namespace qjeng {

namespace {

using common::fmtI;

constexpr int32_t kFieldWidth = 17;
constexpr int32_t kFieldsPerLine = 4;
// The three line feeds count as buffer positions, so column 17 prints at column 14. That is where
// continued header lines restart, and it keeps the fields aligned.
constexpr int32_t kHeaderColumn = 17; // in the buffer, after its three line feeds
constexpr int32_t kHeaderRestart = 14;
// One line feed precedes the row, so buffer column 12 prints at column 11, the restart column of
// continued rows.
constexpr int32_t kRowColumn = 12; // after the row's line feed
constexpr int32_t kRowRestart = 11;
constexpr int32_t kCellWidth = 13;
constexpr int32_t kCellDigits = 6;
constexpr double kAmperesToMilliamps = 1000.0;
constexpr double kWattsToMilliwatts = 1000.0;
constexpr double kFractionToPercent = 100.0;
// Width of "  F", a two-digit number, " - " and a 20-character label: 3 + 2 + 3 + 20 = 28. The
// second PORT therefore falls exactly under the first.
constexpr size_t kTwoPortIndent = 28;
constexpr std::string_view kLf = "\n";

// How the legend names an output of a kind: its label (and the label for the linear unit), the
// ports it names, how many harmonic numbers each port shows and its unit text.
enum class Form { kOnePort, kTwoPort, kFrequency, kPortOnly, kWhole, kNone };
// Harmonic numbers shown per port: as many as there are tones, a fixed one or two, or one in a
// linearised small-signal analysis and two otherwise.
enum class Numbers { kTones, kOne, kTwo, kOneWhenLinearised };
// kAsSet prints a unit only when the output is set to decibels. kPercentWhenLinear prints per cent
// for the linear unit and otherwise behaves like kAsSet.
enum class Unit { kAsSet, kPower, kPercentWhenLinear, kPercent, kHertz, kDbcPerHertz, kDegree };
struct OutputLegend {
  std::string_view label;
  std::string_view linearLabel; // the label under the linear unit, when it differs
  Form form;
  Numbers numbers;
  Unit unit;
};
constexpr int32_t kMaxOutputKind = 37;
// Indexed directly by output kind, so position matters: an entry inserted in the middle would
// relabel all later kinds. Entry 0 serves kinds outside 1 to 37, and kinds 13 and 14 have no
// legend text. Trailing blanks in the labels are part of the layout, since PORT is appended
// straight after them.
constexpr std::array<OutputLegend, kMaxOutputKind + 1> kOutputLegend = {{
    {"OUTPUT POWER        ", "", Form::kOnePort, Numbers::kTones, Unit::kPower}, // unknown kinds
    {"OUTPUT POWER        ", "", Form::kOnePort, Numbers::kTones, Unit::kPower},
    {"SPECTRAL PURITY     ", "", Form::kOnePort, Numbers::kTones, Unit::kAsSet},
    {"RETURN LOSS         ", "", Form::kOnePort, Numbers::kTones, Unit::kAsSet},
    {"DC-RF TRANSF LOSS   ", "DC-RF TRANSF EFF    ", Form::kOnePort, Numbers::kTones,
     Unit::kPercentWhenLinear},
    {"RF-RF TRANSD GAIN   ", "RF-RF TRANSF EFF    ", Form::kTwoPort, Numbers::kTones,
     Unit::kPercentWhenLinear},
    {"POWER-ADDED EFF     ", "", Form::kTwoPort, Numbers::kTones, Unit::kPercent},
    {"OUTPUT FREQUENCY        ", "", Form::kFrequency, Numbers::kTones, Unit::kHertz},
    {"NOISE FIGURE        ", "NOISE FACTOR        ", Form::kTwoPort, Numbers::kOneWhenLinearised,
     Unit::kAsSet},
    {"LOWER SIDEBAND NOISE SPECTRUM      ", "", Form::kOnePort, Numbers::kOne, Unit::kDbcPerHertz},
    {"S.SIG. CONV. GAIN   ", "", Form::kTwoPort, Numbers::kTwo, Unit::kAsSet},
    {"PHASE NOISE                        ", "", Form::kOnePort, Numbers::kOne, Unit::kDbcPerHertz},
    {"AMPLITUDE NOISE                    ", "", Form::kOnePort, Numbers::kOne, Unit::kDbcPerHertz},
    {"", "", Form::kNone, Numbers::kTones, Unit::kAsSet},
    {"", "", Form::kNone, Numbers::kTones, Unit::kAsSet},
    {"UPPER SIDEBAND NOISE SPECTRUM      ", "", Form::kOnePort, Numbers::kOne, Unit::kDbcPerHertz},
    {"SIDEBAND CORRELATION COEF. - MAG.  ", "", Form::kOnePort, Numbers::kOne, Unit::kDbcPerHertz},
    {"SIDEBAND CORRELATION COEF. - PHASE ", "", Form::kOnePort, Numbers::kOne, Unit::kDegree},
    {"PM-AM CORRELATION COEF. - MAG.     ", "", Form::kOnePort, Numbers::kOne, Unit::kDbcPerHertz},
    {"PM-AM CORRELATION COEF. - PHASE    ", "", Form::kOnePort, Numbers::kOne, Unit::kDegree},
    {"Fmin                ", "", Form::kTwoPort, Numbers::kOne, Unit::kAsSet},
    {"MGO                 ", "", Form::kTwoPort, Numbers::kOne, Unit::kAsSet},
    {"PGO                 ", "", Form::kTwoPort, Numbers::kOne, Unit::kDegree},
    {"RN                  ", "", Form::kTwoPort, Numbers::kOne, Unit::kAsSet},
    {"REAL      VALUE OF DET(JW)", "", Form::kWhole, Numbers::kTones, Unit::kAsSet},
    {"IMAGINARY VALUE OF DET(JW)", "", Form::kWhole, Numbers::kTones, Unit::kAsSet},
    {"1st ADJACENT CH. POWER RATIO       ", "", Form::kPortOnly, Numbers::kTones, Unit::kAsSet},
    {"1st ADJACENT CH. POWER             ", "", Form::kPortOnly, Numbers::kTones, Unit::kPower},
    {"IN-BAND POWER FOR 1st ACPR         ", "", Form::kPortOnly, Numbers::kTones, Unit::kPower},
    {"1st ADJACENT CH. POWER RATIO       ", "", Form::kPortOnly, Numbers::kTones, Unit::kAsSet},
    {"1st ADJACENT CH. POWER             ", "", Form::kPortOnly, Numbers::kTones, Unit::kPower},
    {"IN-BAND POWER FOR 1st ACPR         ", "", Form::kPortOnly, Numbers::kTones, Unit::kPower},
    {"2nd ADJACENT CH. POWER RATIO       ", "", Form::kPortOnly, Numbers::kTones, Unit::kAsSet},
    {"2nd ADJACENT CH. POWER             ", "", Form::kPortOnly, Numbers::kTones, Unit::kPower},
    {"IN-BAND POWER FOR 2nd ACPR         ", "", Form::kPortOnly, Numbers::kTones, Unit::kPower},
    {"3rd ADJACENT CH. POWER RATIO       ", "", Form::kPortOnly, Numbers::kTones, Unit::kAsSet},
    {"3rd ADJACENT CH. POWER             ", "", Form::kPortOnly, Numbers::kTones, Unit::kPower},
    {"IN-BAND POWER FOR 3rd ACPR         ", "", Form::kPortOnly, Numbers::kTones, Unit::kPower},
}};

constexpr int32_t kLinearUnit = 1;

// The range check comes before the index, so a kind of 0, a negative one or 38 gets the
// output-power entry instead of reading outside the array.
const OutputLegend &legendOf(int32_t kind) {
  return kOutputLegend[static_cast<size_t>(kind >= 1 && kind <= kMaxOutputKind ? kind : 0)];
}

std::string unitText(Unit u, int32_t flag) {
  const bool linear = flag == kLinearUnit;
  switch (u) {
  case Unit::kPower:
    return linear ? " (MW)" : " (DBM)";
  case Unit::kPercentWhenLinear:
    if (linear)
      return " (PER CENT)";
    // Leaves the switch for the decibel test at the end, so a percentage kind that is not linear
    // can still show (DB).
    break;
  case Unit::kPercent:
    return " (PER CENT)";
  case Unit::kHertz:
    return " (HZ)";
  case Unit::kDbcPerHertz:
    return " (DBC/HZ)";
  case Unit::kDegree:
    return " (DEGREE)";
  case Unit::kAsSet:
    break;
  }
  return flag == kUnitDecibel ? " (DB)" : "";
}

// " (HARM #" and the first n harmonic numbers of line h, each in I3, and ")".
std::string harmonics(int32_t n, int32_t h) {
  const LineIndices k = pathLineHarmonics(h);
  std::string s = " (HARM #";
  // The clamp keeps the index within the three numbers that the printing uses, and shows one
  // number even for a tone count of zero.
  for (int32_t t = 0; t < std::clamp(n, 1, 3); ++t)
    s += fmtI(k[static_cast<size_t>(t)], 3);
  return s + ")";
}

// " (HARM #" and the first n of the harmonic numbers (a, b), each in I3, and ")".
std::string definition(int32_t n, int32_t a, int32_t b) {
  return " (HARM #" + fmtI(a, 3) + (n >= 2 ? fmtI(b, 3) : std::string()) + ")";
}

// def: the output's frequency definition (tone-1 and tone-2 numbers of its first and its second
// line), which names the lines of the conversion and noise-figure outputs as the performance
// table names them.
std::string outputEntry(int32_t k, const OutputQuantity &q, int32_t tones,
                        const std::array<int32_t, 4> &def) {
  // Builds the whole legend entry, leading line feed included, from the table row of the output's
  // kind. The unit flag picks the label and the unit text, and the row's form picks the ports and
  // harmonic numbers. A two-port entry spans two printed lines.
  const OutputLegend &l = legendOf(q.code);
  const bool linear = q.unit == kLinearUnit;
  // The alternative label applies only when one exists: a linear noise figure becomes NOISE
  // FACTOR, while a linear output power keeps its label.
  const std::string_view label = linear && !l.linearLabel.empty() ? l.linearLabel : l.label;
  int32_t n = tones;
  if (l.numbers == Numbers::kOne)
    n = 1;
  else if (l.numbers == Numbers::kTwo)
    n = 2;
  else if (l.numbers == Numbers::kOneWhenLinearised)
    n = IsOn(analysisFlags().LinSSAna) ? 1 : 2;
  const std::string head = std::string(kLf) + "  F" + fmtI(k, 2) + " - ";
  const std::string unit = unitText(l.unit, q.unit);
  switch (l.form) {
  case Form::kOnePort:
    return head + std::string(label) + "PORT" + fmtI(q.p1, 3) + harmonics(n, q.h1) + unit;
  case Form::kTwoPort: {
    // These two kinds take their numbers from the frequency definition instead of the spectrum
    // lines: def[2] and def[3] for port p2, which is printed first, and def[0] and def[1] for port
    // p1 beneath it.
    const bool defined = q.code == kNoiseTwoTone || q.code == kMixerOutput;
    const std::string second = defined ? definition(n, def[2], def[3]) : harmonics(n, q.h2);
    const std::string first = defined ? definition(n, def[0], def[1]) : harmonics(n, q.h1);
    return head + std::string(label) + "PORT" + fmtI(q.p2, 3) + second + std::string(kLf) +
           std::string(kTwoPortIndent, ' ') + "PORT" + fmtI(q.p1, 3) + first + unit;
  }
  case Form::kFrequency:
    return head + std::string(label) + "   " + harmonics(n, q.h1) + unit;
  case Form::kPortOnly:
    return head + std::string(label) + "PORT" + fmtI(q.p1, 3) + unit;
  case Form::kWhole:
    return head + std::string(label);
  case Form::kNone:
    break;
  }
  // An empty text tells the caller to print no legend line. The output still keeps its F column in
  // the header and the rows.
  return {};
}

// The factor from the stored value of output k to the printed one.
double outputScale(int32_t k, const OutputQuantity &q) {
  // Output 1 is the harmonic-balance error, whatever its table entry says, so this test precedes
  // those on unit and kind. A stored 0.002 prints as 2 under the heading (MA).
  if (k == 1)
    return kAmperesToMilliamps;
  // Only linear values are rescaled; multiplying a decibel value by 1000 or 100 would be
  // meaningless.
  if (q.unit != kLinearUnit)
    return 1.0;
  switch (q.code) {
  case 1:
  case 30:
  case 31:
  case 33:
  case 34:
  case 36:
  case 37:
    // A linear output power stored as 0.25 prints as 250 beside the unit (MW).
    return kWattsToMilliwatts;
  case 4:
  case 5:
  case 6:
    // A linear efficiency is stored as a fraction, so 0.4 prints as 40 per cent.
    return kFractionToPercent;
  default:
    return 1.0;
  }
}

// Writes text into the line from column `column` (1-based) on.
void place(std::string &line, int32_t column, std::string_view text) {
  // Columns below 1 are treated as 1, so the subtraction cannot wrap round to a huge unsigned
  // position.
  const size_t at = static_cast<size_t>(std::max(column, 1) - 1);
  // The line grows with blanks as needed, which lets callers begin with a short prefix or an empty
  // line and still write at a far column.
  if (line.size() < at + text.size())
    line.resize(at + text.size(), ' ');
  line.replace(at, text.size(), text);
}

std::string cell(double value) { return common::fmtG(value, kCellWidth, kCellDigits); }

// The markers are tested on the stored value, before scaling, because a multiplied marker would no
// longer compare equal. Each text is 13 characters wide, like a number cell, so the columns stay
// aligned.
std::string outputCell(double value, double scale) {
  if (value == kMinusInfinityDb)
    return "   -INFINITY ";
  if (value == kUnavailable)
    return "    INFINITE ";
  if (IsUndefinedValue(value))
    return "   UNDEFINED ";
  return cell(value * scale);
}

// The fields of a point: texts in a line of fields, each written at the field column and followed
// by the field advance; a partly filled last line (or one without fields) is written at the end.
void writeFields(std::string line, int32_t column, int32_t restart, const std::vector<std::string> &fields) {
  int32_t count = 0;
  for (const std::string &f : fields) {
    place(line, column, f);
    // Writes the line out itself after the fourth field and moves the column to the restart
    // position, so the loop needs no wrapping logic of its own.
    PathNextField(line, column, count, restart);
  }
  // Writes what PathNextField has not. With five fields the last one is still pending; with eight
  // nothing is; with none the line holding only STEP or the point number must still appear.
  if (count % kFieldsPerLine != 0 || count == 0)
    putReportOnly(line);
}

} // namespace

void PathNextField(std::string &line, int32_t &column, int32_t &count, int32_t startColumn) {
  // The count runs over all fields of a point and is not reset at a line break; its remainder by 4
  // alone decides when a line is full. The caller must start it at 0 for each header or row.
  ++count;
  if (count % kFieldsPerLine != 0) {
    column += kFieldWidth;
    return;
  }
  putReportOnly(line);
  column = startColumn;
  // The emptied line has no leading line feeds, which is why the restart column is smaller than
  // the first one.
  line.clear();
}

// Prints in three passes: the legend, the header and one row per stored point. Each pass goes
// through sweeps, optimisation variables and outputs in the same order, and the header and row
// passes must produce the same number of fields, or values would stand under the wrong headings.
void PrPathTable(const std::array<double, kMaxSweepEntries> &sweepScale,
                 const std::array<double, kMaxPathOptVars> &varScale,
                 const std::array<std::string, kMaxSweepEntries> &sweepHeading,
                 const std::array<std::string, kMaxPathOptVars> &varHeading,
                 const std::array<std::string, kMaxSweepEntries> &sweepUnit,
                 const std::array<std::string, kMaxPathOptVars> &varUnit) {
  // Nothing is written, not even the title, when the counts do not fit; the loops below rely on
  // this check for their array indices.
  if (!pathCountsFit("solution path table"))
    return;
  const int32_t nsw = swpTab().count;
  const OutputQuantityTable &out = outputQuantityTable();
  const int32_t nout = out.count;
  const int32_t N = hbState().storedPoints;
  const int32_t tones = hbCtl().tones;
  // Outside a nonlinear optimisation the points carry no variables, so none is listed either; within
  // one, the variable slots of the path store bound the list.
  const bool optim = IsOn(analysisFlags().OPTIMFLAG);
  const int32_t nOV = optim ? std::clamp(varTab().count, 0, kMaxPathOptVars) : 0;
  // The first nv variables are plain real values with one field each; the rest are complex and
  // take two. Clamping to nOV keeps the split within the listed variables.
  const int32_t nv = std::clamp(hbOptCounts().plain, 0, nOV);
  const bool suppress = runOptions().hbesuppress != 0.0;
  // Starting at 2 drops the harmonic-balance error from header and rows, and the legend line for F
  // 1 is left out by the same flag. The other outputs keep their numbers, so the first one shown
  // is still F 2.
  const int32_t k0 = suppress ? 2 : 1;

  putReport("1");
  WriteTitle("S O L U T I O N   P A T H", common::cnstblk().auditUnit);
  const auto trimmed = [](const std::string &s) { return std::string(common::trimmedRight(s)); };
  // The heading loses its trailing blanks, so the unit follows it after exactly three spaces.
  const auto columnEntry = [&](std::string_view code, int32_t i, const std::string &heading,
                               const std::string &unit) {
    putReportOnly(std::string(kLf) + "  " + std::string(code) + fmtI(i, 2) + " - " + trimmed(heading) +
                  "   " + unit);
  };
  for (int32_t i = 1; i <= nsw; ++i)
    columnEntry("SP", i, sweepHeading[static_cast<size_t>(i - 1)], sweepUnit[static_cast<size_t>(i - 1)]);
  for (int32_t j = 1; j <= nOV; ++j)
    columnEntry("OV", j, varHeading[static_cast<size_t>(j - 1)], varUnit[static_cast<size_t>(j - 1)]);
  if (!suppress)
    putReportOnly(std::string(kLf) + "  F 1 - HARMONIC-BALANCE ERROR  (MA)");
  for (int32_t k = 2; k <= nout; ++k) {
    const std::string entry = outputEntry(k, out.outputs[static_cast<size_t>(k - 1)], tones,
                                          out.OutFreqDef[static_cast<size_t>(k - 1)]);
    if (!entry.empty())
      putReportOnly(entry);
  }

  std::vector<std::string> header;
  for (int32_t i = 1; i <= nsw; ++i)
    header.push_back("SP" + fmtI(i, 2));
  // One field for a plain variable, two for a complex one. With nv = 1 and nOV = 2 the fields are
  // OV 1, then the amplitude and the phase of OV 2. The row loop makes the same split.
  for (int32_t j = 1; j <= nOV; ++j) {
    if (j <= nv) {
      header.push_back("OV" + fmtI(j, 2));
      continue;
    }
    header.push_back("OV" + fmtI(j, 2) + " (AMPL)");
    header.push_back("OV" + fmtI(j, 2) + " (PHASE");
  }
  for (int32_t k = k0; k <= nout; ++k)
    header.push_back(" F" + fmtI(k, 2));
  // Two sweeps and outputs 1 to 3 make five fields: four share the line with STEP and the fifth
  // goes to a second line at column 14. Rows break at the same places because they use the same
  // field count.
  writeFields("\n\n\n STEP", kHeaderColumn, kHeaderRestart, header);

  const PathStore &path = pathStore();
  for (int32_t p = 1; p <= N; ++p) {
    const size_t row = static_cast<size_t>(p - 1);
    std::vector<std::string> cells;
    for (int32_t i = 1; i <= nsw; ++i)
      cells.push_back(cell(path.at(p, i) * sweepScale[static_cast<size_t>(i - 1)]));
    for (int32_t j = 1; j <= nOV; ++j) {
      const std::complex<double> z = path.optVars[static_cast<size_t>(p)][static_cast<size_t>(j - 1)];
      const double scale = varScale[static_cast<size_t>(j - 1)];
      if (j <= nv) {
        // Only the real part of a plain variable is printed.
        cells.push_back(cell(z.real() * scale));
        continue;
      }
      // A source at zero amplitude has no phase: 0 is shown.
      const double magnitude = std::abs(z);
      // The scale applies to the amplitude alone; the phase beside it is converted to degrees and
      // takes no unit factor.
      cells.push_back(cell(magnitude * scale));
      cells.push_back(cell(magnitude == 0.0 ? 0.0 : std::arg(z) * common::kDegPerRadSixDigits));
    }
    // Starts at k0 like the header loop, so a suppressed error column disappears from both.
    for (int32_t k = k0; k <= nout; ++k)
      cells.push_back(outputCell(path.outputs[row][static_cast<size_t>(k - 1)],
                                 outputScale(k, out.outputs[static_cast<size_t>(k - 1)])));
    // The point number fills columns 3 to 5, under the end of STEP, and the first cell starts at
    // column 11. A point without any fields still prints its number.
    writeFields("\n  " + fmtI(p, 3), kRowColumn, kRowRestart, cells);
  }
}

} // namespace qjeng
