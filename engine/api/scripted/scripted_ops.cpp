// Scripted stand-ins of the subsystem operations for the test build libqjeng_scripted.so. The
// environment variable QJENG_SCRIPT holds "key=value" settings separated by ";":
//   load=ok|fail|silent|post  circuit load succeeds, fails with an error message, fails
//                         silently, or succeeds after posting the scripted messages
//   post=S[,S...]         severities of messages each run step posts
//   poll=N                the run polls the host's stop slot up to N times (stops on 1)
//   sleep=MS              pause between polls
//   nl=R                  result of RunNonlinear (0, 1, 1501); linopt=0|1 result of RunLinOpt
//   status=N              status word left by the analysis sequence and the command loop
//   throw=1               the analysis sequence throws an exception the engine does not expect
//   steps=N               RunNonlinear reports N points (1..1001) of a one-tone power sweep to the
//                         host's step-result slots
//   hbout=NAME            RunNonlinear writes the results file from the named state of the
//                         fixture kit: the first call of the analysis, then one call per point
//                         (N from steps, default 1); a call that fails makes the run fail
//   report=V              with hbout: "verbose" V and the path-print flag; the run writes the text
//                         report of each point (stage 2, before its results) and of its end
//                         (stage 3, after the last point) to the audit file
//   stopcode=C            the stop code the report of the run's end gives (default 4)
//   path=R                with hbout of a sweep state (OneToneSweep, PathWide): the path-report switch;
//                         the run reports its solution path (set-up, before and after each point) and
//                         ends the sweep for stop reason R with N points stored
// Each operation appends its name and arguments as one line to the file named by QJENG_LOG.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/files/file_block.h"
#include "common/msg/error_report.h"
#include "common/msg/messages.h"
#include "engine/api/out_tables.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/nonlinear/hb_arrays.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/core/seams/linear.h"
#include "engine/core/seams/optim.h"
#include "engine/core/seams/report.h"
#include "engine/core/services/api_state.h"
#include "engine/core/services/callbacks.h"
#include "engine/core/services/clr_nxt.h"
#include "engine/hb/control/dc_pre_analysis.h"
#include "engine/hb/control/nl_records.h"
#include "engine/hb/control/run_entry.h"
#include "engine/hb/control/source_values.h"
#include "engine/hb/solver/error_norms.h"
#include "engine/hb/solver/unknown_vector.h"
#include "engine/input/circuit_loader.h"
#include "engine/input/elements/element_loader.h"
#include "engine/input/nlstore/circuit_setup.h"
#include "engine/linear/ana_seq.h"
#include "engine/linear/response_lists.h"
#include "engine/linear/run_entries.h"
#include "engine/optim/evaluator.h"
#include "engine/optim/goal_scale.h"
#include "engine/optim/goal_term.h"
#include "engine/optim/gradient_search.h"
#include "engine/optim/levmar.h"
#include "engine/optim/minimax.h"
#include "engine/optim/opt_control.h"
#include "engine/optim/random_search.h"
#include "engine/report/hb_report.h"
#include "engine/report/results_file.h"
#include "engine/report/solution_path.h"
#include "engine/report/step_results.h"
#include "engine/report/testing/hb_fixture.h"

