// The quasi-Newton minimiser, its hand-over to the Newton stages and the probe-only step.
#include "engine/hb/minimise/qnewt.h"
#include "engine/core/seams/report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include "common/fmt/edit_format.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/numeric_hooks.h"
#include "common/text/text.h"
#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/core/services/array_store.h"
#include "engine/hb/minimise/krylov_stages.h"
#include "engine/hb/minimise/newton.h"
#include "engine/hb/minimise/newton_krylov.h"
#include "engine/hb/minimise/work_sizes.h"
#include "engine/hb/solver/error_eval.h"
#include "engine/hb/solver/jacobian/gradient.h"
#include "engine/hb/solver/jacobian/jacobian_layout.h"
#include "engine/hb/solver/line_accuracy.h"
#include "engine/hb/solver/solver_words.h"
#include "engine/hb/solver/unknown_vector.h"

namespace qjeng {

namespace {

QnState gQn;

constexpr int32_t kQnTraceLevel = 6;
constexpr int32_t kFirstPrints = 10;
// The parabola's lower bound, kept at its single-precision value.
constexpr double kParabolaFloor = static_cast<double>(0.1f);
constexpr double kCentralAlphaFloor = 0.1;
// The slots the error evaluation saves a trial's linear subnetwork into.
constexpr int32_t kLineStepSlot = 2;
constexpr int32_t kInterpolationSlot = 3;

double Finite(double e) { return std::isfinite(e) ? e : std::numeric_limits<double>::infinity(); }

bool QnTraceOn() {
  return Verbosity() >= kQnTraceLevel && hbState().NLGCOUNT <= 2 && hbState().iterationCounter <= 2;
}

void TitleLine(std::string_view title) {
  ReportLine("");
  ReportLine("");
  ReportLine(" " + std::string(title));
}

size_t Ix(int32_t i) { return static_cast<size_t>(i - 1); }

class QnRun {
public:
  QnRun(std::span<double> H, const HbPointArrays &a, const RunOptions &options, std::span<double> W,
        std::span<int32_t> I, std::span<double> X, std::span<double> R, std::span<double> Z,
        std::span<double> T, std::span<double> Gout, std::span<const int32_t> idx, int32_t &status, double &F,
        int32_t &count, int32_t limit, int32_t &force)
      : H_(H), a_(a), options_(options), W_(W), I_(I), X_(X), R_(R), Z_(Z), T_(T), Gout_(Gout), idx_(idx),
        status_(status), F_(F), count_(count), limit_(limit), force_(force), ops_(hbStageOps()),
        state_(hbState()), qnState_(gQn) {}

  void Run();

private:
  enum class Next { kLoopHead, kIterHead, kFinal, kReturn };

  int32_t n() const { return static_cast<int32_t>(idx_.size()); }
  double &Xv(int32_t i) { return X_[static_cast<size_t>(idx_[Ix(i)] - 1)]; }
  double &G(int32_t i) { return T_[static_cast<size_t>(n()) + Ix(i)]; }
  double &S(int32_t i) { return T_[2 * static_cast<size_t>(n()) + Ix(i)]; }
  double &Prev(int32_t i) { return T_[Ix(i)]; }
  bool OptimisationRun() const { return IsOn(analysisFlags().OPTIMFLAG) && state_.harmonicUnknowns > 0; }
  int32_t Stage(int32_t code) const { return OptimisationRun() ? code : -1; }
  // An accepted trial's linear subnetwork (saved in slot 2 by a line step or an extrapolation, in
  // slot 3 by an interpolation) becomes the one the later restores return to.
  void KeepTrialSlot(int32_t slot) {
    if (OptimisationRun())
      CopyLinearSlot(a_.Y0Slots, a_.YKSlots, slot, 1, true);
  }

