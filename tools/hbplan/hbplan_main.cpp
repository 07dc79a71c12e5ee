// hbplan: fills the spectrum and sampling plans of a harmonic-balance analysis as the set-up of a
// run does (BuildSpectrum at the first point, SetFftSizes, SamplePlan) and prints them:
//   hbplan TYPE ORDER [NB] F1 [F2 [F3]] [--osc] [--noise|--ssmixer|--linss] [--xsamp N] [--ysamp N]
//          [--spectrum KEY] [--anader 0|1]
// TYPE is the analysis type code (10 harmonics, 21 intermodulation, 22 mixer; + 5 oscillator);
// ORDER is NH, MAXOR or NO by type; NB (mixer types only) the sideband count; F2 for two tones.
// Prints "lines H H2", one "line I K1 K2 F MAP" per line (F in hertz), "np NP NP1 NP2" and
// "npj NPJ NPJ1 NPJ2 MIX"; or the messages and "verdict: failed" (exit 1). Exit 2 for a command
// line it does not take.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/msg/messages.h"
#include "engine/api/engine_init.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/hb/setup/sampling_plan.h"
#include "engine/hb/setup/tone_lines.h"
#include "tools/cli.h"
#include "tools/message_lines.h"

namespace {

using namespace qjeng;

constexpr int kFailed = 1;
constexpr int32_t kMaxOrder = 1000; // orders beyond any plan's limits are still refused by the plan
constexpr const char *kUsageText =
    "usage: hbplan TYPE ORDER [NB] F1 [F2] [--osc] [--noise|--ssmixer|--linss] [--xsamp N] [--ysamp N]\n"
    "              [--spectrum KEY] [--anader 0|1]\n"
    "  TYPE  10 harmonics, 21 intermodulation, 22 mixer (+5 oscillator); 31, 32 three tones\n"
    "  ORDER NH, MAXOR or NO; NB for mixer types only; F2 for two tones (hertz)\n";

const tools::CommandLine kCommandLine("hbplan", kUsageText,
                                      {{"--osc"},
                                       {"--noise"},
                                       {"--ssmixer"},
                                       {"--linss"},
                                       {"--xsamp", true},
                                       {"--ysamp", true},
                                       {"--spectrum", true},
                                       {"--anader", true}});

int Usage() { return kCommandLine.Usage(); }

bool ParseInt(std::string_view text, int32_t low, int32_t high, int32_t &value) {
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() && value >= low && value <= high;
}

bool ParseFreq(std::string_view text, double &value) {
  const std::string s(text);
  char *end = nullptr;
  value = std::strtod(s.c_str(), &end);
  return !s.empty() && end == s.c_str() + s.size() && std::isfinite(value) && value >= 0.0;
}

struct Request {
  int32_t type = 0, order = 0, nb = 0;
  double f1 = 0.0, f2 = 0.0, f3 = 0.0;
  int32_t anader = -1; // -1: the option's default
};

// Positionals and switches; false for a command line the tool does not take.
bool Parse(const std::vector<std::string_view> &args, Request &r) {
  std::vector<std::string_view> pos;
  AnalysisFlags &flags = analysisFlags();
  int32_t kinds = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    const bool hasValue = i + 1 < args.size();
    int32_t n = 0;
    if (a == "--osc") {
      SetFlag(flags.OSCFLAG, true);
    } else if (a == "--noise" || a == "--ssmixer" || a == "--linss") {
      if (++kinds > 1)
        return false;
      int32_t &flag = a == "--noise" ? flags.NOISEFLAG : a == "--ssmixer" ? flags.SSMIXER : flags.LinSSAna;
      SetFlag(flag, true);
      if (a == "--linss")
        SetFlag(flags.NOISEFLAG, true);
    } else if ((a == "--xsamp" || a == "--ysamp") && hasValue) {
      if (!ParseInt(args[++i], -kMaxOrder, kMaxOrder, n))
        return false;
      hbSampOpt().exponent[a == "--xsamp" ? 0 : 1] = n;
    } else if (a == "--spectrum" && hasValue) {
      const std::string key(args[++i]);
      if (ctrlSetOption("spectrum", key.c_str(), NotSetMarker) != 0)
        return false;
    } else if (a == "--anader" && hasValue) {
      if (!ParseInt(args[++i], 0, 1, r.anader))
        return false;
    } else if (a.starts_with("--")) {
      return false;
    } else {
      pos.push_back(a);
    }
  }
  if (pos.size() < 3 || !ParseInt(pos[0], 0, 99, r.type) || !ParseInt(pos[1], 0, kMaxOrder, r.order))
    return false;
  const int32_t tones = r.type / 10;
  const bool box = IsBoxType(r.type);
  const size_t want = 2 + (box ? 1 : 0) + static_cast<size_t>(std::max(tones, 1));
  if (pos.size() != want || tones > 3)
    return false;
  size_t k = 2;
  if (box && !ParseInt(pos[k++], 0, kMaxOrder, r.nb))
    return false;
  if (!ParseFreq(pos[k++], r.f1))
    return false;
  if (tones >= 2 && !ParseFreq(pos[k++], r.f2))
    return false;
  if (tones >= 3 && !ParseFreq(pos[k++], r.f3))
    return false;
  return true;
}

int Run(const Request &r) {
  HbCtl &ctl = hbCtl();
  HbState &st = hbState();
  HbSpectrum &sp = hbSpectrum();
  ctl.IMD = r.type;
  ctl.tones = std::max(r.type / 10, 1);
  SetFlag(ctl.AnaDer, r.anader < 0 ? runOptions().anader != 0.0 : r.anader == 1);
  st.NH = st.MAXOR = st.NO = r.order;
  st.NB = r.nb;
  st.toneFreq = {r.f1, r.f2, r.f3};
  SetFlag(sp.SidebandOff, true);
  sp.PointCount = 1;
  sp.ReportCount = 0;
  common::msg_add_client(&tools::PrintMessages);
  int32_t status = 0;
  BuildSpectrum(status);
  if (status == 0)
    SetFftSizes(status);
  if (status == 0)
    SamplePlan(status);
  std::fflush(stdout);
  if (status != 0 || tools::ErrorSeen()) {
    std::printf("verdict: failed\n");
    return kFailed;
  }
  std::printf("lines %d %d\n", sp.lines, sp.DistinctCount);
  for (int32_t i = 0; i <= sp.lines; ++i) {
    const auto u = static_cast<size_t>(i);
    std::printf("line %d %d %d %.9e %d\n", i, sp.harmonics[u][0], sp.harmonics[u][1], sp.LineFreq[u],
                sp.LineMap[u]);
  }
  const HbSampl &s = hbSampl();
  std::printf("np %d %d %d\n", s.NP, s.NP1, s.NP2);
  std::printf("npj %d %d %d %d\n", s.NPJ, s.NPJ1, s.NPJ2, sp.MixRowCount);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (int status = 0; !kCommandLine.Check(argc, argv, status))
    return status;
  qjeng::InitEngine();
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  Request r;
  if (!Parse(args, r))
    return Usage();
  return Run(r);
}