namespace qjeng {

namespace {

std::string Setting(const std::string &key) {
  const char *s = std::getenv("QJENG_SCRIPT");
  if (s == nullptr)
    return {};
  const std::string script = std::string(";") + s + ";";
  const std::string tag = ";" + key + "=";
  const size_t at = script.find(tag);
  if (at == std::string::npos)
    return {};
  const size_t from = at + tag.size();
  return script.substr(from, script.find(';', from) - from);
}

int IntSetting(const std::string &key, int fallback) {
  const std::string v = Setting(key);
  return v.empty() ? fallback : std::atoi(v.c_str());
}

void Log(const std::string &line) {
  const char *path = std::getenv("QJENG_LOG");
  if (path == nullptr)
    return;
  if (std::FILE *f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

void PostScripted(const std::string &name) {
  std::string post = Setting("post");
  while (!post.empty()) {
    const size_t comma = post.find(',');
    const int sev = std::atoi(post.substr(0, comma).c_str());
    common::msg_post(sev, name + ": scripted message of severity " + std::to_string(sev));
    post = comma == std::string::npos ? std::string() : post.substr(comma + 1);
  }
}

// Posts the scripted messages, then polls; returns 1501 when the host stopped the step.
int32_t Step(const std::string &name) {
  PostScripted(name);
  const int polls = IntSetting("poll", 0);
  const int pause = IntSetting("sleep", 0);
  for (int i = 0; i < polls; ++i) {
    if (PollAbort() == 1) {
      common::errorWords().status = 1501;
      return 1501;
    }
    if (pause > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(pause));
  }
  return 0;
}

bool Load(const char *name) {
  Log(std::string(name) + " work=" + common::fileBlk().workName +
      " kind=" + std::to_string(circuit().AnalysisKind) + " tune=" + std::to_string(tuneState().mode));
  const std::string load = Setting("load");
  if (load == "post")
    PostScripted(name);
  if (load == "fail") {
    common::msg_post(8, "Scripted circuit load failed");
    return false;
  }
  if (load == "silent")
    return false;
  circuit().circuitState = 2;
  circuit().loadedWord = 1;
  return true;
}

std::string Ints(std::initializer_list<int32_t> v) {
  std::string s;
  for (int32_t x : v)
    s += " " + std::to_string(x);
  return s;
}

// A one-tone sweep of an RF source in dBm at port 1 on the fundamental at 1 GHz: at point p the
// source is at -11 + p dBm and the solver's error is 10^-p after p iterations.
void ReportScriptedSweep(int32_t points) {
  if (points < 1 || points > kMaxPathPoints)
    return;
  hbCtl().tones = 1;
  hbState().toneFreq = {1e9, 0.0, 0.0};
  hbSpectrum().lines = 1;
  hbSpectrum().harmonics[1] = {1, 0, 0};
  analysisFlags() = AnalysisFlags{};
  SwpTab &sw = swpTab();
  sw = SwpTab{};
  sw.count = 1;
  sw.entries[0] = SwpEntry{2, 1, 3, 1};
  sw.entries[0].points = points;
  sw.entries[0].dimension = 1;
  sw.dimensions = 1;
  rfSourceValues().sources = {RfSourceValue{1, 1, {}, 0.0}};
  rfSourceTable() = RfSourceTable{};
  rfSourceTable().sourceFirst = {1};
  for (int32_t p = 1; p <= points; ++p) {
    hbState().storedPoints = p - 1;
    pathStore().value[static_cast<size_t>(p - 1)][0] = -11.0 + p;
    hbResid().error = std::pow(10.0, -p);
    hbResid().iterations = p;
    int32_t mode = 0;
    PutStepRes(mode);
  }
}

// The stop code of a scripted run's end: a minimum was reached.
constexpr int32_t kScriptedStopCode = 4;
// The sweep's end hands the solution path report 100 + its stop reason.
constexpr int32_t kStopReasonBase = 100;

// The results file of a run from a state of the fixture kit, as the run controller writes it, and
// its text report when one is asked for.
int32_t WriteScriptedResults(const std::string &name, int32_t points) {
  if (!testing::loadHbFixture(name)) {
    common::msg_post(common::kSevError, "unknown results state " + name);
    return 1;
  }
  const std::complex<double> none[] = {{0.0, 0.0}};
  const double vector[] = {0.0};
  // The path fixture sets the engine's blocks afresh: before the report's settings.
  const std::string stopReason = Setting("path");
  const bool path = !stopReason.empty() && testing::loadPathFixture(name);
  int32_t unused = 0;
  const bool report = !Setting("report").empty();
  if (report) {
    hbCtl().verbosity = IntSetting("report", 0);
    SetFlag(analysisFlags().pathPrint, true);
    testing::hbFixture().report.verbose = hbCtl().verbosity;
    testing::hbFixture().report.stopCode = IntSetting("stopcode", kScriptedStopCode);
  }
  if (path) {
    SetFlag(hbCtl().reportEachPoint, true);
    PrSolPath(PathSetUp, unused);
  }
  int32_t failed = 0;
  const int32_t last = std::clamp(points, 1, kMaxPathPoints);
  for (int32_t p = 0; p <= last && failed == 0; ++p) {
    testing::hbFixture().iterations = p;
    testing::hbFixture().pointCounter = p;
    if (path && p >= 1) {
      hbState().pointCounter = p;
      hbState().storedPoints = p - 1;
      PrSolPath(PathPointStart, unused);
    }
    if (report && p >= 1)
      HBReport(testing::fixtureSubnet(), kReportPointStart, failed);
    if (failed == 0)
      WriteHBOut(none, 1, none, 1, vector, vector, failed);
    if (path && p >= 1) {
      hbState().storedPoints = p;
      PrSolPath(PathPointDone, unused);
    }
  }
  if (report && failed == 0)
    HBReport(testing::fixtureSubnet(), kReportRunEnd, failed);
  if (path && failed == 0) {
    int32_t status = kStopReasonBase + std::atoi(stopReason.c_str());
    PrSolPath(PathFinish, status);
  }
  testing::unloadHbFixture();
  return failed;
}

} // namespace

bool LoadLinCkt() { return Load("LoadLinCkt"); }
bool LoadNlCkt() { return Load("LoadNlCkt"); }
void PreScan() {}
void RdCktFile() {}
void CktSetup(int32_t &status) { status = 0; }
void NxtElm() { elementWalk().recordKind = -999; }
// No circuit defines "tambient" here: the default ambient of the element loader.
float GetTAmbient(int32_t &status) {
  status = 0;
  return kDefaultAmbient;
}
// No nonlinear records are read here: the circuit has no name of its own.
void GetCktName(std::span<char, kPortNameChars> text) { std::fill(text.begin(), text.end(), ' '); }
// Nor source records: the fixture kit binds the sources of its states.
void GetSrcTab(int32_t, int32_t &kind, int32_t &port, LineIndices &k) {
  kind = port = 0;
  k = {};
}
// The scripted states are the fixture kit's: their norms need no fresh evaluation and no vector of
// unknowns holds optimisation variables.
void HbErrNorm(int32_t, int32_t &status) { status = 0; }
HbSolVarView HbSolVar() { return {}; }
// Nor are there port spectra: no power flows and no port carries a current.
double PortPower(int32_t, int32_t) { return 0.0; }
void PortImped(int32_t, int32_t, std::complex<double> &Z) { Z = {kUnavailable, 0.0}; }
// No analysis point runs here, so there is nothing to bind.

void AnaSeq(char entry) {
  Log(std::string("AnaSeq ") + entry + " runMode=" + std::to_string(circuit().runMode));
  if (Setting("throw") == "1")
    throw std::runtime_error("scripted failure");
  if (Step("AnaSeq") == 0)
    common::errorWords().status = IntSetting("status", 0);
}
void LinRun() { Step("LinRun"); }
void RptStatus() {}
int32_t GetFrqList(int32_t &count, std::span<float>) {
  count = 0;
  return 0;
}
int32_t NFreq() { return 0; }
// No linear run, so no stored points to show.
int32_t WriteOutTables(const std::function<void(std::string_view)> &) { return -1; }
void BlkCktName(std::span<char> name) {
  for (char &c : name)
    c = ' ';
}

int32_t RunNonlinear(int32_t kind, int32_t s1, int32_t s2, int32_t s3, int32_t s4, int32_t s5, int32_t s6,
                     int32_t s7) {
  Log("RunNonlinear" + Ints({kind, s1, s2, s3, s4, s5, s6, s7}) +
      " maxiter=" + std::to_string(static_cast<int>(runOptions().maxiter)));
  if (Step("RunNonlinear") == 1501)
    return 1501;
  ReportScriptedSweep(IntSetting("steps", 0));
  if (!Setting("hbout").empty() && WriteScriptedResults(Setting("hbout"), IntSetting("steps", 1)) != 0)
    return kNlFailed;
  // As the real entry: a failure is never left without a message.
  const int32_t result = IntSetting("nl", 0);
  if (result == kNlFailed)
    ReportSilentFailure("Harmonic-balance run");
  return result;
}

int32_t RunLinOpt(LinOptRequest &r) {
  Log("RunLinOpt" +
      Ints({r.kindInput, r.optSelector, r.optKind, r.iterations, r.optSwitch, r.reseed, r.phaseShifter,
            r.phase[0], r.phase[1], r.phase[2], r.phase[3], r.phase[4], r.phase[5], r.phase[6], r.libMarker,
            r.noiseInput, r.mixerInput}) +
      " limit=" + std::to_string(circuit().iterLimit));
  Step("RunLinOpt");
  return IntSetting("linopt", 0) != 0 ? -1 : 0;
}

void DcPreAnalysis(int32_t &status) { status = 0; }
void HbRun(const HbArrays &, std::span<double>, std::span<double>, int32_t &status) { status = 0; }

void OptControl() {
  Log("OptControl kind=" + std::to_string(optCtl().optKind) + " iter=" + std::to_string(optCtl().iterations) +
      " switch=" + std::to_string(optCtl().optSwitch) + " marker=" + std::to_string(optCtl().libMarker) +
      " limit=" + std::to_string(circuit().iterLimit) + " stat=" + std::to_string(statOpt().statSwitch()) +
      " statlimit=" + std::to_string(statOpt().statIterLimit()));
  if (Step("OptControl") == 0)
    common::errorWords().status = IntSetting("status", 0);
}
void SEARCH() {}
void RandomSearch() {}
void MMLC() {}
void AnaEval() {}
void LevMarOpt(std::span<double>, std::span<double>, std::span<double>, std::span<double>, std::span<double>,
               std::span<double>, std::span<int32_t>, int32_t) {}
// The command stack is all the output dialogue needs cleared until the optimisation lands.
void ClrNxt() { common::commandStack().depth = 0; }
void GetSweepIdx(int32_t, int32_t &index, int32_t &count) {
  index = 0;
  count = 0;
}
void SetSweepIdx(int32_t, int32_t) {}
int32_t PhsShftKind() { return 0; }

} // namespace qjeng
