// The Levenberg-Marquardt optimiser (optimiser kind 3): least squares over the goal residuals,
// with the variables in bounded coordinates t in [1, 2] (value = L + (t - 1) R). Each iteration
// freezes the variables that the box stops, damps the Gauss-Newton matrix J^T J until the step
// lowers the sum of squares, cuts the step at the box and refines it by extrapolation, contraction
// and parabolic interpolation. The residuals come through LmState, which the goal evaluation
// fills.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qjeng {

// End codes of a run.
inline constexpr int32_t kLmConstrained = 21;    // no free direction, or a negligible step
inline constexpr int32_t kLmIterations = 22;     // the host did not raise the iteration limit
inline constexpr int32_t kLmMet = 23;            // target reached, or every residual negligible
inline constexpr int32_t kLmRelative = 24;       // the relative decrease fell below 1e-4
inline constexpr int32_t kLmIllConditioned = 25; // the factorisation failed at the largest damping
inline constexpr int32_t kLmInterrupted = 26;    // the host's stop request
inline constexpr int32_t kLmElaboration = 27;    // circuit elaboration failed after a re-analysis
inline constexpr int32_t kLmHbFailed = 28;       // a harmonic-balance or oscillator solve failed

// The text written after "   Optimization terminated " for an end code ("" for none).
std::string_view LmEndText(int32_t code);
// The end code of the latest run (0 while none ended, or when it did not start).
int32_t LmLastCode();

// L, R, t, X and StartPoint of every variable from the circuit's values and limits.
void LmInit(std::span<double> t, int32_t n);
// F = sum of squares and the largest residual magnitude at the point, residuals only.
void LmResid(double &largest, std::span<const double> point, double &F, int32_t n);
// Residuals, Jacobian, F, b = -J^T r and H = J^T J (column-major n x n) at the point.
void LmGauss(std::span<const double> point, double &F, int32_t n, std::span<double> H, std::span<double> b,
             double &largest);

void LevMarOpt(std::span<double> a, std::span<double> b, std::span<double> v1, std::span<double> v2,
               std::span<double> v3, std::span<double> v4, std::span<int32_t> iv, int32_t n);
// LevMarOpt with its two n x n matrices, four vectors of n and the integer vector made for the
// call; status 1 when one cannot be obtained (the optimiser is not run), else 0.
void lm_opt_with_temps(int32_t &status, int32_t n);

} // namespace qjeng
