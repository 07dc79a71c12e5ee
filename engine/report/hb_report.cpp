// HBReport: the sections of the harmonic-balance report for a starting point solve (stage 2) and
// for the end of the analysis (stage 3), with their banners and the stop sentences.
#include "engine/report/hb_report.h"

#include <array>
#include <string>

#include "common/text/text.h"
#include "engine/core/seams/report.h"
#include "engine/report/report_lines.h"
#include "engine/report/state_tables.h"

namespace qjeng {

namespace {

constexpr int32_t kFullPrint = 4; // "verbose" level that prints everything
constexpr int32_t kBannerPrint = 3;
constexpr int32_t kFinalReport = 1;
constexpr int32_t kIterationReport = 0;

struct Banner {
  std::string_view title;
  int32_t indent; // blanks before the box on lines 2..5
};
constexpr Banner kStartingPoint{"* STARTING-POINT VALUES *", 54};
constexpr Banner kFixedQuantities{"* FIXED QUANTITIES *", 56};
constexpr Banner kFinalValues{"* FINAL VALUES *", 57};
constexpr Banner kCircuitParameters{"* CIRCUIT PARAMETERS OPTIMIZATION *", 46};
constexpr Banner kHarmonicsAndParameters{"* HARMONICS AND CIRCUIT PARAMETERS OPTIMIZATION *", 40};
constexpr Banner kHarmonics{"* HARMONICS OPTIMIZATION *", 51};

// The stop sentences by stop code, and whether the Newton line follows at the full level. Codes 5
// and 13 are a keystroke; other codes write no sentence.
struct StopSentence {
  int32_t code;
  std::string_view text;
  bool newton;
};
constexpr std::array<StopSentence, 9> kStopSentences = {{
    {1, "THE OPTIMIZATION STOPS BECAUSE ROUNDING ERRORS HAVE BECOME DOMINANT", false},
    {2, "THE MAXIMUM ALLOWED NUMBER OF ITERATIONS HAS BEEN REACHED", false},
    {3, "THE OPTIMIZATION STOPS BECAUSE ALL SPECIFICATIONS ARE MET", false},
    {4, "THE OPTIMIZATION STOPS BECAUSE A MINIMUM HAS BEEN REACHED", false},
    {5, "THE PROGRAM HAS BEEN INTERRUPTED BY A KEYSTROKE", true},
    {11, "THE OPTIMIZATION STOPS BECAUSE ALL SPECIFICATIONS ARE MET", true},
    {12, "THE MAXIMUM ALLOWED NUMBER OF ITERATIONS HAS BEEN REACHED", true},
    {13, "THE PROGRAM HAS BEEN INTERRUPTED BY A KEYSTROKE", true},
    {14, "THE OBJECTIVE FUNCTION CANNOT BE REDUCED TO THE SPECIFIC LIMIT.", true},
}};
constexpr int32_t kSolveMet = 3; // the solve's tolerance met
constexpr int32_t kNewtonMet = 11;
constexpr int32_t kKeystroke = 5;
constexpr int32_t kNewtonKeystroke = 13;

const StopSentence *stopSentence(int32_t code) {
  for (const StopSentence &s : kStopSentences)
    if (s.code == code)
      return &s;
  return nullptr;
}

bool interrupted(int32_t code) { return code == kKeystroke || code == kNewtonKeystroke; }

// A banner on a new page: the first line carries "1" in place of the indent's first blank.
void putBanner(const Banner &b) {
  const size_t width = b.title.size();
  const std::string indent(static_cast<size_t>(b.indent), ' ');
  const std::string stars(width, '*');
  const std::string open = "*" + std::string(width - 2, ' ') + "*";
  putReport("1" + indent.substr(1) + stars);
  for (std::string_view line :
       {std::string_view(open), b.title, std::string_view(open), std::string_view(stars)})
    putReport(indent + std::string(line));
}

void putNewtonLine() {
  for (int32_t i = 0; i < 5; ++i)
    putReport("");
  const std::string rule(40, '-');
  putReport(" " + rule + " NEWTON ALGORITHM STOPS HERE " + rule);
}

// The stop sentence of the code, if it has one, and at the full level the Newton line after it.
// The sentences that speak of an optimisation are written only after one: every solve ends with a
// stop code, and a plain harmonic-balance run has nothing to say of optimisation. Its Newton stage
// did stop, though, so the Newton line stays. A solve that met its tolerance inside an optimisation
// met no goal: the optimisation says once, at its end, whether its goals are met.
void putStop(int32_t code, bool full, bool optimisation) {
  const StopSentence *s = stopSentence(code);
  if (s == nullptr)
    return;
  const bool speaksOfOptimisation = s->text.find("OPTIMIZATION") != std::string_view::npos;
  if ((optimisation && code != kSolveMet && code != kNewtonMet) || !speaksOfOptimisation) {
    putReport("");
    putReport(" " + std::string(s->text));
  }
  if (s->newton && full)
    putNewtonLine();
}

} // namespace

double &OutputTimeTotal() {
  static double seconds = 0.0;
  return seconds;
}

void HBReport(const SubnetMatrices &subnet, int32_t stage, int32_t &failed) {
  failed = 0;
  double started = 0.0;
  common::ClkElaps(started);
  HbResultsInput in;
  HbResultsView(in);
  const int32_t v = in.report.verbose;
  const int32_t code = in.report.stopCode;
  const bool all = v == kFullPrint;
  const bool banners = v >= kBannerPrint && v <= kFullPrint;
  const auto within = [v](int32_t low) { return v >= low && v <= kFullPrint; };
  const int64_t sweeps = static_cast<int64_t>(in.sweep.size());
  const int32_t params = in.paramUnknownCount;
  const int32_t harmonics = in.report.harmonicUnknownCount;
  // Each table's status; false once one has failed.
  const auto ok = [&failed](auto table) {
    int32_t status = 0;
    table(status);
    if (status != 0)
      failed = status;
    return status == 0;
  };
  const auto stateVar = [](int32_t mode) { return [mode](int32_t &s) { PrStateVar(mode, s); }; };
  const auto subnetTables = [&subnet](int32_t &s) { PrLinSubY(subnet, s); };
  const auto harmonicsTable = [&in](int32_t &s) { prSvHarmonics(in, s); };

  if (stage == kReportPointStart) {
    if (all) {
      if (params == 0 || harmonics == 0)
        putBanner(kFixedQuantities);
      if (params == 0 && !ok(subnetTables))
        return;
      if (harmonics == 0 && !ok(harmonicsTable))
        return;
    }
    if (banners)
      putBanner(kStartingPoint);
  }
  if (stage == kReportRunEnd && !(sweeps > 0 && v == 0)) {
    if (all && !ok(stateVar(kFinalReport)))
      return;
    if (!interrupted(code))
      putStop(code, all, in.optim);
    if (banners)
      putBanner(kFinalValues);
  }
  if (interrupted(code))
    putStop(code, all, in.optim);
  if ((stage == kReportRunEnd || banners) && (sweeps <= 0 || within(1))) {
    if (!ok([stage](int32_t &s) { prPerformance(stage, s); }))
      return;
    if (in.circuitUpdate && !ok([stage](int32_t &s) { prOptVariables(stage, s); }))
      return;
  }
  if (params > 0 && all && !ok(subnetTables))
    return;
  if (harmonics > 0 && all && !ok(harmonicsTable))
    return;
  if (banners || (stage == kReportRunEnd && within(1)))
    if (!ok(prBiasSources) || !ok(PrRfSources))
      return;
  if (banners || (stage == kReportRunEnd && within(2)))
    if (!ok(prPortCurrents) || !ok(PrDevPortPow) || !ok(PrExtPortPow))
      return;
  if (stage == kReportPointStart) {
    if (in.optim && params + in.sourceUnknownCount > 0)
      putBanner(harmonics > 0 ? kHarmonicsAndParameters : kCircuitParameters);
    else if (all)
      putBanner(kHarmonics);
    if (all && !ok([&in](int32_t &s) { prIterLegend(in, s); }))
      return;
    if (all && (sweeps == 0 || in.iterations == 0) && !ok(stateVar(kIterationReport)))
      return;
  }
  double ended = 0.0;
  common::ClkElaps(ended);
  OutputTimeTotal() += ended - started;
}

} // namespace qjeng