  bool ValidSizes() const;
  void Evaluate(std::span<const double> x, int32_t stage, double &f) {
    ops_.Objective(a_, x, stage, f, status_);
    f = Finite(f);
  }
  void TraceNominals(std::string_view title);
  void TraceGradients();
  void PrintStates();
  bool Gradient();
  void UpdateHessian();
  void Direction(double &r);
  Next LineSearch(double r);
  Next Failure(double r);
  void FinalPoint();
  void NewtonStage();
  void Trial(double alpha);

  std::span<double> H_;
  const HbPointArrays &a_;
  const RunOptions &options_;
  std::span<double> W_;
  std::span<int32_t> I_;
  std::span<double> X_, R_, Z_, T_, Gout_;
  std::span<const int32_t> idx_;
  int32_t &status_;
  double &F_;
  int32_t &count_;
  int32_t limit_;
  int32_t &force_;
  HbStageOps &ops_;
  HbState &state_;
  QnState &qnState_;
  std::vector<double> trial_;
  int32_t itqmin_ = 0;
};

bool QnRun::ValidSizes() const {
  const auto nn = static_cast<size_t>(n());
  if (T_.size() < 3 * nn || Z_.size() < nn || H_.empty())
    return false;
  return std::all_of(idx_.begin(), idx_.end(),
                     [&](int32_t p) { return p >= 1 && static_cast<size_t>(p) <= X_.size(); });
}

void QnRun::Trial(double alpha) {
  std::copy(X_.begin(), X_.end(), trial_.begin());
  for (int32_t i = 1; i <= n(); ++i)
    trial_[static_cast<size_t>(idx_[Ix(i)] - 1)] = Xv(i) + alpha * S(i);
}

void QnRun::TraceNominals(std::string_view title) {
  if (!QnTraceOn())
    return;
  TitleLine(title);
  for (int32_t i = 1; i <= n(); ++i)
    ReportLine(" " + common::fmtI(i, 4) + "   " + common::fmtE(Xv(i), 17, 10));
}

void QnRun::TraceGradients() {
  if (!QnTraceOn())
    return;
  TitleLine("QNEWT - NOMINALS & GRADIENTS");
  for (int32_t i = 1; i <= n(); ++i)
    ReportLine(" " + common::fmtI(i, 4) + "   " + common::fmtE(Xv(i), 17, 10) + "   " +
               common::fmtE(G(i), 17, 10));
}

void QnRun::PrintStates() {
  if (state_.pointCounter > 1)
    return;
  const int32_t printStep = truncWord(options_.printstep);
  const bool sweep = swpTab().count > 0;
  const int32_t it = state_.iterationCounter;
  if (it < kFirstPrints) {
    if (IsOn(state_.resultsFile))
      return;
    if (it == 0 || !sweep)
      PrintStateTable();
    qnState_.nextPrint = printStep;
    return;
  }
  // A print step below 1 gives no periodic prints.
  if (printStep < 1 || qnState_.nextPrint < 1)
    return;
  if (it == qnState_.nextPrint && !IsOn(state_.resultsFile) && !sweep) {
    PrintStateTable();
    qnState_.nextPrint += printStep;
  }
}

bool QnRun::Gradient() {
  const auto nn = static_cast<size_t>(n());
  if (!ops_.JacobianGradient()) {
    ops_.Gradient(a_, X_, qnState_.d, F_, qnState_.gradState, Gout_, status_);
    if (status_ != 0)
      return false;
    for (int32_t i = 1; i <= n(); ++i)
      G(i) = Ix(i) < Gout_.size() ? Gout_[Ix(i)] : 0.0;
    return true;
  }
  int32_t m = 0;
  ops_.Residual(a_, R_, m, status_);
  if (status_ != 0)
    return false;
  ops_.Jacobian(a_, X_, qnState_.d, status_);
  if (status_ != 0)
    return false;
  const auto N = static_cast<int32_t>(X_.size());
  for (int32_t i = 1; i <= n(); ++i) {
    double sum = 0.0;
    for (int32_t k = 1; k <= m && static_cast<size_t>(k) <= R_.size(); ++k)
      sum += ops_.JacGet(k, idx_[Ix(i)], N) * R_[Ix(k)];
    G(i) = F_ != 0.0 ? sum / F_ : 0.0;
  }
  // The DC-limit penalty's exact derivative: the gradient of the very penalty the objective adds.
  std::vector<double> pg(X_.size(), 0.0);
  DcPenaltyGradient(X_, pg);
  for (size_t i = 0; i < nn; ++i)
    G(static_cast<int32_t>(i + 1)) += pg[static_cast<size_t>(idx_[i] - 1)];
  return true;
}

void QnRun::UpdateHessian() {
  const auto nn = static_cast<size_t>(n());
  const double fold = qnState_.Fold;
  QnHessianUpdate(H_, T_.first(nn), T_.subspan(nn, nn), T_.subspan(2 * nn, nn), qnState_.alpha, qnState_.GS,
                  qnState_.IR);
  qnState_.DF = fold - F_;
}

void QnRun::Direction(double &r) {
  const auto nn = static_cast<size_t>(n());
  QnDirection(H_, qnState_.IR, T_.subspan(nn, nn), T_.subspan(2 * nn, nn));
  qnState_.GS = 0.0;
  r = 0.0;
  for (int32_t i = 1; i <= n(); ++i) {
    qnState_.GS += G(i) * S(i);
    r = std::max(r, std::fabs(S(i)) / std::max(std::fabs(Xv(i)), 0.1));
  }
}

QnRun::Next QnRun::Failure(double r) {
  if (qnState_.d == kForwardDifferences) {
    if (Verbosity() >= kQnTraceLevel)
      ReportLine(" Changed to central differences");
    qnState_.d = kCentralDifferences;
    return Next::kLoopHead;
  }
  if (qnState_.c != 0 || r <= kQnEps)
    return Next::kFinal;
  return Next::kLoopHead;
}

QnRun::Next QnRun::LineSearch(double r) {
  if (r == 0.0 || !std::isfinite(r))
    return Failure(r);
  qnState_.c = kQnNoReduction;
  const double amin = kQnEps / r;
  if (!(qnState_.GS < 0.0) || qnState_.DF == 0.0)
    return Failure(r);
  qnState_.c = 0;
  double alpha = -2.0 * qnState_.DF / qnState_.GS;
  if (alpha <= 0.0 || alpha > 1.0)
    alpha = 1.0;
  if (qnState_.d == kCentralDifferences && alpha < kCentralAlphaFloor)
    alpha = kCentralAlphaFloor;
  const double F0 = F_;
  qnState_.Fold = F_;
  int32_t interp = 0;
  double total = 0.0;
  double F1 = 0.0;
  // Linear steps and interpolations until a trial reduces F.
  for (;;) {
    Trial(alpha);
    TraceNominals("QNEWT - NOMINALS @ LINEAR STEP");
    Evaluate(trial_, Stage(kStageLineStep), F1);
    if (status_ != 0)
      return Next::kReturn;
    if (F1 < F0) {
      total = alpha;
      break;
    }
    if (qnState_.d == kCentralDifferences && r > kQnEps)
      qnState_.c = kQnNoReduction;
    if (alpha < amin)
      return Failure(r);
    alpha /= 2.0;
    Trial(alpha);
    TraceNominals("QNEWT - NOMINALS @ INTERPOLATION");
    double F2 = 0.0;
    Evaluate(trial_, Stage(kStageInterpolation), F2);
    if (status_ != 0)
      return Next::kReturn;
    if (F2 < F0) {
      total = alpha;
      std::copy(trial_.begin(), trial_.end(), X_.begin());
      F_ = F2;
      qnState_.error = F2;
      qnState_.c = 0;
      KeepTrialSlot(kInterpolationSlot);
      if (total < amin)
        return Failure(r);
      qnState_.alpha = total;
      for (int32_t i = 1; i <= n(); ++i)
        Prev(i) = G(i);
      qnState_.gradState = 2;
      return Next::kIterHead;
    }
    double t = kParabolaFloor;
    if (2.0 * F2 < F1 + F0)
      t = (F0 - F1) * 0.5 / (F1 + F0 - 2.0 * F2) + 1.0;
    if (!(t >= kParabolaFloor))
      t = kParabolaFloor;
    interp = 1;
    alpha *= t;
  }
  // Accept and extrapolate.
  for (;;) {
    qnState_.c = 0;
    F_ = F1;
    qnState_.error = F1;
    std::copy(trial_.begin(), trial_.end(), X_.begin());
    KeepTrialSlot(kLineStepSlot);
    if (interp == 1) {
      if (total < amin)
        return Failure(r);
      break;
    }
    if (interp == 2)
      break;
    Trial(alpha);
    TraceNominals("QNEWT - NOMINALS @ EXTRAPOLATION");
    double Fx = 0.0;
    Evaluate(trial_, Stage(kStageLineStep), Fx);
    if (status_ != 0)
      return Next::kReturn;
    if (!(Fx < F_))
      break;
    if (2.0 * F_ <= Fx + F0 && 12.0 * F_ < 7.0 * Fx + 5.0 * F0)
      interp = 2;
    total += alpha;
    alpha *= 2.0;
    F1 = Fx;
  }
  qnState_.alpha = total;
  for (int32_t i = 1; i <= n(); ++i)
    Prev(i) = G(i);
  qnState_.gradState = 2;
  return Next::kIterHead;
}

void QnRun::FinalPoint() {
  TraceNominals("QNEWT - NOMINALS @ FINAL POINT");
  Evaluate(X_, Stage(kStageFinal), F_);
  if (status_ != 0)
    return;
  if (state_.iterationCounter != 0 && qnState_.c != 0 && !IsOn(state_.resultsFile)) {
    int32_t code = 0;
    reportSeam().reportStepResults(code);
  }
  if (qnState_.c == 0)
    qnState_.c = kQnDefault;
  SolveStopReason() = qnState_.c - kQnReasonBase;
}

void QnRun::NewtonStage() {
  const auto N = X_.size();
  if (ProbeOnlyMode()) {
    ProbeNewtonStep(a_, I_, X_, R_, status_);
    return;
  }
  if (hbCtl().newtonChoice != 0) {
    // The Newton stage's work: two blocks of W, the pivots in the second column of I.
    std::vector<double> ownW;
    std::vector<int32_t> ownPiv;
    std::span<double> V, X0;
    std::span<int32_t> piv;
    try {
      if (W_.size() >= 4 * N) {
        V = W_.subspan(2 * N, N);
        X0 = W_.subspan(3 * N, N);
      } else {
        ownW.assign(2 * N, 0.0);
        V = std::span<double>(ownW).first(N);
        X0 = std::span<double>(ownW).subspan(N, N);
      }
      if (I_.size() >= 2 * N) {
        piv = I_.subspan(N, N);
      } else {
        ownPiv.assign(N, 0);
        piv = ownPiv;
      }
    } catch (const std::bad_alloc &) {
      common::MsgRptI(common::msgkey::kWorkStorage, common::kSevError, common::kModeDeliver);
      status_ = kWorkUnavailable;
      return;
    }
    double fref = qnState_.error;
    NEWTON(a_, options_, piv, X_, R_.size() >= N ? R_.first(N) : R_, V, X0, fref, status_);
    F_ = fref;
    return;
  }
  hbDims().krylov = truncWord(options_.dkrylov);
  // The device evaluation of the Krylov path transforms the derivative spectra over the product
  // grid the Jacobian set-up laid out: its length follows that grid's conversion order.
  common::ConversionPlan &conv = common::conversionPlan();
  conv.Nc = ConversionLength(conv.K);
  hbDims().samples = conv.Nc;
  CntStVar();
  const HbDims &d = hbDims();
  // The fourth size is the length of the ten FFT columns less 2: each must hold a real transform of
  // length M (M + 2 reals); M / 2 would leave every Jacobian-vector product refused.
  const std::array<int32_t, 5> sizes{static_cast<int32_t>(N), d.entryWork, d.stateWork, d.samples,
                                     d.krylovWork};
  SetKrylovHandOver(&a_, &options_, X_.first(N));
  newton_with_temps(sizes, status_);
  if (status_ == 0 && hbResid().error > options_.hbtol)
    newton2_with_temps(sizes, qnState_.error, status_);
  SetKrylovHandOver(nullptr, nullptr, {});
  if (status_ == kWorkUnavailable)
    common::MsgRptI(common::msgkey::kWorkStorage, common::kSevError, common::kModeDeliver);
}

void QnRun::Run() {
  status_ = 0;
  statesSettled() = false;
  if (!ValidSizes()) {
    common::MsgRptI(common::msgkey::kWorkStorage, common::kSevError, common::kModeDeliver);
    status_ = kWorkUnavailable;
    return;
  }
  const auto nn = static_cast<size_t>(n());
  try {
    trial_.assign(X_.size(), 0.0);
  } catch (const std::bad_alloc &) {
    common::MsgRptI(common::msgkey::kWorkStorage, common::kSevError, common::kModeDeliver);
    status_ = kWorkUnavailable;
    return;
  }
  itqmin_ = truncWord(options_.itqmin);
  const int32_t maxIter = truncWord(options_.maxiter);
  const double hbtol = options_.hbtol;
  const bool istop = options_.istop != 0.0;
  if (itqmin_ < 1) {
    qnState_.error = F_;
  } else {
    qnState_.c = 0;
    qnState_.IR = n();
    int32_t counted = n();
    if (IsOn(analysisFlags().OPTIMFLAG))
      counted = n() - state_.harmonicUnknowns;
    qnState_.d = options_.anader != 0.0 && ops_.JacobianGradient() && counted == 0 ? kCentralDifferences
                                                                                   : kForwardDifferences;
    std::fill(H_.begin(), H_.end(), 0.0);
    if (H_.size() == 1) {
      H_[0] = 1.0;
    } else {
      for (size_t i = 1; i <= nn && i * (i + 1) / 2 <= H_.size(); ++i)
        H_[i * (i + 1) / 2 - 1] = 1.0;
    }
    for (int32_t i = 1; i <= n(); ++i)
      Z_[Ix(i)] = Xv(i);
    qnState_.error = F_;
    qnState_.DF = -1.0;
    paramDerivRanges().fill(1);
  }
  Next next = Next::kLoopHead;
  double r = 0.0;
  for (;;) {
    if (next == Next::kReturn)
      return;
    if (next == Next::kFinal) {
      FinalPoint();
      return;
    }
    if (next == Next::kLoopHead)
      qnState_.gradState = 1;
    // The iteration head.
    if (force_ == 0 && state_.iterationCounter >= itqmin_) {
      force_ = 0;
      NewtonStage();
      return;
    }
    if (count_ > 0) {
      TraceNominals("QNEWT - NOMINALS @ QN STEP");
      Evaluate(X_, Stage(kStageAccepted), F_);
      if (status_ != 0)
        return;
      if (istop && F_ <= hbtol &&
          (IsOn(analysisFlags().dcAnnotation) || CurrentLineAccuracy(options_.hbreltol).met())) {
        qnState_.c = kQnConverged;
        next = Next::kFinal;
        continue;
      }
      PrintStates();
    }
    if (common::StopRequested()) {
      qnState_.c = kQnStopped;
      status_ = common::kStopStatus;
      return;
    }
    int32_t code = 0;
    reportSeam().reportStepResults(code);
    if (++state_.iterationCounter > maxIter) {
      --state_.iterationCounter;
      qnState_.c = kQnIterationLimit;
      next = Next::kFinal;
      continue;
    }
    if (++count_ > limit_) {
      --count_;
      --state_.iterationCounter;
      next = Next::kFinal;
      continue;
    }
    if (!Gradient())
      return;
    TraceGradients();
    if (qnState_.gradState == 2)
      UpdateHessian();
    Direction(r);
    next = LineSearch(r);
  }
}

} // namespace

int32_t ConversionLength(int32_t K) {
  const int64_t needed = 2 * static_cast<int64_t>(std::max(K, 0)) + 2;
  int64_t length = 8;
  while (length < needed && length < (int64_t{1} << 30))
    length *= 2;
  return static_cast<int32_t>(length);
}

QnState &qnState() { return gQn; }

void QnHessianUpdate(std::span<double> H, std::span<const double> g, std::span<const double> G,
                     std::span<double> S, double alpha, double GS, int32_t &IR) {
  const auto nn = static_cast<int32_t>(g.size());
  double gs = 0.0;
  for (size_t i = 0; i < g.size(); ++i)
    gs += G[i] * S[i];
  const double v = gs - GS;
  std::copy(g.begin(), g.end(), S.begin());
  if (!(v > 0.0))
    return;
  std::vector<double> z(g.size()), w(g.size());
  if (v + alpha * GS > 0.0) {
    const double c1 = alpha / (v - alpha * GS);
    std::copy(g.begin(), g.end(), z.begin());
    LdlRankOneUpdate(H, nn, z, -c1, w, IR, 0, kQnEps);
    for (size_t i = 0; i < g.size(); ++i)
      z[i] = G[i] + (c1 * v - 1.0) * g[i];
    LdlRankOneUpdate(H, nn, z, 1.0 / (v * c1 * v), w, IR, 0, 0.0);
  } else {
    std::copy(g.begin(), g.end(), z.begin());
    IR = -IR;
    LdlRankOneUpdate(H, nn, z, 1.0 / GS, w, IR, 0, 0.0);
    IR = -IR;
    for (size_t i = 0; i < g.size(); ++i)
      z[i] = G[i] - g[i];
    LdlRankOneUpdate(H, nn, z, 1.0 / (v * alpha), w, IR, 0, 0.0);
  }
}

void QnDirection(std::span<const double> H, int32_t IR, std::span<const double> G, std::span<double> S) {
  const auto nn = static_cast<int32_t>(G.size());
  const auto at = [&](int32_t k) { return H[static_cast<size_t>(k - 1)]; };
  const auto Sv = [&](int32_t i) -> double & { return S[Ix(i)]; };
  for (int32_t i = 1; i <= nn; ++i)
    Sv(i) = -G[Ix(i)];
  if (nn == 1) {
    if (H[0] != 0.0)
      S[0] /= H[0];
    return;
  }
  if (IR < nn)
    return;
  // L at (i, j), i < j, position j (j - 1) / 2 + i holds L(j, i); D(i) at i (i + 1) / 2.
  for (int32_t i = 1; i <= nn; ++i)
    for (int32_t k = 1; k < i; ++k)
      Sv(i) -= at(i * (i - 1) / 2 + k) * Sv(k);
  for (int32_t i = 1; i <= nn; ++i)
    Sv(i) /= at(i * (i + 1) / 2);
  for (int32_t i = nn; i >= 1; --i)
    for (int32_t k = i + 1; k <= nn; ++k)
      Sv(i) -= at(k * (k - 1) / 2 + i) * Sv(k);
}

void ProbeNewtonStep(const HbPointArrays &a, std::span<int32_t> I, std::span<double> X, std::span<double> R,
                     int32_t &status) {
  HbStageOps &ops = hbStageOps();
  status = 0;
  if (qnState().error <= hbEvalState().newtonTol) {
    SolveStopReason() = kReasonConverged;
    return;
  }
  int32_t m = 0;
  ops.Residual(a, R, m, status);
  if (status != 0)
    return;
  const int32_t nd = nlDevTab().count;
  const int32_t k = static_cast<int32_t>(X.size()) - nd;
  if (k < 1 || k < 2 * nd || static_cast<size_t>(k) > R.size()) {
    common::MsgRptI(common::msgkey::kHbResidualCount, common::kSevError, common::kModeHold);
    common::MsgRptI(common::msgkey::kStepAbandoned, common::kSevError, common::kModeDeliver);
    status = -1;
    return;
  }
  const int64_t kk = static_cast<int64_t>(k) * k;
  if (kk > std::numeric_limits<int32_t>::max()) {
    common::MsgRptI(common::msgkey::kWorkStorage, common::kSevError, common::kModeDeliver);
    status = -1;
    return;
  }
  if (ops.JacLength() != static_cast<int32_t>(kk)) {
    int32_t st = 0;
    ops.JacAlloc(static_cast<int32_t>(kk), st);
    if (st != 0) {
      common::MsgRptI(common::msgkey::kWorkStorage, common::kSevError, common::kModeDeliver);
      status = -1;
      return;
    }
  }
  // The linear admittance at the device ports on the first spectral line.
  const HbDims &dims = hbDims();
  const int64_t np = static_cast<int64_t>(dims.devicePorts) + dims.externalPorts;
  const auto admittance = [&](int32_t r, int32_t c) -> std::complex<double> {
    const int64_t pos = static_cast<int64_t>(c - 1) * np + (r - 1);
    return np > 0 && pos >= 0 && static_cast<size_t>(pos) < a.YK.size() ? a.YK[static_cast<size_t>(pos)]
                                                                        : std::complex<double>{};
  };
  const auto refused = [&] {
    common::MsgRptI(common::msgkey::kHbSingularJacobian, common::kSevError, common::kModeDeliver);
    status = -1;
  };
  for (int32_t da = 1; da <= nd; ++da) {
    for (int32_t db = 1; db <= nd; ++db) {
      std::complex<double> y{};
      const int32_t fb = FamilyOfDevice(db);
      if (fb == kFamilyVprb)
        y = admittance(da, db);
      else if (fb == kFamilyIprb && da == db)
        y = {1.0, 0.0};
      const std::array<std::array<double, 2>, 2> block{{{y.real(), -y.imag()}, {y.imag(), y.real()}}};
      for (int32_t r = 0; r < 2; ++r) {
        for (int32_t c = 0; c < 2; ++c) {
          const int32_t row = 2 * da - 1 + r, col = 2 * db - 1 + c;
          int32_t st = 0;
          ops.SetJacob((col - 1) * k + row, block[static_cast<size_t>(r)][static_cast<size_t>(c)], st);
          if (st != 0) {
            refused();
            return;
          }
        }
      }
    }
  }
  std::vector<int32_t> ownPiv;
  std::span<int32_t> piv =
      I.size() >= 2 * X.size() ? I.subspan(X.size(), static_cast<size_t>(k)) : std::span<int32_t>{};
  if (piv.empty()) {
    ownPiv.assign(static_cast<size_t>(k), 0);
    piv = ownPiv;
  }
  int32_t info = 0;
  ops.JacFactor(k, piv, info);
  if (info == 0)
    ops.JacSolve(k, piv, R.first(static_cast<size_t>(k)), info);
  if (info != 0) {
    if (info == common::kStopStatus) {
      status = common::kStopStatus;
      return;
    }
    refused();
    return;
  }
  for (int32_t i = 0; i < k; ++i)
    X[static_cast<size_t>(i)] -= R[static_cast<size_t>(i)];
  double f = 0.0;
  ops.Objective(a, X, kStagePlain, f, status);
  qnState().error = f;
  if (status == 0 && hbState().iterationCounter < 1)
    hbState().iterationCounter = 1;
}

void QNEWT(std::span<double> H, const HbPointArrays &a, const RunOptions &options, std::span<double> W,
           std::span<int32_t> I, std::span<double> X, std::span<double> R, std::span<double> Z,
           std::span<double> T, std::span<double> Gout, std::span<const int32_t> idx, int32_t &status,
           double &F, int32_t &count, int32_t limit, int32_t &force) {
  QnRun(H, a, options, W, I, X, R, Z, T, Gout, idx, status, F, count, limit, force).Run();
}

} // namespace qjeng
