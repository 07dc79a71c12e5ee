// LevMarOpt and its evaluation helpers. A run keeps F, t, H, b and the damping exponent across
// its iterations; every loop is bounded (the iteration allowance, the damping exponent, the box,
// the negligible-step length and the four interpolation tries), and residuals that are not
// numbers never lower F, so such a trial is simply refused.
#include "engine/optim/levmar.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/fmt/edit_format.h"
#include "common/linalg/lapack_layer.h"
#include "common/msg/error_report.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "common/numeric/mag_floor.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/circuit_layout.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/core/seams/optim.h"
#include "engine/core/seams/report.h"
#include "engine/core/services/array_store.h"
#include "engine/core/services/callbacks.h"
#include "engine/hb/control/run_entry.h"
#include "engine/hb/setup/run_setup.h"
#include "engine/linear/solve/solve.h"
#include "engine/optim/evaluator.h"
#include "engine/optim/opt_text.h"
#include "engine/optim/var_place.h"
#include "engine/optim/var_transform.h"

namespace qjeng {

namespace mk = common::msgkey;

namespace {

constexpr std::string_view kRoutine = "LevMarOpt";
constexpr int32_t kWorkLength = 640;           // lwork of the factorisation
constexpr double kNoPrevious = 1e11;           // F_prev before the first iteration
constexpr int32_t kLeastDamping = 1;           // damping exponent k: mu = 10^(k - 9) trace
constexpr int32_t kDampingOffset = 9;          //
constexpr double kNoBound = 1e300;             // the start of the minimum searches over the step
constexpr double kNegligibleResidual = 1e-10;  // every residual at or below: the goals are met
constexpr double kRelativeDecrease = 1e-4;     // a smaller relative decrease of F ends the run
constexpr double kNegligibleStep = 5e-7;       // relative step that counts as no step
constexpr double kAtBound = 1e-5;              // |t - 1| or |t - 2| below this: the variable is at its limit
constexpr int32_t kHbEvaluationsPerSearch = 7; // harmonic-balance evaluations that end a contraction
constexpr int32_t kInterpolationTries = 4;
constexpr double kVertexSettled = 0.001; // relative move of the vertex that ends the interpolation
constexpr int32_t kVerboseInit = 6;      // "verbose" above this lists the start coordinates
constexpr int32_t kHbFailedState = -1;   // analysis status of a failed harmonic-balance solve

int32_t gLastCode = 0;

constexpr std::array<std::string_view, 8> kEndTexts{
    "   Constrained minimum has been reached  ",
    "   Number of iterations exceeded maximum ",
    "   All specifications are met  ",
    "   Relative minimum has been reached  ",
    "   Ill-conditioned Hessian matrix encountered  ",
    "   Interrupted by user  ",
    "   Error in nonlinear simulation ",
    "   HB/OSC did not converged in LM optimization ",
};

size_t Row(int32_t i) { return static_cast<size_t>(i - 1); }
size_t At(int32_t i) { return static_cast<size_t>(i); }

void Line(std::string_view text) { common::WriteMessage(common::kDestBoth, text); }

// The residual sum and the largest residual magnitude of the latest evaluation.
void ResidualSums(double &F, double &largest) {
  if (NonlinearLoad()) {
    F = optSpec().B[0];
    largest = optSpec().R[0];
    return;
  }
  const LmState &s = lmState();
  F = 0.0;
  largest = -1.0;
  const int32_t count = std::min<int32_t>(s.counter, static_cast<int32_t>(s.r.size()));
  for (int32_t k = 0; k < count; ++k) {
    const double r = s.r[static_cast<size_t>(k)];
    F += r * r;
    largest = std::isnan(r) ? r : std::max(largest, std::fabs(r));
  }
}

void PlacePoint(std::span<const double> point, int32_t n) {
  OptSpec &o = optSpec();
  for (int32_t i = 1; i <= n; ++i)
    o.X[At(i)] = static_cast<float>(point[Row(i)]);
}

// How an evaluation ended.
enum class Outcome { kOk, kStopped, kHbFailed };

Outcome Evaluated(double &F) {
  common::ErrorWords &e = common::errorWords();
  const int32_t state = linRunState().stopWord;
  if (state == kNlStopped || e.status == kNlStopped)
    return Outcome::kStopped;
  if (state == kHbFailedState)
    return Outcome::kHbFailed;
  if (e.status != 0 || state != 0) {
    // A failed analysis: the point is refused, the run goes on.
    F = std::numeric_limits<double>::quiet_NaN();
    e.status = 0;
    linRunState().stopWord = 0;
  }
  return Outcome::kOk;
}

class LevMar {
public:
  LevMar(std::span<double> a, std::span<double> h, std::span<double> b, std::span<double> t,
         std::span<double> d, std::span<double> tp, std::span<int32_t> piv, int32_t n)
      : factored_(a), H_(h), b_(b), t_(t), step_(d), trialT_(tp), piv_(piv), varCount_(n),
        linear_(!NonlinearLoad()), norm_(optSpec().normaliser), selectable_(At(n), true) {}

