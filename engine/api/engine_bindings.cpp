// The binding of the engine's floors to one another. Calls run downward: from the frame to the
// areas in their order (engine/CMakeLists.txt, QJENG_AREAS), and within an ordered area from room to
// lower room (QJENG_ROOMS). Where a lower floor must call a higher one, it owns a table of what it
// needs and this frame, which stands above every floor, fills it in once at engine initialisation
// (InitEngine: BindPivLog, BindElementModels, BindDeviceFamilies, then BindEngineSeams below), so
// that each library links downward only.
//
// Fourteen seams stand, each a real inversion: the callee stands higher than its caller, by floor
// or, in two cases (10 and 13), by room. Their entries are named for what the caller wants done
// (reportStepResults, openProbeFile), not for the routine that does it (PutStepRes, vpOpenForRun);
// the bindings below pair the two. Between the rooms of one area calls are otherwise ordered
// to run down and are direct (the run control over the oscillator search, the device drivers over
// the family table, the tuning tools over the linear analysis, the response requests over the
// results). Caller -> filler, and why the caller cannot call down:
//   1 devicesSeam (core/seams/devices.h): the circuit-file input (user-model voltage names), the
//     element models (linear user models) and the linear solve (parasitic networks of marked
//     blocks) -> devices, which stand above all three.
//   2 hbDeviceSeam (core/seams/hb_devices.h): devices (noise hooks, Newton-Krylov device blocks,
//     the display file's vector records) -> hb, above devices.
//   3 optimSeam (core/seams/optim.h): core (ClrNxt), input (random tables), linear (tuning
//     evaluation), elements (tabulated draws), hb (optimisation variables) -> optim. The random-number
//     generators stand in core (services/urand.h) and every floor calls them directly.
//   4 reportSeam (core/seams/report.h): linear, hb and optim (output rows, step results, state and
//     matrix prints) -> report, above them all.
//   5 resultsSeam (core/seams/results.h): input, linear and hb (probe tables cleared, the probe
//     file opened and closed for a run, DC annotation, port matrices, name records) -> datamgr,
//     above them. The probe file of a load is made by the frame's load (load_probe_file.cpp) from
//     the frequencies the FREQ block names, not by the reader.
//   6 the tuning runs (tune/tuning.h SetTuneAnalysis, tune/ckt_edit.h SetEditSpectrumPlan,
//     BindTuneRuns in tune_glue.cpp): a tuning step's analysis ("ana") -> the run sequence
//     (AnaSeq, api/run_sequence.h, beside the drivers), and the line editor's read of a saved
//     version -> hb's spectrum plan (SetSpectrum). The run sequence itself stands in this frame,
//     above linear and hb, and calls the linear run and hb's circuit set-up, DC pre-analysis and
//     annotation and run arrays directly; the reader owns no table for the plan: every read takes
//     it as an argument (input/spectrum_plan.h, RdCktFile, LoadNlCkt), and the frame's loads, the
//     run sequence, the command loop and the tools pass SetSpectrum directly.
//   7 PointOps (linear/solve/analysis_point.h): the analysis point -> hb's circuit set-up, tones
//     and run arrays (setUpCircuit, setTones, prepareRunArrays), datamgr's port-matrix routines
//     (reduceBlockPorts, the bias terminations, shortProbeNodes). The network solve, the point's
//     own reduction, port matrix and store stand below it and are called directly.
//   8 CircuitWalk (linear/solve/solve.h, BindProductionWalk via walk_binding.cpp): the nodal solve -> the
//     element walk of the input, the element models, the user-model registry and the host's poll.
//   9 the command loop (hb/control/run_entry.h, BindNlCommandLoop): an optimisation entry of a
//     nonlinear run -> the frame's CmdLoop.
//  10 the solver's sinks, the lowest room of hb -> the run control. HbReportSink
//     (hb/solver/hb_report_sink.h, BindHbReportSink): the solver -> the report writer's and the
//     results side's seams, through the run control, for the probe store, prints and reports.
//     HbSetupSink (hb/solver/hb_setup_sink.h, BindHbSetupSink): the solver -> the set-up's
//     spectrum, sources, sampling plan and user-defined device elements. HbPointSink
//     (hb/solver/hb_point_sink.h, BindHbPointSink): the solver and the minimisers -> the
//     quasi-Newton minimiser, the bipolar fold of the noise pass and the stability sweep's measure.
//  11 the line models' matrix (linephys coupledLineTargets().matrix, BindElementModels): linephys,
//     below the engine -> the element matrix of engine/elements. A target of data, no routines.
//  12 the pivot-pair log (linephys coupledLineTargets().pairs, BindPivLog): linephys -> the log of
//     engine/core. A target of data.
//  13 the device family rows (devices/dev_families.h, BindDeviceFamilies): the rooms below
//     devices/table read a row's numbers and forms -> the table, which names every family folder
//     and so stands above them; the core family table takes the numbers.
//  14 InterpTarget (common/interp/interp_target.h): the interpolation of common, below the engine
//     -> the compiled circuit and tables through input/data's EngineTarget, bound by the DATA block
//     reader itself before each read (not here).
// Bound: EngineInit.BindsEverySeam (engine_init_test.cpp) checks every entry of 1-13 after
// initialisation. Doubles: SeamDoubles.EachCallerGoesThroughItsSeam (seam_doubles_test.cpp) for 1-5
// and 13; beside the callers for 6 (tune_params_test; the reader's tests pass their own spectrum
// plan, input/testing/load_fixture.h), 7 (analysis_point_test), 8 (linear/solve/testing/fake_walk.h),
// 9 (run_entry_test), 10 (hb/testing/bench_services.h, lincalc_test), 11-12 (linephys cplliney_test), 14
// (common datainterp_test).
//
// Not seams: the scripting points, through which a test puts a recording or scripted stand-in in
// place of a call that is otherwise direct and downward (the engine's own runs while none is set, and
// nothing here binds them): RunControlOps, OscSearchOps, NlObjectiveOps, OutputEvaluation,
// NlRunSteps, DcAnnotOps, DcCurveOps (hb/control, hb/osc), NoisePassOps, UnknownsServices (hb/noise,
// hb/setup), HbReportOps, HbResultsSource (report), SetRunWalk, SetNetworkSolveStandIn (linear/solve),
// SetDeviceEvalStandIn, SetPluginEvalStandIn (devices, for a bench's own network and devices),
// SetEditLineCheck, SetExprExecuteHook, SetControlStoreHook. Nor are the family tables of routines (one
// routine plus the table of what differs), the expression parser's actions, the instrument and user-model
// libraries' entry points or the host's callbacks.
#include "engine/api/engine_bindings.h"

