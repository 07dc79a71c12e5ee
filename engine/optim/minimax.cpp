// MMLC, its iteration step and the stage-2 quasi-Newton step. The deviations of every evaluation
// are copied out of GoalDevTab at once, so a re-analysis between iterations cannot change what
// the next step compares. Every loop is bounded by n, m, the subproblem's turn limit, the
// dialogue's question limit and the iteration limit.
#include "engine/optim/minimax.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "common/fmt/edit_format.h"
#include "common/msg/error_report.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/circuit_layout.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/seams/report.h"
#include "engine/core/services/callbacks.h"
#include "engine/core/services/clr_nxt.h"
#include "engine/core/services/runfiles.h"
#include "engine/hb/control/run_entry.h"
#include "engine/hb/setup/run_setup.h"
#include "engine/linear/solve/solve.h"
#include "engine/optim/evaluator.h"
#include "engine/optim/opt_text.h"
#include "engine/optim/var_transform.h"

namespace qjeng {

namespace mk = common::msgkey;

namespace {

constexpr std::string_view kRoutine = "MMLC";
constexpr std::string_view kTrialRoutine = "OPTIMqb";
constexpr float kStartBound = 0.05f;   // Lambda at the start, and the least stage-2 radius
constexpr float kContract = 0.25f;     // actual below this share of the predicted decrease
constexpr float kExpand = 0.75f;       // actual above this share doubles the bound
constexpr float kAcceptShare = 0.01f;  // actual above this share accepts the step
constexpr float kTinyStep = 1e-33f;    // a step norm at or below is negligible
constexpr float kRelativeStep = 1e-4f; // and one at or below this share of |y*|
constexpr int32_t kSettledSteps = 3;   // accepted steps with the same active set before stage 2
// A later stage-2 step must bring the residual down to at most this share of the previous one, or
// the stage is left.
constexpr float kResidualShare = 0.999f;
constexpr float kTinyPivot = 1e-33f;
constexpr float kMaxLimit = 32000.0f; // an iteration limit read from the command text stays below
constexpr int32_t kLimitWidth = 7;    // the command text's field: 7 wide, 2 implied decimals
constexpr int32_t kImpliedDecimals = 2;
constexpr int32_t kMaxQuestions = 100; // questions of one dialogue turn before it gives up
constexpr int32_t kMaxAnswer = 31999;
constexpr size_t kProtocolWidth = 80;
// Means "no limit yet" in two places: the objective level for entering stage 2, and the search for
// the first free entry met along a stage-2 step, where scales are at most 1.
constexpr float kNoThreshold = 1e33f;

// Kept outside MmlOpt, which each run resets, so that the result can be read after the run object
// is gone.
int32_t gLastResult = 0;

size_t At(int32_t i) { return static_cast<size_t>(i); }
// Variables, deviations and constraints are counted from 1 and stored from 0; Row converts, At
// only casts. The X array of OptSpec is the exception: variable j is at X[j], so it is indexed
// with At(j).
size_t Row(int32_t i) { return static_cast<size_t>(i - 1); }

bool HostDriven() { return optCtl().libMarker == 1; }
void Line(std::string_view text) { common::WriteMessage(common::kDestBoth, text); }

// The sum is kept in double because squares of small or large floats leave the float range: 1e-25
// squared would become 0.
float Norm(std::span<const float> x, int32_t n) {
  double s = 0.0;
  for (int32_t j = 0; j < n; ++j)
    s += static_cast<double>(x[At(j)]) * x[At(j)];
  return static_cast<float>(std::sqrt(s));
}

float Dot(const float *x, const float *y, int32_t n) {
  double s = 0.0;
  for (int32_t j = 0; j < n; ++j)
    s += static_cast<double>(x[j]) * y[j];
  return static_cast<float>(s);
}

// Reads the field of the command text as a fixed-point number 7 wide with 2 implied decimals:
// blanks are ignored, a number without a decimal point has its last two digits as decimals, an
// exponent may follow. False for anything else.
bool ReadImpliedDecimals(std::string_view field, float &value) {
  std::string s;
  for (const char c : field.substr(0, kLimitWidth))
    if (c != ' ')
      s.push_back(c);
  // A blank field counts as a successful read of 0. Limit then turns it down because it wants a
  // value above 0.
  if (s.empty()) {
    value = 0.0f;
    return true;
  }
  size_t k = 0;
  double sign = 1.0;
  if (s[k] == '+' || s[k] == '-')
    sign = s[k++] == '-' ? -1.0 : 1.0;
  double mantissa = 0.0;
  // A fraction of -1 means that no decimal point has been seen; from the point on it counts the
  // digits behind it. A second point ends the mantissa and then fails as an exponent letter.
  int32_t digits = 0, fraction = -1;
  for (; k < s.size(); ++k) {
    const char c = s[k];
    if (c >= '0' && c <= '9') {
      mantissa = mantissa * 10.0 + (c - '0');
      ++digits;
      if (fraction >= 0)
        ++fraction;
    } else if (c == '.' && fraction < 0) {
      fraction = 0;
    } else {
      break;
    }
  }
  if (digits == 0)
    return false;
  int32_t exponent = 0;
  if (k < s.size()) {
    const char e = static_cast<char>(std::tolower(static_cast<unsigned char>(s[k])));
    if (e != 'e' && e != 'd')
      return false;
    ++k;
    int32_t esign = 1;
    if (k < s.size() && (s[k] == '+' || s[k] == '-'))
      esign = s[k++] == '-' ? -1 : 1;
    if (k >= s.size())
      return false;
    for (; k < s.size(); ++k) {
      if (s[k] < '0' || s[k] > '9')
        return false;
      // The cap at 99 keeps a long digit string from overflowing the integer.
      exponent = std::min(exponent * 10 + (s[k] - '0'), 99);
    }
    exponent *= esign;
  }
  // "1500" gives 1500 * 10^-2 = 15, while "1.5e1" has one digit behind its point and gives 15 *
  // 10^(1-1) = 15. The implied decimals also apply next to an exponent: "12e2" is 12.
  const int32_t decimals = fraction >= 0 ? fraction : kImpliedDecimals;
  value = static_cast<float>(sign * mantissa * std::pow(10.0, exponent - decimals));
  return std::isfinite(value);
}

// How a trial evaluation ended.
enum class Eval { kOk, kGone, kResult };

} // namespace

// Sizes and clears all arrays for one run, so it must come before the first deviations are copied
// in. At least one constraint slot is kept even when there are none.
void MmlWork::Size(int32_t vars, int32_t devs, int32_t nc) {
  n = vars;
  m = devs;
  mc = std::max(nc, 1);
  const auto nn = At(n), mm = At(m), cc = At(mc);
  f.assign(mm, 0.0f);
  g.assign(mm * nn, 0.0f);
  B.assign(nn * nn, 0.0f);
  // The stage-2 system has the n step components plus one row for each active entry but the
  // reference. With at most n + 1 active entries that is 2n rows, hence 4 n n here and 2n for rhs.
  S.assign(4 * nn * nn, 0.0f);
  cval.assign(cc, 0.0f);
  clin.assign(cc, 0.0f);
  cdir.assign(cc, 0.0f);
  ddir.assign(mm, 0.0f);
  mult.assign(nn + 1, 0.0f);
  rhs.assign(2 * nn, 0.0f);
  cmark.assign(cc, kMarkFree);
  dmark.assign(mm, kMarkFree);
  active.clear();
  previous.clear();
  ystar.assign(nn, 0.0f);
  bestY.assign(nn, 0.0f);
  h.assign(nn, 0.0f);
  increments.assign(nn + 1, 0.0f);
  fnew.assign(mm, 0.0f);
  gnew.assign(mm * nn, 0.0f);
}

// The one instance is shared by the step functions and survives between runs; Run replaces it with
// a fresh one before anything reads it.
MmlOpt &mmlOpt() {
  static MmlOpt state;
  return state;
}

int32_t MmlLastResult() { return gLastResult; }

std::string_view MmlResultText(int32_t result) {
  switch (result) {
  case kMmlLocalMinimum:
    return " Local minimum -- gradient search cannot improve";
  case kMmlInterrupted:
    return " Optimization interrupted";
  case kMmlNoMemory:
    return " Not Enough Memory For Minimax Optimization";
  case kMmlFailed:
    return " The objective function calculation failed.\n The optimization is terminated.";
  case kMmlGoalsReached:
    return " Optimization goals have been reached\n Optimization is terminated";
  default:
    return {};
  }
}

// The sum is formed in 64 bits so that large n or m cannot overflow before the comparison. For n =
// 10, m = 20 and nc = 5 it is 500 + 200 + 60 + 50 + 20 + 3 = 833.
bool MmlFits(int32_t n, int32_t m, int32_t nc) {
  const int64_t mc = std::max(nc, 1);
  const int64_t need = 5LL * n * n + static_cast<int64_t>(n) * m + 3LL * m + 5LL * n + 4 * mc + 3;
  return need <= kMmlWorkSpace;
}

// ---- the evaluation of a point ----

namespace {

// Evaluates X with the sub-code; on success copies the deviations into fnew and gnew. kGone:
// the engine error flag is -1 (the run returns at once); kResult: the run ends with the result
// set in MmlOpt.
Eval EvaluateTrial(MmlWork &w, int32_t subCode) {
  // The sub-code does more than steer the evaluation: the next MmlStep reads it from here to learn
  // which kind of trial it has to judge.
  common::CommandLevel &level = common::commandStack().current;
  level.arg1 = subCode;
  level.arg2 = kMmlCommand;
  AnaEval();
  common::ErrorWords &e = common::errorWords();
  MmlOpt &o = mmlOpt();
  if (e.ErrFlag == -1)
    return Eval::kGone;
  // A stop request also arrives as a nonzero status, so it is excluded here and handled below as
  // an interruption, without an error message.
  if (e.status != 0 && e.status != kNlStopped) {
    int32_t verdict = kVerdictConverged;
    CheckConverged(verdict, 0);
    common::SetRtn(kTrialRoutine);
    common::MsgRptI(verdict == kVerdictAboveTolerance ? mk::kOptFirstNotConverged : mk::kOptFirstFailed,
                    common::kSevError, common::kModeDeliver);
    // The failed evaluation leaves nothing to compare: the run ends.
    o.result = kMmlFailed;
    return Eval::kResult;
  }
  const int32_t state = linRunState().stopWord;
  // The stop can come through the stop word or the status. Both are brought to one form, stop word
  // set and status cleared, which the end of the run relies on.
  if (state == kNlStopped || e.status == kNlStopped) {
    linRunState().stopWord = kNlStopped;
    e.status = 0;
    o.result = kMmlInterrupted;
    return Eval::kResult;
  }
  const GoalDevTab &dev = goalDevTab();
  // The work arrays were sized for m deviations, so an evaluation that yields another count cannot
  // be compared or copied.
  if (state != 0 || dev.count != w.m) {
    o.result = kMmlFailed;
    return Eval::kResult;
  }
  const float objective = optSpec().B[0];
  if (NonlinearLoad() && objective <= 0.0f) {
    o.result = kMmlGoalsReached;
    return Eval::kResult;
  }
  // Derivatives are copied only for the columns the table has; any further ones stay at the zero
  // that Size gave them.
  const int32_t cols = std::min(w.n, kGoalDevColumns);
  for (int32_t i = 1; i <= w.m; ++i) {
    w.fnew[Row(i)] = dev.R[Row(i)];
    for (int32_t j = 1; j <= cols; ++j)
      w.gnew[Row(i) * At(w.n) + Row(j)] = dev.d(i, j);
  }
  w.Fnew = objective;
  return Eval::kOk;
}

// The value is c + a y and is not negative inside the limits. A lower limit enters as y - log(lo),
// an upper one as log(up) - y.
float ConstraintValue(const MmlOpt &o, int32_t k, std::span<const float> y, int32_t n) {
  double v = o.c[Row(k)];
  for (int32_t j = 1; j <= n; ++j)
    v += static_cast<double>(o.A(k, j)) * y[Row(j)];
  return static_cast<float>(v);
}

void ConstraintValues(MmlWork &w) {
  const MmlOpt &o = mmlOpt();
  for (int32_t k = 1; k <= o.nc; ++k)
    w.cval[Row(k)] = ConstraintValue(o, k, w.ystar, w.n);
}

// y* := X with its deviations from the latest evaluation; the best point follows a decrease.
void AcceptPoint(MmlWork &w) {
  // Takes over X, fnew and gnew together, so it must run straight after a successful evaluation,
  // before X is set to the next trial. The constraint values come after y* because they are
  // computed from it.
  MmlOpt &o = mmlOpt();
  const OptSpec &s = optSpec();
  for (int32_t j = 1; j <= w.n; ++j)
    w.ystar[Row(j)] = s.X[At(j)];
  o.ynorm = Norm(w.ystar, w.n);
  w.Fstar = w.Fnew;
  w.f = w.fnew;
  w.g = w.gnew;
  ConstraintValues(w);
  // The best point is kept apart from y* because stage 2 may accept a point whose largest
  // deviation is somewhat above the current one.
  if (w.Fstar < w.bestF) {
    w.bestF = w.Fstar;
    w.bestY = w.ystar;
  }
  optWork().bestObjective = w.Fstar;
  optSpec().currentError[At(kOptimiserMinimax)] = w.Fstar;
}

bool Negligible(float step, float ynorm, float eps) {
  return step <= kTinyStep || step <= kRelativeStep * ynorm || step <= eps * ynorm;
}

// The Lagrangian gradient with the multipliers `mult` of the active list over the derivatives g:
// sum over deviations of -mult g_i, plus sum over constraints of mult a(k).
void LagrangianGradient(const MmlWork &w, std::span<const float> g, std::span<const float> mult,
                        std::span<float> out) {
  // An active entry e up to nc is constraint e; a larger one is deviation e - nc. The multipliers
  // must be in the order of w.active, since they are paired by position.
  const MmlOpt &o = mmlOpt();
  std::fill(out.begin(), out.begin() + w.n, 0.0f);
  for (size_t k = 0; k < w.active.size(); ++k) {
    const int32_t e = w.active[k];
    for (int32_t j = 1; j <= w.n; ++j) {
      if (e <= o.nc)
        out[Row(j)] += mult[k] * o.A(e, j);
      else
        out[Row(j)] -= mult[k] * g[At(e - o.nc - 1) * At(w.n) + Row(j)];
    }
  }
}

bool Is(const MmlWork &w, int32_t e) { return e > mmlOpt().nc && e - mmlOpt().nc <= w.m; }

// ---- stage 1 ----

void Stage1(MmlWork &w) {
  MmlOpt &o = mmlOpt();
  OptSpec &s = optSpec();
  ++s.iterations;
  w.active = w.previous;
  o.result = kMmlGoOn;
  // The constraint rows are stored with a stride of kMmlMaxVariables, while the subproblem gets
  // them packed to the n variables in use.
  std::vector<float> a(At(o.nc) * At(w.n));
  for (int32_t k = 1; k <= o.nc; ++k)
    for (int32_t j = 1; j <= w.n; ++j)
      a[Row(k) * At(w.n) + Row(j)] = o.A(k, j);
  const MmlSubproblem p{w.n, w.m,     o.nc, w.f, w.g, std::span<const float>(w.cval).first(At(o.nc)),
                        a,   o.lambda};
  MmlSubResult r = MmlLinSub(p, w.previous);
  w.h = r.h;
  o.hnorm = r.hnorm;
  w.Flin = r.flin;
  w.active = r.active;
  w.mult = r.mult;
  o.activeCount = static_cast<int32_t>(w.active.size());
  // Flin is the largest deviation the linear model predicts. Without a predicted decrease the
  // point is a minimum to first order; the negated form also ends the run when the prediction is
  // not a number. Past this check the predicted decrease is positive, which AfterStage1 depends
  // on.
  if (!(w.Flin < w.Fstar)) {
    o.result = kMmlLocalMinimum;
    return;
  }
  // Only X moves to the trial point. y* keeps the last accepted point until AfterStage1 judges the
  // outcome in the next MmlStep; a failed evaluation is passed on through the result in MmlOpt.
  for (int32_t j = 1; j <= w.n; ++j)
    s.X[At(j)] = w.ystar[Row(j)] + w.h[Row(j)];
  EvaluateTrial(w, kMmlStage1Trial);
}

// Steps 1.1 to 1.5 after a stage-1 trial; true when stage 2 is to be entered, false for stage 1
// (or the end, with the result set).
bool AfterStage1(MmlWork &w) {
  MmlOpt &o = mmlOpt();
  const float actual = w.Fstar - w.Fnew;
  const float predicted = w.Fstar - w.Flin;
  // With F* = 2, a prediction of 1 and an actual 1.9, the decrease is 0.1 of 1, so the bound
  // shrinks to a quarter of the step, though the step is still accepted because 0.1 exceeds the
  // 0.01 share. The contraction flag stops the next trial from doubling the bound at once.
  if (!(actual >= kContract * predicted)) {
    o.lambda = kContract * o.hnorm;
    o.contraction = true;
  } else {
    if (!o.contraction && actual > kExpand * predicted)
      o.lambda = 2.0f * o.hnorm;
    o.contraction = false;
  }
  std::vector<float> gOld(At(w.n)), gNew(At(w.n)), y(At(w.n)), scratch(At(w.n));
  {
    // Only the deviations change between the points: the constraint rows cancel.
    std::vector<int32_t> keep;
    std::vector<float> mult;
    for (size_t k = 0; k < w.active.size(); ++k)
      if (Is(w, w.active[k])) {
        keep.push_back(w.active[k]);
        mult.push_back(w.mult[k]);
      }
    const std::vector<int32_t> all = w.active;
    // LagrangianGradient works on w.active, so the list is reduced to the deviations for the two
    // calls and put back before the active sets are compared.
    w.active = keep;
    LagrangianGradient(w, w.g, mult, gOld);
    LagrangianGradient(w, w.gnew, mult, gNew);
    w.active = all;
  }
  for (int32_t j = 0; j < w.n; ++j)
    y[At(j)] = gNew[At(j)] - gOld[At(j)];
  // The matrix is updated even when the step is then refused, since the change of gradient along h
  // tells about curvature either way. It must precede AcceptPoint, which overwrites the old
  // derivatives.
  MmlBfgs(w.B, w.n, y, w.h, scratch, o.eps);
  if (actual > kAcceptShare * predicted) {
    // Equal size plus containment means the same set in whatever order. The comparison has to come
    // before w.previous is replaced.
    const bool same = static_cast<int32_t>(w.active.size()) == o.previousCount &&
                      std::all_of(w.active.begin(), w.active.end(), [&](int32_t e) {
                        return std::find(w.previous.begin(), w.previous.end(), e) != w.previous.end();
                      });
    o.sameActive = same ? o.sameActive + 1 : 1;
    ++o.accepted;
    w.previous = w.active;
    o.previousCount = static_cast<int32_t>(w.previous.size());
    AcceptPoint(w);
  }
  if (Negligible(o.hnorm, o.ynorm, o.eps)) {
    o.result = kMmlLocalMinimum;
    return false;
  }
  // Stage 2 is tried only after n accepted steps in total, with the active set unchanged for three
  // in a row, and when the objective has come down to the level set at the last entry.
  if (o.accepted < w.n || o.sameActive < kSettledSteps || o.threshold < w.Fstar)
    return false;
  // With n + 1 active entries the linear equations alone can fix the point. With fewer, curvature
  // decides, so B must be positive along the remaining Lagrangian gradient.
  if (o.activeCount < w.n + 1) {
    std::vector<float> p(At(w.n));
    LagrangianGradient(w, w.g, w.mult, p);
    double pBp = 0.0;
    for (int32_t i = 0; i < w.n; ++i)
      for (int32_t j = 0; j < w.n; ++j)
        pBp += static_cast<double>(p[At(i)]) * w.b(i, j) * p[At(j)];
    if (!(pBp > 0.0))
      return false;
  }
  // The next entry needs a decrease of at least ten rounding units relative to F*, so the run
  // cannot switch back and forth between the stages at one level.
  o.threshold = w.Fstar - 10.0f * o.eps * std::fabs(w.Fstar);
  w.radius = std::max(2.0f * o.lambda, kStartBound);
  return true;
}

// ---- stage 2 ----

// The residual of the stage-2 equations at the point with deviations f, derivatives g, constraint
// values cv and multipliers mult.
float Stage2Residual(const MmlWork &w, std::span<const float> f, std::span<const float> g,
                     std::span<const float> cv, std::span<const float> mult) {
  // Adds up the Lagrangian gradient, the values of the active constraints and the gaps between the
  // active deviations and the reference. It is zero when the active deviations are equal, the
  // active constraints are met and the gradients balance.
  const MmlOpt &o = mmlOpt();
  std::vector<float> grad(At(w.n));
  LagrangianGradient(w, g, mult, grad);
  double s = 0.0;
  for (const float x : grad)
    s += static_cast<double>(x) * x;
  const float fref = f[Row(o.reference)];
  for (const int32_t e : w.active) {
    if (e <= o.nc) {
      s += static_cast<double>(cv[Row(e)]) * cv[Row(e)];
    } else if (e - o.nc != o.reference) {
      const double d = f[Row(e - o.nc)] - fref;
      s += d * d;
    }
  }
  return static_cast<float>(std::sqrt(s));
}

// The multipliers after adding the solved increments: the reference takes the negative sum of
// the other deviations' increments.
std::vector<float> TrialMultipliers(const MmlWork &w) {
  const MmlOpt &o = mmlOpt();
  // The reference is the last active entry and has no unknown of its own. For deviation increments
  // 0.2 and 0.1 it changes by -0.3, so the sum of the deviation multipliers stays as it was;
  // constraint increments do not enter.
  std::vector<float> m = w.mult;
  double devSum = 0.0;
  for (size_t k = 0; k + 1 < w.active.size(); ++k) {
    m[k] += w.increments[k];
    if (w.active[k] > o.nc)
      devSum += w.increments[k];
  }
  if (!m.empty())
    m.back() -= static_cast<float>(devSum);
  return m;
}

} // namespace

// Gaussian elimination with row scaling and partial pivoting on the leading t x t part, stored by
// rows with stride ld. S is destroyed and rhs becomes the solution; if rank comes back below t,
// rhs is only partly reduced and must not be used.
void MmlSolve(std::span<float> S, std::span<float> rhs, int32_t ld, int32_t t, int32_t &rank, float eps) {
  rank = 0;
  const auto at = [&](int32_t r, int32_t c) -> float & { return S[At(r) * At(ld) + At(c)]; };
  for (int32_t r = 0; r < t; ++r) {
    float big = 0.0f;
    for (int32_t c = 0; c < t; ++c)
      big = std::max(big, std::fabs(at(r, c)));
    // A row of practically zeros is left unscaled so that nothing is divided by zero; the pivot
    // test then finds the missing rank.
    if (big < kTinyPivot)
      continue;
    for (int32_t c = 0; c < t; ++c)
      at(r, c) /= big;
    rhs[At(r)] /= big;
  }
  for (int32_t k = 0; k < t; ++k) {
    int32_t piv = k;
    for (int32_t r = k + 1; r < t; ++r)
      if (std::fabs(at(r, k)) > std::fabs(at(piv, k)))
        piv = r;
    const float pivot = std::fabs(at(piv, k));
    // Rows were scaled to a largest entry of 1, so the least pivot can be a multiple of eps that
    // grows with the elimination: 2 eps for the first column, 4 eps for the second. The negated
    // test also rejects a pivot that is not a number.
    const float least = t == 1 ? kTinyPivot : 2.0f * static_cast<float>(k == t - 1 ? t : k + 1) * eps;
    if (!(pivot >= least)) {
      rank = k;
      return;
    }
    if (piv != k) {
      for (int32_t c = 0; c < t; ++c)
        std::swap(at(k, c), at(piv, c));
      std::swap(rhs[At(k)], rhs[At(piv)]);
    }
    for (int32_t r = k + 1; r < t; ++r) {
      const float q = at(r, k) / at(k, k);
      if (q == 0.0f)
        continue;
      for (int32_t c = k; c < t; ++c)
        at(r, c) -= q * at(k, c);
      rhs[At(r)] -= q * rhs[At(k)];
    }
  }
  rank = t;
  // Back substitution starts at the last row, because each row needs the solved values to its
  // right.
  for (int32_t r = t - 1; r >= 0; --r) {
    double s = rhs[At(r)];
    for (int32_t c = r + 1; c < t; ++c)
      s -= static_cast<double>(at(r, c)) * rhs[At(c)];
    rhs[At(r)] = static_cast<float>(s / at(r, r));
  }
}

// Symmetric update B + y y^T / (y s) - v v^T / (s v) with v = B s, which is left in scratch. When
// the data are too small or too inaccurate the function returns with B unchanged.
void MmlBfgs(std::span<float> B, int32_t n, std::span<const float> y, std::span<const float> s,
             std::span<float> scratch, float eps) {
  std::span<float> v = scratch.first(At(n));
  for (int32_t i = 0; i < n; ++i)
    v[At(i)] = Dot(&B[At(i) * At(n)], s.data(), n);
  const float tau = static_cast<float>(n + 10) * eps;
  const float sn = Norm(s, n), yn = Norm(y, n), vn = Norm(v, n);
  const float ys = Dot(y.data(), s.data(), n), sv = Dot(s.data(), v.data(), n);
  if (!(sn > eps && yn > eps && vn > eps))
    return;
  // Both divisors must stand clear of rounding error. Their signs are not tested, so B may lose
  // positive definiteness; AfterStage1 therefore checks the curvature itself before it enters
  // stage 2.
  if (!(std::fabs(ys) > tau * yn * sn && std::fabs(sv) > tau * vn * sn && std::fabs(sv) >= 1e-20f &&
        tau * std::fabs(sv) <= std::fabs(ys)))
    return;
  // Only the upper triangle is read and each result is written to both halves, so B stays exactly
  // symmetric.
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i; j < n; ++j) {
      const float u = B[At(i) * At(n) + At(j)] + y[At(i)] * y[At(j)] / ys - v[At(i)] * v[At(j)] / sv;
      B[At(i) * At(n) + At(j)] = u;
      B[At(j) * At(n) + At(i)] = u;
    }
}