  void Run() {
    gLastCode = 0;
    common::SetRtn(kRoutine);
    if (lmState().K <= 0) {
      // No residual: nothing to minimise, and min(K, n) would divide the trace by 0.
      common::MsgRptI(mk::kLmNoResiduals, common::kSevError, common::kModeDeliver);
      common::errorWords().status = mk::kLmNoResiduals;
      return;
    }
    code_ = 0;
    linRunState().stopWord = 0;
    target_ = std::max(static_cast<double>(optSpec().X[0]), 0.0);
    limit_ = optCtl().iterations;
    LmInit(t_, varCount_);
    if (linRunState().stopWord == kNlStopped)
      return End(kLmInterrupted);
    optSpec().iterations = -1;
    damping_ = kLeastDamping;
    reanalyse_ = true;
    Fprev_ = kNoPrevious;
    hbState().lmSolverState = 0;
    circuit().FullAnalysis = 0;
    movingCount_ = std::min(lmState().K, varCount_);
    std::copy_n(t_.begin(), varCount_, trialT_.begin());
    if (const int32_t c = Header(); c != 0)
      return End(c);
    for (;;) {
      if (const int32_t c = Iteration(); c != 0)
        return End(c);
    }
  }

private:
  double &Hm(int32_t i, int32_t j) { return H_[Row(i) + Row(j) * At(varCount_)]; }
  double &Am(int32_t i, int32_t j) { return factored_[Row(i) + Row(j) * At(varCount_)]; }
  double t(int32_t i) const { return t_[Row(i)]; }
  double d(int32_t i) const { return step_[Row(i)]; }
  double b(int32_t i) const { return b_[Row(i)]; }

  // Evaluates with the Jacobian at t; 0 or an end code.
  int32_t Gauss() {
    LmGauss(t_, F_, varCount_, H_, b_, largest_);
    switch (Evaluated(F_)) {
    case Outcome::kStopped:
      return kLmInterrupted;
    case Outcome::kHbFailed:
      return kLmHbFailed;
    default:
      return 0;
    }
  }

  // F at t + alpha d (into t'); 0 or an end code.
  int32_t Trial(double alpha, double &F) {
    for (int32_t i = 1; i <= varCount_; ++i)
      trialT_[Row(i)] = t(i) + alpha * d(i);
    lmState().stepLength = alpha;
    double largest = 0.0;
    LmResid(largest, trialT_, F, varCount_);
    switch (Evaluated(F)) {
    case Outcome::kStopped:
      return kLmInterrupted;
    case Outcome::kHbFailed:
      return kLmHbFailed;
    default:
      return 0;
    }
  }

  // F at t + alpha d, like Trial; a trial at or below the target also ends the run (code 23).
  int32_t Probe(double alpha, double &F) {
    if (const int32_t c = Trial(alpha, F); c != 0)
      return c;
    return F <= target_ ? TargetReached() : 0;
  }

  // The trial reached the target: it becomes the point (step 8.4).
  int32_t TargetReached() {
    std::copy_n(trialT_.begin(), varCount_, t_.begin());
    if (const int32_t c = Gauss(); c != 0)
      return c;
    optWork().bestObjective = static_cast<float>(F_);
    int32_t mode = kStepOptimiser;
    reportSeam().reportStepResults(mode);
    return kLmMet;
  }

