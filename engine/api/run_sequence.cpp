// The run sequence and the status report. A status without a message of its own is still
// reported (the unmapped-status key) unless an error was already reported in the run: a failed
// run is never handed back as a success.
#include "engine/api/run_sequence.h"
#include "engine/core/blocks/circuit_layout.h"
#include "engine/core/seams/report.h"

#include <array>
#include <string>
#include <string_view>

#include "common/files/file_block.h"
#include "common/linebuf/line_buffer.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/services/api_state.h"
#include "engine/core/services/clr_nxt.h"
#include "engine/core/services/runfiles.h"
#include "engine/core/services/small_services.h"
#include "engine/hb/control/dc_annot.h"
#include "engine/hb/control/dc_pre_analysis.h"
#include "engine/hb/control/run_arrays.h"
#include "engine/hb/setup/run_setup.h"
#include "engine/hb/setup/tone_lines.h"
#include "engine/input/loader/circuit_loader.h"
#include "engine/input/loader/upd_ckt.h"
#include "engine/input/nlstore/circuit_setup.h"
#include "engine/linear/run/lin_run.h"
#include "engine/linear/solve/solve.h"

namespace qjeng {

namespace mk = common::msgkey;

namespace {

// Carries one run from its entry to its final status. AnaSeq clears the state of the last run,
// loads the circuit unless the compiled one is current, and then takes levels off the command
// stack until one of them ends the loop. Linear levels go to LinRun and a nonlinear one to
// NonlinearLevel. A failed step leaves its status in the shared error words, which RptStatus turns
// into a message and an error count, while failures of loading and of the nonlinear set-up return
// early with the count already set.
constexpr int32_t kAnyDetail = -1;
constexpr int32_t kLevelAnalysis = 3;

// The status table: status, sub-code range, key in linear mode, key in nonlinear mode.
struct StatusRow {
  // The range includes both ends, and kAnyDetail in subLo makes the row fit whatever the sub-code
  // is.
  int32_t status;
  int32_t subLo;
  int32_t subHi;
  int32_t linearKey;
  int32_t nonlinearKey;
};
// The first fitting row wins, so ranges of one status must not overlap. The array size has to grow
// with the rows: too small does not compile, and too large adds rows filled with zeros. Only
// status 501 with sub-code 1 or 2 has different keys for the two modes.
constexpr std::array<StatusRow, 24> kStatusRows{{
    {17, 2, 2, mk::kRunCommandLevel, mk::kRunCommandLevel},
    {17, 4, 4, mk::kRunCommandPop, mk::kRunCommandPop},
    {31, kAnyDetail, kAnyDetail, mk::kRunNoCircuit, mk::kRunNoCircuit},
    {76, kAnyDetail, kAnyDetail, mk::kRunNoFrequencies, mk::kRunNoFrequencies},
    {213, 3, 3, mk::kRunOutputRequest, mk::kRunOutputRequest},
    {214, 1, 1, mk::kRunOutputCircuit, mk::kRunOutputCircuit},
    {214, 3, 6, mk::kRunOutputPorts, mk::kRunOutputPorts},
    {215, 1, 1, mk::kRunOutputKind, mk::kRunOutputKind},
    {501, 1, 2, mk::kRunSolveFailed, mk::kRunNlSolveFailed},
    {501, 3, 3, mk::kRunSolveMemory, mk::kRunSolveMemory},
    {501, 4, 4, mk::kRunSolveSingular, mk::kRunSolveSingular},
    {502, 9, 9, mk::kRunPortMatrix, mk::kRunPortMatrix},
    {502, 12, 12, mk::kRunNoiseData, mk::kRunNoiseData},
    {502, 13, 13, mk::kRunTwoPortOnly, mk::kRunTwoPortOnly},
    {502, 16, 16, mk::kRunGroupDelay, mk::kRunGroupDelay},
    {502, 17, 17, mk::kRunTermination, mk::kRunTermination},
    {502, 19, 19, mk::kRunStabilityWarn, mk::kRunStabilityWarn},
    {503, kAnyDetail, kAnyDetail, mk::kRunResponseFailed, mk::kRunResponseFailed},
    {709, 1, 1, mk::kRunScratchCreate, mk::kRunScratchCreate},
    {709, 2, 2, mk::kRunScratchRead, mk::kRunScratchRead},
    {711, 4, 4, mk::kRunScratchWrite, mk::kRunScratchWrite},
    {711, 6, 6, mk::kRunPortMatrix, mk::kRunPortMatrix},
    {712, 1, 1, mk::kRunScratchWrite, mk::kRunScratchWrite},
    {712, 4, 4, mk::kRunPortMatrix, mk::kRunPortMatrix},
}};

// These are fixed-width texts padded with blanks, so blanks and not NULs make them empty.
void BlankTexts(common::CommandLevel &level) {
  level.text1.fill(' ');
  level.text2.fill(' ');
}

// Makes the current level an analysis and hands it to PutNxt, for a later PopNxt to bring back.
// The texts are blanked only afterwards, so they still have their content while PutNxt runs.
void PushAnalysis() {
  common::CommandLevel &cur = common::commandStack().current;
  cur.code = kLevelAnalysis;
  cur.arg1 = 0;
  cur.arg2 = 0;
  common::PutNxt();
  BlankTexts(cur);
}

// The set-up of a nonlinear analysis level: the circuit set-up, the DC pre-analysis, its
// annotation and the run arrays, each step only while the error count stays 0 (the analysis itself
// runs through its own drivers); then the offer to save variables an optimisation changed. False
// when the set-up failed.
bool NonlinearLevel() {
  CktState &cs = cktState();
  for (void (*step)(int32_t &) : {CktSetup, DcPreAnalysis, DCAnnot, AllocHbArrays})
    if (cs.errCount == 0)
      step(cs.errCount);
  if (cs.errCount != 0)
    return false;
  // Reached only after a set-up without errors; on failure the level is left for the caller, which
  // clears the stack with ClrNxt.
  common::PopNxt();
  OfferVariableSave();
  return true;
}

// A status of the table whose sub-code has no row is a known failure without a message.
bool StatusKnown(int32_t status) {
  for (const StatusRow &r : kStatusRows)
    if (r.status == status)
      return true;
  return false;
}

} // namespace

void OfferVariableSave() {
  const HbCtl &hb = hbCtl();
  // Both marks must be set, so a run that changed no variables asks nothing.
  if (hb.varsChanged == 0 || hb.varsChangedNl == 0)
    return;
  UpdCkt();
  // UpdCkt can leave no circuit in memory, and then there is nothing to save.
  if (circuit().circuitState == 0)
    return;
  common::WriteMessage(common::kDestScreen, "Circuit file in memory contains updated variables.");
  common::WriteMessage(common::kDestScreen, "Do you wish to save the updated variables");
  const common::Question &save = kRunQuestions[RunQ::kSaveVariables];
  common::WriteMessage(common::kDestScreen, std::string(save.text) + common::KeepOnLineChar);
  PrtSimInpt(save.tag);
  const std::string answer = ReadRunAnswer(RunQ::kSaveVariables, save.text);
  // An empty or blank answer counts as yes, and leading blanks are skipped, so "  y" is compared
  // as "y".
  const size_t at = answer.find_first_not_of(' ');
  if (at == std::string::npos || common::KeyEq(std::string_view(answer).substr(at), "y") == common::kTrue)
    SavCkt(false);
}

// Gives 0 when no row fits: status 214 with sub-code 5 falls into the range 3 to 6 and gets the
// ports key, while sub-code 2 lies in no range. The caller has to tell such a gap from a status
// that the table lacks altogether.
int32_t StatusKey(int32_t status, int32_t sub, bool nonlinear) {
  for (const StatusRow &r : kStatusRows)
    if (r.status == status && (r.subLo == kAnyDetail || (sub >= r.subLo && sub <= r.subHi)))
      return nonlinear ? r.nonlinearKey : r.linearKey;
  return 0;
}

void RptStatus() {
  common::ErrorWords &ew = common::errorWords();
  LinRunState &rs = linRunState();
  // A stopped run skips all messages but still passes through the lines at the end, so it counts
  // as failed.
  if (rs.stopWord != kStopStatus) {
    if (ew.status == 0) {
      ew.detail = 0;
      common::fileBlk().errorReported = 0;
      return;
    }
    const int32_t status = ew.status, sub = ew.detail;
    const int32_t key = StatusKey(status, sub, NonlinearLoad());
    // This pair needs a warning and an error together. It has a row in the table as well, so it
    // must be tested before the key, or only the first message would appear, and as an error.
    if (status == 502 && sub == 19) {
      common::msg_report_key_plain(common::kSevWarning, mk::kRunStabilityWarn);
      common::msg_report_key_plain(common::kSevError, mk::kRunResponseFailed);
    } else if (key != 0) {
      common::msg_report_key_plain(common::kSevError, key);
    } else if (!StatusKnown(status)) {
      // Whatever was reported so far decides whether the failure has been said.
      common::msg_flush();
      // Status 999 with sub-code 2, for example, has no row at all and is reported with both
      // numbers, but only if no error has been reported yet. Status 214 with sub-code 2 never gets
      // here, since the table knows the status.
      if (ew.ErrFlag != 1 && apiState().errorFlag == 0)
        common::msg_report_key_plain(common::kSevError, mk::kUnmappedStatus, status, sub);
    }
  }
  // The words are cleared once they have been reported, so callers must read the failure from the
  // error count and the reported mark.
  ew.detail = 0;
  ew.status = 0;
  cktState().errCount = 1;
  common::fileBlk().errorReported = 1;
}

void AnaSeq(char entry, CircuitWalk &walk) {
  common::ErrorWords &ew = common::errorWords();
  CompiledCircuit &c = circuit();
  CktState &cs = cktState();
  common::CommandStack &stack = common::commandStack();
  // All of this is reset before anything is loaded. A status left by an earlier run would keep the
  // loop below from starting and be reported as this run's failure.
  linRunState().stopWord = 0;
  elabCount() = 0; // every run elaborates a nonlinear circuit afresh
  common::fileBlk().errorReported = 0;
  cs.errCount = 0;
  ew.status = 0;
  ew.detail = 0;
  BlankTexts(stack.current);
  if (entry == 'V')
    std::copy_n("var", 3, stack.current.text1.begin());
  // State 2 means that the compiled circuit is still current, so scanning and reading are skipped
  // and only the analysis level is pushed.
  if (c.circuitState != 2) {
    PreScan();
    common::BufGo(1);
    // A count of -1 from the scan ends the run before any level is pushed, so there is no stack to
    // clear; the held messages must go out first.
    if (cs.errCount == -1) {
      common::FlushHeldMsgs();
      return;
    }
    c.circuitState = 2;
    PushAnalysis();
    RdCktFile(SetSpectrum);
    common::BufGo(1);
    if (cs.errCount != 0) {
      ClrNxt();
      return;
    }
  } else {
    PushAnalysis();
  }
  common::PopNxt();
  elementWalk().recordKind = -998;
  // In interactive mode the dialogue is asked for the output requests. Otherwise one analysis
  // level is pushed, and the loop has just that to work on.
  const bool interactive = c.runMode == 1;
  if (interactive)
    reportSeam().runOutputDialogue(0);
  else
    PushAnalysis();
  while (ew.status == 0) {
    common::PopNxt();
    const int32_t code = stack.current.code;
    if (code == kLevelAnalysis && c.AnalysisKind != kAnalysisNonlinear) {
      linRunState().evaluation = 0;
      LinRun(walk);
      // The mark is set only after a linear run without a failure status.
      if (common::cnstblk().protocolFlag != 0 && ew.status == 0)
        SetRunMark(true);
      continue;
    }
    if (code == kLevelAnalysis) {
      // The set-up has left its own error count, so the run ends here without RptStatus.
      if (!NonlinearLevel()) {
        ClrNxt();
        return;
      }
      break;
    }
    if (interactive && code == 17) {
      // The console command is left out in library mode, where the loop simply goes on to the next
      // level.
      if (common::IsLibMode() != 1)
        ConsCmdStub();
      continue;
    }
    if (interactive && code == 21) {
      reportSeam().runOutputDialogue(1);
      continue;
    }
    if (interactive && code == 22) {
      reportSeam().showOutputMenu();
      continue;
    }
    // These two levels end the loop but go back on the stack with their arguments cleared, so they
    // are still there after the run.
    if (code == 4 || code == 89) {
      stack.current.arg1 = 0;
      stack.current.arg2 = 0;
      common::PutNxt();
    }
    break;
  }
  // A stop is tested besides the status because a stopped run may have left the status at 0.
  if (ew.status != 0 || linRunState().stopWord == kStopStatus) {
    RptStatus();
    ClrNxt();
    return;
  }
  if (stack.current.code == 0)
    c.circuitState = 0;
  // This comes after the test for code 0, so an error overrides the 0 set there. Either value
  // differs from 2, so the next run loads the circuit again.
  if (cs.errCount != 0)
    c.circuitState = 1;
}

// Runs the sequence on the shared walk, for callers that have none of their own.
void AnaSeq(char entry) { AnaSeq(entry, runWalk()); }

} // namespace qjeng