// Judges the previous stage-2 trial, unless the stage has just begun, and then solves for and
// evaluates the next one. MmlStep takes a negative return as the way back to stage 1; any other
// value leaves the step at once, either for the next iteration or with the result that ends the
// run.
int32_t MmlNewton(MmlWork &w, bool fromSwitch) {
  MmlOpt &o = mmlOpt();
  OptSpec &s = optSpec();
  const int32_t n = w.n;
  if (!fromSwitch) {
    // Step 1: the outcome of the last stage-2 trial.
    const std::vector<float> mult = TrialMultipliers(w);
    std::vector<float> cv(At(std::max(o.nc, 1)));
    std::vector<float> x(At(n));
    for (int32_t j = 1; j <= n; ++j)
      x[Row(j)] = s.X[At(j)];
    for (int32_t k = 1; k <= o.nc; ++k)
      cv[Row(k)] = ConstraintValue(o, k, x, n);
    const float residual = Stage2Residual(w, w.fnew, w.gnew, cv, mult);
    std::vector<float> gOld(At(n)), gNew(At(n)), y(At(n)), scratch(At(n));
    // Both gradients use the same new multipliers, so their difference comes from the change of
    // the derivatives alone.
    LagrangianGradient(w, w.g, mult, gOld);
    LagrangianGradient(w, w.gnew, mult, gNew);
    for (int32_t j = 0; j < n; ++j)
      y[At(j)] = gNew[At(j)] - gOld[At(j)];
    MmlBfgs(w.B, n, y, w.h, scratch, o.eps);
    // The first trial of a stage is exempt from the decrease test. Later, a missing decrease means
    // a local minimum only if at least two steps were accepted and the last was at rounding level;
    // otherwise stage 1 takes over again.
    if (o.stage2Steps > 0 && !(residual <= kResidualShare * w.residual)) {
      if (o.stage2Steps < 2)
        return kMmlNoDecrease;
      return o.stepNorm <= o.eps * (o.ynorm + w.radius) ? kMmlLocalMinimum : kMmlNoDecrease;
    }
    // This looks at all deviations, not just the active ones, so a step that solves the active
    // equations but lets another deviation rise too far is refused.
    const float largest = *std::max_element(w.fnew.begin(), w.fnew.end());
    if (!(largest <= w.Fstar + residual))
      return kMmlAboveLevel;
    ++o.stage2Steps;
    ++o.accepted;
    AcceptPoint(w);
    w.mult = mult;
    w.residual = residual;
    // With the sign convention of LagrangianGradient, valid multipliers are not positive. A
    // positive one shows that its entry should not be active; the point is already accepted, only
    // the active set has to be found anew.
    if (std::any_of(w.mult.begin(), w.mult.end(), [](float m) { return !(m <= 0.0f); }))
      return kMmlWrongSign;
    if (Negligible(o.stepNorm, o.ynorm, o.eps))
      return kMmlLocalMinimum;
    // The accepted step was cut where a free entry became active. The equations no longer describe
    // the right set, so the stage ends with the stored code.
    if (w.pending != 0)
      return w.pending;
  } else {
    // Step 2: the stage begins with the reference of the last subproblem.
    w.pending = 0;
    o.stepNorm = 0.0f;
    o.reference = w.active.empty() ? 1 : w.active.back() - o.nc;
    o.others = static_cast<int32_t>(w.active.size()) - 1;
    o.t = o.others + n;
    o.stage2Steps = 0;
    // The marks keep active entries out of the search for the cut further down. They stay set for
    // the whole stage and are freed by MmlStep when it returns to stage 1.
    for (const int32_t e : w.active)
      (e <= o.nc ? w.cmark[Row(e)] : w.dmark[Row(e - o.nc)]) = kMarkActive;
  }
  // Step 3: the system of B, the active rows and the negative Lagrangian gradient.
  const int32_t t = o.t, ld = 2 * n;
  // More than n + 1 active entries would not fit the arrays. A reference below 1 arises when the
  // last active entry is a constraint and not a deviation.
  if (t > ld || o.reference < 1 || o.reference > w.m)
    return kMmlSingular;
  // The solver destroyed the matrix of the previous step, so it is rebuilt from zero. The block
  // coupling active rows with each other is never written and has to be zero.
  std::fill(w.S.begin(), w.S.end(), 0.0f);
  const auto S = [&](int32_t r, int32_t c) -> float & { return w.S[At(r) * At(ld) + At(c)]; };
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j)
      S(i, j) = w.b(i, j);
  std::vector<float> grad(At(n));
  LagrangianGradient(w, w.g, w.mult, grad);
  for (int32_t i = 0; i < n; ++i)
    w.rhs[At(i)] = -grad[At(i)];
  const float *gref = &w.g[Row(o.reference) * At(n)];
  for (int32_t k = 0; k < o.others; ++k) {
    const int32_t e = w.active[At(k)];
    const int32_t r = n + k;
    for (int32_t j = 0; j < n; ++j) {
      // Two deviations stay equal to first order when f_ref + g_ref d = f_e + g_e d. This gives
      // the row g_ref - g_e and the right-hand side f_e - f_ref. Constraints are instead driven to
      // the value 0.
      const float v = e <= o.nc ? o.A(e, j + 1) : gref[j] - w.g[Row(e - o.nc) * At(n) + At(j)];
      S(r, j) = v;
      S(j, r) = v;
    }
    w.rhs[At(r)] = e <= o.nc ? -w.cval[Row(e)] : w.f[Row(e - o.nc)] - w.f[Row(o.reference)];
  }
  // Must be taken before the solve, which replaces rhs by the step and the multiplier increments.
  w.residual = Norm(w.rhs, t);
  // Step 4.
  int32_t rank = 0;
  MmlSolve(w.S, w.rhs, ld, t, rank, o.eps);
  if (rank < t)
    return kMmlSingular;
  // Step 5: the step, held within the radius and cut where a free entry becomes active.
  std::span<const float> d(w.rhs.data(), At(n));
  const float dn = Norm(d, n);
  if (!std::isfinite(dn))
    return kMmlSingular;
  // A step of length 0.2 with radius 0.05 is scaled by 0.25. The direction stays the same.
  float scale = dn > w.radius ? w.radius / dn : 1.0f;
  float first = kNoThreshold;
  for (int32_t k = 1; k <= o.nc; ++k) {
    if (w.cmark[Row(k)] == kMarkActive)
      continue;
    // A free constraint with value 0.1 that falls at 0.4 along d reaches zero at 0.1 / 0.4 = 0.25
    // of the step; one that rises cannot be met.
    const float ad = Dot(&o.a[Row(k) * kMmlMaxVariables], d.data(), n);
    if (ad < 0.0f)
      first = std::min(first, -w.cval[Row(k)] / ad);
  }
  const float Dref = Dot(gref, d.data(), n);
  for (int32_t i = 1; i <= w.m; ++i) {
    if (w.dmark[Row(i)] == kMarkActive)
      continue;
    // A negative slope means that the free deviation gains on the reference. With f_ref = 2, f_i =
    // 1.5 and slope -1 they meet at -0.5 / -1 = 0.5 of the step.
    const float slope = Dref - Dot(&w.g[Row(i) * At(n)], d.data(), n);
    if (slope < 0.0f)
      first = std::min(first, (w.f[Row(i)] - w.f[Row(o.reference)]) / slope);
  }
  // The cut applies only if the entry is met within the radius-limited step. A deviation already
  // above the reference gives a negative value, which is held at 0 so that the step never runs
  // backwards.
  if (first <= scale) {
    w.pending = kMmlCut;
    scale = std::max(first, 0.0f);
  }
  for (int32_t j = 0; j < n; ++j)
    w.h[At(j)] = scale * d[At(j)];
  std::fill(w.increments.begin(), w.increments.end(), 0.0f);
  // The multiplier increments are scaled like the step, so that both describe the same point on
  // the way to the full solution.
  for (int32_t k = 0; k < o.others; ++k)
    w.increments[At(k)] = scale * w.rhs[At(n + k)];
  o.stepNorm = scale * dn;
  // Step 6.
  for (int32_t j = 1; j <= n; ++j)
    s.X[At(j)] = w.ystar[Row(j)] + w.h[Row(j)];
  // The result is raised to at least 0 so that MmlStep does not mistake a failed evaluation for a
  // return to stage 1 and start another trial.
  if (EvaluateTrial(w, kMmlStage2Trial) != Eval::kOk)
    return std::max(o.result, 0);
  return kMmlGoOn;
}

