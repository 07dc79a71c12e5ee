// Reverse-communication damped Newton solver for small systems F(x) = 0. The solver never
// evaluates F itself: it returns a request code, the caller evaluates what was asked and calls
// again. Every array belongs to the caller and must keep its contents between calls.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace common {

// Request codes of RevComNewton.
enum NewtonRequest : int32_t {
  kNewtonStart = 0,    // passed in: start a solution
  kNewtonResidual = 1, // evaluate F at x
  kNewtonJacobian = 2, // evaluate F and the Jacobian A at x
  kNewtonDone = 3,     // x is the solution; passed in: restart from x with a new Jacobian
  kNewtonTrial = 4,    // evaluate F at the trial point x
};

// The caller-owned solver state: R0 (norm at the last accepted point), lambda (current damping),
// R2 (norm of the first failed trial), scratch; the reuse flag and the line-search stage.
struct NewtonState {
  std::array<double, 4> reals{};
  std::array<int32_t, 2> flags{};
};

// One step of the solver. x, F: n values; A: LDA x n (Jacobian in, LU factors out); tol, bound:
// n values; ipiv: n; work: 2n (saved point, Newton correction). info is 0 at every entry and
// carries a failed factorisation or solve (1501 after a stop); the request is then unchanged.
// Non-convergence is the caller's to judge through its limit on the counter.
void RevComNewton(std::span<double> x, std::span<double> F, std::span<double> A, int32_t LDA, int32_t n,
                  double lambda0, std::span<const double> tol, std::span<const double> bound,
                  int32_t &counter, int32_t &request, int32_t &info, std::span<int32_t> ipiv,
                  std::span<double> work, std::array<double, 4> &reals, std::array<int32_t, 2> &flags);

// Euclidean norm scaled by the largest magnitude; 0 for a zero vector.
double ScaledNorm2(std::span<const double> v, int32_t n);
// Every |F_i| <= |tol_i| (true when n < 1).
bool NewtConverged(std::span<const double> F, std::span<const double> tol, int32_t n);
// The step of one unknown: b with the sign of d when |d| > b, else lambda * d.
double NewtStepLimit(double lambda, double d, double b);

} // namespace common
