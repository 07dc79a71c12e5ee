// The step report. Every index it takes from the run state (sweep entries, tones, sources,
// excitation entries, spectral lines, bias sources, path points) is checked against its table; an
// entry that fails is left out of the block, which is still framed whole.
#include "engine/report/step_results.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/core/seams/report.h"
#include "engine/core/services/callbacks.h"
#include "engine/hb/control/run_control.h"
#include "engine/hb/setup/source_values.h"

namespace qjeng {

namespace {

// Unit codes of the slots.
constexpr int32_t kUnitVolt = 1;
constexpr int32_t kUnitAmpere = 4;
constexpr int32_t kUnitHertz = 5;
constexpr int32_t kUnitObjective = 6;
// Same code as kUnitAmpere under a separate name: HostObjective gets 4 with the residual error of
// a solve, and kUnitObjective when the optimiser's objective or a frequency search is reported.
constexpr int32_t kUnitError = 4;

// Run phases sent ahead of the values.
constexpr int32_t kPhaseDc = 0;
constexpr int32_t kPhaseOptimisation = 1;
constexpr int32_t kPhaseSolve = 2;
constexpr int32_t kPhaseOscillator = 3;

// Upper bound of the reported step count, and also the limit used when the maxnstep option is out
// of range.
constexpr int32_t kMaxSteps = 1001;

// The reference frequency of the oscillator design reports, kept between calls and runs.
double gReferenceFreq = 0.0;

// Clamped because the result bounds loops over the tone table: a count of 9 is read as kMaxTones,
// a negative one as 0.
int32_t Tones() { return std::clamp(hbCtl().tones, 0, kMaxTones); }

int32_t StepLimit() {
  const double v = runOptions().maxnstep;
  // The range is tested on the double, before the cast, since converting NaN or a value too large
  // for int32_t is undefined. An option of 50 gives 50; 0 and 5000 both give 1001.
  if (!std::isfinite(v) || v < 1.0 || v > kMaxSteps)
    return kMaxSteps;
  return static_cast<int32_t>(v);
}

// The "step of count" pair sent to the host. The step is 1-based and also picks the row of the
// path store in SourceReport.
struct Numbering {
  int32_t step = 0;
  int32_t count = 0;
};

Numbering Number(int32_t mode) {
  const HbState &st = hbState();
  const SwpTab &sw = swpTab();
  Numbering n;
  // storedPoints counts finished points. With 2 stored, a solver report belongs to point 3, while
  // an optimiser iteration still reports point 2.
  n.step = mode == kStepOptimiser ? st.storedPoints : st.storedPoints + 1;
  if (IsOn(analysisFlags().OSCDESIGN)) {
    // The length of an oscillator search is only estimated, so the count grows with the step once
    // the estimate is passed.
    n.count = std::max(sw.estimate, oscSearchState().step);
  } else {
    n.count = IsOn(sw.estimatedSteps) ? sw.estimate : SweepPoints();
    n.count = std::max(n.count, n.step);
  }
  // The limit comes last and wins over the step: at step 1002 the count is still at most 1001.
  n.count = std::min(n.count, StepLimit());
  return n;
}

void ToneReport() {
  const HbState &st = hbState();
  const AnalysisFlags &f = analysisFlags();
  for (int32_t i = 1; i <= Tones(); ++i)
    HostStateVar(i, st.toneFreq[static_cast<size_t>(i - 1)], kUnitHertz);
  // One-tone mixer and noise runs keep a further frequency in the second tone cell. The test for
  // exactly one tone avoids sending that cell twice, because with two tones the loop has already
  // sent it.
  if (!IsOn(f.LinSSAna) && (IsOn(f.SSMIXER) || IsOn(f.NOISEFLAG)) && Tones() == 1)
    HostStateVar(2, st.toneFreq[1], kUnitHertz);
}

// Port and harmonic indices of a sweep entry's source; false when an index lies outside its table.
bool SourceOf(const SwpEntry &e, int32_t &port, std::array<int32_t, kMaxTones> &k) {
  // Cleared first, so a bias source, which has no spectral line, is reported with harmonics 0.
  k = {};
  if (e.rfSource == 0) {
    const BiasSourceTable &b = biasSourceTable();
    if (e.index < 1 || e.index > std::min(b.count, kMaxBiasSources))
      return false;
    port = b.port[static_cast<size_t>(e.index - 1)];
    return true;
  }
  const RfSourceTable &rf = rfSourceTable();
  if (e.index < 1 || static_cast<size_t>(e.index) > rf.sourceFirst.size())
    return false;
  // Maps the source number to its first excitation entry, which supplies the port and spectral
  // line. Both the source number and the entry are 1-based, hence the lower bounds of 1.
  const int32_t entry = rf.sourceFirst[static_cast<size_t>(e.index - 1)];
  RfSourceValues &values = rfSourceValues();
  if (entry < 1 || entry > values.count())
    return false;
  port = values.at(entry).port;
  const int32_t line = values.at(entry).line;
  const HbSpectrum &sp = hbSpectrum();
  if (line < 0 || line > std::min(sp.lines, kMaxSpectralLines))
    return false;
  k = sp.harmonics[static_cast<size_t>(line)];
  return true;
}

void SourceReport(int32_t step) {
  if (step < 1 || step > kMaxPathPoints)
    return; // no stored value belongs to this step
  const SwpTab &sw = swpTab();
  // At least one harmonic term is sent, even when the run has no tones.
  const int32_t terms = std::max(Tones(), 1);
  for (int32_t j = 1; j <= std::min(sw.count, kMaxSweepEntries); ++j) {
    const SwpEntry &e = sw.entries[static_cast<size_t>(j - 1)];
    int32_t port = 0;
    std::array<int32_t, kMaxTones> k{};
    // The form is tested before the source is looked up, and a failure skips just this entry; the
    // remaining entries of the step are still sent.
    if (e.kind != kSourceEntry || e.form < 1 || e.form > 4 || !SourceOf(e, port, k))
      continue;
    HostSource(e.form, port, terms, k, pathStore().at(step, j));
  }
}

void OptimisationProgress(bool scaled) {
  const OptProgress &op = optProgress();
  if (op.evaluations < 2)
    return;
  // The zeros matter: for an optimiser kind it does not know, GetOptProgress leaves iteration and
  // value alone, and these are then what is sent.
  int32_t pass = 0;
  int32_t iteration = 0;
  double value = 0.0;
  GetOptProgress(pass, iteration, value);
  // AnalysisBlock asks for the error multiplied by errorScale (0.5 with scale 2 goes out as 1);
  // OscAnalysisBlock sends it as stored.
  if (scaled)
    value *= static_cast<double>(op.errorScale);
  HostQueryVal(pass, value, iteration);
}

// The iteration count is the minimiser's own counter of the point being solved.
void ErrorReport(int32_t unit) { HostObjective(hbResid().error, unit, hbState().iterationCounter); }

void DcBlock() {
  HostBegin();
  HostRunPhase(kPhaseDc);
  ErrorReport(kUnitError);
  HostEnd();
}

void AnalysisBlock(const Numbering &n) {
  const AnalysisFlags &f = analysisFlags();
  HostBegin();
  // Without sweep entries the run is a single point, reported as 1 of 1 whatever the numbering
  // says.
  if (swpTab().count <= 0)
    HostStep(1, 1);
  else
    HostStep(n.step, n.count);
  ToneReport();
  if (!IsOn(f.sourceHold))
    SourceReport(n.step);
  // OptByEntry is decisive: when set, the error goes out as an objective without optimiser
  // progress, whether or not OPTIMFLAG is on.
  if (IsOn(f.OPTIMFLAG) && !IsOn(f.OptByEntry)) {
    HostRunPhase(kPhaseOptimisation);
    OptimisationProgress(true);
    ErrorReport(kUnitError);
  } else if (!IsOn(f.OptByEntry)) {
    HostRunPhase(kPhaseSolve);
    ErrorReport(kUnitError);
  } else {
    HostRunPhase(kPhaseOptimisation);
    ErrorReport(kUnitObjective);
  }
  if (IsOn(f.Stability)) {
    HostValue23(stabilityMeasure().measure);
    HostValue24(stabilityMeasure().count);
    HostResMode(2);
  }
  HostEnd();
}

void OscDesignBlock(int32_t mode, const Numbering &n) {
  const OscSearchState &osc = oscSearchState();
  HostBegin();
  HostRunPhase(kPhaseSolve);
  // Clearing comes before the update below, so a first step that already brings a new reference
  // keeps it. An ordinary first step reports 0 as its reference.
  if (osc.step == 1)
    gReferenceFreq = 0.0;
  if (mode == kStepNewReference)
    gReferenceFreq = osc.trialFreq;
  HostPair13(osc.trialFreq, gReferenceFreq, kUnitHertz);
  HostStep(osc.step, n.count);
  HostPair15(osc.probeCurrentRe, osc.probeCurrentIm, kUnitAmpere);
  HostEnd();
}

void OscAnalysisBlock(const Numbering &n) {
  const AnalysisFlags &f = analysisFlags();
  const OscSearchState &osc = oscSearchState();
  HostBegin();
  HostRunPhase(kPhaseOscillator);
  ToneReport();
  // Held sources are left out on the first sweep step only; from the second on they are reported
  // again.
  if (!IsOn(f.sourceHold) || hbState().sweepStep >= 2)
    SourceReport(n.step);
  if (IsOn(f.freqSearch)) {
    HostResMode(1);
    // While the frequency is still being searched, a zero error at iteration 0 is sent in place of
    // the residual.
    HostObjective(0.0, kUnitObjective, 0);
  } else {
    HostResMode(2);
    ErrorReport(kUnitError);
  }
  HostStep(n.step, n.count);
  HostScalar(osc.probeVoltage, kUnitVolt);
  HostPair15(osc.probeCurrentRe, osc.probeCurrentIm, kUnitAmpere);
  // An optimised oscillator adds a second phase to the same block, so its error is sent twice
  // within one frame.
  if (IsOn(f.OPTIMFLAG) && !IsOn(f.OptByEntry) && !IsOn(f.freqSearch)) {
    HostRunPhase(kPhaseOptimisation);
    OptimisationProgress(false);
    ErrorReport(kUnitError);
  }
  if (IsOn(f.Stability))
    HostValue24(stabilityMeasure().count);
  HostEnd();
}

} // namespace

int32_t PutStepRes(int32_t &mode) {
  const Numbering n = Number(mode);
  const AnalysisFlags &f = analysisFlags();
  // Tested before the oscillator flag, so a DC annotation run gets the short DC block in either
  // kind of analysis.
  if (IsOn(f.dcAnnotation)) {
    DcBlock();
    return 0;
  }
  if (!IsOn(f.OSCFLAG)) {
    AnalysisBlock(n);
    return 0;
  }
  // Oscillator runs are silent by default. Only a reanalysis, a printed path, an optimisation or a
  // search mode from 10 to 19 lets a block through; otherwise not even the frame is sent.
  const bool letThrough = IsOn(optProgress().reanalysis) || IsOn(f.pathPrint) ||
                          (IsOn(f.OPTIMFLAG) && !IsOn(f.OptByEntry)) || (mode >= 10 && mode <= 19);
  if (!letThrough)
    return 0;
  // With Stability on, a design run takes the analysis block, which carries the stability count.
  if (IsOn(f.OSCDESIGN) && !IsOn(f.Stability))
    OscDesignBlock(mode, n);
  else
    OscAnalysisBlock(n);
  return 0;
}

int32_t GetOptProgress(int32_t &passCount, int32_t &iteration, double &value) {
  const OptProgress &op = optProgress();
  passCount = op.pass;
  const int32_t kind = optimiserKind().kind;
  // The kind also serves as the index into the error array. The counters run one ahead of the
  // reported iteration, so 6 is reported as 5; the random optimiser has a counter of its own.
  switch (kind) {
  case kOptimiserGradient:
  case kOptimiserLevMar:
  case kOptimiserMinimax:
    value = static_cast<double>(op.error[static_cast<size_t>(kind)]);
    iteration = op.iterations - 1;
    break;
  case kOptimiserRandom:
    value = static_cast<double>(op.error[static_cast<size_t>(kind)]);
    iteration = op.randomIterations - 1;
    break;
  default:
    break;
  }
  // Applies after the switch, so the value is zeroed in the first pass for unknown kinds too.
  if (passCount <= 1)
    value = 0.0;
  return 0;
}

} // namespace qjeng
