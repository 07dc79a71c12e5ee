// The binding of the engine's floors to one another. A lower floor calls a higher one only through
// a table it owns (engine/core/seams, and the replaceable step tables of the circuit set-up, the
// analysis point, the nonlinear analysis level, the spectrum plan and the run's command loop); this
// frame, which stands above every floor, fills them in once, so that each library links downward
// only.
#include "engine/api/engine_bindings.h"

#include "engine/api/cmd_loop.h"
#include "engine/api/walk_binding.h"
#include "engine/core/seams/devices.h"
#include "engine/core/seams/hb_devices.h"
#include "engine/core/seams/linear.h"
#include "engine/core/seams/optim.h"
#include "engine/core/seams/report.h"
#include "engine/core/seams/results.h"
#include "engine/core/services/runfiles.h"
#include "engine/datamgr/devtables/dc_annotate.h"
#include "engine/datamgr/portmat/portmat.h"
#include "engine/datamgr/probes/vp_file.h"
#include "engine/datamgr/results/display_reader.h"
#include "engine/datamgr/results/extract_api.h"
#include "engine/datamgr/results/results_load.h"
#include "engine/devices/prst_combine.h"
#include "engine/devices/prst_stamp.h"
#include "engine/devices/udm/udm_linear.h"
#include "engine/devices/udm/udm_registry.h"
#include "engine/hb/control/ana_flags.h"
#include "engine/hb/control/dc_annot.h"
#include "engine/hb/control/dc_pre_analysis.h"
#include "engine/hb/control/display_file.h"
#include "engine/hb/control/hb_sources.h"
#include "engine/hb/control/hb_unknowns.h"
#include "engine/hb/control/init_guess.h"
#include "engine/hb/control/nl_outputs.h"
#include "engine/hb/control/nl_records.h"
#include "engine/hb/control/run_control.h"
#include "engine/hb/control/run_entry.h"
#include "engine/hb/control/sampling_plan.h"
#include "engine/hb/control/tone_lines.h"
#include "engine/hb/noise/dev_noise.h"
#include "engine/hb/osc/osc_entry.h"
#include "engine/hb/solver/jacobian/dev_blocks.h"
#include "engine/input/blocks/freq_block.h"
#include "engine/input/edit/upd_ckt.h"
#include "engine/input/nlstore/circuit_setup.h"
#include "engine/input/tune/tuning.h"
#include "engine/linear/run/ana_seq.h"
#include "engine/linear/run/run_entries.h"
#include "engine/linear/solve/analysis_point.h"
#include "engine/optim/evaluator.h"
#include "engine/optim/stat_draw.h"
#include "engine/optim/stat_sample.h"
#include "engine/optim/urand.h"
#include "engine/optim/var_place.h"
#include "engine/report/hb_report.h"
#include "engine/report/linear/linear_output.h"
#include "engine/report/results_file.h"
#include "engine/report/solution_path.h"
#include "engine/report/state_tables.h"
#include "engine/report/step_results.h"

namespace qjeng {

namespace {

void SetFundTones(double f1, double f2, double f3) { SetFund(f1, f2, f3); }
void RunSequence(char entry) { AnaSeq(entry); }

void BindFloorSeams() {
  devicesSeam() = {.getNLinUdmNV = GetNLinUdmNV,
                   .getUdmVoltNames = GetUdmVoltNames,
                   .getUdmByType = GetUdmByType,
                   .udmLinElem = UdmLinElem,
                   .addPrst = AddPrst,
                   .addPortTerm = AddPortTerm,
                   .addPrstYM = AddPrstYM};
  hbDeviceSeam() = {.devNoisePar = DevNoisePar,
                    .devNoiseSrc = DevNoiseSrc,
                    .devLinBlock = DevLinBlock,
                    .initDevBlockStep = InitDevBlockStep,
                    .buildConvMatrixStep = BuildConvMatrixStep,
                    .writeIntVec = WriteIntVec,
                    .writeRealVec = WriteRealVec};
  linearSeam() = {.anaSeq = RunSequence};
  optimSeam() = {.statSample = StatSample,
                 .sensStep = SensStep,
                 .fillRandTab = FillRandTab,
                 .statUniform = StatUniform,
                 .normalPair = NormalPair,
                 .statDraw = StatDraw,
                 .anaEval = AnaEval,
                 .optVarPar = OptVarPar,
                 .setParVal = SetParVal};
  reportSeam() = {.linOutHead = LinOutHead,
                  .loadSFreq = LoadSFreq,
                  .linRunRow = LinRunRow,
                  .outCmd = OutCmd,
                  .linOutMenu = LinOutMenu,
                  .twoPortGain = TwoPortGain,
                  .delayUnit = DelayUnit,
                  .hbReport = HBReport,
                  .prLinSubY = PrLinSubY,
                  .prRMat = PrRMat,
                  .prCMat = PrCMat,
                  .prJacobian = PrJacobian,
                  .prStateVar = PrStateVar,
                  .prSolPath = PrSolPath,
                  .writeHBOut = WriteHBOut,
                  .putStepRes = PutStepRes};
  resultsSeam() = {.vpCreate = vpCreate,
                   .vpPutFrequencies = vpPutFrequencies,
                   .vpInit = vpInit,
                   .vpOpenForRun = vpOpenForRun,
                   .vpClose = vpClose,
                   .clearResultsLoaded = clearResultsLoaded,
                   .dcOpResultInit = DcOpResultInit,
                   .dcOpAnnotate = DcOpAnnotate,
                   .rdNamRec = dm::RdNamRec,
                   .linDevY = LinDevY,
                   .logMagC = LogMagC,
                   .prtPortY = PrtPortY};
}

void BindStepTables() {
  BindSetupSteps({.setAnaFlags = SetAnaFlags,
                  .getIterOpts = GetIterOpts,
                  .setHbUnknowns = SetHbUnknowns,
                  .setPortTerms = SetPortTerms,
                  .setHbSources = SetHbSources,
                  .setNlOutputs = SetNlOutputs,
                  .samplePlan = SamplePlan,
                  .hbInitGuess = HbInitGuess,
                  .clrHbCount = ClrHbCount,
                  .orderSources = OrderSources,
                  .circuitName = GetCktName});
  BindSpectrumPlan(SetSpectrum);
  BindNonlinearLevelSteps({.cktSetup = CktSetup,
                           .dcPreAnalysis = DcPreAnalysis,
                           .dcAnnot = DCAnnot,
                           .allocHbArrays = AllocHbArrays,
                           .updCkt = UpdCkt,
                           .savCkt = SavCkt});
  PointOps ops = pointOps();
  ops.setFund = SetFundTones;
  ops.allocHbArrays = AllocHbArrays;
  ops.portYRed = PortYRed;
  ops.addTermY = AddTermY;
  ops.addTermYS = AddTermYS;
  ops.shortNodes = ShortNodes;
  BindPointOps(ops);
  BindNlCommandLoop(CmdLoop);
  BindLoadedCircuitWalk();
  BindHbServices();
  BindOscEntries();
  BindTuningSteps();
  dm::BindExtractSteps();
}

} // namespace

void BindEngineSeams() {
  BindFloorSeams();
  BindStepTables();
}

} // namespace qjeng
