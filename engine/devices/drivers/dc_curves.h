// The DC characteristics of the nonlinear devices as the display file holds them.
#pragma once

#include <cstdint>
#include <span>

namespace qjeng {

// The DC characteristic of device d written to the display file's unit: the points kept in the
// device's state block (a device sharing its element's block writes them again), an empty header
// for a device without one (keepEmpty 1 also empties its block). status 0, or 1501 when the host
// asked to stop; a point that cannot be solved leaves the characteristic empty with warning 1096.
void IV(int32_t unit, int32_t device, int32_t keepEmpty, int32_t &status);

// The Newton solve of one characteristic point gives up after this many iterations.
inline constexpr int32_t kMaxDcIterations = 1000;

// The DC evaluation of device d at its m states x: one sample, no spectral line, x(j) as the DC
// value of voltage port j. r(j) := word j of the first DevEval vector minus t(j). With wantJacobian
// J (leading dimension ld, column-major) := d first / d x, from the evaluator when the family's
// analytic-derivative option is on, else by forward differences. The plan, the derivative and DC
// pre-analysis flags are as before on return; DevEval holds the evaluation at x. status 0, or -1
// when the evaluation failed.
void DcDevEval(std::span<double> x, std::span<const double> t, std::span<double> r, std::span<double> J,
               int32_t ld, int32_t m, bool wantJacobian, int32_t device, int32_t &status);
// The forward-difference step of a state: 1e-6 |x| above 1e-6 in magnitude, else 0.01.
double DcFdStep(double x);
// The Newton tolerance of a target: 0.001 max(|t|, 0.001).
double DcTolerance(double t);

} // namespace qjeng
