// HBReport: the sections of the harmonic-balance report for a starting point solve (stage 2) and
// for the end of the analysis (stage 3), with their banners and the stop sentences.
#include "engine/report/hb_report.h"

#include <array>
#include <string>

#include "common/text/text.h"
#include "engine/report/report_lines.h"
#include "engine/report/state_tables.h"

namespace qjeng {

namespace {

constexpr int32_t kFullPrint = 4; // "verbose" level that prints everything
constexpr int32_t kBannerPrint = 3;
constexpr int32_t kFinalReport = 1;
constexpr int32_t kIterationReport = 0;
constexpr int32_t kFirstNewtonCode = 10;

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

// The stop sentences by stop code; an empty text writes nothing.
std::string_view stopText(int32_t code) {
  switch (code) {
  case 1:
    return "THE OPTIMIZATION STOPS BECAUSE ROUNDING ERRORS HAVE BECOME DOMINANT";
  case 2:
  case 12:
    return "THE MAXIMUM ALLOWED NUMBER OF ITERATIONS HAS BEEN REACHED";
  case 3:
  case 11:
    return "THE OPTIMIZATION STOPS BECAUSE ALL SPECIFICATIONS ARE MET";
  case 4:
    return "THE OPTIMIZATION STOPS BECAUSE A MINIMUM HAS BEEN REACHED";
  case 5:
  case 13:
    return "THE PROGRAM HAS BEEN INTERRUPTED BY A KEYSTROKE";
  case 14:
    return "THE OBJECTIVE FUNCTION CANNOT BE REDUCED TO THE SPECIFIC LIMIT.";
  default:
    return {};
  }
}

bool interrupted(int32_t code) { return code == 5 || code == 13; }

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

void putStop(int32_t code) {
  putReport("");
  putReport(" " + std::string(stopText(code)));
}

void putNewtonLine() {
  for (int32_t i = 0; i < 5; ++i)
    putReport("");
  const std::string rule(40, '-');
  putReport(" " + rule + " NEWTON ALGORITHM STOPS HERE " + rule);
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
    if (code >= kFirstNewtonCode) {
      if (code == 11 || code == 12 || code == 14) {
        putStop(code);
        if (all)
          putNewtonLine();
      }
    } else if (code >= 1 && code <= 4) {
      putStop(code);
    }
    if (banners)
      putBanner(kFinalValues);
  }
  if (interrupted(code)) {
    putStop(code);
    if (all)
      putNewtonLine();
  }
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
