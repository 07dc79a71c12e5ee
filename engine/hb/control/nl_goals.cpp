// SetNlGoals and NlObjective: the goal tables of a nonlinear optimisation rebuilt for the present
// point, and the harmonic-balance evaluation of a nonlinear optimiser's objective.
#include "engine/hb/control/nl_goals.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/run_options.h"
#include "engine/core/services/array_store.h"
#include "engine/hb/control/init_guess.h"
#include "engine/hb/control/nl_outputs.h"
#include "engine/hb/control/nl_records.h"
#include "engine/hb/control/run_entry.h"
#include "engine/hb/control/source_values.h"
#include "engine/hb/solver/error_norms.h"
#include "engine/hb/solver/jacobian/gradient.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr int32_t kConditionItem = 1;
constexpr int32_t kResponseItem = 2;
constexpr int32_t kToneCondition = 1;  // a tone given by its number
constexpr int32_t kTone1Condition = 2; // tone 1
constexpr int32_t kSourceConditionFirst = 100;
constexpr int32_t kSourceConditionLast = 999;
constexpr double kRelTol = 1e-6;
constexpr double kSmallestGoalScale = 1e-8; // a smaller largest goal value scales by 1
// Response kinds with rules of their own.
constexpr int32_t kRenamedFirst = 26, kRenamedLast = 28, kRenameShift = 3;
constexpr int32_t kNoiseKindA = 9, kNoiseKindB = 11, kNoiseKindC = 12;
constexpr int32_t kSourceEntryKind = 2; // a sweep entry of a source
constexpr int32_t kSweptList = 2, kSweptRatioList = 3;

NlObjectiveOps gOps;

// The run arrays are sized for the present circuit before the run, as the run entry sizes them.
void EngineRun(int32_t &status) { AllocHbArrays(status); }

// The gradient the last point solve kept by the variables after the state, one entry per variable.
void EngineGradient(std::span<float> g, int32_t &status) {
  status = 0;
  const std::vector<double> &kept = varGradient();
  for (size_t i = 0; i < kept.size() && i < g.size(); ++i)
    g[i] = static_cast<float>(kept[i]);
}

bool RebuildRequested() { return IsOn(hbState().LmGoalRebuild) || IsOn(optSpec().scalePass); }

bool Within(double v, double a, double b) { return v >= a && v <= b; }

// The tested value of a source condition of kind a b c (hundreds, tens, units) at port x: false
// after message 1172 when the circuit holds no such source.
bool SourceLevel(int32_t ck, const NoptCondition &cond, double &value, int32_t &status) {
  const int32_t a = ck / 100, b = (ck / 10) % 10;
  int32_t c = ck % 10;
  if (c == 0)
    c = a == 1 ? kLevelWatts : a == 2 ? kLevelVolts : a == 3 ? kLevelAmperes : 0;
  const int32_t x = cond.index;
  if (b == 0) {
    int32_t count = 0;
    GetNumSrc(count);
    for (int32_t i = 1; i <= count; ++i) {
      NexcSource src;
      GetNexcSrc(i, src, status);
      if (status != 0)
        return false;
      if (src.kind == 0 && src.port == x && src.unitKind == c) {
        value = x >= 1 && x <= kMaxHbPorts ? hbPorts()[static_cast<size_t>(x - 1)].dc : 0.0;
        return true;
      }
    }
  } else {
    NexcSource src;
    for (int32_t i = 1; FindSource(i, src, status); ++i) {
      if (src.port != x || src.kind != b || src.unitKind != c || (b == 1 && src.k != cond.c))
        continue;
      std::complex<double> level{};
      SourceValue(1, c, i, level);
      value = level.real();
      if (src.valueKind != kSweptList && src.valueKind != kSweptRatioList)
        return true;
      const SwpTab &sw = swpTab();
      const int32_t row = hbState().sweepStep + 1;
      for (int32_t j = 1; j <= std::clamp(sw.count, 0, kMaxSweepEntries); ++j) {
        const SwpEntry &e = sw.entries[static_cast<size_t>(j - 1)];
        if (e.kind == kSourceEntryKind && e.rfSource != 0 && e.index == i && PathStore::HasRow(row)) {
          value = pathStore().row(row)[static_cast<size_t>(j - 1)];
          break;
        }
      }
      return true;
    }
    if (status != 0)
      return false;
  }
  common::MsgRptI(mk::kNlGoalNoSource, common::kSevError, common::kModeDeliver);
  status = -1;
  return false;
}

bool IsToneCondition(const NoptCondition &cond) {
  return cond.kind == kToneCondition || cond.kind == kTone1Condition;
}