  std::string VariableLine(int32_t i, double value, bool atLimit, double gradient) const {
    std::string line = "  (" + common::fmtI(i, 6) + "):" + common::fmtE(ReportValue(i, value), 12, 5);
    line += UnitText(i) + common::fmtX(10) + "(" + common::fmtI(i, 6) + "):";
    line += atLimit ? " At Limit " : common::fmtE(gradient, 12, 5);
    return line;
  }

  static double CircuitValue(int32_t i) {
    const int32_t p = OptVarPar(i);
    return InCompiledCircuit(p) ? static_cast<double>(circuit().at(p)) : 0.0;
  }

  std::string Heading(std::string_view title) const {
    std::string text{common::LineFeedChar};
    text += title;
    text.push_back(common::LineFeedChar);
    text += kVariableHeading;
    return text;
  }

  // Step 3.
  int32_t Header() {
    std::string text{common::LineFeedChar};
    text += "       Levenberg-Marquardt  Optimization      ";
    Line(text);
    Line(Heading(" Initial Variables and Gradients"));
    if (const int32_t c = Gauss(); c != 0)
      return c;
    OptWork &w = optWork();
    for (int32_t i = 1; i <= varCount_; ++i) {
      const double g = -(norm_ * b(i));
      w.gradient[Row(i)] = static_cast<float>(g);
      Line(VariableLine(i, CircuitValue(i), false, g));
    }
    statOpt().bestObjective() = static_cast<float>(norm_ * F_);
    Line("   Starting Objective Function   " + common::fmtE(norm_ * F_, 12, 5));
    return 0;
  }

  // Steps 4 to 9; 0 to go on, else the end code.
  int32_t Iteration() {
    OptSpec &o = optSpec();
    optWork().bestObjective = static_cast<float>(F_);
    const int32_t count = ++o.iterations;
    if (count > 0) {
      const bool print = optCtl().optSwitch != 0;
      if (print || linear_)
        Line("   (" + common::fmtI(count, 4) + "/" + common::fmtI(limit_, 4) + ") = " + common::fmtX(2) +
             common::fmtE(norm_ * F_, 12, 5));
      if (print)
        StepOriginLines();
    }
    if (limit_ <= count) {
      const int32_t more = HostMoreIter();
      if (more < 1) {
        Line("   Iterations limit has not been increased  ");
        return kLmIterations;
      }
      limit_ += more;
    }
    if (count != 0) {
      if (largest_ <= kNegligibleResidual || F_ <= target_)
        return kLmMet;
      if (std::fabs(Fprev_ - F_) / common::MagFloor(Fprev_) < kRelativeDecrease)
        return kLmRelative;
    }
    if (reanalyse_ && PeriodicDue(count))
      if (const int32_t c = Reanalyse(); c != 0)
        return c;
    Fprev_ = F_;
    // b and H at the current point for every iteration after the first (the first has those of
    // the start).
    if (count > 0)
      if (const int32_t c = Gauss(); c != 0)
        return c;
    if (const int32_t c = ActiveVariables(); c != 0)
      return c;
    return Damping();
  }

  // The variable lines of step 4: the point from which the latest step was taken.
  void StepOriginLines() const {
    const OptSpec &o = optSpec();
    for (int32_t i = 1; i <= varCount_; ++i) {
      const double s = startPoint().x[Row(i)];
      const double value = o.L[At(i)] + (s - 1.0) * o.R[At(i)];
      const bool atLimit = std::fabs(s - 1.0) < kAtBound || std::fabs(s - 2.0) < kAtBound;
      Line(VariableLine(i, value, atLimit, optWork().gradient[Row(i)]));
    }
  }

