// The objective evaluation of the loaded circuit: the deterministic goal sweep, or the statistical
// evaluation over the samples of the toleranced parameters with the yield estimate. The sample
// count and the model's parameter count are checked before any sample is drawn, the sample weights
// get an area of their own in the statistics store, and every way out of the sample loop puts the
// nominal values back.
#include "engine/optim/ana_eval.h"

#include <algorithm>
#include <cmath>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/linear/run/run_entries.h"
#include "engine/optim/goal_sweep.h"
#include "engine/optim/nl_eval.h"
#include "engine/optim/resp_model.h"
#include "engine/optim/stat_sample.h"
#include "engine/optim/var_transform.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

SampleErrTab gSamples;

// How an evaluation ended: with the objective (or an analysis's own error), or on a message of its
// own, after which AnalysedFlag stays as it was.
enum class End { kAnalysed, kRefused };

// The optimiser-evaluation word of the circuit header is on while an evaluation runs.
class EvaluatingScope {
public:
  EvaluatingScope() { SetFlag(circuit().OptEvalWord, true); }
  ~EvaluatingScope() { SetFlag(circuit().OptEvalWord, false); }
  EvaluatingScope(const EvaluatingScope &) = delete;
  EvaluatingScope &operator=(const EvaluatingScope &) = delete;
};

// A message of this evaluation, with the error word set so that no optimiser takes stale values.
template <common::MessageArgValue... A> End Refuse(int32_t key, const A &...args) {
  common::SetRtn("AnaEval");
  common::msg_report_key_plain(common::kSevError, key, args...);
  common::errorWords().status = key;
  return End::kRefused;
}

// The nominal values back after the sample loop, and the sampling flag off; the status of the
// sampler.
int32_t NominalBack() {
  int32_t status = 0;
  StatSample(0, status);
  statOpt().samplingFlag() = 0.0f;
  return status;
}

class Evaluation {
public:
  explicit Evaluation(CircuitWalk &walk) : walk_(walk) {}
  End Run();

private:
  End Statistical();
  End Samples();

  CircuitWalk &walk_;
  int32_t n_ = 0;
  int32_t kind_ = 0;
  int32_t modelOpt_ = 0;
  int32_t nvar_ = 0;
};

End Evaluation::Run() {
  OptSpec &o = optSpec();
  StatOpt &so = statOpt();
  common::ErrorWords &ew = common::errorWords();
  if (o.evaluations == -1)
    o.evaluations = 0;
  ew.status = 0;
  ew.detail = 0;
  if (circuit().AnalysisKind == kAnalysisNonlinear) {
    ++o.evaluations;
    // The linear tuning run has put its values into the circuit itself.
    NlEvaluate(common::commandStack().current.arg2 != kTuningEvalArgument && tuneEval().flag != 1);
    return End::kAnalysed;
  }
  if (IsOn(circuit().FullAnalysis)) {
    LinRun();
    return End::kAnalysed;
  }
  ++o.evaluations;
  // The linear tuning run has put its values into the circuit itself.
  if (common::commandStack().current.arg2 != kTuningEvalArgument && tuneEval().flag != 1)
    PutOptVars();
  ClrElemMarks();
  n_ = so.count(11);
  so.failFlag() = 0.0f;
  so.yieldEstimate() = -1.0f;
  lsqMode().on = 0;
  kind_ = optimiserKind().kind;
  modelOpt_ = so.count(24);
  nvar_ = std::clamp(varTab().count, 0, kGoalDevColumns);
  if (o.evaluations == 1) {
    if (modelOpt_ == 0 || n_ < 2) {
      so.modelState() = 0.0f;
    } else {
      so.modelState() = static_cast<float>(kModelStateBuild);
      so.modelSteps() = static_cast<float>(2 * so.count(50) + 1);
    }
  }
  if (n_ == 0 && kind_ != kOptimiserMinimax) {
    lsqMode().on = 1;
    GoalSweep(walk_);
    return End::kAnalysed;
  }
  if (n_ == 1 || kind_ == kOptimiserMinimax) {
    GoalSweep(walk_);
    return End::kAnalysed;
  }
  return Statistical();
}

End Evaluation::Statistical() {
  StatOpt &so = statOpt();
  if (n_ < 0 || n_ > kMaxYieldSamples)
    return Refuse(mk::kYieldSampleLimit, n_, kMaxYieldSamples);
  const int32_t m = so.count(50);
  if (modelOpt_ != 0 && (m < 0 || m > kModelParams))
    return Refuse(mk::kModelParamLimit, kModelParams, m);
  // A model that was never built (the sample count rose after the first evaluation) is built now,
  // rather than evaluated empty.
  if (modelOpt_ != 0 && so.count(55) != kModelStateBuilt) {
    so.modelState() = static_cast<float>(kModelStateBuild);
    so.modelSteps() = static_cast<float>(2 * m + 1);
  }
  if (so.count(55) == kModelStateBuild) {
    int32_t status = 0;
    BuildRespModel(walk_, status);
    if (status != 0)
      return Refuse(mk::kRespModelBuild);
    if (common::errorWords().status != 0)
      return End::kAnalysed;
  }
  gSamples.Size(n_, nvar_);
  int32_t status = 0;
  StatSample(1, status);
  if (status != 0) {
    NominalBack();
    return Refuse(mk::kStatSampleFailed);
  }
  so.samplingFlag() = 1.0f;
  const End samples = Samples();
  if (samples != End::kAnalysed || common::errorWords().status != 0) {
    NominalBack();
    return samples;
  }
  if (NominalBack() != 0)
    return Refuse(mk::kStatSampleFailed);
  if (!SampleWeights(optSpec().evaluations == 1))
    return End::kRefused;
  CombineSamples(kind_ != kOptimiserRandom);
  return End::kAnalysed;
}