// One call judges the last trial and evaluates at most one new point. The branch depends on the
// sub-code left by the latest evaluation, so nothing between two calls may change it.
void MmlStep(MmlWork &w) {
  MmlOpt &o = mmlOpt();
  const int32_t sub = common::commandStack().current.arg1;
  bool stage2 = false, fromSwitch = false;
  if (sub == kMmlStage1Trial) {
    stage2 = fromSwitch = AfterStage1(w);
    if (o.result != kMmlGoOn)
      return;
  } else if (sub == kMmlStage2Trial) {
    stage2 = true;
  } else {
    // The first call: stage 1 from the first evaluation.
    o.contraction = false;
    o.accepted = 0;
    o.previousCount = 0;
    o.sameActive = 0;
    o.threshold = kNoThreshold;
    std::fill(w.B.begin(), w.B.end(), 0.0f);
    for (int32_t i = 0; i < w.n; ++i)
      w.b(i, i) = 1.0f;
    o.lambda = kStartBound;
    w.radius = kStartBound;
    // Setting bestF to the first objective makes the strict comparison in AcceptPoint fail, so the
    // best point is copied by hand below.
    w.bestF = w.Fnew;
    AcceptPoint(w);
    w.bestY = w.ystar;
  }
  if (stage2) {
    const int32_t r = MmlNewton(w, fromSwitch);
    if (r >= 0 || common::errorWords().ErrFlag == -1 || o.result > 0) {
      o.result = std::max(r, o.result);
      return;
    }
    // On the way back to stage 1 the bound is at least half the last stage-2 step, so the progress
    // made there is not throttled by an old small bound. The active set has to settle again before
    // the next switch.
    o.lambda = std::max(o.lambda, 0.5f * o.stepNorm);
    o.sameActive = 1;
    std::fill(w.cmark.begin(), w.cmark.end(), kMarkFree);
    std::fill(w.dmark.begin(), w.dmark.end(), kMarkFree);
  }
  Stage1(w);
}

