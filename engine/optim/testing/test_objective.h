// Test support of the optimisers: an objective over n variables that stands in for the goal
// evaluation. The variables are placed in the compiled circuit as (lower, value, upper) triples
// with their VarTab rows; on each AnaEval the objective places the optimiser's coordinates (as
// the goal evaluation does), reads the placed values back and fills B(0) and, for the gradient
// search and the minimax optimiser, the gradient in their coordinates: d/dy = (v - lower) d/dv;
// for the minimax optimiser also the deviations and their derivatives (GoalDevTab).
// It counts the analyses in L(0) and can inject, at a chosen evaluation, an engine status, an
// analysis state (1501 stopped, or a failure) or the engine error flag -1.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "common/msg/error_report.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/linear/solve/solve.h"
#include "engine/optim/evaluator.h"
#include "engine/optim/var_transform.h"

namespace qjeng::testing {

// Kinds of a variable (VarTab): 0 unbounded, 1 bounded.
inline constexpr int32_t kUnbounded = 0;
inline constexpr int32_t kBounded = 1;
inline constexpr float kNoUpperLimit = 1e30f;

struct TestVar {
  double value = 0.0;
  double lower = -10.0;
  double upper = kNoUpperLimit;
  int32_t kind = kUnbounded;
};

// The objective at the values v, with its gradient by value into grad (same size).
using ObjectiveFn = std::function<double(std::span<const double> v, std::span<double> grad)>;

// Residuals at the values v into r, with their derivatives by value into jac (row k - 1 holds
// dr_k/dv_1..n). A function given this way is the sum of the squared residuals.
using ResidualFn =
    std::function<void(std::span<const double> v, std::vector<double> &r, std::vector<double> &jac)>;

// The sum of squares of a residual function, with its gradient 2 J^T r.
inline ObjectiveFn SumOfSquares(ResidualFn residuals) {
  return [residuals](std::span<const double> v, std::span<double> grad) {
    std::vector<double> r, jac;
    residuals(v, r, jac);
    const size_t n = v.size();
    double f = 0.0;
    std::fill(grad.begin(), grad.end(), 0.0);
    for (size_t k = 0; k < r.size(); ++k) {
      f += r[k] * r[k];
      for (size_t j = 0; j < n; ++j)
        grad[j] += 2.0 * r[k] * jac[k * n + j];
    }
    return f;
  };
}

// Deviations at the values v into f, with their derivatives by value into jac (row i - 1 holds
// df_i/dv_1..n): the minimax optimiser minimises the largest of them.
using DeviationFn = ResidualFn;

// The largest deviation, with the gradient of the (first) largest one.
inline ObjectiveFn MaxOf(DeviationFn deviations) {
  return [deviations](std::span<const double> v, std::span<double> grad) {
    std::vector<double> f, jac;
    deviations(v, f, jac);
    const size_t n = v.size();
    size_t top = 0;
    for (size_t i = 1; i < f.size(); ++i)
      if (f[i] > f[top])
        top = i;
    for (size_t j = 0; j < n; ++j)
      grad[j] = f.empty() ? 0.0 : jac[top * n + j];
    return f.empty() ? 0.0 : f[top];
  };
}

// What happens at evaluation `at` (1 = the first); 0 never.
struct Injection {
  int32_t at = 0;
  int32_t status = 0;        // engine status word
  int32_t analysisState = 0; // the analysis's stop word: 1501 stopped, anything else a failure
  bool errorFlag = false;    // engine error flag -1
};

inline constexpr int32_t kFirstTriple = 1001; // variable i's lower limit at kFirstTriple + 3(i - 1)

class TestObjective {
public:
  // A function of residuals also serves the least-squares optimiser (kind 3).
  TestObjective(std::vector<TestVar> vars, ResidualFn residuals, bool nonlinear = false)
      : TestObjective(std::move(vars), nullptr, std::move(residuals), nonlinear) {}
  TestObjective(std::vector<TestVar> vars, ObjectiveFn fn, bool nonlinear = false)
      : TestObjective(std::move(vars), std::move(fn), nullptr, nonlinear) {}
  // Either an objective or residuals (the objective is then their sum of squares).
  TestObjective(std::vector<TestVar> vars, ObjectiveFn fn, ResidualFn residuals, bool nonlinear)
      : vars_(std::move(vars)), fn_(fn ? std::move(fn) : SumOfSquares(residuals)),
        residuals_(std::move(residuals)), installed_([this] { Evaluate(); }) {
    lmState() = LmState{};
    goalDevTab().count = 0;
    circuit() = CompiledCircuit{};
    circuit().AnalysisKind = nonlinear ? kAnalysisNonlinear : kAnalysisLinear;
    circuit().nVars = static_cast<int32_t>(vars_.size());
    varTab() = VarTab{};
    optSpec() = OptSpec{};
    optWork() = OptWork{};
    ResetStatForInit();
    linRunState().stopWord = 0;
    cktState().errCount = 0;
    common::errorWords() = common::ErrorWords{};
    VarTab &t = varTab();
    t.count = static_cast<int32_t>(vars_.size());
    for (size_t r = 0; r < vars_.size(); ++r) {
      const int32_t middle = Middle(static_cast<int32_t>(r + 1));
      circuit().at(middle - 1) = static_cast<float>(vars_[r].lower);
      circuit().at(middle) = static_cast<float>(vars_[r].value);
      circuit().at(middle + 1) = static_cast<float>(vars_[r].upper);
      t.location[r] = static_cast<float>(middle);
      t.typeWord[r] = static_cast<float>(vars_[r].kind);
      t.start[r] = static_cast<float>(vars_[r].value);
      t.current[r] = static_cast<float>(vars_[r].value);
      t.unitWord[r] = {' ', ' ', ' ', ' '};
    }
  }