// Whether the tone of a tone condition lies in its band at the present point.
bool ToneHolds(const NoptCondition &cond) {
  const double lo = cond.lower, hi = cond.upper;
  const int32_t t = cond.kind == kTone1Condition ? 1 : cond.index;
  if (t < 1 || t > 3)
    return false;
  const double rho = RebuildRequested() ? 0.0 : cond.multiplier;
  const double v = hbState().toneFreq[static_cast<size_t>(t - 1)] - rho * hbState().toneFreq[0];
  const double eps = std::abs(lo) * kRelTol;
  if (std::abs(lo - hi) >= eps)
    return Within(v, lo - eps, hi + std::abs(hi) * kRelTol);
  return std::abs(v - lo) <= eps;
}

// Whether a condition holds (a passed-over one holds); status -1 after 1172.
bool ConditionHolds(const NoptCondition &cond, int32_t &rangeCondition, int32_t &status) {
  const AnalysisFlags &f = analysisFlags();
  const int32_t ck = cond.kind;
  const double lo = cond.lower, hi = cond.upper;
  if (IsToneCondition(cond))
    return ToneHolds(cond);
  if (ck < kSourceConditionFirst || ck > kSourceConditionLast) {
    common::MsgRptI(mk::kNlGoalNoSource, common::kSevError, common::kModeDeliver);
    status = -1;
    return false;
  }
  const bool anyIndex = cond.c[0] != 0 || cond.c[1] != 0 || cond.c[2] != 0;
  const bool upperIndex = cond.c[1] != 0 || cond.c[2] != 0;
  const bool sideband = (IsOn(f.NOISEFLAG) && !IsOn(f.LinSSAna)) || IsOn(f.SSMIXER);
  const bool aboveDc = hbSpectrum().lines > 0;
  if ((IsOn(f.LinSSAna) && anyIndex) || (sideband && (aboveDc ? upperIndex : anyIndex)))
    return true;
  double v = 0.0;
  if (!SourceLevel(ck, cond, v, status))
    return false;
  const double dlo = std::abs(lo) * kRelTol, dhi = std::abs(hi) * kRelTol;
  if (std::abs(lo - hi) >= dlo) {
    if (rangeCondition == 0)
      rangeCondition = 1;
    return hi <= lo ? Within(v, hi - dhi, lo + dlo) : Within(v, lo - dlo, hi + dhi);
  }
  return std::abs(v - lo) <= dlo;
}

// Whether a response of this kind is taken in the present analysis.
bool KindTaken(int32_t kind) {
  const AnalysisFlags &f = analysisFlags();
  if (IsOn(f.LinSSAna))
    return false;
  if (IsOn(f.NOISEFLAG) && IsOn(hbSampl().multiToneNoise))
    return kind == kNoiseTwoTone || kind == kMixerOutput;
  if (IsOn(f.SSMIXER))
    return kind == kMixerOutput;
  if (kind == kNoiseTwoTone)
    return false;
  if (kind == kNoiseKindA || kind == kNoiseKindB || kind == kNoiseKindC)
    return IsOn(f.NOISEFLAG);
  return kind != kMixerOutput;
}

void TakeResponse(int32_t item, NoptResponse r, int32_t &goalsPresent, int32_t &status) {
  NlResponse &q = r.response;
  if (!KindTaken(q.kind))
    return;
  if (q.kind >= kRenamedFirst && q.kind <= kRenamedLast)
    q.kind += kRenameShift;
  if (!IsOn(hbCtl().modulationOutput) && q.kind >= kModulationFirst && q.kind <= kModulationLast)
    return;
  ChkOutDef(q.kind, item, q.port, q.k, q.port2, q.kb, q.unit, status);
  if (status == 0)
    AddOutQty(q.kind, q.port, q.k, q.port2, q.kb, q.unit, status);
  if (status == 0)
    AddGoal(outputQuantityTable().count, r.goalType, r.goal, r.weight, status);
  if (status != 0)
    return;
  if (RebuildRequested()) {
    OptSpec &o = optSpec();
    o.goalScale = std::max(o.goalScale, static_cast<float>(r.weight));
    ++lmState().K;
  }
  OutputQuantityTable &t = outputQuantityTable();
  if (q.kind == kNoiseTwoTone || q.kind == kMixerOutput)
    t.OutFreqDef[static_cast<size_t>(t.count - 1)] = {q.k[0], q.k[1], q.kb[0], q.kb[1]};
  goalsPresent = -1;
}

} // namespace

void BindNlObjectiveOps(const NlObjectiveOps &ops) { gOps = ops; }