// ---- the run ----

namespace {

class Minimax {
public:
  // Clears what an earlier run left in the shared state, then evaluates the first point and
  // iterates. The number of variables is clamped so that loops over them stay within the tables.
  void Run() {
    gLastResult = 0;
    MmlOpt &o = mmlOpt();
    o = MmlOpt{};
    linRunState().stopWord = 0;
    echo_ = ShowBest();
    circuit().FullAnalysis = 0;
    varCount_ = std::clamp(varTab().count, 0, kMaxVariables);
    linear_ = !NonlinearLoad();
    if (!First())
      return;
    Iterate();
  }

private:
  // Steps 2 to 4; false when the run returned without its end.
  bool First() {
    MmlOpt &o = mmlOpt();
    common::CommandLevel &level = common::commandStack().current;
    level.arg1 = kMmlFirstPoint;
    level.arg2 = kMmlCommand;
    AnaEval();
    common::ErrorWords &e = common::errorWords();
    if (e.ErrFlag == -1)
      return false;
    // A first evaluation that fails ends the run without its closing report. A stop request leaves
    // silently; other failures get a message that tells missing convergence from an outright
    // failure.
    if (e.status != 0) {
      if (e.status != kNlStopped) {
        int32_t verdict = kVerdictConverged;
        CheckConverged(verdict, 0);
        common::SetRtn(kRoutine);
        common::MsgRptI(verdict == kVerdictAboveTolerance ? mk::kOptFirstNotConverged : mk::kOptFirstFailed,
                        common::kSevError, common::kModeDeliver);
      }
      return false;
    }
    const int32_t m = goalDevTab().count;
    optSpec().iterations = 0;
    if (linRunState().stopWord != 0 || m < 1 || m > kGoalDevRows) {
      o.result = kMmlFailed;
      End();
      return false;
    }
    if (NonlinearLoad() && optSpec().B[0] <= 0.0f) {
      o.result = kMmlGoalsReached;
      End();
      return false;
    }
    // Step 3: the limits of bounded variables as constraints on y.
    bool room = varCount_ <= kMmlMaxVariables;
    o.nc = 0;
    for (int32_t j = 1; j <= varCount_ && room; ++j) {
      const int32_t kind = VarKind(j);
      if (kind != 1 && kind != 4)
        continue;
      float lo = 0.0f, up = 0.0f;
      VarLimits(j, lo, up);
      // The variables are optimised as logarithms, so a lower limit of 0 or less has no
      // counterpart and gives no constraint. Limits 1 and 10 take two constraints, limits 0 and 10
      // one.
      const int32_t need = lo > 0.0f ? 2 : 1;
      if (o.nc + need > kMmlMaxConstraints) {
        room = false;
        break;
      }
      if (lo > 0.0f) {
        ++o.nc;
        o.c[Row(o.nc)] = static_cast<float>(-VarToLog(lo, j));
        o.A(o.nc, j) = 1.0f;
      }
      ++o.nc;
      o.c[Row(o.nc)] = static_cast<float>(VarToLog(up, j));
      o.A(o.nc, j) = -1.0f;
    }
    // The size is checked before anything is allocated. The constraint count has to be final here,
    // as it enters the need.
    if (!room || !MmlFits(varCount_, m, o.nc)) {
      o.result = kMmlNoMemory;
      End();
      return false;
    }
    work_.Size(varCount_, m, o.nc);
    // The first evaluation is the first point of the step.
    if (EvaluateTrialFirst() != Eval::kOk)
      return false;
    // Step 4.
    Line(" Initial Variables");
    VariableLines();
    const float objective = optSpec().B[0];
    if (echo_) {
      const std::string line = ErrorLine(objective);
      Line(line);
      PrtSimInfo(std::string_view(line).substr(0, std::min(line.size(), kProtocolWidth)));
    }
    bestShown_ = objective;
    Line(kWideSeparator);
    counter_ = 0;
    limit_ = 0;
    return true;
  }