  // Sets the optimiser kind and X(1..n) in its coordinates from the start values, as the
  // optimisation control does before it runs an optimiser.
  // For kind 3 it also sizes LmState from the residual count at the start (as the goal scale does).
  void Prepare(int32_t kind) {
    optimiserKind().kind = kind;
    OptSpec &o = optSpec();
    for (int32_t i = 1; i <= count(); ++i) {
      const double v = varTab().start[static_cast<size_t>(i - 1)];
      double x = kind == kOptimiserRandom ? v : VarToLog(v, i);
      if (kind == kOptimiserLevMar)
        x = (v - lower(i)) / (upper(i) - lower(i)) + 1.0;
      o.X[static_cast<size_t>(i)] = static_cast<float>(x);
      startPoint().x[static_cast<size_t>(i - 1)] = o.X[static_cast<size_t>(i)];
    }
    if (kind == kOptimiserLevMar && residuals_) {
      std::vector<double> r, jac;
      residuals_(values(), r, jac);
      lmState().Size(static_cast<int32_t>(r.size()));
    }
  }

  void Inject(const Injection &injection) { injections_.push_back(injection); }
  // The deviations the minimax optimiser (kind 2) reads: each evaluation of that kind fills the
  // deviation list, its largest entry and the derivative table in the logarithmic coordinates.
  void Deviations(DeviationFn deviations) { deviations_ = std::move(deviations); }
  // The gradient the function gives is taken as it is, in the optimiser's coordinates (for a
  // slope that the chain rule through the value would lose at a limit).
  void GradientInCoordinates(bool on) { inCoordinates_ = on; }
  // The full analyses (the circuit's full-analysis flag set) end with this status.
  void FailFullAnalysis(int32_t status) { fullAnalysisStatus_ = status; }