std::vector<int8_t> NlGoalBandsHeld(int32_t &status) {
  status = 0;
  int32_t goals = 0;
  GetNumNOpt(goals);
  std::vector<int8_t> held(static_cast<size_t>(std::max(goals, 0)), -1);
  for (int32_t p = 1; p <= goals; ++p) {
    int32_t items = 0, q = 0;
    GetNOpt(p, items, q, status);
    if (status != 0)
      return held;
    int8_t &h = held[static_cast<size_t>(p - 1)];
    for (int32_t i = 1; i <= items; ++i) {
      int32_t type = 0;
      GetNOptItem(q, i, type, status);
      if (status != 0)
        return held;
      if (type != kConditionItem)
        continue;
      NoptCondition cond;
      GetNOptVal(q, i, cond, status);
      if (status != 0)
        return held;
      // A deviation (a multiplier of tone 1 taken off) is no band of a frequency of its own.
      if (!IsToneCondition(cond) || cond.multiplier != 0)
        continue;
      const bool holds = ToneHolds(cond);
      h = h == -1 ? (holds ? 1 : 0) : (h == 1 && holds ? 1 : 0);
    }
  }
  return held;
}

void SetNlGoals(int32_t &goalsPresent, int32_t &rangeCondition, int32_t &status) {
  status = 0;
  outputQuantityTable().count = 1;
  outputQuantityTable().modPortCount = 0;
  hbGoalTab().count = 1;
  goalsPresent = 0;
  int32_t goals = 0;
  GetNumNOpt(goals);
  for (int32_t p = 1; p <= goals; ++p) {
    int32_t items = 0, q = 0;
    GetNOpt(p, items, q, status);
    if (status != 0)
      return;
    bool applies = true;
    for (int32_t i = 1; i <= items && applies; ++i) {
      int32_t type = 0;
      GetNOptItem(q, i, type, status);
      if (status != 0)
        return;
      if (type != kConditionItem)
        continue;
      NoptCondition cond;
      GetNOptVal(q, i, cond, status);
      if (status == 0)
        applies = ConditionHolds(cond, rangeCondition, status);
      if (status != 0)
        return;
    }
    for (int32_t i = 1; i <= items && applies; ++i) {
      int32_t type = 0;
      GetNOptItem(q, i, type, status);
      if (status != 0)
        return;
      if (type != kResponseItem)
        continue;
      NoptResponse r;
      GetNOptResp(q, i, r, status);
      if (status == 0)
        TakeResponse(i, r, goalsPresent, status);
      if (status != 0)
        return;
    }
  }
  ChkGainSrc(status);
}

void NlObjective() {
  common::ErrorWords &ew = common::errorWords();
  int32_t status = 0;
  int32_t present = 0, range = 0;
  SetNlGoals(present, range, status);
  if (status == 0) {
    DerivFlags &flags = derivFlags();
    const DerivFlags kept = flags;
    SetFlag(flags.WantGradient, true);
    SetFlag(flags.WantJacobian, false);
    varGradient().clear();
    (gOps.run ? gOps.run : &EngineRun)(status);
    flags = kept;
  }
  OptSpec &o = optSpec();
  OptVector gradient = o.B;
  if (status == 0)
    (gOps.gradient ? gOps.gradient : &EngineGradient)(std::span<float>(gradient).subspan(1), status);
  if (status != 0) {
    ew.status = status;
    return;
  }
  // The optimiser's objective: the goal terms at the solved state, the error term left out.
  HbGoalTab &goals = hbGoalTab();
  goals.selector = kTermsGoalsOnly;
  HbObjFun(runOptions(), status);
  goals.selector = kTermsAll;
  if (status != 0) {
    ew.status = status;
    return;
  }
  // The sum of the squared goal terms, each relative to the largest goal value, as the linear
  // road's least-squares objective: smooth where a goal is met exactly (the least-pth norm of the
  // terms is not), and of the same size whatever the unit of the goals.
  const HbResid &res = hbResid();
  const int32_t terms = std::clamp(goals.count, 0, kMaxGoalTerms);
  double scale = 0.0;
  for (int32_t k = 2; k <= terms; ++k)
    scale = std::max({scale, std::abs(goals.at(k).target), std::abs(goals.at(k).upper)});
  if (!(scale >= kSmallestGoalScale))
    scale = 1.0;
  double squares = 0.0;
  for (int32_t k = 2; k <= terms; ++k) {
    const double t = res.T[static_cast<size_t>(k - 1)] / scale;
    squares += t * t;
  }
  o.B = gradient;
  o.B[0] = static_cast<float>(squares);
  for (int32_t k = 1; k <= terms; ++k)
    o.R[static_cast<size_t>(k - 1)] = static_cast<float>(res.T[static_cast<size_t>(k - 1)]);
}

} // namespace qjeng
