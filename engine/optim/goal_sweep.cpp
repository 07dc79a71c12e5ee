// The goal evaluation over the frequency sweep: the nominal pass and one pass per perturbed
// variable, each a sweep of the goal frequencies. Every position of the goal records is checked
// before it is followed and every walk is bounded; the per-point memory and the collected blocks
// are sized from the sweep and the goal list.
#include "engine/optim/goal_sweep.h"
#include "engine/core/seams/report.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "common/numeric/mag_floor.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/circuit_layout.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/linear/goals/goal_records.h"
#include "engine/linear/solve/analysis_point.h"
#include "engine/optim/goal_term.h"
#include "engine/optim/resp_model.h"
#include "engine/optim/var_place.h"
#include "engine/optim/var_transform.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;
using Cf = std::complex<float>;

constexpr float kRfPoint = 1e5f;
constexpr int32_t kOutReqTerms = 4;
constexpr int32_t kSolveListMode = 2;
constexpr double kTinyTermination = 1e-37;
constexpr int32_t kActiveSkip = 2;
constexpr int32_t kFirstSelectorKind = 6, kLastSelectorKind = 999;

LsqMode gLsq;

float Word(int32_t pos) { return circuit().at(pos); }
int32_t IWord(int32_t pos) { return truncWord(circuit().at(pos)); }

// Every goal block of the goal list at `start`, in list order; false after a bad position.
bool GoalBlocks(int32_t start, std::vector<int32_t> &blocks) {
  GoalPoint all;
  all.allWindows = true;
  int64_t where = 0;
  if (CollectGoalBlocks(start, all, static_cast<size_t>(kCompiledCircuitWords), blocks, where) ==
      GoalListFault::kNone)
    return true;
  return GoalFault(kGoalErrorWord, kDetailPosition);
}

// The groups of a block, bounded; false after a bad position.
bool Groups(const GoalBlockView &b, std::vector<int32_t> &groups) {
  groups.clear();
  for (int64_t gl = b.groupList(), n = 0; n < kCompiledCircuitWords; ++gl, ++n) {
    if (!GoalWordsHeld(gl, gl))
      return GoalFault(kGoalErrorWord, kDetailPosition);
    const int32_t g = IWord(static_cast<int32_t>(gl));
    if (g == 0)
      return true;
    if (!GoalWordsHeld(g, static_cast<int64_t>(g) + kGoalGroupHead - 1))
      return GoalFault(kGoalErrorWord, kDetailPosition);
    groups.push_back(g);
  }
  return GoalFault(kGoalErrorWord, kDetailPosition);
}

class Evaluation {
public:
  explicit Evaluation(CircuitWalk &walk, int32_t start = linCtl().OptGoalStart,
                      std::vector<double> *values = nullptr)
      : walk_(walk), start_(start) {
    c_.values = values;
  }
  void Run();
  // The nominal pass alone, its entries' values recorded.
  void Values() {
    if (!Prepare())
      return;
    goalDevTab().column = 1;
    goalDevTab().counter = 0;
    c_.pass = 0;
    Pass();
  }

private:
  bool Prepare();
  bool Pass();
  bool Point(int32_t k);
  bool Block(int32_t g);
  bool Group(int32_t gp, bool &first);
  bool Terminations(const GoalBlockView &b);

  CircuitWalk &walk_;
  int32_t start_ = 0; // the goal list
  GoalTermContext c_;
  int32_t optimiser_ = 0;
  bool lsq_ = false;
  int32_t active_ = 0;
  int32_t model_ = 0;
  int32_t pairs_ = 0;
  bool flag_ = true; // the point flag
  float M_ = 0.0f;
  std::vector<int32_t> counts_;    // nominal deviations per point
  std::vector<char> positive_;     // a nominal deviation of the point was positive
  std::vector<int32_t> collected_; // the blocks of the current point
  std::vector<int32_t> groups_;
  std::vector<int32_t> all_;
};

