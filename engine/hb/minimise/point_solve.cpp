// The solve of one harmonic-balance analysis point.
#include "engine/hb/minimise/point_solve.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/nonlinear/hb_arrays.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/core/seams/report.h"
#include "engine/hb/minimise/newton.h"
#include "engine/hb/solver/error_norms.h"
#include "engine/hb/solver/eval_stage.h"
#include "engine/hb/solver/hb_point_sink.h"
#include "engine/hb/solver/hb_report_sink.h"
#include "engine/hb/solver/jacobian/gradient.h"
#include "engine/hb/solver/solver_words.h"
#include "engine/hb/solver/unknown_vector.h"

namespace qjeng {

namespace {

// The reference frequency put in place of one too small to divide by.
constexpr double kSmallestFreqRef = 1e-6; // hertz
constexpr double kDefaultFreqRef = 1e9;   // hertz
// The linear stage codes of the start evaluation: a frequency that moves with the unknowns (the
// oscillator's, or a swept tone's), the optimisation variables moving the subnetwork, a fresh one.
constexpr int32_t kStageMovingFrequency = 15;
constexpr int32_t kStageOptVariables = 10;
constexpr int32_t kStageFresh = 0;
constexpr int32_t kAllDevices = -1;
// The force word of the minimiser: the Newton hand-over is allowed, or not.
constexpr int32_t kHandOver = 0;
constexpr int32_t kQuasiNewtonOnly = 1;
// The level of "verbose" at which a later point prints its linear subnetwork.
constexpr int32_t kSubnetPrintLevel = 4;

size_t Col(int32_t c, size_t n) { return static_cast<size_t>(c - 1) * n; }

double ToneFrequency(int32_t t) {
  const auto &f = hbState().toneFreq;
  return t == 1 ? f[0] : t == 2 ? f[1] : f[2];
}

bool FrequencySwept() {
  const SwitchedContinuation &sw = switchedContinuation();
  return IsOn(analysisFlags().SWTCON) && sw.sweptKind == kSweptFrequency;
}

bool FreeOscillator() { return OscFrequencyUnknown(); }

// The words a point changes while it runs, put back on every way out.
class PointWords {
public:
  PointWords()
      : goals_(hbGoalTab().count), optVar_(hbDims().NOptVar), extraVar_(hbDims().NExtraVar),
        active_(hbDims().NActive) {}
  ~PointWords() {
    hbGoalTab().count = goals_;
    HbDims &d = hbDims();
    d.NOptVar = optVar_;
    d.NExtraVar = extraVar_;
    d.NActive = active_;
    hbGoalTab().selector = kTermsAll;
  }
  PointWords(const PointWords &) = delete;
  PointWords &operator=(const PointWords &) = delete;
  int32_t goals() const { return goals_; }
  int32_t optVar() const { return optVar_; }
  int32_t extraVar() const { return extraVar_; }

private:
  int32_t goals_, optVar_, extraVar_, active_;
};

class PointSolve {
public:
  PointSolve(std::span<double> H, const HbPointArrays &a, std::span<double> W, std::span<double> X,
             std::span<int32_t> L, int32_t &status)
      : H_(H), a_(a), options_(*a.options), W_(W), X_(X), L_(L), status_(status) {}

  void Run();

private:
  void ReferenceFrequency();
  bool Counts();
  void IndexList();
  void StartStage();
  bool Evaluate() {
    HbErrLin(a_.Y0, a_.YK, a_.YKn, a_.Y0Slots, a_.YKSlots, a_.IW, a_.DW2, a_.DW1, options_, status_);
    return status_ == 0;
  }
  bool StartReports();
  bool Minimise(int32_t limit, int32_t &count, int32_t force);
  bool Staged(const PointWords &saved);
  void KeepVarGradient(const PointWords &saved);

