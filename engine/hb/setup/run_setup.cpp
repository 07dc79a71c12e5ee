// The set-up of a harmonic-balance run: the circuit store's elaboration and the steps of this room.
#include "engine/hb/setup/run_setup.h"

#include <algorithm>

#include "common/files/file_block.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/core/seams/results.h"
#include "engine/core/services/array_store.h"
#include "engine/core/services/callbacks.h"
#include "engine/hb/setup/ana_flags.h"
#include "engine/hb/setup/hb_sources.h"
#include "engine/hb/setup/hb_unknowns.h"
#include "engine/hb/setup/init_guess.h"
#include "engine/hb/setup/nl_outputs.h"
#include "engine/hb/setup/nl_records.h"
#include "engine/hb/setup/sampling_plan.h"
#include "engine/hb/setup/tone_lines.h"
#include "engine/input/nlstore/circuit_setup.h"
#include "engine/input/reader.h"

namespace qjeng {

namespace mk = common::msgkey;

namespace {

constexpr int32_t kRunPhaseSetup = 5;
constexpr int32_t kNoiseScratch = 25;

using SetupStep = void (*)(int32_t &status);

// Runs one step; false (with the status mapped) when it failed.
bool Step(SetupStep step, int32_t &status) {
  int32_t st = 0;
  step(st);
  if (st != 0)
    status = st == kStatusStopped ? kStatusStopped : -1;
  return st == 0;
}

// The scratch rows of the device models: the noise pass keeps its quantities there.
bool AllocModelScratch(int32_t &status) {
  int32_t st = 0;
  const int32_t rows = runOptions().noiseana != 0.0 ? kNoiseScratch : 1;
  model_scratch_alloc(rows, std::max(nlDevTab().count, 1), st);
  if (st == 0)
    return true;
  common::msg_report_key_plain(common::kSevError, mk::kWorkStorage);
  status = -1;
  return false;
}

bool RunSetup(bool full, int32_t &status) {
  if (full && !Step(ScanNlDevices, status))
    return false;
  if (!Step(SetAnaFlags, status))
    return false;
  if (full && (!Step(ListInstNames, status) || !Step(GetIterOpts, status) || !AllocModelScratch(status)))
    return false;
  for (SetupStep step : {SetHbUnknowns, SetPortTerms, SetHbSources, SetNlOutputs, SamplePlan})
    if (!Step(step, status))
      return false;
  if (full) {
    for (SetupStep step : {ClrHbSpectra, HbInitGuess, ClrHbCount, OrderSources})
      if (!Step(step, status))
        return false;
    PortName circuitName{};
    GetCktName(circuitName);
    NameNlPorts(circuitName);
    if (!Step(InitElabArrays, status))
      return false;
  }
  return true;
}

} // namespace

void CktSetup(int32_t &status) {
  status = 0;
  CompiledCircuit &c = circuit();
  if (c.ReadIncomplete != 0) {
    status = -1;
    return;
  }
  // An optimisation by the entry optimises the goals of an NOPT block: a file without one is told
  // so at its last line, where the block may go, before anything is set up.
  const AnalysisFlags &flags = analysisFlags();
  if (IsOn(flags.OptByEntry) && IsOn(flags.OPTIMFLAG) && c.AnalysisKind == kAnalysisNonlinear &&
      FindBlk(kRecGoals) == 0) {
    ReportAtPlace(PlaceOfLastLine(), mk::kNoptBlockMissing, {});
    status = -1;
    return;
  }
  const bool probesOnly = c.AnalysisKind == kAnalysisLinear && c.ProbeMode != 0;
  if (!probesOnly && common::IsLibMode() != 0) {
    HostBegin();
    HostRunPhase(kRunPhaseSetup);
    HostEnd();
  }
  int32_t &count = elabCount();
  const bool full = count == 0 || c.ElabRequest != 0;
  if (!RunSetup(full, status))
    return;
  if (full || IsOn(analysisFlags().OPTIMFLAG))
    resultsSeam().forgetLoadedResults();
  ++count;
  c.ElabRequest = 0;
  status = 0;
}

} // namespace qjeng