// The evaluation's settings, the per-point memory and the goal blocks; false after a bad position.
bool Evaluation::Prepare() {
  common::ErrorWords &ew = common::errorWords();
  ew.status = 0;
  ew.detail = 0;
  const StatOpt &so = statOpt();
  active_ = truncWord(so.at(23));
  model_ = truncWord(so.at(55));
  optimiser_ = optimiserKind().kind;
  lsq_ = lsqMode().on == 1;
  const int32_t points = std::max(circuit().nFreq, 0);
  counts_.assign(static_cast<size_t>(points) + 1, 0);
  positive_.assign(static_cast<size_t>(points) + 1, 0);
  if (!GoalBlocks(start_, all_))
    return false;
  collected_.reserve(all_.size());
  const OutReq &req = outReq();
  for (int32_t k = 0; k < kGoalMaxPorts; ++k)
    c_.terms[static_cast<size_t>(k)] = req.term[static_cast<size_t>(k < kOutReqTerms ? k : 0)];
  c_.lsq = lsq_;
  c_.optimiser = optimiser_;
  c_.h = kGoalStep;
  return true;
}

void Evaluation::Run() {
  common::ErrorWords &ew = common::errorWords();
  if (!Prepare())
    return;
  const int32_t nvar = std::clamp(varTab().count, 0, kGoalDevColumns);
  OptSpec &o = optSpec();
  GoalDevTab &dev = goalDevTab();
  LmState &lm = lmState();
  if (lsq_ && optimiser_ == kOptimiserLevMar)
    lm.counter = 0;
  for (int32_t v = 0; v <= nvar; ++v) {
    int32_t pos = 0;
    float x0 = 0.0f, lo = 0.0f;
    if (v > 0) {
      // The next variable, perturbed by h relative.
      pos = OptVarPar(v);
      if (!GoalWordsHeld(pos - 1, pos)) {
        GoalFault(kGoalErrorWord, kDetailPosition);
        return;
      }
      x0 = Word(pos);
      lo = Word(pos - 1);
      circuit().at(pos) = static_cast<float>((1.0 + kGoalStep) * x0);
      if (optimiser_ == kOptimiserLevMar)
        c_.stepFactor = o.R[static_cast<size_t>(v)] / common::MagFloor(x0);
      ClrElemMarks();
    } else {
      ClrElemMarks();
    }
    c_.pass = v;
    c_.residuals = 0;
    dev.column = v == 0 ? 1 : v;
    dev.counter = 0;
    c_.mnWanted = false;
    const bool ok = Pass();
    if (v > 0)
      circuit().at(pos) = x0;
    if (!ok)
      return;
    o.L[0] += 1.0f;
    const double slope = v > 0 ? (1.0 - lo / common::MagFloor(x0)) / kGoalStep : 0.0;
    if (lsq_ && optimiser_ != kOptimiserLevMar) {
      float F = 0.0f;
      GoalMeanSum(F);
      if (ew.status != 0)
        return;
      if (c_.mnWanted)
        MnSqTerm(F, c_.mnWeight, walk_);
      if (v == 0)
        o.B[0] = F;
      else
        o.B[static_cast<size_t>(v)] = static_cast<float>((F - o.B[0]) * slope);
    } else if (lsq_) {
      if (v == 0 && lm.residualOnly != 0)
        return;
    } else {
      if (c_.mnWanted)
        MnDevTerm(c_.mnWeight, walk_);
      if (ew.status != 0)
        return;
      if (v == 0) {
        dev.count = dev.counter;
        if (model_ == kModelStateBuild)
          return;
        M_ = dev.count > 0 ? dev.d(1, 1) : 0.0f;
        for (int32_t r = 1; r <= dev.count; ++r) {
          dev.R[static_cast<size_t>(r - 1)] = dev.d(r, 1);
          M_ = std::max(M_, dev.d(r, 1));
        }
        dev.M = M_;
        // The minimax optimiser's objective is the largest deviation itself.
        if (optimiser_ == kOptimiserMinimax)
          o.B[0] = M_;
      } else {
        for (int32_t r = 1; r <= dev.count; ++r)
          dev.d(r, v) = static_cast<float>((dev.d(r, v) - dev.R[static_cast<size_t>(r - 1)]) * slope);
      }
    }
    if (optimiser_ == kOptimiserRandom)
      break;
  }
  if (!lsq_ && optimiser_ != kOptimiserMinimax)
    LeastPth(optimiser_ == kOptimiserGradient ? 1 : 0);
}