  // Step 5 at `point`: 0, or an end code.
  int32_t Reanalyse(std::span<const double> point) {
    CompiledCircuit &c = circuit();
    AnalysisFlags &af = analysisFlags();
    c.FullAnalysis = -1;
    int32_t code = 0;
    bool failed = false;
    if (!linear_) {
      af.OPTIMFLAG = 0;
      int32_t status = 0;
      CktSetup(status);
      if (status == kNlStopped)
        code = kLmInterrupted;
      else if (status != 0)
        failed = true;
    }
    if (code == 0 && !failed) {
      double F = 0.0, largest = 0.0;
      LmResid(largest, point, F, varCount_);
      common::ErrorWords &e = common::errorWords();
      const int32_t state = linRunState().stopWord;
      if (state == kNlStopped || e.status == kNlStopped)
        code = kLmInterrupted;
      else if (state == kHbFailedState)
        code = kLmHbFailed;
      else if (e.status != 0 || state != 0)
        failed = true;
    }
    if (failed) {
      common::errorWords().status = 0;
      linRunState().stopWord = 0;
      reanalyse_ = false;
      common::MsgRptI(mk::kOptReanalysisFailed, common::kSevWarning, common::kModeDeliver,
                      common::kAbsentText, optSpec().iterations);
    } else if (code == 0) {
      HostIterUpdate();
    }
    c.FullAnalysis = 0;
    if (!linear_ && code == 0) {
      af.OPTIMFLAG = -1;
      int32_t status = 0;
      CktSetup(status);
      if (status != 0)
        code = kLmElaboration;
    }
    return code;
  }
  int32_t Reanalyse() { return Reanalyse(t_); }

  void Clear(int32_t i) {
    b_[Row(i)] = 0.0;
    for (int32_t j = 1; j <= varCount_; ++j) {
      Hm(i, j) = 0.0;
      Hm(j, i) = 0.0;
    }
  }

  // Step 7; 0 or code 21.
  int32_t ActiveVariables() {
    for (int32_t i = 1; i <= varCount_; ++i) {
      selectable_[Row(i)] = true;
      if ((t(i) <= 1.0 && b(i) < 0.0) || (t(i) >= 2.0 && b(i) > 0.0)) {
        Clear(i);
        selectable_[Row(i)] = false;
      }
    }
    if (movingCount_ < varCount_) {
      std::vector<bool> keep(At(varCount_), false);
      for (int32_t i = 1; i <= varCount_; ++i) {
        if (b(i) == 0.0)
          continue;
        int32_t larger = 0;
        for (int32_t j = 1; j <= varCount_; ++j)
          if (std::fabs(b(j)) >= std::fabs(b(i)))
            ++larger;
        keep[Row(i)] = larger <= movingCount_;
      }
      for (int32_t i = 1; i <= varCount_; ++i)
        if (!keep[Row(i)]) {
          Clear(i);
          selectable_[Row(i)] = false;
        }
    }
    if (std::all_of(b_.begin(), b_.begin() + varCount_, [](double x) { return x == 0.0; }))
      return kLmConstrained;
    trace_ = 0.0;
    for (int32_t i = 1; i <= varCount_; ++i)
      trace_ += Hm(i, i);
    for (int32_t i = 1; i <= varCount_; ++i)
      if (Hm(i, i) == 0.0)
        Hm(i, i) = trace_ / movingCount_;
    damping_ = std::max(damping_ - 1, kLeastDamping);
    return 0;
  }

  // Step 8.1: the damped step into d; false when the factorisation or the solve failed.
  bool Solve() {
    const double mu = std::pow(10.0, damping_ - kDampingOffset) * trace_;
    std::copy_n(H_.begin(), At(varCount_) * At(varCount_), factored_.begin());
    for (int32_t i = 1; i <= varCount_; ++i)
      Am(i, i) += mu;
    int32_t info = 0;
    common::DSYTRF(varCount_, factored_, varCount_, piv_, kWorkLength, info);
    if (info != 0)
      return false;
    std::copy_n(b_.begin(), varCount_, step_.begin());
    common::DSYTRS(varCount_, factored_, varCount_, piv_, step_, info);
    return info == 0 &&
           std::all_of(step_.begin(), step_.begin() + varCount_, [](double x) { return std::isfinite(x); });
  }