  // The deviations of the first evaluation into the work space (the sub-code stays 2).
  Eval EvaluateTrialFirst() {
    // Copies the evaluation already made, with no second one. As the sub-code stays that of the
    // first point, the first MmlStep takes its starting branch.
    const GoalDevTab &dev = goalDevTab();
    const int32_t cols = std::min(varCount_, kGoalDevColumns);
    for (int32_t i = 1; i <= work_.m; ++i) {
      work_.fnew[Row(i)] = dev.R[Row(i)];
      for (int32_t j = 1; j <= cols; ++j)
        work_.gnew[Row(i) * At(varCount_) + Row(j)] = dev.d(i, j);
    }
    work_.Fnew = optSpec().B[0];
    return Eval::kOk;
  }

  std::string ErrorLine(float objective) const {
    return " Maximum Error = " + common::fmtE(static_cast<double>(optSpec().normaliser) * objective, 13, 6);
  }

  std::string CounterLine(float objective) const {
    return " (" + common::fmtI(counter_, 6) + "/" + common::fmtI(limit_, 6) + ")    " + ErrorLine(objective);
  }

  void VariableLines() const {
    const OptSpec &s = optSpec();
    for (int32_t j = 1; j <= varCount_; ++j) {
      const double value = ReportValue(j, LogToVar(s.X[At(j)], j));
      Line(" (" + common::fmtI(j, 3) + "):" + common::fmtE(value, 12, 5) + UnitText(j));
    }
  }