bool Evaluation::Pass() {
  const CompiledCircuit &cc = circuit();
  const int32_t count = cc.nFreq;
  if (count > 0 && !GoalWordsHeld(cc.freqListPos, static_cast<int64_t>(cc.freqListPos) + count - 1))
    return GoalFault(kGoalErrorWord, kDetailPosition);
  linCtl().pointsAbove0 = 0;
  linCtl().pointsAboveRf = 0;
  pairs_ = cc.GroupDelayPairs;
  c_.delayUnit = 1.0f;
  flag_ = true;
  if (pairs_ != 0) {
    std::string unit, delay;
    reportSeam().frequencyAndDelayUnits(c_.delayUnit, unit, delay);
    if (cc.GroupDelayPert > 0.0f)
      flag_ = false;
  }
  for (int32_t k = 1; k <= count; ++k) {
    if (!Point(k))
      return false;
    if (pairs_ != 0)
      flag_ = !flag_;
  }
  return true;
}

bool Evaluation::Point(int32_t k) {
  const CompiledCircuit &cc = circuit();
  const int32_t pos = cc.freqListPos + k - 1;
  GoalPoint p;
  p.f = Word(pos);
  p.fPrev = k > 1 ? Word(pos - 1) : p.f;
  p.fNext = k < cc.nFreq ? Word(pos + 1) : p.f;
  p.pairs = pairs_;
  p.auxiliary = !flag_;
  p.allWindows = goalEvalKind().kind == kEvalAllWindows;
  c_.point = k;
  c_.f = p.f;
  c_.fPrev = p.fPrev;
  c_.pointFlag = flag_;
  common::SetElementFrequency(p.f, common::AngularPrecision::kDouble);
  linCtl().freqIndex = k;
  int64_t where = 0;
  if (CollectGoalBlocks(start_, p, all_.size(), collected_, where) != GoalListFault::kNone)
    return GoalFault(kGoalErrorWord, kDetailPosition);
  GoalDevTab &dev = goalDevTab();
  const auto slot = static_cast<size_t>(k);
  if (c_.pass >= 1 && active_ >= kActiveSkip && dev.M > 0.0f && !lsq_ && positive_[slot] == 0) {
    // Every goal of the point was met at the nominal values: its rows keep the nominal
    // deviations, so their derivatives are 0.
    const int32_t column = std::clamp(dev.column, 1, kGoalDevColumns);
    for (int32_t r = dev.counter + 1; r <= dev.counter + counts_[slot] && r <= kGoalDevRows; ++r)
      dev.d(r, column) = dev.R[static_cast<size_t>(r - 1)];
    dev.counter += counts_[slot];
    return true;
  }
  if (collected_.empty())
    return true;
  if (p.f > kRfPoint)
    ++linCtl().pointsAboveRf;
  if (p.f > 0.0f)
    ++linCtl().pointsAbove0;
  if (cc.NlDevicesFlag != 0)
    SolveSubCkts(walk_, kSolveListMode, static_cast<int32_t>(collected_.size()), collected_);
  else
    SolveFreq(walk_);
  if (common::errorWords().status != 0)
    return false;
  const int32_t before = dev.counter;
  for (int32_t g : collected_)
    if (!Block(g))
      return false;
  if (c_.pass == 0 && active_ >= kActiveSkip) {
    counts_[slot] = dev.counter - before;
    for (int32_t r = before + 1; r <= dev.counter && r <= kGoalDevRows; ++r)
      if (dev.d(r, 1) > 0.0f)
        positive_[slot] = 1;
  }
  return true;
}

bool Evaluation::Terminations(const GoalBlockView &b) {
  OutReq &req = outReq();
  for (int32_t port = 1; port <= c_.ports; ++port) {
    Cf z;
    int32_t kind = 0;
    int64_t where = 0;
    switch (ResolveTermination(b.termWord(port), c_.point, kTinyTermination, z, kind, where)) {
    case TermFault::kKind:
      return GoalFault(kGoalErrorWord, kDetailTermKind);
    case TermFault::kOutside:
      return GoalFault(kGoalErrorWord, kDetailPosition);
    case TermFault::kTiny:
      return GoalFault(kGoalErrorWord, kDetailTiny);
    default:
      break;
    }
    c_.terms[static_cast<size_t>(port - 1)] = z;
    if (port <= kOutReqTerms)
      req.term[static_cast<size_t>(port - 1)] = z;
  }
  return true;
}