  std::span<double> H_;
  const HbPointArrays &a_;
  const RunOptions &options_; // the run's options, as the arrays carry them to every evaluation
  std::span<double> W_, X_;
  std::span<int32_t> L_;
  int32_t &status_;
  double F_ = 0.0;
};

void PointSolve::ReferenceFrequency() {
  OscSearchState &osc = oscSearchState();
  if (FreeOscillator())
    osc.FreqRef = hbState().toneFreq[0];
  else if (FrequencySwept())
    osc.FreqRef = ToneFrequency(switchedContinuation().index);
  if (!(osc.FreqRef >= kSmallestFreqRef))
    osc.FreqRef = kDefaultFreqRef;
}

// The counts of the vector where the set-up left them open: the state part from the layout, the
// whole vector, the active part the whole. false (work-storage message) when the work columns
// cannot hold the vector.
bool PointSolve::Counts() {
  HbDims &d = hbDims();
  if (d.NStateUnknowns <= 0) {
    const UnknownIndexTable &t = unknownIndexTable();
    int32_t entries = 0;
    for (const int32_t e : t.entries)
      entries += e;
    d.NStateUnknowns = entries;
  }
  d.NUnknowns = std::max(d.NUnknowns, d.NStateUnknowns + std::max(d.NOptVar, 0) + std::max(d.NExtraVar, 0));
  if (d.NActive <= 0 || d.NActive > d.NUnknowns)
    d.NActive = d.NUnknowns;
  const size_t n = X_.size();
  if (static_cast<size_t>(d.NUnknowns) > n || W_.size() < Col(kPointRealColumns + 1, n) ||
      a_.IW.IW.size() < Col(kPointIntColumns + 1, n) || L_.size() < static_cast<size_t>(d.NUnknowns)) {
    common::MsgRptI(common::msgkey::kWorkStorage, common::kSevError, common::kModeDeliver);
    status_ = -1;
    return false;
  }
  return true;
}

// The minimiser's index list is the position list: the state entries where the layout put them,
// the optimisation and further variables after them in order. An entry the layout left unwritten
// (a probe-only circuit writes none) names its own position.
void PointSolve::IndexList() {
  const HbDims &d = hbDims();
  for (int32_t i = 1; i <= d.NUnknowns; ++i) {
    int32_t &p = L_[static_cast<size_t>(i - 1)];
    if (i > d.NStateUnknowns || p < 1 || p > d.NUnknowns)
      p = i;
  }
}

// The linear stage code of the start evaluation; an oscillator search's later solves keep theirs.
void PointSolve::StartStage() {
  EvalStageCode &c = evalStageCode();
  const bool keep = IsOn(analysisFlags().OSCFLAG) && oscSearchState().solves > 1;
  if (!keep) {
    if (FreeOscillator() || FrequencySwept())
      c.linear = kStageMovingFrequency;
    else if (IsOn(analysisFlags().OptByEntry))
      c.linear = hbDims().NOptVar > 0 ? kStageOptVariables : kStageFresh;
    else
      c.linear = kStageFresh;
  }
  c.device = kAllDevices;
  SetFlag(analysisFlags().DeviceDerivMode, false);
}

bool PointSolve::StartReports() {
  const HbState &hs = hbState();
  if (!IsOn(hs.printState))
    return true;
  HbReportSink &report = hbReportSink();
  if (hs.pointCounter <= 1)
    report.HBReport(a_.Y0, a_.YK, kReportPointStart, status_);
  else if (swpTab().sourceCount > 0 && Verbosity() == kSubnetPrintLevel)
    report.PrLinSubY(a_.Y0, a_.YK, status_);
  return status_ == 0;
}

bool PointSolve::Minimise(int32_t limit, int32_t &count, int32_t force) {
  // The minimiser's system is the whole vector, and its columns of W follow one another at that
  // length, however long the run made them.
  const size_t n = static_cast<size_t>(hbDims().NUnknowns);
  const auto column = [&](int32_t c, int32_t width) { return W_.subspan(Col(c, n), n * width); };
  const std::span<const int32_t> idx =
      std::span<const int32_t>(L_).first(static_cast<size_t>(std::max(hbDims().NActive, 0)));
  int32_t forceWord = force;
  hbPointSink().QNEWT(H_, a_, options_, W_, a_.IW.IW, X_.first(n), column(2, 1), column(5, 1), column(6, 3),
                      column(9, 1), idx, status_, F_, count, limit, forceWord);
  hbResid().F = F_;
  return status_ == 0;
}

// The stages of a nonlinear optimisation: A the state alone within |nith| iterations, B every
// unknown within nitc; nith > 0 starts with A. A stage that used its limit hands over to the
// other; one that ended early is followed by B after A and ends the loop after B.
bool PointSolve::Staged(const PointWords &saved) {
  HbDims &d = hbDims();
  const int32_t nith = truncWord(options_.nith), nitc = truncWord(options_.nitc);
  const int32_t maxIter = truncWord(options_.maxiter);
  const bool istop = options_.istop != 0.0;
  bool stateOnly = nith > 0;
  // Stages that make no progress (a limit of 0) end once as many ran as the iterations allow.
  const int32_t most = 2 * std::max(maxIter, 0) + 2;
  for (int32_t stages = 1; stages <= most; ++stages) {
    int32_t limit = 0;
    if (stateOnly) {
      limit = std::abs(nith);
      d.NActive = d.NStateUnknowns;
      d.NOptVar = 0;
      d.NExtraVar = 0;
    } else {
      limit = nitc;
      d.NOptVar = saved.optVar();
      d.NExtraVar = saved.extraVar();
    }
    int32_t count = 0;
    if (!Minimise(limit, count, kQuasiNewtonOnly))
      return false;
    if (stateOnly)
      d.NActive = d.NUnknowns;
    if ((istop && F_ <= 0.0) || hbState().iterationCounter >= maxIter)
      break;
    if (count >= limit) {
      stateOnly = !stateOnly;
      continue;
    }
    if (F_ <= 0.0 || !stateOnly)
      break;
    stateOnly = false;
  }
  return true;
}

// The gradient of the whole objective by the variables after the state at the solution, kept for
// the optimiser (varGradient): with the goals and the variables the point came with, by central
// differences. The state, the objective and the subnetwork stay as the point left them.
void PointSolve::KeepVarGradient(const PointWords &saved) {
  HbDims &d = hbDims();
  const int32_t vars = std::max(saved.optVar(), 0) + std::max(saved.extraVar(), 0);
  if (vars <= 0 || d.NStateUnknowns < 0)
    return;
  const int32_t goalsWas = hbGoalTab().count;
  d.NOptVar = saved.optVar();
  d.NExtraVar = saved.extraVar();
  hbGoalTab().count = saved.goals();
  const size_t n = static_cast<size_t>(d.NUnknowns);
  std::vector<double> g(n, 0.0);
  VarGradFd(a_, X_.first(n), hbResid().F, g, L_.first(n), kCentralDifferences, status_);
  hbGoalTab().count = goalsWas;
  if (status_ != 0 || static_cast<size_t>(d.NStateUnknowns) + static_cast<size_t>(vars) > n)
    return;
  const auto from = g.begin() + d.NStateUnknowns;
  varGradient().assign(from, from + vars);
}

void PointSolve::Run() {
  status_ = 0;
  varGradient().clear();
  ReferenceFrequency();
  const AnalysisFlags &af = analysisFlags();
  if (IsOn(af.LineMajorOrder) && !ProbeOnlyMode())
    HarmIndex();
  GatherState(X_, L_);
  if (!Counts())
    return;
  IndexList();
  const PointWords saved;
  HbGoalTab &goals = hbGoalTab();
  const bool optimisationRun = IsOn(af.OptByEntry);
  // An evaluation of an optimiser outside the solve (its variables are not unknowns) needs a
  // solved state: the harmonic-balance error alone is minimised, and the goals are formed from the
  // outputs afterwards. Minimising the goals without the error would leave the state unsolved.
  goals.selector = IsOn(af.OPTIMFLAG) && !optimisationRun ? kTermsErrorOnly : kTermsAll;
  const bool jacobianGradient = goals.count == 1 || !optimisationRun || goals.selector != kTermsAll;
  SetFlag(derivFlags().WantJacobian, jacobianGradient);
  SetFlag(derivFlags().WantGradient, !jacobianGradient);
  HbState &hs = hbState();
  HbCtl &ctl = hbCtl();
  if (!IsOn(hs.forceRefresh) && !IsOn(ctl.bipolarFold))
    hs.iterationCounter = 0;
  hbResid().evaluations = 1;
  StartStage();
  if (!Evaluate())
    return;
  if (IsOn(ctl.bipolarFold) && !IsOn(af.dcAnnotation)) {
    hbPointSink().FoldBipPar(1);
    SetFlag(ctl.bipolarFold, false);
    if (IsOn(ctl.foldedParams) && !Evaluate())
      return;
  }
  SetFlag(ctl.bipolarFold, false);
  const double F0 = hbResid().F;
  F_ = F0;
  evalStageCode().linear = kStagePlain;
  if (!StartReports())
    return;
  if (!(F0 <= kStartObjectiveLimit)) {
    status_ = kStartOverflowStatus;
    common::MsgRptI(common::msgkey::kHbStartOverflow, common::kSevError, common::kModeDeliver);
    return;
  }
  HbDims &d = hbDims();
  const int32_t maxIter = truncWord(options_.maxiter);
  if (optimisationRun && truncWord(options_.nith) != 0 && d.NActive > d.NStateUnknowns) {
    if (!Staged(saved))
      return;
  } else {
    int32_t count = 0;
    if (!Minimise(maxIter, count, kHandOver))
      return;
  }
  if (optimisationRun && hs.iterationCounter < maxIter && hbResid().error > options_.hbtol) {
    common::MsgRptI(common::msgkey::kHbStatePolish, common::kSevInformation, common::kModeDeliver);
    goals.count = 1;
    d.NExtraVar = 0;
    d.NActive = d.NStateUnknowns;
    d.NOptVar = 0;
    int32_t count = 0;
    if (!Minimise(maxIter, count, kQuasiNewtonOnly))
      return;
    d.NActive = d.NUnknowns;
  }
  if (!ProbeOnlyMode() && goals.selector == kTermsAll)
    HbErrNorm(0, status_);
  if (status_ == 0 && optimisationRun)
    KeepVarGradient(saved);
}

void SolvePointWith(std::span<double> H, std::span<double> Y0, std::span<HbCplx> YK, std::span<HbCplx> YKn,
                    std::span<double> Y0Slots, std::span<HbCplx> YKSlots, std::span<double> W,
                    const HbEvalWork &IW, std::span<double> X, std::span<int32_t> L, std::span<double> DW2,
                    std::span<double> DW1, const RunOptions &options, int32_t &status) {
  const HbPointArrays a{Y0, YK, YKn, Y0Slots, YKSlots, IW, DW2, DW1, &options};
  PointSolve(H, a, W, X, L, status).Run();
}

} // namespace

void HbSolvePoint(std::span<double> H, std::span<double> Y0, std::span<HbCplx> YK, std::span<HbCplx> YKn,
                  std::span<double> Y0Slots, std::span<HbCplx> YKSlots, std::span<double> W,
                  const HbEvalWork &IW, std::span<double> X, std::span<int32_t> L, std::span<double> DW2,
                  std::span<double> DW1, int32_t &status) {
  // The run's options are taken once, here, for the whole point: the start evaluation, the
  // minimisers and every evaluation they ask for follow the same record.
  SolvePointWith(H, Y0, YK, YKn, Y0Slots, YKSlots, W, IW, X, L, DW2, DW1, runOptions(), status);
}

// The run arrays as the array store hands them over: R1 the packed matrix, R4 Y0, R5 YK, R6 YKn,
// R2 and R3 the saved slots, R7 the real work (its first column X), R8 the integer work (its
// first column L), R9 and R10 the device work arrays. The store allocates R8 and R9 as words of
// another width; they are used through views of the widths the solver works in.
void HbSolvePoint(const HbArrays &arrays, int32_t &status) { HbSolvePoint(arrays, runOptions(), status); }

void HbSolvePoint(const HbArrays &arrays, const RunOptions &options, int32_t &status) {
  const size_t n = arrays.r7.size() / kPointRealColumns;
  const std::span<int32_t> iw(reinterpret_cast<int32_t *>(arrays.r8.data()),
                              arrays.r8.size() * (sizeof(double) / sizeof(int32_t)));
  const std::span<double> dw2(reinterpret_cast<double *>(arrays.r9.data()),
                              arrays.r9.size() / (sizeof(double) / sizeof(float)));
  const std::span<double> dw1(reinterpret_cast<double *>(arrays.r10.data()), arrays.r10.size() * 2);
  SolvePointWith(arrays.r1, arrays.r4, arrays.r5, arrays.r6, arrays.r2, arrays.r3, arrays.r7,
                 HbEvalWork{iw, static_cast<int32_t>(n)}, arrays.r7.first(n), iw.first(n), dw2, dw1, options,
                 status);
}

} // namespace qjeng
