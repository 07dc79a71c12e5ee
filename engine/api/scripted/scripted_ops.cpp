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
// Each operation appends its name and arguments as one line to the file named by QJENG_LOG.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/files/file_block.h"
#include "common/msg/error_report.h"
#include "common/msg/messages.h"
#include "engine/api/out_tables.h"
#include "engine/api/run_sequence.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/nonlinear/hb_arrays.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/core/seams/optim.h"
#include "engine/core/seams/report.h"
#include "engine/core/services/api_state.h"
#include "engine/core/services/callbacks.h"
#include "engine/core/services/clr_nxt.h"
#include "engine/hb/control/dc_pre_analysis.h"
#include "engine/hb/control/run_entry.h"
#include "engine/hb/setup/nl_records.h"
#include "engine/hb/setup/run_setup.h"
#include "engine/hb/setup/source_values.h"
#include "engine/hb/solver/error_norms.h"
#include "engine/hb/solver/unknown_vector.h"
#include "engine/input/elements/element_loader.h"
#include "engine/input/loader/circuit_loader.h"
#include "engine/linear/responses/response_lists.h"
#include "engine/linear/run/run_entries.h"
#include "engine/optim/evaluator.h"
#include "engine/optim/goal_scale.h"
#include "engine/optim/goal_term.h"
#include "engine/optim/gradient_search.h"
#include "engine/optim/levmar.h"
#include "engine/optim/minimax.h"
#include "engine/optim/opt_control.h"
#include "engine/optim/random_search.h"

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

} // namespace

bool LoadLinCkt() { return Load("LoadLinCkt"); }
bool LoadNlCkt(SpectrumPlan) { return Load("LoadNlCkt"); }
void PreScan() {}
void RdCktFile(SpectrumPlan) {}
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
