// The electrical performance table: every output quantity of the solution in the unit the user
// chose, the harmonic-balance error first, each line naming its quantity, ports and harmonics.
#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/run_options.h"
#include "engine/core/results/performance_lines.h"
#include "engine/report/hb_report.h"
#include "engine/report/report_lines.h"
#include "engine/report/state_tables.h"
#include "engine/report/terminal_view.h"

namespace qjeng {

namespace {

using common::FmtArg;
using Items = std::vector<FmtArg>;

constexpr int32_t kUnitLinear = 1;
constexpr double kDbFloor = 1e-25;              // a decibel value of 0 or less reads this
constexpr size_t kNumberColumns = 15;           // the value's G15.6 field; the suffix follows it
constexpr size_t kValueTextChars = 33;          // the rendered value text
constexpr std::string_view kValueField = "A26"; // what the line shows of it

// How a kind names its ports and harmonics.
enum class Fields {
  kNone,      // no line at all
  kOnePort,   // p1 and the harmonic numbers of line l1
  kTwoPort,   // p2 with l2, then on a continuation p1 with l1
  kFrequency, // the harmonic numbers of line l1 alone
  kNoise,     // p2 with h2 (and h2'), then p1 with h1 (and h1')
  kMixer,     // p2 with h2 h2', then p1 with h1 h1'
  kNoisePort, // p2 with h2, then p1 with h1
  kSideband,  // p1 and the first harmonic number of line l1, both I2
  kLabel,     // the text alone, no value
  kChannel,   // p1 (I2)
};

// The suffix a kind takes: by the unit flag or one of its own.
enum class Suffix { kDb, kPower, kPercent, kOwn };

struct KindRow {
  std::string_view text;   // the linear unit's text where the two differ
  std::string_view dbText; // empty: the same text
  Fields fields;
  Suffix suffix;
  std::string_view own = {}; // Suffix::kOwn
};

constexpr std::string_view kDbSuffix = " (DB)";
constexpr std::string_view kDbcSuffix = " (DBC/HZ)";
constexpr std::string_view kDegreeSuffix = " (DEGREE)";

// The kinds 1..37.
constexpr std::array<KindRow, 37> kKinds = {{
    {"   OUTPUT POWER      PORT", {}, Fields::kOnePort, Suffix::kPower},
    {"   SPECTRAL PURITY   PORT", {}, Fields::kOnePort, Suffix::kDb},
    {"   RETURN LOSS       PORT", {}, Fields::kOnePort, Suffix::kDb},
    {"   DC-RF TRANSF EFF  PORT", "   DC-RF TRANSF LOSS PORT", Fields::kOnePort, Suffix::kPercent},
    {"   RF-RF TRANSF EFF  PORT", "   RF-RF TRANSD GAIN PORT", Fields::kTwoPort, Suffix::kPercent},
    {"   POWER-ADDED EFF   PORT", {}, Fields::kTwoPort, Suffix::kOwn, " (PER CENT)"},
    {"   OUTPUT FREQUENCY      ", {}, Fields::kFrequency, Suffix::kOwn, " (HZ)"},
    {"   NOISE FACTOR      PORT", "   NOISE FIGURE      PORT", Fields::kNoise, Suffix::kDb},
    {"   LOWER SIDEBAND NOISE SPECTRUM  PORT", {}, Fields::kSideband, Suffix::kOwn, kDbcSuffix},
    {"   S.SIG. CONV. GAIN PORT", {}, Fields::kMixer, Suffix::kDb},
    {"   PHASE NOISE                    PORT", {}, Fields::kSideband, Suffix::kOwn, kDbcSuffix},
    {"   AMPLITUDE NOISE                PORT", {}, Fields::kSideband, Suffix::kOwn, kDbcSuffix},
    {{}, {}, Fields::kNone, Suffix::kDb},
    {{}, {}, Fields::kNone, Suffix::kDb},
    {"   UPPER SIDEBAND NOISE SPECTRUM  PORT", {}, Fields::kSideband, Suffix::kOwn, kDbcSuffix},
    {"   SIDEBAND COR. COEF. - MAG.     PORT", {}, Fields::kSideband, Suffix::kOwn, kDbcSuffix},
    {"   SIDEBAND COR. COEF. - PHASE    PORT", {}, Fields::kSideband, Suffix::kOwn, kDegreeSuffix},
    {"   PM-AM COR. COEF. - MAG.        PORT", {}, Fields::kSideband, Suffix::kOwn, kDbcSuffix},
    {"   PM-AM COR. COEF. - PHASE       PORT", {}, Fields::kSideband, Suffix::kOwn, kDegreeSuffix},
    {"   Fmin              PORT", {}, Fields::kNoisePort, Suffix::kDb},
    {"   MGO               PORT", {}, Fields::kNoisePort, Suffix::kDb},
    {"   PGO               PORT", {}, Fields::kNoisePort, Suffix::kOwn, kDegreeSuffix},
    {"   RN                PORT", {}, Fields::kNoisePort, Suffix::kDb},
    {"   REAL      VALUE OF DET(JW)", {}, Fields::kLabel, Suffix::kDb},
    {"   IMAGINARY VALUE OF DET(JW)", {}, Fields::kLabel, Suffix::kDb},
    {"   1st ADJACENT CH. POWER RATIO   PORT", {}, Fields::kChannel, Suffix::kDb},
    {"   1st ADJACENT CH. POWER         PORT", {}, Fields::kChannel, Suffix::kPower},
    {"   IN-BAND POWER FOR 1st ACPR     PORT", {}, Fields::kChannel, Suffix::kPower},
    {"   1st ADJACENT CH. POWER RATIO   PORT", {}, Fields::kChannel, Suffix::kDb},
    {"   1st ADJACENT CH. POWER         PORT", {}, Fields::kChannel, Suffix::kPower},
    {"   IN-BAND POWER FOR 1st ACPR     PORT", {}, Fields::kChannel, Suffix::kPower},
    {"   2nd ADJACENT CH. POWER RATIO   PORT", {}, Fields::kChannel, Suffix::kDb},
    {"   2nd ADJACENT CH. POWER         PORT", {}, Fields::kChannel, Suffix::kPower},
    {"   IN-BAND POWER FOR 2nd ACPR     PORT", {}, Fields::kChannel, Suffix::kPower},
    {"   3rd ADJACENT CH. POWER RATIO   PORT", {}, Fields::kChannel, Suffix::kDb},
    {"   3rd ADJACENT CH. POWER         PORT", {}, Fields::kChannel, Suffix::kPower},
    {"   IN-BAND POWER FOR 3rd ACPR     PORT", {}, Fields::kChannel, Suffix::kPower},
}};

bool among(int32_t kind, std::initializer_list<int32_t> kinds) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// The value in the unit the user chose: milliwatts, per cent or decibels (dBm for powers).
double converted(int32_t kind, int32_t unit, double v) {
  const auto milliwatts = {1, 30, 31, 33, 34, 36, 37};
  if (unit == kUnitLinear && among(kind, milliwatts))
    return v * kMilli;
  if (unit == kUnitLinear && among(kind, {4, 5, 6}))
    return v * 100.0;
  // A noise factor and a conversion gain of the noise pass: 0 is minus infinity, never a level.
  if (unit == kUnitDecibel && (kind == kNoiseTwoTone || kind == kMixerOutput))
    return NoiseRatioDb(v);
  const bool decibels = kind == 20 || (kind >= 29 && kind <= 37);
  if (unit == kUnitDecibel && decibels)
    return 10.0 * std::log10(std::max(v, kDbFloor)) + (among(kind, milliwatts) ? 30.0 : 0.0);
  return v;
}

std::string_view suffixOf(const KindRow &row, int32_t unit) {
  switch (row.suffix) {
  case Suffix::kOwn:
    return row.own;
  case Suffix::kPower:
    return unit == kUnitLinear ? " (MW) " : " (DBM)";
  case Suffix::kPercent:
    if (unit == kUnitLinear)
      return " (PER CENT)";
    break;
  case Suffix::kDb:
    break;
  }
  return unit == kUnitDecibel ? kDbSuffix : std::string_view();
}

// The 33-character value text: the number in G15.6 (or an unbounded marker) and the suffix.
std::string valueText(int32_t kind, int32_t unit, double v, std::string_view suffix) {
  std::string text;
  const double shown = v == kMinusInfinityDb || v == kUnavailable ? v : converted(kind, unit, v);
  if (shown == kMinusInfinityDb)
    text = "   -INFINITY";
  else if (shown == kUnavailable)
    text = "    INFINITE";
  else if (IsUndefinedValue(shown))
    text = "   UNDEFINED";
  else
    text = reportRecord("(G15.6)", {shown});
  text.resize(kNumberColumns, ' ');
  text += suffix;
  text.resize(kValueTextChars, ' ');
  return text;
}

// The descriptor of `count` harmonic numbers ("I3", "2I3", "3I3").
std::string i3(int32_t count) { return count == 1 ? "I3" : std::to_string(count) + "I3"; }

// The record of output k (2..N): its layout and items. Empty layout: no line.
// The value text is held in `value`, which the items refer to.
std::string outputRecord(const HbResultsInput &in, int32_t k, const ResultsOutput &o, Items &items,
                         std::string &value) {
  int32_t kind = o.descriptor[0];
  if (kind < 1 || kind > static_cast<int32_t>(kKinds.size()))
    kind = 1;
  const auto [p1, l1, p2, l2, unit] = std::array<int32_t, 5>{
      o.descriptor[1], o.descriptor[2], o.descriptor[3], o.descriptor[4], o.descriptor[5]};
  const KindRow &row = kKinds[static_cast<size_t>(kind - 1)];
  if (row.fields == Fields::kNone)
    return {};
  const int32_t tones = viewTones(in);
  const std::string_view lf = "\n";
  const std::string_view text = unit != kUnitLinear && !row.dbText.empty() ? row.dbText : row.text;
  items = {lf, k, text};
  std::string layout = "(A,1X,I2,A";
  const auto harmonics = [&](std::initializer_list<int32_t> h) {
    for (int32_t v : h)
      items.emplace_back(v);
    return "' (HARM #'," + i3(static_cast<int32_t>(h.size())) + ",')'";
  };
  const std::array<int32_t, 4> &h = o.harmonics; // h1, h1', h2, h2'
  switch (row.fields) {
  case Fields::kOnePort:
    items.emplace_back(p1);
    addLineHarmonics(items, in, tones, l1);
    layout += ",I3,' (HARM #'," + i3(tones) + ",')'";
    break;
  case Fields::kTwoPort:
    items.emplace_back(p2);
    addLineHarmonics(items, in, tones, l2);
    items.emplace_back(lf);
    items.emplace_back(p1);
    addLineHarmonics(items, in, tones, l1);
    layout += ",I3,' (HARM #'," + i3(tones) + ",')',A,24X,'PORT',I3,' (HARM #'," + i3(tones) + ",')'";
    break;
  case Fields::kFrequency:
    addLineHarmonics(items, in, tones, l1);
    layout += ",3X,' (HARM #'," + i3(tones) + ",')'";
    break;
  case Fields::kNoise:
  case Fields::kMixer:
  case Fields::kNoisePort: {
    const bool one =
        row.fields == Fields::kNoisePort || (row.fields == Fields::kNoise && in.report.linSsAnalysis);
    items.emplace_back(p2);
    layout += ",I3," + (one ? harmonics({h[2]}) : harmonics({h[2], h[3]}));
    items.emplace_back(lf);
    items.emplace_back(p1);
    layout += ",A,24X,'PORT',I3," + (one ? harmonics({h[0]}) : harmonics({h[0], h[1]}));
    break;
  }
  case Fields::kSideband:
    items.emplace_back(p1);
    items.emplace_back(lineHarmonics(in, l1)[0]);
    layout += ",I2,' (HARM #',I2,')'";
    break;
  case Fields::kChannel:
    items.emplace_back(p1);
    layout += ",I2";
    break;
  case Fields::kLabel:
  case Fields::kNone:
    break;
  }
  if (row.fields != Fields::kLabel) {
    value = valueText(kind, unit, o.value, suffixOf(row, unit));
    items.emplace_back(std::string_view(value));
    layout += "," + std::string(kValueField);
  }
  return layout + ")";
}

// Writes the text to the report and keeps its lines that hold more than blanks for the host's
// screen.
void putPerformance(std::string_view text) {
  putReportOnly(text);
  for (size_t begin = 0; begin <= text.size();) {
    const size_t end = std::min(text.find('\n', begin), text.size());
    const std::string_view line = text.substr(begin, end - begin);
    if (line.find_first_not_of(' ') != std::string_view::npos)
      performanceLines().emplace_back(line.substr(0, line.find_last_not_of(' ') + 1));
    begin = end + 1;
  }
}

} // namespace

void prPerformance(int32_t, int32_t &status) {
  HbResultsInput in;
  HbResultsView(in);
  status = checkTerminalView(in, "electrical performance");
  if (status != 0)
    return;
  constexpr std::string_view kTitle = "E L E C T R I C A L   P E R F O R M A N C E";
  constexpr int32_t kRuleLength = 131, kTitleColumn = 45;
  putHeading(kRuleLength, kTitleColumn, kTitle);
  const std::string rule = " " + std::string(kRuleLength, '-');
  for (const std::string &line : {rule, std::string(kTitleColumn - 1, ' ') + std::string(kTitle), rule})
    performanceLines().push_back(line);
  const std::string_view lf = "\n";
  if (std::trunc(runOptions().hbesuppress) == 0.0)
    putPerformance(
        reportRecord("(A,2X,'1   HARMONIC-BALANCE ERROR',E15.6,' (MA)')", {lf, in.output1Value * kMilli}));
  for (size_t i = 0; i < in.outputs.size(); ++i) {
    const ResultsOutput &o = in.outputs[i];
    const int32_t k = static_cast<int32_t>(i) + 2;
    Items items;
    std::string value;
    const std::string layout = outputRecord(in, k, o, items, value);
    if (layout.empty())
      continue;
    putPerformance(reportRecord(layout, items));
    const int32_t kind = o.descriptor[0];
    if ((kind == kReflection || kind == kGain) && o.value != kUnavailable)
      putPerformance(reportRecord(kind == kReflection
                                      ? "(A,6X,'REFLECTION COEFFICIENT   ',E12.6,3X,F9.3,3X,'(DEG)',A)"
                                      : "(A,6X,'TRANSMISSION COEFFICIENT   ',E12.6,3X,F9.3,3X,'(DEG)',A)",
                                  {lf, o.magnitude, o.phase, lf}));
  }
}

} // namespace qjeng
