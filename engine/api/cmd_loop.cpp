// The command loop of the optimisation and yield runs: numbered commands on the command stack,
// popped and dispatched until the sequence ends. Handlers may push further commands.
#include "engine/api/cmd_loop.h"
#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/linebuf/line_buffer.h"
#include "common/msg/error_report.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "engine/api/load_probe_file.h"
#include "engine/api/run_sequence.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/circuit_layout.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/services/clr_nxt.h"
#include "engine/hb/control/dc_pre_analysis.h"
#include "engine/hb/setup/run_setup.h"
#include "engine/hb/setup/tone_lines.h"
#include "engine/input/loader/circuit_loader.h"
#include "engine/input/loader/upd_ckt.h"
#include "engine/linear/run/run_entries.h"
#include "engine/optim/evaluator.h"
#include "engine/optim/gradient_search.h"
#include "engine/optim/minimax.h"
#include "engine/optim/opt_control.h"
#include "engine/optim/random_search.h"
#include "engine/synthesis/syn_driver.h"

namespace qjeng {

namespace {

using common::CnstBlk;

enum Command : int32_t {
  kEnd = 1,
  kReadCircuit = 2,
  kAnalysis = 3,
  kSynthesis = 5,
  kOptimise = 6,
  kGradient = 14,
  kRandom = 15,
  kEvaluate = 16,
  kConsoleOutput = 17,
  kConsole21 = 21,
  kConsole22 = 22,
  kConsole26 = 26,
  kMinimax = 28,
};

constexpr int32_t kMaxOptVariables = 4;
// A sequence that keeps pushing commands without end is cut off: no run needs this many.
constexpr int32_t kMaxCommands = 100000;

common::CommandLevel &Current() { return common::commandStack().current; }
int32_t Status() { return common::errorWords().status; }

void Push(int32_t code) {
  Current().code = code;
  common::PutNxt();
}

int32_t Pop() {
  common::PopNxt();
  return Current().code;
}

bool IsAnalysisCommand(int32_t code) {
  return code == kAnalysis || code == kConsoleOutput || code == kConsole21 || code == kConsole22 ||
         code == kConsole26;
}

bool Nonlinear() { return NonlinearLoad(); }

// Elaboration and DC pre-analysis before a nonlinear optimiser; false when either failed.
bool PrepareNonlinear() {
  int32_t status = 0;
  if (cktState().errCount == 0)
    CktSetup(status);
  if (status == 0 && cktState().errCount == 0)
    DcPreAnalysis(status);
  if (status == 0)
    return true;
  common::errorWords().status = status;
  return false;
}

void EndOfRun() {
  RptStatus();
  ClrNxt();
}

void BlankTexts() {
  Current().text1.fill(' ');
  Current().text2.fill(' ');
}

// What the two loops do differently; everything else is the same loop.
struct LoopRules {
  bool synthesis;        // the sequence ends with the matching-network synthesis
  bool variableLimit;    // optimisation control refuses more than four variables
  bool nonlinearSteps;   // elaboration and DC pre-analysis before a nonlinear optimiser
  bool minimax;          // code 28 runs the minimax optimiser
  bool unknownOptimises; // an unknown code pushes optimisation control (else the loop ends)
};
constexpr LoopRules kCmdLoopRules{false, true, true, true, true};
constexpr LoopRules kSimCmdLoopRules{true, false, false, false, false};

// Runs an optimiser or the evaluation: 0 go on with the next command, 1 the loop returns.
int32_t RunOptimiser(const LoopRules &rules, void (*optimiser)()) {
  if (rules.nonlinearSteps && Nonlinear()) {
    if (!PrepareNonlinear())
      return 1;
    optimiser();
    EndOfRun();
    return 1;
  }
  optimiser();
  if (Status() != 0) {
    EndOfRun();
    return 1;
  }
  return 0;
}

// Optimisation control: 0 go on with the next command, 1 the loop returns.
int32_t Optimise(const LoopRules &rules) {
  if (rules.variableLimit && circuit().nVars > kMaxOptVariables) {
    common::MsgRptD(common::msgkey::kTooManyOptVars, common::kSevError, common::kModeDeliver,
                    common::kAbsentText, common::kAbsentText, kMaxOptVariables);
    cktState().errCount = -1;
    return 1;
  }
  if (rules.nonlinearSteps && Nonlinear()) {
    if (!PrepareNonlinear())
      return 1;
    OptControl();
    Pop();
    EndOfRun();
    return 1;
  }
  const int32_t failedSaves = UpdCktFailures();
  OptControl();
  if (Status() != 0) {
    EndOfRun();
    return 1;
  }
  // A save that the optimisation's end could not make is not tried again: its refusal is said.
  if (Current().arg1 == 0 && UpdCktFailures() == failedSaves)
    UpdCkt();
  return 0;
}

void RunLoop(const LoopRules &rules) {
  CktState &reader = cktState();
  common::ErrorWords &ew = common::errorWords();
  reader.errCount = 0;
  ew.status = 0;
  ew.detail = 0;
  BlankTexts();

  if (rules.synthesis)
    Push(kSynthesis);
  if (circuit().circuitState != 2) {
    PreScan();
    common::BufGo(1);
    if (reader.errCount == -1) {
      common::FlushHeldMsgs();
      if (rules.synthesis)
        Pop(); // the stack is left as it was found
      return;
    }
    circuit().circuitState = 2;
    Push(kOptimise);
    Push(kReadCircuit);
  } else {
    Push(kOptimise);
  }

  int32_t code = Pop();
  for (int32_t steps = 0; steps < kMaxCommands; ++steps) {
    analysedFlag().on = false; // each command's own evaluations set it
    switch (code) {
    case kEnd:
      return;
    case kReadCircuit:
      RdCktFile(SetSpectrum);
      common::BufGo(1);
      common::UnitRewind(CnstBlk::kScratchUnit);
      if (reader.errCount == 0 && !CreateLoadProbeFile())
        RptStatus();
      if (reader.errCount != 0) {
        ClrNxt();
        return;
      }
      break;
    case kAnalysis:
      common::UnitRewind(CnstBlk::kScratchTextUnit);
      while (Status() == 0 && IsAnalysisCommand(code)) {
        if (code == kAnalysis)
          LinRun();
        code = Pop();
      }
      common::UnitRewind(CnstBlk::kScratchTextUnit);
      if (Status() != 0) {
        EndOfRun();
        return;
      }
      continue; // the command that ended the sequence is dispatched next
    case kSynthesis:
      SynDriver();
      break;
    case kOptimise:
      if (Optimise(rules) != 0)
        return;
      break;
    case kGradient:
      if (RunOptimiser(rules, SEARCH) != 0)
        return;
      break;
    case kRandom:
      if (RunOptimiser(rules, RandomSearch) != 0)
        return;
      break;
    case kEvaluate:
      AnaEval();
      if (Status() != 0) {
        EndOfRun();
        return;
      }
      break;
    default:
      if (code == kMinimax && rules.minimax) {
        if (RunOptimiser(rules, MMLC) != 0)
          return;
        break;
      }
      if (!rules.unknownOptimises) {
        ClrNxt(); // the sequence ends here: nothing it pushed is left for the next run
        return;
      }
      Push(kOptimise);
      break;
    }
    code = Pop();
  }
  EndOfRun();
}

} // namespace

void CmdLoop() { RunLoop(kCmdLoopRules); }

void SimCmdLoop() { RunLoop(kSimCmdLoopRules); }

} // namespace qjeng