bool Evaluation::Block(int32_t g) {
  const GoalBlockView b{g};
  c_.block = g;
  c_.ports = b.ports();
  if (c_.ports < 1 || c_.ports > kGoalMaxPorts)
    return GoalFault(kGoalErrorWord, kDetailNoPorts);
  if (!GoalWordsHeld(g, static_cast<int64_t>(b.termWord(c_.ports)) + kGoalTermWords - 1))
    return GoalFault(kGoalErrorWord, kDetailPosition);
  c_.record = b.result();
  const int32_t n = c_.ports;
  if (!GoalWordsHeld(c_.record, static_cast<int64_t>(c_.record) + 2 * n * n))
    return GoalFault(kGoalErrorWord, kDetailPosition);
  c_.resultKind = IWord(c_.record);
  if (std::abs(c_.resultKind) < 1)
    return GoalFault(kGoalErrorWord, kDetailNoPorts);
  c_.stored.fill({});
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t j = 1; j <= n; ++j) {
      const int32_t w = c_.record + 1 + 2 * ((i - 1) * n + (j - 1));
      c_.stored[static_cast<size_t>((i - 1) + (j - 1) * kGoalMatDim)] = {Word(w), Word(w + 1)};
    }
  c_.form = 0;
  if (!Terminations(b))
    return false;
  if (!Groups(b, groups_))
    return false;
  const std::vector<int32_t> groups = groups_;
  for (int32_t gp : groups) {
    const GoalGroupView grp{gp};
    GoalPoint p;
    p.f = c_.f;
    p.fPrev = c_.fPrev;
    const int32_t pos = circuit().freqListPos + c_.point - 1;
    p.fNext = c_.point < circuit().nFreq ? Word(pos + 1) : c_.f;
    p.pairs = pairs_;
    p.auxiliary = !flag_;
    p.allWindows = goalEvalKind().kind == kEvalAllWindows;
    if (!InGoalWindow(grp.lower(), grp.upper(), p))
      continue;
    bool first = true;
    if (!Group(gp, first))
      return false;
  }
  return true;
}

bool Evaluation::Group(int32_t gp, bool &first) {
  const GoalGroupView grp{gp};
  if (flag_ && first)
    grp.counter() += 1.0f;
  first = false;
  const int32_t count = grp.entries();
  int64_t e = grp.firstEntry();
  for (int32_t i = 0; i < count; ++i) {
    if (!GoalWordsHeld(e, e + kGoalEntryHead - 1))
      return GoalFault(kGoalErrorWord, kDetailPosition);
    const GoalEntryView entry{static_cast<int32_t>(e)};
    if (!GoalWordsHeld(e, entry.next() - 1) || entry.weightCount() < 0)
      return GoalFault(kGoalErrorWord, kDetailPosition);
    // The group's form: from the first entry's thousands, or from the group's word 0. A later entry
    // whose thousands name another form (`ms21` and `mz21` on lines with no `f` between) is taken in
    // its own: read in the first one's, it would weigh Z21 against an S21 target.
    const int32_t kind = entry.kind();
    const bool selector = kind >= kFirstSelectorKind && kind <= kLastSelectorKind;
    if (i == 0 || !selector) {
      const int32_t form = selector ? grp.formWord() : kind / kAnalysisKindStep;
      if (form != c_.form && !PrepareGoalForm(c_, form))
        return false;
    }
    c_.accumulator = gp + 3;
    if (!GoalTerm(static_cast<int32_t>(e), c_))
      return false;
    e = entry.next();
  }
  return true;
}

} // namespace

LsqMode &lsqMode() { return gLsq; }

void GoalSweep(CircuitWalk &walk) { Evaluation(walk).Run(); }

void GoalSweep() { GoalSweep(productionWalk()); }

bool GoalValues(CircuitWalk &walk, int32_t goalStart, std::vector<double> &values) {
  values.clear();
  lsqMode().on = 0;
  Evaluation(walk, goalStart, &values).Values();
  return common::errorWords().status == 0;
}

