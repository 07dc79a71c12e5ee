// hbdump: runs the nonlinear analysis of a circuit file as the NonlinearAnalysis export does
// (engine objects linked statically; messages printed as qjeng prints them) and shows the run's
// solution:
//   hbdump [--opt NAME=VALUE]... [--no-options] FILE KIND [S1..S7]
// Prints "result R"; after a completed run (R 10) also "reason CODE steps N calculations C error
// E iterations I" (I the minimiser's iterations at the last point), one "line I K1 K2 F" per
// spectral line, one "path R V1 .. NORM" per accepted point of the solution path, "state S H VALUE
// PHASE" per state and line (line 0 the signed DC value) and "current P H VALUE PHASE" per device
// port and line for the current into the device; after a noise or small-signal mixer analysis
// "noise ROW KIND FO FI GAIN NF RF PH AM" per analysed output row (frequencies in hertz, gain and
// noise figure in dB, the three noise levels in dBc/Hz); after
// a stability run (kind 7) also "switch ROW KIND VALUE" per path row (KIND 4 where the probe
// amplitude was swept at that row, else the swept parameter's kind; VALUE the parameter) and
// "turn STEP" per turning point found. Exit 0
// after result 10, 4 after result 10 with a point that stopped unconverged (the warning of it
// carries the context QJENG_UNCONVERGED_CONTEXT), 1 otherwise, 2 for a command line it does not
// take.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/numeric/constants.h"
#include "engine/api/engine_init.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/hb/noise/noise_results.h"
#include "qjeng.h"
#include "tools/cli.h"
#include "tools/message_lines.h"
#include "tools/nl_option_fields.h"

