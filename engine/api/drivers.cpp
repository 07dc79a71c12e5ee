// Run drivers and run set-up. Each load resets the engine, reopens the audit and scratch units,
// copies the circuit file into the line buffer and hands it to the circuit loader.
#include "engine/api/drivers.h"
#include "engine/api/load_probe_file.h"
#include "engine/api/run_sequence.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/linebuf/line_buffer.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/api/cmd_loop.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/results/performance_lines.h"
#include "engine/core/services/api_state.h"
#include "engine/core/services/beside_files.h"
#include "engine/core/services/runfiles.h"
#include "engine/core/services/scratch_store.h"
#include "engine/hb/control/run_arrays.h"
#include "engine/hb/control/run_entry.h"
#include "engine/hb/setup/init_guess.h"
#include "engine/hb/setup/run_setup.h"
#include "engine/hb/setup/tone_lines.h"
#include "engine/input/loader/circuit_loader.h"
#include "engine/linear/run/run_entries.h"
#include "engine/linear/solve/solve.h"
#include "engine/optim/ana_eval.h"
#include "engine/synthesis/syn_driver.h"

namespace qjeng {

namespace {

using common::CnstBlk;

constexpr int32_t kConsoleUnit = CnstBlk::kOutputUnit;
constexpr int32_t kDefaultAuditUnit = 8;
constexpr int32_t kYieldIterLimit = 1000000;
constexpr float kDefaultStatIterLimit = 20.0f;
constexpr int32_t kSynthesisCommand = 5;

bool SwitchOn(int32_t s) { return s == 1; }

// Steps 1 to 14 of every load; false when the circuit text could not be taken in. Without
// readText the run is set up on the file's names alone and its text is not read.
bool PrepareLoad(const RunNames &names, AnalysisKind kind, bool tuning, bool readText = true) {
  common::FileBlk &fb = common::fileBlk();
  fb.directory.clear();
  fb.workName.clear();
  RunInit();
  fb.batchFlag = -1;
  if (tuning)
    SetTuneMode(-1);
  fb.auditName = names.audit.substr(0, common::FileBlk::kMaxAuditText);
  common::cnstblk().auditUnit = kDefaultAuditUnit;
  OpenAudit();
  circuit().AnalysisKind = kind;
  fb.directory = names.directory;
  fb.workName = names.file;
  // The exports made the circuit's directory current, so the file name alone reaches it.
  // The file was found before the load started; status OLD never creates one.
  int32_t status = common::kIoStatOk;
  if (readText) {
    common::UnitClose(CnstBlk::kCircuitUnit);
    status = common::UnitOpen(CnstBlk::kCircuitUnit, names.file, "OLD");
  }
  common::SetWrkExt("SET");
  RunReset();
  common::BufClr();
  // A circuit cut at a line the buffer refused is not the user's circuit: it is not read.
  bool stored = true;
  if (!readText) {
    // the line buffer stays empty
  } else if (status == common::kIoStatOk) {
    stored = CopyTxt(CnstBlk::kCircuitUnit, CnstBlk::kLineBufferUnit);
    common::UnitClose(CnstBlk::kCircuitUnit);
    // The new texts of this circuit and its files that a killed run left unfinished are no one's.
    RemoveInterruptedWrites(names.file);
  } else {
    common::msg_report_key_plain(common::kSevError, common::msgkey::kCircuitNotFound, names.path);
  }
  common::BufGo(1);
  common::UnitRewind(CnstBlk::kScratchUnit);
  circuit().circuitState = 1;
  return status == common::kIoStatOk && stored;
}

bool LoadCircuit(const RunNames &names, AnalysisKind kind, bool tuning = false) {
  if (!PrepareLoad(names, kind, tuning))
    return false;
  bool ok = kind == kAnalysisNonlinear ? LoadNlCkt(SetSpectrum) : LoadLinCkt();
  if (ok && !CreateLoadProbeFile()) {
    RptStatus();
    ok = false;
  }
  if (!ok)
    ReportSilentFailure("Circuit load");
  return ok;
}

// After an optimisation that finished: the circuit as saved (the text the run rewrote with the
// values it wrote back) compiled anew and analysed, so that what is shown after the run (the OUT
// block's tables) is the saved circuit's and not the last evaluation's. The reader's notes were
// given at the load; a text that no longer reads keeps the run's points.
void AnalyseAsSaved() {
  common::msg_discard_begin();
  const bool loaded = LoadLinCkt();
  common::msg_discard_end();
  if (loaded)
    LinRun();
}

// After a broadband optimisation that finished: the final harmonic-balance run at the values
// written back, elaborated anew with them, with its report and results (the optimisation
// variables' table among them), as an optimisation by the run entry ends. False when it failed.
bool FinalNonlinearRun() {
  AnalysisFlags &f = analysisFlags();
  SetFlag(f.OptByEntry, true); // the values were written back: the report lists them
  circuit().ElabRequest = 1;
  int32_t status = 0;
  CktSetup(status);
  if (status == 0)
    AllocHbArrays(status);
  SetFlag(f.OptByEntry, false);
  return status == 0;
}

} // namespace

void CloseRunUnits() {
  const int32_t audit = common::cnstblk().auditUnit;
  if (audit != kConsoleUnit) {
    common::UnitClose(audit, audit == CnstBlk::kAuditFallbackUnit ? common::UnitDisposition::Delete
                                                                  : common::UnitDisposition::Keep);
  }
  CloseScratch();
}

int32_t CloseScratch() {
  for (int32_t unit : {CnstBlk::kScratchTextUnit, CnstBlk::kUnformattedScratchUnit, CnstBlk::kScratchUnit})
    common::UnitClose(unit, common::UnitDisposition::Delete);
  return 0;
}

void OpenScratch() {
  for (int32_t unit : {CnstBlk::kScratchTextUnit, CnstBlk::kScratchUnit, CnstBlk::kUnformattedScratchUnit})
    if (common::UnitIsOpen(unit))
      common::UnitClose(unit, common::UnitDisposition::Delete);
  // All three live in the process's private scratch directory, never beside the circuit. Most runs
  // never use them: their files (and the directory) are made at a unit's first use.
  common::UnitOpenSpec formatted{common::UnitStatus::Scratch, common::UnitForm::Formatted};
  formatted.whenUsed = true;
  common::UnitOpenSpec unformatted = formatted;
  unformatted.form = common::UnitForm::Unformatted;
  bool ok = common::UnitOpen(CnstBlk::kScratchTextUnit, "", formatted) == common::kIoStatOk;
  ok = ok && common::UnitOpen(CnstBlk::kUnformattedScratchUnit, "", unformatted) == common::kIoStatOk;
  ok = ok && common::UnitOpen(CnstBlk::kScratchUnit, "", formatted) == common::kIoStatOk;
  if (!ok)
    common::msg_report_key_plain(common::kSevError, common::msgkey::kScratchOpenFailed);
}

void ForgetRunResults() {
  scratchStore().points = 0;
  performanceLines().clear();
  pathTableWritten() = false;
}

void RunInit() {
  common::MsgInit();
  ForgetRunResults();
  ResetLinCtlForInit();
  ResetOptSpecPhase();
  ResetOptSpecScale();
  SetTuneMode(0);
  common::SetSubNam("");
  ResetStatForInit();
  ResetReaderRows();
  ResetVarTabForInit();
  common::fieldTable().count = -1;
  dataItem().flag = 'n';
  common::commandStack().current.code = 0;
  common::commandStack().current.arg1 = 0;
  circuit().circuitState = 0;
  OpenScratch();
  RunReset();
  ScrInit();
}

void RunReset() {
  ResetReaderCounters();
  ResetTuneState();
  SetBaseName(common::fileBlk().workName);
  circuit().runMode = 1;
  ResetLinCtlForRun();
  ambient().temperature = 298.0;
  ResetRandState();
  ResetVarTabForRun();
  common::CnstBlk &c = common::cnstblk();
  c.degPerRad = common::kDegPerRadSixteenDigits;
  c.radPerDeg = common::kRadPerDegSeventeenDigits;
  c.twoPi = common::kTwoPiFifteenDigits;
  c.speedOfLight = 299792500.0;
  c.qOverKT = 38.69565217391305;
  c.dbFactor = 0.2 * std::log10(std::exp(1.0));
  c.dbFactorInv = 1.0 / c.dbFactor;
  scratchStore().recordLength = kScratchRecordBytes;
}

void StatAnaRun() {
  cktState().errCount = -1;
  common::MsgRptI(common::msgkey::kNotAvailable, common::kSevError, common::kModeDeliver,
                  "Statistical Analysis");
  // The wrappers may still be held; the host must see the message in this run.
  common::msg_flush();
}

namespace {

// The run word, set for the span of a run step when the host asked for it and cleared however
// the step ends (an abort thrown through it included).
class RunWordHeld {
public:
  explicit RunWordHeld(int32_t runWord) : on_(runWord != 0) {
    if (on_)
      ClrRunWord(1);
  }
  ~RunWordHeld() {
    if (on_)
      ClrRunWord(0);
  }
  RunWordHeld(const RunWordHeld &) = delete;
  RunWordHeld &operator=(const RunWordHeld &) = delete;

private:
  bool on_;
};

} // namespace

int32_t LinAnaDrv(const RunNames &names, int32_t runWord) {
  const bool loaded = LoadCircuit(names, kAnalysisLinear);
  {
    const RunWordHeld held(runWord);
    if (loaded) {
      circuit().runMode = 2;
      common::BufGo(1);
      common::errorWords().status = 0;
      AnaSeq('M');
      const int32_t st = common::errorWords().status;
      if (st != 0 && st != kStopStatus)
        ReportSilentFailure("Linear analysis");
    }
  }
  apiState().linearMode = 1;
  CloseRunUnits();
  return 0;
}

int32_t SynRunDrv(const RunNames &names, int32_t standalone) {
  const bool ready = standalone != 0 ? PrepareLoad(names, kAnalysisLinear, false, false)
                                     : LoadCircuit(names, kAnalysisLinear);
  if (ready) {
    common::CommandLevel &level = common::commandStack().current;
    level.code = kSynthesisCommand;
    level.arg1 = standalone;
    level.text1.fill(' ');
    common::ErrorWords &ew = common::errorWords();
    ew.status = 0;
    ew.detail = 0;
    SynDriver();
    if (ew.status != 0)
      common::RptErr(common::kSevError, common::msgkey::kSynFailed, nullptr);
  }
  CloseRunUnits();
  return 0;
}

int32_t LinOptLoadDrv(const RunNames &names) { return LoadCircuit(names, kAnalysisLinear) ? 1 : 0; }
int32_t LinTuneLoadDrv(const RunNames &names) {
  apiState().linearMode = 1;
  return LoadCircuit(names, kAnalysisLinear) ? 1 : 0;
}
int32_t BbLoadDrv(const RunNames &names) { return LoadCircuit(names, kAnalysisNonlinear) ? 1 : 0; }

int32_t NlLoadDrv(const RunNames &names, int32_t tuning) {
  if (LoadCircuit(names, kAnalysisNonlinear, tuning == 1))
    return 1;
  CloseRunUnits();
  return 0;
}

int32_t StatAnaDrv(const RunNames &names) {
  if (LoadCircuit(names, kAnalysisLinear))
    StatAnaRun();
  apiState().linearMode = 1;
  CloseRunUnits();
  return 0;
}

int32_t LinOptRunDrv(int32_t kind, int32_t iterations, int32_t iterLimit, int32_t s3, int32_t s4, int32_t s5,
                     const std::array<int32_t, 7> &phase) {
  LinOptRequest r;
  r.kindInput = 1; // analysis-flag inputs off: only 2 sets the oscillator flag
  r.optKind = kind;
  r.iterations = iterations;
  circuit().iterLimit = iterLimit;
  r.optSwitch = s5;
  r.reseed = s3;
  r.phaseShifter = s4;
  r.phase = phase;
  r.libMarker = 1;
  if (RunLinOpt(r) != 0)
    ReportSilentFailure("Linear optimization");
  else
    AnalyseAsSaved();
  apiState().linearMode = 1;
  return 0;
}

int32_t YieldOptDrv(int32_t kind, int32_t iterations, int32_t limit, int32_t s3, int32_t s4) {
  // A sample count the statistical evaluation refuses is refused before the run: nothing is
  // optimised, so nothing is written back.
  if (limit < 0 || limit > kMaxYieldSamples) {
    common::SetRtn("YieldOptDrv");
    common::msg_report_key_plain(common::kSevError, common::msgkey::kYieldSampleLimit, limit,
                                 kMaxYieldSamples);
    common::SetErrFlag(1);
    return 0;
  }
  OptCtl &oc = optCtl();
  oc.firstWord = 0;
  oc.optKind = kind;
  circuit().iterLimit = kYieldIterLimit;
  oc.iterations = iterations;
  common::commandStack().current.arg1 = 0;
  const int32_t savedMarker = oc.libMarker;
  oc.libMarker = 1;
  oc.selector = 0;
  oc.optSwitch = s4;
  StatOpt &so = statOpt();
  so.statSwitch() = SwitchOn(s3) ? 1.0f : 0.0f;
  so.statIterLimit() = limit == 0 ? kDefaultStatIterLimit : static_cast<float>(limit);
  common::errorWords().status = 0;
  CmdLoop();
  const int32_t st = common::errorWords().status;
  if (st != 0 && st != kStopStatus)
    ReportSilentFailure("Yield optimization");
  apiState().linearMode = 1;
  optCtl().libMarker = savedMarker;
  statOpt().statIterLimit() = 0.0f;
  if (st == 0 && cktState().errCount == 0)
    AnalyseAsSaved();
  return 0;
}

int32_t BbRunDrv(int32_t kind, int32_t iterations, int32_t iterLimit, int32_t s3, int32_t s4, int32_t s5,
                 int32_t s6, int32_t runWord) {
  circuit().iterLimit = iterLimit;
  LinOptRequest r;
  r.kindInput = SwitchOn(s3) ? 2 : 1;
  r.optKind = kind;
  r.iterations = iterations;
  r.optSwitch = s6;
  r.reseed = 0;
  r.phaseShifter = 0;
  r.phase = {};
  r.libMarker = 1;
  r.noiseInput = s4;
  r.mixerInput = s5;
  bool failed = false;
  {
    const RunWordHeld held(runWord);
    failed = RunLinOpt(r) != 0;
  }
  if (failed || !FinalNonlinearRun())
    ReportSilentFailure("Broadband optimization");
  apiState().linearMode = 0;
  return 0;
}

namespace {

void RunNonlinearStep(int32_t kind, int32_t s1, int32_t s2, int32_t s3, int32_t s4, int32_t s5, int32_t s6,
                      int32_t s7, int32_t runWord) {
  if (s1 != 0 && s2 != 0)
    s2 = 0;
  const RunWordHeld held(runWord);
  // The entry reports its own failures; its result tells the run's verdict, not the export's.
  RunNonlinear(kind, s1, s2, s3, s4, s5, s6, s7);
  apiState().linearMode = 0;
}

} // namespace

int32_t NlRunDrv(int32_t kind, int32_t s1, int32_t s2, int32_t s3, int32_t s4, int32_t s5, int32_t s6,
                 int32_t s7, int32_t runWord) {
  RunNonlinearStep(kind, s1, s2, s3, s4, s5, s6, s7, runWord);
  CloseRunUnits();
  return 0;
}

int32_t NlTuneRunDrv(int32_t kind, int32_t s1, int32_t s2, int32_t s3, int32_t quickDc, int32_t runWord) {
  RunNonlinearStep(kind, s1, s2, s3, 0, 0, 0, quickDc, runWord);
  return 0;
}

int32_t LinOptEndDrv() {
  CloseRunUnits();
  return 0;
}
int32_t BbEndDrv() {
  CloseRunUnits();
  return 0;
}
int32_t NlTuneEndDrv() {
  CloseRunUnits();
  return 0;
}

} // namespace qjeng
