// The step subproblem of the minimax optimiser: at the best point y*, find the step h that
// minimises the largest linearised deviation f_i + g_i^T h, keeps every linear constraint
// c(k) + a(k)^T h >= 0 and stays inside the sphere |h| <= Lambda. A primal active-set method on an
// orthogonal factorisation of the active rows (a deviation entry i gives the row g_ref - g_i, a
// constraint entry k the row a(k)), in single precision.
//
// Active-list entries are numbered as the optimiser keeps them: k in 1..nc names constraint k,
// nc + i names deviation i (i from 1). On return the reference deviation is the last entry.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qjeng {

// Marks of the deviations and constraints during one solve.
inline constexpr float kMarkActive = 1.0f;
inline constexpr float kMarkFree = 0.0f;
inline constexpr float kMarkDependent = -2.0f; // linearly dependent for the rest of the solve

// The relative precision of every test of the minimax optimiser.
inline constexpr float kMmlEpsilon = 1e-7f;
// F_lin when the subproblem made no move.
inline constexpr float kMmlNoMove = -1e33f;

// The orthogonal factorisation of the active rows: the rows (as columns) equal Q(:, 1..rows) R,
// with Q an explicit n x n orthogonal matrix and R upper triangular; both column-major.
struct MmlFactor {
  int32_t n = 0;
  int32_t rows = 0;
  std::vector<float> Q;
  std::vector<float> R;
  float &q(int32_t r, int32_t c) { return Q[static_cast<size_t>(r + c * n)]; }
  float q(int32_t r, int32_t c) const { return Q[static_cast<size_t>(r + c * n)]; }
  float &t(int32_t r, int32_t c) { return R[static_cast<size_t>(r + c * n)]; }
  float t(int32_t r, int32_t c) const { return R[static_cast<size_t>(r + c * n)]; }
};

// Forms the explicit orthogonal matrix of an empty factorisation of size n (the identity): the
// start of every solve.
void MmlFormQ(MmlFactor &factor, int32_t n);
// w := Q^T v.
void MmlApplyQ(const MmlFactor &factor, std::span<const float> v, std::span<float> w);
// Appends the row whose transform is w (= Q^T row) by one Householder reflection. Refused (the
// factorisation unchanged) when the part of the row outside the span of the active rows is not
// above tau times its norm; true when appended.
bool MmlAddRow(MmlFactor &factor, std::span<const float> w, float tau);
// Removes active row `index` (from 0) and restores the triangle by plane rotations.
void MmlDropRow(int32_t index, MmlFactor &factor);
// d := the components of w outside the active span, mapped back: Q(:, rows..n-1) w(rows..n-1).
void MmlNullDir(const MmlFactor &factor, std::span<const float> w, std::span<float> d);
// Solves R mult = w(0..rows-1) by back substitution.
void MmlBackSub(const MmlFactor &factor, std::span<const float> w, std::span<float> mult);
// Clips alpha so that a + alpha d stays inside the sphere of radius sqrt(lambda2): lowered to the
// far root, raised to the near one. a2 and d2 are |a|^2 and |d|^2. True when it was lowered.
bool MmlSphereStep(float lambda2, std::span<const float> a, float a2, std::span<const float> d, float d2,
                   float &alpha);

// The data of one solve (all at y*): n, m, nc; the deviations f (m), their derivatives g (row i
// at i n, by variable), the constraint values (nc), the constraint rows a (row k at k n); the step
// bound.
struct MmlSubproblem {
  int32_t n = 0;
  int32_t m = 0;
  int32_t nc = 0;
  std::span<const float> f;
  std::span<const float> g;
  std::span<const float> constraints;
  std::span<const float> a;
  float lambda = 0.0f;
};

// The outcome: the step, its norm, F_lin (kMmlNoMove without a move), the active list (the
// reference last) and one multiplier per entry, the turns taken, and whether the turn limit ended
// the solve.
struct MmlSubResult {
  std::vector<float> h;
  float hnorm = 0.0f;
  float flin = kMmlNoMove;
  std::vector<int32_t> active;
  std::vector<float> mult;
  int32_t turns = 0;
  bool capped = false;
};

// The turns of one solve: drops, re-additions and moves together.
int32_t MmlTurnLimit(int32_t n, int32_t m, int32_t nc);

// Solves the subproblem; `previous` is the active list of the last accepted point (its constraint
// entries are tried first). The turn limit reports its message (warning) and ends the solve with
// the step and multipliers it has.
MmlSubResult MmlLinSub(const MmlSubproblem &p, std::span<const int32_t> previous);

} // namespace qjeng
