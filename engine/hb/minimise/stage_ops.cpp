// The live binding of the minimisers' road to the solver.
#include "engine/hb/minimise/stage_ops.h"

#include <algorithm>
#include <vector>

#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/hb/solver/eval_stage.h"
#include "engine/hb/solver/hb_setup_sink.h"
#include "engine/hb/solver/jacobian/gradient.h"
#include "engine/hb/solver/jacobian/jacobian_array.h"
#include "engine/hb/solver/jacobian/jacobian_layout.h"
#include "engine/hb/solver/jacobian/jacobian_store.h"
#include "engine/hb/solver/residual_vector.h"
#include "engine/hb/solver/unknown_vector.h"

namespace qjeng {

namespace {

// The gradient driver at X: the Jacobian (with the nominal residual of the state last evaluated)
// or the gradient into G, with the unknown list of the present layout.
void RunGradientDriver(const HbPointArrays &a, std::span<const double> X, int32_t diffMode, double F,
                       std::span<double> G, bool jacobian, int32_t &status) {
  // The matrix is stored column by column and column constants are 1-based, so column c starts at
  // (c - 1) * rows; with 10 rows, column 3 would begin at index 20. A negative row count is taken
  // as 0.
  const auto rows = static_cast<size_t>(std::max(a.IW.rows, 0));
  const size_t mapAt = static_cast<size_t>(kMapColumn - 1) * rows;
  const size_t offsetAt = static_cast<size_t>(kOffsetColumn - 1) * rows;
  std::span<const int32_t> map;
  // An array too short to hold the whole map column leaves the map empty instead of reading past
  // its end.
  if (a.IW.IW.size() >= mapAt + rows)
    map = a.IW.IW.subspan(mapAt, rows);
  // The offsets run from their column to the end of the array, not over a single column, and the
  // row count goes along so that columns can be found.
  const JacColumnOffsets offsets{offsetAt < a.IW.IW.size() ? a.IW.IW.subspan(offsetAt) : std::span<int32_t>{},
                                 a.IW.rows};
  const int32_t perState = 2 * hbSpectrum().lines + 1;
  // The state's entries state by state, then the variables after the state at their own positions.
  const HbDims &d = hbDims();
  const int32_t first = std::max(d.NStateUnknowns, 0);
  const int32_t vars = std::max(d.NOptVar, 0) + std::max(d.NExtraVar, 0);
  std::vector<int32_t> list(static_cast<size_t>(std::max(kMaxHbStates * perState, first + vars)), 0);
  // States lie perState slots apart even when kMaxStateEntries cuts the entries short; skipped
  // slots stay 0. With 3 lines perState is 7, so entry 1 of state 2 lands at index 7.
  for (int32_t s = 1; s <= std::min(d.states, kMaxHbStates); ++s)
    for (int32_t e = 1; e <= perState && e <= kMaxStateEntries; ++e)
      list[static_cast<size_t>((s - 1) * perState + e - 1)] = unknownIndexTable().at(s, e);
  // With 14 state unknowns and 2 variables, slots 14 and 15 receive 15 and 16. This runs after the
  // state loop, so a variable wins where both write one slot.
  for (int32_t v = 1; v <= vars; ++v)
    list[static_cast<size_t>(first + v - 1)] = first + v;
  std::vector<double> x(X.begin(), X.end());
  const size_t n = static_cast<size_t>(std::max(jacobLayout().N, 0));
  std::vector<double> r0(n, 0.0), work(n, 0.0);
  int32_t m = 0;
  // Only Jacobian mode fills r0; in gradient mode HbGrad receives zeros.
  if (jacobian)
    HbResVec(r0, map, m, status);
  // The derivative flags are shared, so they are saved whole and put back after HbGrad; exactly
  // one of the two requests is on during the call.
  DerivFlags &flags = derivFlags();
  const DerivFlags kept = flags;
  SetFlag(flags.WantJacobian, jacobian);
  SetFlag(flags.WantGradient, !jacobian);
  HbGrad(a, x, r0, work, G, list, map, offsets, F, diffMode, status);
  flags = kept;
}

LiveStageOps gLive;
HbStageOps *gInstalled = nullptr;

} // namespace

HbStageOps &hbStageOps() { return gInstalled != nullptr ? *gInstalled : gLive; }
// Only the pointer is kept: the caller owns the stage and must keep it alive until another one or
// nullptr is installed.
void SetHbStageOps(HbStageOps *ops) { gInstalled = ops; }

bool HbStageOps::JacBanded() { return jacobLayout().layout == kBandedLayout; }
int32_t HbStageOps::JacLength() { return jacobianArray().length; }
void HbStageOps::JacAlloc(int32_t n, int32_t &status) { jac_alloc(n, status); }
// The qualification is needed: a bare SetJacob would find this member and recurse without end.
void HbStageOps::SetJacob(int32_t k, double v, int32_t &status) { qjeng::SetJacob(k, v, status); }
double HbStageOps::JacGet(int32_t i, int32_t j, int32_t m) {
  double v = 0.0;
  jac_get_ij(v, i, j, m);
  return v;
}
void HbStageOps::JacDump(int32_t n) { jac_dump(n); }
void HbStageOps::JacFactor(int32_t n, std::span<int32_t> ipiv, int32_t &info) {
  jac_lu_factor(n, n, ipiv, info);
}
void HbStageOps::JacSolve(int32_t n, std::span<const int32_t> ipiv, std::span<double> b, int32_t &info) {
  jac_lu_solve(0, n, n, ipiv, b, info);
}
void HbStageOps::JacIterSolve(std::span<double> rhs, std::span<int32_t> pivots, int32_t &info) {
  // The interface carries no scale factors, so ones are supplied, one per right-hand-side entry.
  std::vector<double> scale(rhs.size(), 1.0);
  jac_iter_solve(rhs, pivots, scale, info);
}
void HbStageOps::JacNorm1(int32_t n, double &v) { jac_norm1(v, n); }
void HbStageOps::JacCondition(int32_t n, double anorm, double &rcond, int32_t &info) {
  jac_condition(1, n, anorm, rcond, info);
}
void HbStageOps::JacDeterminant(int32_t n, std::span<const int32_t> ipiv, std::span<double, 2> det) {
  jac_determinant(n, n, ipiv, det);
}
int32_t HbStageOps::TimeSamples() { return hbSampl().NPJ; }

void LiveStageOps::Objective(const HbPointArrays &a, std::span<const double> X, int32_t stage, double &F,
                             int32_t &status) {
  // The stage words are shared state and must be set before the evaluation; they are not reset
  // afterwards.
  evalStageCode() = EvalStageCode{stage, -1};
  HbObjEval(a.Y0, a.YK, a.YKn, a.Y0Slots, a.YKSlots, a.IW, a.DW2, a.DW1, *a.options, X, F, status);
}
void LiveStageOps::ErrorNoLinear(const HbPointArrays &a, int32_t &status) {
  HbErr(a.YK, a.IW, *a.options, status);
}
void LiveStageOps::Residual(const HbPointArrays &a, std::span<double> R, int32_t &m, int32_t &status) {
  const auto rows = static_cast<size_t>(a.IW.rows);
  const size_t first = static_cast<size_t>(kMapColumn - 1) * rows;
  std::span<const int32_t> map;
  if (a.IW.IW.size() >= first + rows)
    map = a.IW.IW.subspan(first, rows);
  HbResVec(R, map, m, status);
}
// The gradient state is ignored here, so states 1 and 2 both run the full driver.
void LiveStageOps::Gradient(const HbPointArrays &a, std::span<const double> X, int32_t diffMode, double F,
                            int32_t, std::span<double> Gout, int32_t &status) {
  RunGradientDriver(a, X, diffMode, F, Gout, false, status);
}
void LiveStageOps::Jacobian(const HbPointArrays &a, std::span<const double> X, int32_t diffMode,
                            int32_t &status) {
  // F comes from the shared residual block, so it is the value stored there before this call. The
  // gradient span is empty because the result goes to the Jacobian store.
  RunGradientDriver(a, X, diffMode, hbResid().F, {}, true, status);
}
bool LiveStageOps::JacobianGradient() { return false; }
void LiveStageOps::Gather(std::span<double> X) {
  // Scratch sized for the largest state count; its contents are dropped on return.
  std::vector<int32_t> layout(static_cast<size_t>(kMaxHbStates) * kMaxStateEntries);
  GatherState(X, layout);
}
void LiveStageOps::Scatter(std::span<const double> X, int32_t &status) {
  // The penalty is discarded here; callers that need it get it through Objective.
  double penalty = 0.0;
  ScatterState(X, penalty, 0, status);
}
void LiveStageOps::SetFund(double f1) { hbSetupSink().SetFund(f1); }

} // namespace qjeng