void PutGoalDev(float first, float second, float w) {
  GoalDevTab &t = goalDevTab();
  const float c = optimiserKind().kind == kOptimiserMinimax ? std::fabs(w) : std::sqrt(std::fabs(w));
  const auto scaled = [c, w](float d) { return d == 0.0f ? d : (w < 0.0f ? c / d : c * d); };
  const auto store = [&t](float d) {
    if (++t.counter > kGoalDevRows) {
      common::msg_report_key_plain(common::kSevError, mk::kGoalDevsFull);
      common::errorWords().status = 1;
      return false;
    }
    // While the response model is built its deviations keep their sign, the flag beside them.
    if (statOpt().count(55) == kModelStateBuild) {
      PutModelDev(t.counter, d, t.twoSided != 0);
      return true;
    }
    const int32_t column = std::clamp(t.column, 1, kGoalDevColumns);
    t.d(t.counter, column) = t.twoSided != 0 ? std::fabs(d) : d;
    return true;
  };
  // The minimax optimiser linearises every deviation, and |d| has no derivative where the goal is
  // met: it would stall short of an attainable zero. It gets the pair d and -d instead, whose larger
  // is |d| and each of which is smooth there.
  const bool pair =
      t.twoSided != 0 && optimiserKind().kind == kOptimiserMinimax && statOpt().count(55) != kModelStateBuild;
  const auto put = [&](float d) {
    if (!pair)
      return store(d);
    const int32_t sided = t.twoSided;
    t.twoSided = 0;
    const bool ok = store(d) && store(-d);
    t.twoSided = sided;
    return ok;
  };
  if (!put(scaled(first)))
    return;
  if (t.twoEntry != 0)
    put(scaled(second));
}

void LeastPth(int32_t gradient) {
  GoalDevTab &t = goalDevTab();
  const int32_t n = std::clamp(t.count, 0, kGoalDevRows);
  double M = t.M;
  const double offset = std::fabs(M) <= 1e-10 ? 1e-5 : 0.0;
  M -= offset;
  const double p = M < 0.0 ? -2.0 : 2.0;
  std::vector<double> u(static_cast<size_t>(n)), up(static_cast<size_t>(n));
  double S = 0.0;
  for (int32_t r = 0; r < n; ++r) {
    double x = (t.R[static_cast<size_t>(r)] - offset) / M;
    if (p > 0.0 && x <= 0.0)
      x = 0.0;
    u[static_cast<size_t>(r)] = x;
    if (x != 0.0 || p > 0.0) {
      S += std::pow(x, p);
      up[static_cast<size_t>(r)] = x != 0.0 ? std::pow(x, p - 1.0) : 0.0;
    }
  }
  OptSpec &o = optSpec();
  const double root = S > 0.0 ? std::pow(S, 1.0 / p) : 0.0;
  o.B[0] = static_cast<float>(root * M);
  if (gradient == 0 || S <= 0.0)
    return;
  const int32_t nvar = std::clamp(varTab().count, 0, kGoalDevColumns);
  for (int32_t v = 1; v <= nvar; ++v) {
    double sum = 0.0;
    for (int32_t r = 1; r <= n; ++r)
      sum += up[static_cast<size_t>(r - 1)] * t.d(r, v);
    o.B[static_cast<size_t>(v)] = static_cast<float>(root / S * sum);
  }
}

void GoalMeanSum(float &objective) {
  objective = 0.0f;
  std::vector<int32_t> blocks, groups;
  if (!GoalBlocks(linCtl().OptGoalStart, blocks))
    return;
  int32_t total = 0;
  bool negative = false;
  for (int32_t g : blocks) {
    if (!Groups(GoalBlockView{g}, groups))
      return;
    for (int32_t gp : groups) {
      const GoalGroupView grp{gp};
      const int32_t n = truncWord(grp.counter());
      negative = negative || n < 0;
      if (n > 0)
        objective += grp.accumulator() / static_cast<float>(n);
      total += std::max(n, 0);
    }
  }
  if (total == 0 || negative) {
    common::SetRtn("GoalMeanSum");
    common::msg_report_key_plain(common::kSevError, mk::kGoalEvalError);
    common::errorWords().status = kNoGoalPointWord;
    common::errorWords().detail = -1;
  }
}

} // namespace qjeng