  // Step 8.
  int32_t Damping() {
    const double Fstart = F_;
    double alpha = 0.0, Ftrial = 0.0;
    accepted_ = 0.0;
    for (;;) {
      const bool solved = Solve();
      if (solved) {
        for (int32_t i = 1; i <= varCount_; ++i) {
          if (!selectable_[Row(i)] || (t(i) >= 2.0 && d(i) > 0.0) || (t(i) <= 1.0 && d(i) < 0.0))
            step_[Row(i)] = 0.0;
        }
        if (std::all_of(step_.begin(), step_.begin() + varCount_, [](double x) { return x == 0.0; }))
          return kLmConstrained;
        alphaMax_ = kNoBound;
        limiting_ = 0;
        for (int32_t i = 1; i <= varCount_; ++i) {
          if (d(i) == 0.0)
            continue;
          const double room = d(i) > 0.0 ? (2.0 - t(i)) / d(i) : (1.0 - t(i)) / d(i);
          if (room < alphaMax_) {
            alphaMax_ = room;
            limiting_ = i;
          }
        }
        alpha = std::min(alphaMax_, 1.0);
        if (const int32_t c = Probe(alpha, Ftrial); c != 0)
          return c;
        if (Ftrial < F_) {
          F_ = Ftrial;
          accepted_ = alpha;
          return LineSearch(alpha, Fstart, Ftrial);
        }
      }
      if (damping_ - kDampingOffset <= 0) {
        ++damping_;
        continue;
      }
      if (!solved)
        return kLmIllConditioned;
      alphaMax_ = alpha;
      return LineSearch(alpha, Fstart, Ftrial);
    }
  }

  // Step 8.7, then step 9.
  int32_t LineSearch(double alpha, double Fstart, double Falpha) {
    double tau = kNoBound;
    for (int32_t i = 1; i <= varCount_; ++i)
      if (d(i) != 0.0)
        tau = std::min(tau, std::max(std::fabs(t(i)), 1.0) * kNegligibleStep / std::fabs(d(i)));
    if (alpha < tau)
      return kLmConstrained;
    const int32_t c = alpha < alphaMax_ ? Extrapolate(alpha, Fstart) : Contract(alpha, Fstart, Falpha, tau);
    if (c != 0)
      return c;
    return EndOfIteration();
  }

  // Extrapolation: the step doubles while F falls, up to the box.
  int32_t Extrapolate(double alpha, double Fstart) {
    std::array<double, 3> a{0.0, alpha, 0.0}, f{Fstart, F_, 0.0};
    while (alpha < alphaMax_) {
      const double next = std::min(2.0 * alpha, alphaMax_);
      double Fn = 0.0;
      if (const int32_t c = Probe(next, Fn); c != 0)
        return c;
      if (!(Fn < F_)) {
        a[2] = next;
        f[2] = Fn;
        return Interpolate(a, f);
      }
      F_ = Fn;
      accepted_ = next;
      a = {a[1], next, 0.0};
      f = {f[1], Fn, 0.0};
      alpha = next;
    }
    return 0;
  }

  // Contraction: the step halves (by a shrinking factor) from the box.
  int32_t Contract(double alpha, double Fstart, double Falpha, double tau) {
    const int32_t hbStart = hbResid().evaluations;
    double factor = 0.5;
    for (;;) {
      const double a2 = alpha * factor;
      double F2 = 0.0;
      if (const int32_t c = Probe(a2, F2); c != 0)
        return c;
      if (F2 < F_) {
        F_ = F2;
        accepted_ = a2;
        std::array<double, 3> a{0.0, a2, alpha}, f{Fstart, F2, Falpha};
        return Interpolate(a, f);
      }
      if (F2 < Fstart || a2 < tau || hbResid().evaluations - hbStart > kHbEvaluationsPerSearch)
        return 0;
      factor *= 0.5;
      alpha = a2;
      Falpha = F2;
    }
  }

  // Parabolic interpolation through (a0, f0), (a1, f1), (a2, f2) with a1 the middle point.
  int32_t Interpolate(std::array<double, 3> a, std::array<double, 3> f) {
    for (int32_t tries = 0; tries < kInterpolationTries; ++tries) {
      const double p = (a[1] - a[0]) * (f[1] - f[2]);
      const double q = (a[1] - a[2]) * (f[1] - f[0]);
      const double den = common::MagFloor(p - q);
      double vertex = a[1] - 0.5 * ((a[1] - a[0]) * p - (a[1] - a[2]) * q) / den;
      if (!std::isfinite(vertex))
        return 0;
      // The vertex stays between the outer points, which lie inside the box.
      vertex = std::clamp(vertex, std::min(a[0], a[2]), std::max(a[0], a[2]));
      double Fv = 0.0;
      if (const int32_t c = Probe(vertex, Fv); c != 0)
        return c;
      if (Fv < F_) {
        F_ = Fv;
        accepted_ = vertex;
        return 0;
      }
      if (std::fabs(vertex - a[1]) / common::MagFloor(a[1]) < kVertexSettled)
        return 0;
      if (vertex < a[1]) {
        a[0] = vertex;
        f[0] = Fv;
      } else {
        a[2] = vertex;
        f[2] = Fv;
      }
    }
    return 0;
  }