#include "engine/api/cmd_loop.h"
#include "engine/api/tune_glue.h"
#include "engine/api/walk_binding.h"
#include "engine/core/seams/devices.h"
#include "engine/core/seams/hb_devices.h"
#include "engine/core/seams/optim.h"
#include "engine/core/seams/report.h"
#include "engine/core/seams/results.h"
#include "engine/datamgr/devtables/dc_annotate.h"
#include "engine/datamgr/portmat/portmat.h"
#include "engine/datamgr/probes/vp_file.h"
#include "engine/datamgr/results/display_reader.h"
#include "engine/datamgr/results/results_load.h"
#include "engine/devices/prst_combine.h"
#include "engine/devices/prst_stamp.h"
#include "engine/devices/udm/udm_linear.h"
#include "engine/devices/udm/udm_registry.h"
#include "engine/hb/control/display_file.h"
#include "engine/hb/control/run_arrays.h"
#include "engine/hb/control/run_control.h"
#include "engine/hb/control/run_entry.h"
#include "engine/hb/noise/dev_noise.h"
#include "engine/hb/setup/run_setup.h"
#include "engine/hb/setup/tone_lines.h"
#include "engine/hb/solver/jacobian/dev_blocks.h"
#include "engine/linear/solve/analysis_point.h"
#include "engine/optim/evaluator.h"
#include "engine/optim/stat_draw.h"
#include "engine/optim/stat_sample.h"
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

void BindFloorSeams() {
  devicesSeam() = {.userModelVoltageCount = GetNLinUdmNV,
                   .userModelVoltageNames = GetUdmVoltNames,
                   .userModelOfType = GetUdmByType,
                   .stampLinearUserModel = UdmLinElem,
                   .addBlockTwoPorts = AddPrst,
                   .stampBlockPortTerms = AddPortTerm,
                   .stampBlockParasitics = AddPrstYM};
  hbDeviceSeam() = {.setNoiseParameters = DevNoisePar,
                    .addNoiseSources = DevNoiseSrc,
                    .linearisedBlock = DevLinBlock,
                    .userModelJacobianBlock = InitDevBlockStep,
                    .userModelJacobianProduct = BuildConvMatrixStep,
                    .writeIntegerRecord = WriteIntVec,
                    .writeRealRecord = WriteRealVec};
  optimSeam() = {.putStatisticalSample = StatSample,
                 .putSensitivityStep = SensStep,
                 .fillSampleTable = FillRandTab,
                 .drawTabulatedValue = StatDraw,
                 .evaluateObjective = AnaEval,
                 .variablePosition = OptVarPar};
  reportSeam() = {.writeOutputHeading = LinOutHead,
                  .loadPointResult = LoadSFreq,
                  .writePointRow = LinRunRow,
                  .runOutputDialogue = OutCmd,
                  .showOutputMenu = LinOutMenu,
                  .computeTwoPortFigures = TwoPortGain,
                  .frequencyAndDelayUnits = DelayUnit,
                  .reportStage = HBReport,
                  .reportSubnetwork = PrLinSubY,
                  .printRealMatrix = PrRMat,
                  .printComplexMatrix = PrCMat,
                  .printJacobian = PrJacobian,
                  .reportStateVariables = PrStateVar,
                  .reportSolutionPath = PrSolPath,
                  .writeResultsFile = WriteHBOut,
                  .reportStepResults = PutStepRes};
  resultsSeam() = {.clearProbeTables = vpInit,
                   .openProbeFile = vpOpenForRun,
                   .closeProbeFile = vpClose,
                   .forgetLoadedResults = clearResultsLoaded,
                   .prepareDcAnnotation = DcOpResultInit,
                   .annotateDcItem = DcOpAnnotate,
                   .readNameGroup = dm::RdNamRec,
                   .devicePortAdmittance = LinDevY,
                   .printPortAdmittances = PrtPortY};
}

void BindStepTables() {
  BindTuneRuns();
  PointOps ops = pointOps();
  ops.setUpCircuit = CktSetup;
  ops.setTones = SetFundTones;
  ops.prepareRunArrays = AllocHbArrays;
  ops.reduceBlockPorts = PortYRed;
  ops.addBiasTermination = AddTermY;
  ops.addBiasTerminationNoise = AddTermYS;
  ops.shortProbeNodes = ShortNodes;
  BindPointOps(ops);
  BindNlCommandLoop(CmdLoop);
  BindLoadedCircuitWalk();
  BindHbReportSink();
  BindHbSetupSink();
  BindHbPointSink();
}

} // namespace

void BindEngineSeams() {
  BindFloorSeams();
  BindStepTables();
}

} // namespace qjeng