  // One evaluation at the current coordinates (what AnaEval runs while this objective lives).
  void Evaluate() {
    ++evaluations_;
    OptSpec &o = optSpec();
    o.L[0] += 1.0f;
    common::errorWords().status = 0;
    if (circuit().FullAnalysis != 0) {
      ++fullAnalyses_;
      common::errorWords().status = fullAnalysisStatus_;
      if (fullAnalysisStatus_ != 0)
        return;
    }
    for (const Injection &j : injections_) {
      if (j.at != evaluations_)
        continue;
      if (j.errorFlag) {
        common::errorWords().ErrFlag = -1;
        return;
      }
      if (j.status != 0) {
        common::errorWords().status = j.status;
        return;
      }
      if (j.analysisState != 0) {
        linRunState().stopWord = j.analysisState;
        return;
      }
    }
    if (common::commandStack().current.arg2 != 3)
      PutOptVars();
    const std::vector<double> v = values();
    std::vector<double> grad(v.size(), 0.0);
    const double f = fn_(v, grad);
    o.B[0] = static_cast<float>(f);
    history_.push_back(f);
    const int32_t kind = optimiserKind().kind;
    if (kind == kOptimiserLevMar && residuals_)
      StoreResiduals(v);
    if (kind == kOptimiserMinimax && deviations_)
      o.B[0] = StoreDeviations(v);
    for (int32_t i = 1; i <= count(); ++i) {
      float lower = 0.0f, upper = 0.0f;
      VarLimits(i, lower, upper);
      const auto r = static_cast<size_t>(i - 1);
      const double chain = inCoordinates_ ? 1.0 : v[r] - static_cast<double>(lower);
      if (kind == kOptimiserGradient || kind == kOptimiserMinimax)
        o.B[static_cast<size_t>(i)] = static_cast<float>(chain * grad[r]);
    }
  }

  // The values placed in the circuit.
  std::vector<double> values() const {
    std::vector<double> v;
    for (int32_t i = 1; i <= count(); ++i)
      v.push_back(static_cast<double>(circuit().at(Middle(i))));
    return v;
  }
  double lower(int32_t i) const { return static_cast<double>(circuit().at(Middle(i) - 1)); }
  double upper(int32_t i) const { return static_cast<double>(circuit().at(Middle(i) + 1)); }
  int32_t evaluations() const { return evaluations_; }
  int32_t fullAnalyses() const { return fullAnalyses_; }
  // The objective of every evaluation that reached the function.
  const std::vector<double> &history() const { return history_; }
  int32_t count() const { return static_cast<int32_t>(vars_.size()); }

  static int32_t Middle(int32_t i) { return kFirstTriple + 3 * (i - 1) + 1; }

private:
  // The deviations into GoalDevTab with their derivatives by y = ln(v - lower); the largest.
  float StoreDeviations(const std::vector<double> &v) {
    std::vector<double> f, jac;
    deviations_(v, f, jac);
    GoalDevTab &t = goalDevTab();
    const auto n = static_cast<size_t>(count());
    t.count = static_cast<int32_t>(std::min<size_t>(f.size(), kGoalDevRows));
    t.M = t.count > 0 ? static_cast<float>(*std::max_element(f.begin(), f.begin() + t.count)) : 0.0f;
    for (int32_t i = 1; i <= t.count; ++i) {
      const auto r = static_cast<size_t>(i - 1);
      t.R[r] = static_cast<float>(f[r]);
      for (size_t j = 0; j < n && j < static_cast<size_t>(kGoalDevColumns); ++j) {
        const double chain = inCoordinates_ ? 1.0 : v[j] - lower(static_cast<int32_t>(j + 1));
        t.d(i, static_cast<int32_t>(j + 1)) = static_cast<float>(chain * jac[r * n + j]);
      }
    }
    return t.M;
  }

  // The residuals into LmState, with their derivatives by the coordinate t: dr/dt = R dr/dv.
  void StoreResiduals(const std::vector<double> &v) {
    std::vector<double> r, jac;
    residuals_(v, r, jac);
    const auto n = static_cast<size_t>(count());
    std::vector<double> byT(n);
    for (size_t k = 0; k < r.size(); ++k) {
      for (size_t j = 0; j < n; ++j) {
        const auto i = static_cast<int32_t>(j + 1);
        byT[j] = (upper(i) - lower(i)) * jac[k * n + j];
      }
      lmState().Store(r[k], byT);
    }
  }

  std::vector<TestVar> vars_;
  ObjectiveFn fn_;
  ResidualFn residuals_;
  DeviationFn deviations_;
  std::vector<Injection> injections_;
  std::vector<double> history_;
  int32_t evaluations_ = 0;
  int32_t fullAnalyses_ = 0;
  int32_t fullAnalysisStatus_ = 0;
  bool inCoordinates_ = false;
  ScopedEvaluator installed_;
};

} // namespace qjeng::testing