  // Step 9; 0 to go on.
  int32_t EndOfIteration() {
    statOpt().bestObjective() = static_cast<float>(norm_ * F_);
    OptWork &w = optWork();
    for (int32_t i = 1; i <= varCount_; ++i) {
      startPoint().x[Row(i)] = static_cast<float>(t(i));
      w.gradient[Row(i)] = static_cast<float>(-(norm_ * b(i)));
      t_[Row(i)] += accepted_ * d(i);
    }
    if (accepted_ > 0.0 && accepted_ == alphaMax_ && limiting_ > 0)
      t_[Row(limiting_)] = d(limiting_) <= 0.0 ? 1.0 : 2.0;
    if (IsOn(analysisFlags().OSCFLAG))
      for (int32_t i = 1; i <= varCount_; ++i) {
        w.lmPoint[Row(i)] = static_cast<float>(t(i));
        w.lmStep[Row(i)] = static_cast<float>(d(i));
      }
    // No accepted step: F did not decrease.
    return accepted_ == 0.0 ? kLmRelative : 0;
  }

  // Step 10.
  void End(int32_t code) {
    code_ = code;
    gLastCode = code;
    // The point reported and written back is the accepted one.
    if (code != kLmInterrupted && code != kLmHbFailed) {
      int32_t c = 0;
      if (reanalyse_) {
        c = Reanalyse(t_);
      } else {
        double F = 0.0, largest = 0.0;
        LmResid(largest, t_, F, varCount_);
        double ignored = 0.0;
        const Outcome o = Evaluated(ignored);
        c = o == Outcome::kStopped ? kLmInterrupted : o == Outcome::kHbFailed ? kLmHbFailed : 0;
      }
      if (c != 0)
        code_ = gLastCode = c;
    }
    std::string text{common::LineFeedChar};
    text += "   Optimization terminated ";
    text += LmEndText(code_);
    Line(text);
    OptSpec &o = optSpec();
    if (!linear_ && (code_ == kLmConstrained || code_ == kLmMet || code_ == kLmRelative)) {
      ++o.iterations;
      int32_t mode = kStepOptimiser;
      reportSeam().reportStepResults(mode);
    }
    if (code_ != kLmInterrupted) {
      Line("   Ending Objective Function   " + common::fmtE(norm_ * F_, 12, 5));
      if (linear_)
        Line("   Number of iterations   " + common::fmtI(std::max(o.iterations, 0), 4));
      Line(Heading("   Ending Variables and Gradients"));
      for (int32_t i = 1; i <= varCount_; ++i) {
        const double x = o.X[At(i)];
        const bool atLimit = std::fabs(x - 1.0) < kAtBound || std::fabs(x - 2.0) < kAtBound;
        Line(VariableLine(i, CircuitValue(i), atLimit, optWork().gradient[Row(i)]));
      }
    }
    hbState().lmSolverState = 1;
  }

