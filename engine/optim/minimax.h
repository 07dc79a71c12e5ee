// The minimax optimiser (optimiser kind 2): minimises the largest weighted goal deviation
// F(y) = max_i f_i(y) over the variables in their logarithmic coordinates, with the upper limits
// (and positive lower limits) of bounded variables as linear constraints. Stage 1 solves the
// linearised problem inside a trust region and accepts or rejects by the ratio of actual to
// predicted decrease; stage 2 takes quasi-Newton steps on the optimality conditions of the settled
// active set with a BFGS Hessian of the Lagrangian, and falls back to stage 1 when a step fails.
// MMLC itself is declared with the optimisation seams; the deviations come through GoalDevTab.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/optim/minimax_subproblem.h"

namespace qjeng {

// Result codes of a run.
inline constexpr int32_t kMmlGoOn = 0;
inline constexpr int32_t kMmlLocalMinimum = 1;
inline constexpr int32_t kMmlInterrupted = 3;
inline constexpr int32_t kMmlNoMemory = 4;
inline constexpr int32_t kMmlFailed = 5;
inline constexpr int32_t kMmlGoalsReached = 6;

// Stage-2 step results besides 0, 1, 5 and 6.
inline constexpr int32_t kMmlNoDecrease = -5;
inline constexpr int32_t kMmlWrongSign = -6;
inline constexpr int32_t kMmlAboveLevel = -7;
inline constexpr int32_t kMmlSingular = -8;
inline constexpr int32_t kMmlCut = -9;

// The command level's sub-code: what the latest evaluation was.
inline constexpr int32_t kMmlFirstPoint = 2;
inline constexpr int32_t kMmlStage1Trial = 3;
inline constexpr int32_t kMmlStage2Trial = 4;
inline constexpr int32_t kMmlCommand = 28; // the command level's second argument while it runs

inline constexpr int32_t kMmlMaxVariables = 100;
inline constexpr int32_t kMmlMaxConstraints = 100;
inline constexpr int32_t kMmlWorkSpace = 5000;

// The end-of-run text of a result ("" for none; result 5 and 6 have two lines).
std::string_view MmlResultText(int32_t result);
// True when the work space of 5000 reals holds a run of n variables, m deviations and nc
// constraints.
bool MmlFits(int32_t n, int32_t m, int32_t nc);

// The state of the minimax optimiser.
struct MmlOpt {
  int32_t nc = 0;
  std::array<float, kMmlMaxConstraints> c{};
  std::array<float, static_cast<size_t>(kMmlMaxConstraints) * kMmlMaxVariables> a{}; // row k at k x 100
  int32_t accepted = 0;
  int32_t stage2Steps = 0;
  int32_t sameActive = 0;
  int32_t activeCount = 0;
  int32_t previousCount = 0;
  int32_t reference = 0; // stage 2's reference deviation (from 1)
  int32_t others = 0;    // active entries besides the reference
  int32_t t = 0;         // size of the stage-2 system
  float lambda = 0.0f;
  float ynorm = 0.0f;
  float hnorm = 0.0f;
  float stepNorm = 0.0f; // of the last stage-2 step
  float threshold = 1e33f;
  bool contraction = false;
  float eps = kMmlEpsilon;
  int32_t result = 0;
  float &A(int32_t k, int32_t j) { return a[static_cast<size_t>((k - 1) * kMmlMaxVariables + (j - 1))]; }
  float A(int32_t k, int32_t j) const { return a[static_cast<size_t>((k - 1) * kMmlMaxVariables + (j - 1))]; }
};
MmlOpt &mmlOpt();

// The work space of a run, as separate vectors: the deviations and their derivatives at y*
// (row i at i n), the BFGS matrix, the stage-2 system (leading dimension 2n), the constraint
// values and the subproblem's work, the multipliers, the active lists, the marks and the stage-2
// right-hand side; beside them the best point and the stage-1 step.
struct MmlWork {
  int32_t n = 0, m = 0, mc = 1;
  std::vector<float> f, g, B, S, cval, clin, cdir, ddir, mult, rhs, cmark, dmark;
  std::vector<int32_t> active, previous;
  std::vector<float> ystar, h, increments;
  std::vector<float> fnew, gnew; // the deviations and derivatives of the latest evaluation
  std::vector<float> bestY;      // the lowest point evaluated
  float Fstar = 0.0f;
  float Fnew = 0.0f;
  float bestF = 0.0f;
  float Flin = 0.0f;
  float residual = 0.0f;
  float radius = 0.0f; // least stage-2 radius r
  int32_t pending = 0;
  float &b(int32_t i, int32_t j) { return B[static_cast<size_t>(i * n + j)]; } // from 0
  void Size(int32_t vars, int32_t devs, int32_t nc);
};

// One iteration: evaluates the outcome of the previous trial point (the command level's sub-code
// tells which), updates the step bound and B, chooses the stage and evaluates the next trial
// point. Sets mmlOpt().result.
void MmlStep(MmlWork &w);
// One stage-2 step; `fromSwitch` when the stage has just been entered. Returns its result.
int32_t MmlNewton(MmlWork &w, bool fromSwitch);
// Solves the t x t system (leading dimension ld) in place; rank < t means singular.
void MmlSolve(std::span<float> S, std::span<float> rhs, int32_t ld, int32_t t, int32_t &rank, float eps);
// BFGS update of the n x n matrix B (row-major) with the gradient difference y and step s.
void MmlBfgs(std::span<float> B, int32_t n, std::span<const float> y, std::span<const float> s,
             std::span<float> scratch, float eps);

// The result of the latest run (0 before any).
int32_t MmlLastResult();

void MMLC();

} // namespace qjeng
