// Restarted GMRES(m) with right preconditioning in reverse communication: the solver never applies
// the Jacobian or the preconditioner itself; it returns with a request and resumes where it left
// off when called again. KrylovDrive is the loop that serves the requests.
//
// ipar(k) is ipar[k - 1], fpar(k) is fpar[k - 1]:
//   ipar(1) in 0 = start; out 1 = w(ipar(9)) := J w(ipar(8)), 5 = w(ipar(9)) := M^-1 w(ipar(8)),
//           0 converged, -1 not converged within the step limit (or a NaN residual), -2 workspace
//           too small (ipar(4) then holds the length needed)
//   ipar(2) preconditioning (2: right), ipar(3) stopping test (2: residual <= fpar(1) |b| + fpar(2)),
//   ipar(4) workspace length, ipar(5) restart dimension m, ipar(6) step limit (<= 0: 10 n),
//   ipar(7) Arnoldi steps done, ipar(8)/ipar(9) 1-based positions of a request's input and output
//   in w, ipar(10) the resume point.
//   fpar(1), fpar(2) relative and absolute tolerance; out fpar(3) first residual norm, fpar(4)
//   target, fpar(5) current residual estimate, fpar(6) final residual estimate.
// Workspace (n the order, m the restart dimension): the basis v_1..v_{m+1}, a vector z at n (m + 1),
// the packed Hessenberg columns at n (m + 2), the rotation cosines, sines and the rotated residual;
// n (m + 2) + m (m + 1) / 2 + 3 m + 2 doubles in all.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

namespace qjeng {

using KrylovIpar = std::array<int32_t, 10>;
using KrylovFpar = std::array<double, 6>;

inline constexpr int32_t kKrylovStart = 0;
inline constexpr int32_t kKrylovProduct = 1;
inline constexpr int32_t kKrylovPrecond = 5;
inline constexpr int32_t kKrylovNotConverged = -1;
inline constexpr int32_t kKrylovShortWork = -2;
inline constexpr int32_t kRightPreconditioning = 2;
inline constexpr int32_t kRelativeResidualTest = 2;

// The workspace length GmresRC needs, in 64 bits.
int64_t KrylovWorkLength(int64_t n, int64_t m);

// The position a solve resumes from; one object per solve in progress.
struct GmresSolve {
  int32_t n = 0, m = 0, k = 0, limit = 0;
  int64_t q = 0, h = 0, vc = 0, vs = 0, vg = 0;
  double rho = 0.0;
};

// One call per request: b the right-hand side, x the initial guess on the first call and the
// solution at the end (x changes only when a cycle completes).
void GmresRC(GmresSolve &solve, int32_t n, std::span<const double> b, std::span<double> x, KrylovIpar &ipar,
             KrylovFpar &fpar, std::span<double> w);

// Serves a request: mode 0 out := J in, mode 1 out := M^-1 in; status non-zero ends the solve.
using KrylovApply =
    std::function<void(int32_t mode, std::span<const double> in, std::span<double> out, int32_t &status)>;
// Runs GmresRC to its end, serving its requests through apply. status 0 or apply's.
void KrylovDrive(int32_t n, std::span<const double> b, std::span<double> x, KrylovIpar &ipar,
                 KrylovFpar &fpar, std::span<double> w, const KrylovApply &apply, int32_t &status);

} // namespace qjeng