  std::span<double> factored_, H_, b_, t_, step_, trialT_;
  std::span<int32_t> piv_;
  const int32_t varCount_;
  const bool linear_;
  const double norm_;
  std::vector<bool> selectable_;
  int32_t code_ = 0;
  int32_t limit_ = 0;
  int32_t damping_ = kLeastDamping;
  int32_t movingCount_ = 0;
  int32_t limiting_ = 0;
  bool reanalyse_ = true;
  double target_ = 0.0;
  double F_ = 0.0, Fprev_ = kNoPrevious, largest_ = 0.0, trace_ = 0.0;
  double alphaMax_ = kNoBound, accepted_ = 0.0;
};

} // namespace

std::string_view LmEndText(int32_t code) {
  return code >= kLmConstrained && code <= kLmHbFailed ? kEndTexts[At(code - kLmConstrained)]
                                                       : std::string_view{};
}

int32_t LmLastCode() { return gLastCode; }

void LmInit(std::span<double> t, int32_t n) {
  OptSpec &o = optSpec();
  const bool verbose = runOptions().verbose > kVerboseInit;
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t p = OptVarPar(i);
    const int32_t q = OptVarIdx(i);
    if (!InCompiledCircuit(p) || !InCompiledCircuit(q - 1) || !InCompiledCircuit(q + 1))
      continue;
    const double lower = circuit().at(q - 1);
    const double range = static_cast<double>(circuit().at(q + 1)) - lower;
    const double ti = (static_cast<double>(circuit().at(p)) - lower) / common::MagFloor(range) + 1.0;
    o.L[At(i)] = static_cast<float>(lower);
    o.R[At(i)] = static_cast<float>(range);
    o.X[At(i)] = static_cast<float>(ti);
    if (verbose)
      common::WriteMessage(common::kDestLog, "U(I) =" + common::fmtG(ti, 15, 6));
    t[Row(i)] = ti;
    startPoint().x[Row(i)] = static_cast<float>(ti);
  }
}

void LmResid(double &largest, std::span<const double> point, double &F, int32_t n) {
  AnalysisFlags &af = analysisFlags();
  const int32_t saved = af.DeviceDerivMode;
  af.DeviceDerivMode = 0; // residuals only: no derivatives
  LmState &s = lmState();
  s.residualOnly = -1;
  s.counter = 0;
  PlacePoint(point, n);
  AnaEval();
  ResidualSums(F, largest);
  af.DeviceDerivMode = saved;
  s.residualOnly = 0;
}

void LmGauss(std::span<const double> point, double &F, int32_t n, std::span<double> H, std::span<double> b,
             double &largest) {
  PlacePoint(point, n);
  LmState &s = lmState();
  s.residualOnly = 0;
  s.counter = 0;
  AnaEval();
  ResidualSums(F, largest);
  const int32_t K = std::min<int32_t>(s.counter, static_cast<int32_t>(s.r.size()));
  const int32_t cols = std::min(n, LmState::kLmColumns);
  for (int32_t j = 1; j <= n; ++j) {
    double sum = 0.0;
    if (j <= cols)
      for (int32_t k = 1; k <= K; ++k)
        sum += s.r[Row(k)] * s.jac(k, j);
    b[Row(j)] = -sum;
    for (int32_t i = 1; i <= n; ++i) {
      double h = 0.0;
      if (i <= cols && j <= cols)
        for (int32_t k = 1; k <= K; ++k)
          h += s.jac(k, i) * s.jac(k, j);
      H[Row(i) + Row(j) * static_cast<size_t>(n)] = h;
    }
  }
}

void LevMarOpt(std::span<double> a, std::span<double> b, std::span<double> v1, std::span<double> v2,
               std::span<double> v3, std::span<double> v4, std::span<int32_t> iv, int32_t n) {
  // A, H (n x n), b, t, d, t' (n) and the pivots (n); spans too short for n run nothing.
  const auto nn = static_cast<size_t>(std::max(n, 0));
  if (n <= 0 || n > kMaxVariables || a.size() < nn * nn || b.size() < nn * nn || v1.size() < nn ||
      v2.size() < nn || v3.size() < nn || v4.size() < nn || iv.size() < nn)
    return;
  LevMar(a, b, v1, v2, v3, v4, iv, n).Run();
}

void lm_opt_with_temps(int32_t &status, int32_t n) {
  std::array<std::vector<double>, 2> square;
  std::array<std::vector<double>, 4> vec;
  std::vector<int32_t> iv;
  bool ok = AllocateArray(iv, ArrayElements({n}));
  for (auto &s : square)
    ok = ok && AllocateArray(s, ArrayElements({n, n}));
  for (auto &v : vec)
    ok = ok && AllocateArray(v, ArrayElements({n}));
  if (!ok) {
    status = kLmAllocFailed;
    return;
  }
  status = 0;
  LevMarOpt(square[0], square[1], vec[0], vec[1], vec[2], vec[3], iv, n);
}

} // namespace qjeng