  // Step 5; false when the run ends (result set).
  bool Limit() {
    MmlOpt &o = mmlOpt();
    OptWork &w = optWork();
    printEach_ = 0;
    auto &text = common::commandStack().current.text2;
    if (!HostDriven() && !std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; })) {
      float value = 0.0f;
      const bool read = ReadImpliedDecimals(std::string_view(text.data(), text.size()), value);
      // The text is blanked once read, so it sets the limit only for the first request; later ones
      // go to the dialogue. A value that rounds to 0 falls through to it as well.
      text.fill(' ');
      if (read && value > 0.0f && value < kMaxLimit) {
        limit_ = static_cast<int32_t>(std::lround(value));
        if (limit_ >= 1)
          return Settled();
      }
    }
    if (HostDriven()) {
      const OptCtl &ctl = optCtl();
      int32_t answer = -1;
      // The first request takes the limit from the control block, later ones ask the host for
      // more. It must be read now, because Iterate clears the block's count after each step.
      if (!firstRequest_) {
        limit_ = ctl.iterations;
        firstRequest_ = true;
      } else if (ctl.selector != 0) {
        limit_ = 0;
      } else {
        answer = std::max(HostMoreIter(), 0);
        limit_ += answer;
      }
      printEach_ = ctl.optSwitch;
      if (limit_ <= 0) {
        o.result = kMmlInterrupted;
        return false;
      }
      // The answer keeps its -1 on the first request, so only a real refusal by the host gets
      // here. The step results are reported before the run ends.
      if (answer == 0) {
        ++optSpec().iterations;
        int32_t mode = kStepOptimiser;
        reportSeam().reportStepResults(mode);
        o.result = kMmlInterrupted;
        return false;
      }
      return Settled();
    }
    for (int32_t q = 0; q < kMaxQuestions; ++q) {
      const OptAnswer a = AskOpt(OptQ::kMinimaxLimit);
      if (a.leave)
        break;
      if (!a.fields.empty() && !a.fields.front().number)
        continue;
      // The answer counts from the iterations made so far.
      const float more = a.fields.empty() ? 0.0f : a.fields.front().value;
      // Anything from 0.5 up rounds to at least one iteration; an empty answer counts as 0 and
      // ends the run.
      if (!(more >= 0.5f))
        break;
      // With 20 iterations made and an answer of 10 the limit becomes 30.
      limit_ = counter_ + static_cast<int32_t>(std::lround(std::min(more, static_cast<float>(kMaxAnswer))));
      OptAnswer print = a;
      // Two fields answer both questions at once. Otherwise the print question is asked
      // separately, and a dummy field is put in front so that its word is at index 1 in both
      // cases.
      if (a.fields.size() != 2) {
        print = AskOpt(OptQ::kMinimaxPrint);
        if (print.leave) {
          o.result = kMmlInterrupted;
          return false;
        }
        print.fields.insert(print.fields.begin(), OptField{});
      }
      if (print.fields.size() >= 2 && !print.fields[1].number) {
        std::string word = print.fields[1].text.substr(0, 4);
        for (char &c : word)
          c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        printEach_ = word == "y" ? 1 : 0;
      }
      w.iterationLimit = limit_;
      return true;
    }
    o.result = kMmlInterrupted;
    return false;
  }

  bool Settled() {
    optWork().iterationLimit = limit_;
    return true;
  }

  // Steps 5 to 8, then the end.
  void Iterate() {
    // The first pass always asks for a limit, later ones only when the counter has reached it. A
    // flagged engine error or a failed return from a re-analysis leaves directly, without the
    // closing report.
    MmlOpt &o = mmlOpt();
    bool ask = true;
    for (;;) {
      if (ask && !Limit())
        return End();
      // Step 6.
      MmlStep(work_);
      if (common::errorWords().ErrFlag == -1)
        return;
      if (o.result != kMmlGoOn)
        return End();
      optCtl().iterations = 0;
      // Report has not yet counted this step, so counter_ is the number of earlier ones. The work
      // arrays hold their own copies, so the analysis does not disturb the trial that the next
      // MmlStep judges.
      if (reanalyse_ && counter_ >= 1 && PeriodicDue(counter_) && !Reanalyse(mk::kOptReanalysisFailed))
        return;
      Report();
      // Step 7.
      const bool stop = PollAbort() == 1;
      if (stop) {
        // The stop word stays set when a host stops the run, which makes End omit the result text.
        // When the user ends it in the dialogue, Continue clears the word and the text appears.
        linRunState().stopWord = kNlStopped;
        if (HostDriven() || !Continue()) {
          o.result = kMmlInterrupted;
          return End();
        }
        // The user goes on: the analyses run again.
        linRunState().stopWord = 0;
      }
      ask = counter_ >= limit_;
    }
  }

  // The end of an iteration's report.
  void Report() {
    OptSpec &s = optSpec();
    ++counter_;
    optWork().runIterations = counter_;
    for (int32_t j = 1; j <= varCount_; ++j)
      startPoint().x[Row(j)] = s.X[At(j)];
    const float objective = s.B[0];
    if (printEach_ != 0) {
      VariableLines();
      Line(CounterLine(objective));
      if (!linear_) {
        int32_t mode = kStepOptimiser;
        reportSeam().reportStepResults(mode);
      }
    }
    if (objective != lastObjective_) {
      // A line appears only when the objective changed and is not above the best one shown, so
      // refused trials leave no trace unless printing of each iteration is on.
      if (echo_ && objective <= bestShown_) {
        Line(CounterLine(objective));
        bestShown_ = objective;
      }
      lastObjective_ = objective;
    }
    if (printEach_ != 0)
      Line(kWideSeparator);
  }

  // The dialogue after a stop request; true to go on.
  bool Continue() {
    PrtSimInpt("use001");
    for (int32_t q = 0; q < kMaxQuestions; ++q) {
      const OptAnswer a = AskOpt(OptQ::kMinimaxGoOn);
      if (a.leave)
        break;
      // An empty answer, a number or a lone "c" goes on and a lone "e" ends; other words repeat
      // the question. When the questions run out, the run ends as with "e".
      if (a.fields.empty() || a.fields.front().number)
        return true;
      const char first =
          static_cast<char>(std::tolower(static_cast<unsigned char>(a.fields.front().text[0])));
      if (first == 'c' && a.fields.front().text.size() == 1)
        return true;
      if (first == 'e' && a.fields.front().text.size() == 1)
        break;
    }
    // The user ends the run: the stop is answered, the end is reported.
    linRunState().stopWord = 0;
    return false;
  }

  // The full analysis with its reports; false when the run returns at once. A failure reports
  // `key` and ends the re-analyses of the run.
  bool Reanalyse(int32_t key) {
    CompiledCircuit &c = circuit();
    AnalysisFlags &af = analysisFlags();
    common::ErrorWords &e = common::errorWords();
    c.FullAnalysis = -1;
    bool failed = false;
    if (!linear_) {
      // Nonlinear circuits are set up anew with the optimisation flag off for the full analysis,
      // and once more with it on afterwards. Linear ones need neither.
      af.OPTIMFLAG = 0;
      int32_t status = 0;
      CktSetup(status);
      if (status == kNlStopped)
        return false;
      failed = status != 0;
    }
    if (!failed) {
      AnaEval();
      if (linRunState().stopWord == kNlStopped)
        return false;
      failed = e.status != 0 || linRunState().stopWord != 0;
    }
    if (failed) {
      // The failure is wiped from the shared words so that the next trial is not taken for a
      // failed one. Clearing reanalyse_ also cancels the final analysis.
      e.status = 0;
      linRunState().stopWord = 0;
      reanalyse_ = false;
      if (key == mk::kOptReanalysisFailed)
        common::MsgRptI(key, common::kSevWarning, common::kModeDeliver, common::kAbsentText, counter_);
      else
        common::MsgRptI(key, common::kSevWarning, common::kModeDeliver);
    } else {
      HostIterUpdate();
    }
    c.FullAnalysis = 0;
    if (!linear_) {
      af.OPTIMFLAG = -1;
      int32_t status = 0;
      CktSetup(status);
      if (status != 0)
        return false;
    }
    return true;
  }

  // Step 9.
  void End() {
    MmlOpt &o = mmlOpt();
    OptSpec &s = optSpec();
    gLastResult = o.result;
    if (s.iterations > 0) {
      Line(" Minimax termination after" + common::fmtI(s.iterations, 6) + " iterations");
      // X holds the last trial, which may have been refused. If it is worse than the best point,
      // or not a number, the best variables and objective are put back before anything is printed.
      // Equal sizes and a filled bestY show that the work space was set up.
      if (work_.n == varCount_ && !work_.bestY.empty() && !(s.B[0] <= work_.bestF)) {
        for (int32_t j = 1; j <= varCount_; ++j)
          s.X[At(j)] = work_.bestY[Row(j)];
        s.B[0] = work_.bestF;
      }
      optWork().bestObjective = s.B[0];
      VariableLines();
      if (echo_)
        Line(ErrorLine(s.B[0]));
      Line(kWideSeparator);
    }
    if (o.result > 0 && linRunState().stopWord != kNlStopped) {
      Line(MmlResultText(o.result));
      if (!linear_ && (o.result == kMmlLocalMinimum || o.result == kMmlGoalsReached)) {
        ++s.iterations;
        int32_t mode = kStepOptimiser;
        reportSeam().reportStepResults(mode);
      }
      ClrNxt();
    }
    // Runs last so that it analyses the restored best point. It is left out after a failed
    // re-analysis, with a nonzero periodic setting, without a completed iteration, or while an
    // error or stop is pending.
    if (reanalyse_ && statOpt().statIterLimit() == 0.0f && counter_ >= 1 &&
        common::errorWords().status == 0 && linRunState().stopWord == 0)
      Reanalyse(mk::kOptFinalFailed);
  }

  MmlWork work_;
  int32_t varCount_ = 0;
  bool linear_ = true;
  bool echo_ = true;
  // Turns true once the host's first limit has been taken; from then on Limit asks for more.
  bool firstRequest_ = false;
  bool reanalyse_ = true;
  int32_t counter_ = 0;
  int32_t limit_ = 0;
  int32_t printEach_ = 0;
  float lastObjective_ = 0.0f;
  float bestShown_ = 0.0f;
};

} // namespace

void MMLC() {
  // The work arrays and counters live only for this call; the end code stays readable through
  // MmlLastResult.
  Minimax run;
  run.Run();
}

} // namespace qjeng