namespace {

using namespace qjeng;

constexpr int32_t kMaxSwitches = 7;
constexpr const char *kUsageText =
    "usage: hbdump [--opt NAME=VALUE]... [--no-options] FILE KIND [S1..S7]\n"
    "  KIND  the nonlinear analysis kind 1..7; S1..S7 its switches (1 on)\n"
    "  --opt sets a field of the harmonic-balance options record; --no-options hands none\n";

const tools::CommandLine kCommandLine("hbdump", kUsageText, {{"--opt", true}, {"--no-options"}});

// A run that completed with a point stopped unconverged.
constexpr int kExitUnconverged = 4;
bool gUnconverged = false;

extern "C" void PrintMessages(MessageList *list) {
  if (list == nullptr)
    return;
  for (int32_t i = 0; i < list->count; ++i) {
    const MessageRecord *r = list->records[i];
    if (r != nullptr && r->context != nullptr && std::string_view(r->context) == QJENG_UNCONVERGED_CONTEXT)
      gUnconverged = true;
  }
  tools::PrintMessageLines(list);
}

bool ParseInt(std::string_view text, int32_t &value) {
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

struct Request {
  std::string file;
  int32_t kind = 0;
  std::vector<int32_t> switches = std::vector<int32_t>(kMaxSwitches + 1, 0);
  std::vector<std::string> settings;
  bool noOptions = false;
};

bool Parse(const std::vector<std::string_view> &args, Request &r) {
  std::vector<std::string_view> pos;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--opt" && i + 1 < args.size())
      r.settings.emplace_back(args[++i]);
    else if (args[i] == "--no-options")
      r.noOptions = true;
    else if (args[i].starts_with("--"))
      return false;
    else
      pos.push_back(args[i]);
  }
  if (pos.size() < 2 || pos.size() > 2 + kMaxSwitches || (r.noOptions && !r.settings.empty()))
    return false;
  r.file = std::string(pos[0]);
  if (!ParseInt(pos[1], r.kind))
    return false;
  for (size_t i = 2; i < pos.size(); ++i)
    if (!ParseInt(pos[i], r.switches[i - 2]))
      return false;
  return true;
}

// A spectral value as the tool prints it: line 0 the signed DC value, else magnitude and phase.
void PrintValue(const char *what, int32_t index, int32_t h, double dc, std::complex<double> v) {
  if (h == 0)
    std::printf("%s %d 0 %.9e %.6f\n", what, index, dc, 0.0);
  else
    std::printf("%s %d %d %.9e %.6f\n", what, index, h, std::abs(v), std::arg(v) * common::kDegPerRad);
}

// The rows the noise or small-signal mixer analysis worked at the last point.
void PrintNoiseRows() {
  const NoiseResults &res = noiseResults();
  for (size_t i = 0; i < res.rows.size(); ++i) {
    const NoiseRowResult &row = res.rows[i];
    if (!row.analysed)
      continue;
    const NoiseResultWords &w = row.words;
    std::printf("noise %zu %d %.9e %.9e %.4f %.4f %.4f %.4f %.4f\n", i + 1, row.kind, w.outFreq, w.inFreq,
                w.gainDb, w.nfDb, w.rfDb, w.phDb, w.amDb);
  }
}

void PrintSolution() {
  const HbState &st = hbState();
  const HbSpectrum &sp = hbSpectrum();
  std::printf("reason %d steps %d calculations %d error %.6e iterations %d\n", st.termination, st.sweepStep,
              sp.PointCount, hbResid().error, st.iterationCounter);
  const int32_t H = std::clamp(sp.lines, 0, kPortLines);
  for (int32_t i = 0; i <= H; ++i) {
    const auto u = static_cast<size_t>(i);
    std::printf("line %d %d %d %.9e\n", i, sp.harmonics[u][0], sp.harmonics[u][1], sp.LineFreq[u]);
  }
  const PathStore &path = pathStore();
  const int32_t entries = std::clamp(swpTab().count, 0, kMaxSweepEntries);
  for (int32_t r = 1; r <= std::min(st.sweepStep, kMaxPathPoints); ++r) {
    std::printf("path %d", r);
    for (int32_t j = 1; j <= entries; ++j)
      std::printf(" %.9e", path.at(r, j));
    std::printf(" %.9e\n", path.norm[static_cast<size_t>(r)]);
  }
  for (int32_t s = 1; s <= std::clamp(hbDims().states, 0, kMaxNlPorts); ++s)
    for (int32_t h = 0; h <= H; ++h)
      PrintValue("state", s, h, portState().at(s).dc, h == 0 ? 0.0 : portState().at(s).line(h));
  if (IsOn(analysisFlags().Stability)) {
    const StabilityWords &w = st.stab;
    const int32_t parameter = IsOn(w.stepMode) && w.savedKind != 0 ? w.savedKind : swpTab().entries[0].kind;
    for (int32_t r = 1; r <= std::min(st.sweepStep, kMaxPathPoints); ++r)
      std::printf("switch %d %d %.9e\n", r,
                  IsOn(w.switched[static_cast<size_t>(r)]) ? kProbeEntry : parameter, path.at(r, 1));
    for (int32_t t = 0; t < std::clamp(w.turnCount, 0, kMaxPathRows); ++t)
      std::printf("turn %d\n", w.turns[static_cast<size_t>(t)]);
  }
  // The stored port current is the current out of the device.
  for (int32_t p = 1; p <= std::clamp(hbDims().devicePorts, 0, kMaxNlPorts); ++p)
    for (int32_t h = 0; h <= H; ++h)
      PrintValue("current", p, h, -portCurrent().at(p).dc, h == 0 ? 0.0 : -portCurrent().at(p).line(h));
  PrintNoiseRows();
}

int Run(const Request &r) {
  NonlinearEngineOptions options{};
  GetDefaultNonlinearEngineOptions(&options);
  for (const std::string &setting : r.settings)
    if (!tools::SetOptionField("hbdump", options, setting))
      return tools::kExitUsage;
  EngineCallbacks cb{};
  cb.messages = PrintMessages;
  const std::vector<int32_t> &s = r.switches;
  const int result = NonlinearAnalysis(r.file.c_str(), r.kind, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7],
                                       r.noOptions ? nullptr : &options, &cb);
  std::fflush(stderr);
  std::printf("result %d\n", result);
  if (result != kRunCompleted)
    return tools::kExitFailed;
  PrintSolution();
  return gUnconverged ? kExitUnconverged : tools::kExitOk;
}

} // namespace

int main(int argc, char **argv) {
  if (int status = 0; !kCommandLine.Check(argc, argv, status))
    return status;
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  Request r;
  if (!Parse(args, r))
    return kCommandLine.Usage();
  if (!kCommandLine.InputReadable(r.file.c_str()))
    return tools::kExitFailed;
  tools::MessagePrinter::SetFile(r.file);
  qjeng::InitEngine();
  return Run(r);
}