// The sample loop; the caller puts the nominal values back.
End Evaluation::Samples() {
  const OptSpec &o = optSpec();
  SampleErrTab &t = gSamples;
  for (int32_t k = 1; k <= n_; ++k) {
    int32_t status = 0;
    StatSample(k + 1, status);
    if (status != 0)
      return Refuse(mk::kStatSampleFailed);
    if (modelOpt_ == 0) {
      GoalSweep(walk_);
    } else {
      EvalRespModel(nvar_, status);
      if (status != 0)
        return Refuse(mk::kRespModelMap);
      LeastPth(kind_ - 1); // every kind but the random search wants the gradient
    }
    if (common::errorWords().status != 0)
      return End::kAnalysed;
    const float E = o.B[0];
    t.e(k) = E;
    t.largest = k == 1 ? E : std::max(t.largest, E);
    if (t.largest > 0.0f)
      statOpt().failFlag() = 1.0f;
    if (kind_ != kOptimiserRandom)
      for (int32_t v = 1; v <= nvar_; ++v)
        t.g(k, v) = o.B[static_cast<size_t>(v)];
  }
  return End::kAnalysed;
}

} // namespace

void SampleErrTab::Size(int32_t n, int32_t vars) {
  samples = std::max(n, 0);
  nvar = std::max(vars, 0);
  E.assign(static_cast<size_t>(samples), 0.0f);
  G.assign(static_cast<size_t>(samples) * static_cast<size_t>(nvar), 0.0f);
  largest = 0.0f;
}

SampleErrTab &sampleErrTab() { return gSamples; }

bool SampleWeights(bool form) {
  StatOpt &so = statOpt();
  SampleErrTab &t = gSamples;
  const int32_t n = t.samples;
  const int32_t base = so.count(53);
  // The area must be the one allocated for at least N weights, after the named elements.
  const bool held = base >= kFirstStoreElement && base == t.weightBase && n <= t.weightCount &&
                    static_cast<int64_t>(base) + n - 1 <= kStatElements;
  if (!held) {
    const int32_t first = std::max(so.fill, kFirstStoreElement);
    if (static_cast<int64_t>(first) + n - 1 > kStatElements) {
      Refuse(mk::kWeightStoreFull, n, first);
      return false;
    }
    so.weightBase() = static_cast<float>(first);
    so.fill = first + n;
    t.weightBase = first;
    t.weightCount = n;
    form = true;
  }
  if (!form)
    return true;
  const int32_t option = so.count(27);
  const float floor = so.weightFloor();
  for (int32_t k = 1; k <= n; ++k) {
    const float below = std::max(t.e(k), floor);
    so.at(t.weightBase + k - 1) = option != 0 || !(below > 0.0f) ? 1.0f : 1.0f / below;
  }
  return true;
}

void CombineSamples(bool gradient) {
  StatOpt &so = statOpt();
  OptSpec &o = optSpec();
  SampleErrTab &t = gSamples;
  const int32_t n = t.samples;
  const int32_t nvar = std::min(t.nvar, kOptVectorSize - 1);
  std::vector<double> e(static_cast<size_t>(n));
  int32_t passing = 0;
  for (int32_t k = 1; k <= n; ++k) {
    const int32_t at = t.weightBase + k - 1;
    const double w = at >= kFirstStoreElement && StatOpt::holds(at) ? so.at(at) : 1.0;
    if (t.e(k) <= 0.0f)
      ++passing;
    e[static_cast<size_t>(k - 1)] = t.e(k) * w;
    if (gradient)
      for (int32_t v = 1; v <= nvar; ++v)
        t.g(k, v) = static_cast<float>(t.g(k, v) * w);
  }
  const float stored = so.statIterLimit();
  so.yieldEstimate() = static_cast<float>(passing * 100.0 / (stored > 0.0f ? stored : std::max(n, 1)));
  std::vector<double> g(static_cast<size_t>(nvar) + 1, 0.0);
  double objective = 0.0;
  if (t.largest < 0.0f) {
    // Every sample passes: the harmonic combination, negative, of the weighted objectives.
    double sum = 0.0;
    for (double &x : e) {
      x -= kAllPassOffset;
      sum += 1.0 / x;
    }
    objective = 1.0 / sum;
    if (gradient)
      for (int32_t k = 1; k <= n; ++k)
        for (int32_t v = 1; v <= nvar; ++v) {
          const double x = e[static_cast<size_t>(k - 1)];
          g[static_cast<size_t>(v)] += t.g(k, v) / (x * x);
        }
    for (double &x : g)
      x *= objective * objective;
  } else {
    for (int32_t k = 1; k <= n; ++k) {
      const double x = e[static_cast<size_t>(k - 1)];
      if (x < 0.0)
        continue;
      objective += x;
      if (gradient)
        for (int32_t v = 1; v <= nvar; ++v)
          g[static_cast<size_t>(v)] += t.g(k, v);
    }
  }
  o.B[0] = static_cast<float>(objective);
  if (gradient)
    for (int32_t v = 1; v <= nvar; ++v)
      o.B[static_cast<size_t>(v)] = static_cast<float>(g[static_cast<size_t>(v)]);
}

void EvaluateCircuitObjective() { EvaluateCircuitObjective(productionWalk()); }

void EvaluateCircuitObjective(CircuitWalk &walk) {
  const EvaluatingScope evaluating;
  if (Evaluation(walk).Run() != End::kAnalysed)
    return;
  analysedFlag().on = true;
  tuneEval().errorFunction = optSpec().B[0];
}

} // namespace qjeng
