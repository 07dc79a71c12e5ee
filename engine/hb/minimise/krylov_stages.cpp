// The Newton-Krylov stages behind the minimiser's work wrappers: the vectors the two stages share
// (the linear-model residual and the best point of the first) stay here from one to the other.
#include "engine/hb/minimise/krylov_stages.h"

#include <algorithm>
#include <array>
#include <new>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/services/array_store.h"
#include "engine/hb/minimise/block_precond.h"
#include "engine/hb/minimise/newton.h"
#include "engine/hb/minimise/newton_krylov.h"
#include "engine/hb/minimise/newton_ls.h"

namespace qjeng {

namespace {

// Runs the two Newton stages on point arrays, options and unknowns handed over beforehand, with
// work vectors sized to the unknown count. SetKrylovHandOver must come first; each stage then
// calls Prepare, bundles its scratch and vectors and passes them to NewtonKrylov or NewtonLs. The
// hand-over and the carried vectors are file-wide state, so stages of different runs must not
// interleave.
struct HandOver {
  const HbPointArrays *a = nullptr;
  const RunOptions *options = nullptr;
  std::span<double> X;
};
HandOver gHand;

// The residual r and best point xb that the first stage leaves to the second.
struct Carry {
  // The length of r also tells Prepare which unknown count both vectors were made for.
  std::vector<double> r, xb;
};
Carry gCarry;

// The stages' own vectors and pivots, with the Krylov workspace topped up to the solver's need.
struct StageWork {
  std::vector<double> v[6];
  std::vector<double> kw;
  std::vector<int32_t> piv;
  std::span<double> KW;
};

// Writes status only on failure, and then returns false; a missing hand-over and failed storage
// give the same message and status.
bool Prepare(const NewtonStageTemps &t, StageWork &w, int32_t &status) {
  if (gHand.a == nullptr || gHand.options == nullptr) {
    common::MsgRptI(common::msgkey::kWorkStorage, common::kSevError, common::kModeDeliver);
    status = kWorkUnavailable;
    return false;
  }
  const size_t n = gHand.X.size();
  const int64_t need =
      KrylovWorkLength(static_cast<int64_t>(n), KrylovDimension(*gHand.options, static_cast<int32_t>(n)));
  try {
    for (auto &v : w.v)
      v.assign(n, 0.0);
    w.piv.assign(static_cast<size_t>(PrecondPivots(kPortLines, kMaxHbStates)), 0);
    // The solver's need decides: with a need of 800 and a w3 of 501 doubles, kw gets 800; with a
    // need of 400, kw stays empty and w3 serves.
    if (static_cast<int64_t>(t.w3.size()) < need)
      w.kw.assign(static_cast<size_t>(need), 0.0);
    // Kept while the length is unchanged, so that the second stage finds what the first left;
    // otherwise r starts at zero and xb at the present X.
    if (gCarry.r.size() != n) {
      gCarry.r.assign(n, 0.0);
      gCarry.xb.assign(gHand.X.begin(), gHand.X.end());
    }
  } catch (const std::bad_alloc &) {
    common::MsgRptI(common::msgkey::kWorkStorage, common::kSevError, common::kModeDeliver);
    status = kWorkUnavailable;
    return false;
  }
  // Taken after the assignment above, which may move kw's storage. KW points into w or into the
  // caller's w3, so both must outlive the solver call.
  w.KW = w.kw.empty() ? t.w3 : std::span<double>(w.kw);
  return true;
}

} // namespace

// Stores pointers and a view, not copies: what they refer to must stay alive until the last stage
// using it has returned.
void SetKrylovHandOver(const HbPointArrays *a, const RunOptions *options, std::span<double> X) {
  gHand = HandOver{a, options, X};
}

void NewtonKrylovStage(const NewtonStageTemps &temps, int32_t &status) {
  StageWork w;
  if (!Prepare(temps, w, status))
    return;
  const KrylovScratch k{temps.w1, temps.w2, w.piv, temps.w4, temps.w5};
  const KrylovVectors v{gHand.X, w.v[0], w.v[1], gCarry.r, w.v[2], w.v[3], gCarry.xb, w.KW};
  NewtonKrylov(*gHand.a, *gHand.options, devWork().averaged, v, k, status);
}

void NewtonLineSearchStage(const NewtonStageTemps &temps, double x, int32_t &status) {
  StageWork w;
  if (!Prepare(temps, w, status))
    return;
  const KrylovScratch k{temps.w1, temps.w2, w.piv, temps.w4, temps.w5};
  const NewtonLsVectors v{gHand.X, w.v[0], temps.w6, temps.w7, gCarry.r, w.v[1], w.v[2], gCarry.xb, w.KW};
  double fref = x;
  NewtonLs(*gHand.a, *gHand.options, devWork().averaged, v, k, fref, status);
}

namespace {

constexpr int64_t kNewtonBlockColumns = 10;

// The scratch arrays of the Newton stages; false when one cannot be obtained.
bool AllocateNewtonTemps(std::span<const int32_t, 5> s, bool lineSearch,
                         std::array<std::vector<double>, 7> &w) {
  // Numbers the sizes from 1 and widens them before the additions. Sizes {4, 10, 20, 6, 30} give
  // 11, 21, 31, 5 and (6 + 2) x 10 = 80 doubles.
  const auto a = [&](int k) { return static_cast<int64_t>(s[static_cast<size_t>(k - 1)]); };
  bool ok = AllocateArray(w[0], a(2) + 1) && AllocateArray(w[1], a(3) + 1) && AllocateArray(w[2], a(5) + 1) &&
            AllocateArray(w[3], a(1) + 1) &&
            AllocateArray(w[4], ArrayElements({a(4) + 2, kNewtonBlockColumns}));
  if (lineSearch)
    ok = ok && AllocateArray(w[5], a(1) + 1) && AllocateArray(w[6], a(1) + 1);
  return ok;
}

} // namespace

void newton_with_temps(std::span<const int32_t, 5> sizes, int32_t &status) {
  std::array<std::vector<double>, 7> w;
  if (!AllocateNewtonTemps(sizes, false, w)) {
    status = kStoreAllocFailed;
    return;
  }
  // Cleared here because Prepare leaves status alone when it succeeds.
  status = 0;
  NewtonKrylovStage(NewtonStageTemps{w[0], w[1], w[2], w[3], w[4], {}, {}}, status);
}

void newton2_with_temps(std::span<const int32_t, 5> sizes, double x, int32_t &status) {
  std::array<std::vector<double>, 7> w;
  if (!AllocateNewtonTemps(sizes, true, w)) {
    status = kStoreAllocFailed;
    return;
  }
  status = 0;
  NewtonLineSearchStage(NewtonStageTemps{w[0], w[1], w[2], w[3], w[4], w[5], w[6]}, x, status);
}

} // namespace qjeng
