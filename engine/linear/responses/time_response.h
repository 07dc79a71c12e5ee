// Time-domain views of a swept response, from the time and pulse settings of the frequency plan:
// the impulse response, its running integral and the response to a rectangular RF pulse. The
// transform is the numerical library's FreqToTime.
#pragma once

#include <cstdint>
#include <span>

namespace qjeng {

// 2 pulse mode, 1 time mode, 0 neither.
int32_t TimeDomKind();
// The time-point count when either mode is set, else -1.
int32_t NTimePts();
// Sampling of n frequency points; ntime 0 when the list does not match the plan.
void TimeParm(int32_t n, float &fmax, float &df, float &dt, int32_t &ntime, float &f0, float &tau, float &dfp,
              float &t0);
// t[i - 1] = i dt - t0 for i = 1..ntime.
void TimeAxis(int32_t n, int32_t &ntime, std::span<double> t);
// Responses of n frequency samples (re, im). w is the window rise time (in: requested, -1 for
// the shortest; out: effective, 0 when off). y: 2n doubles (impulse, step) or 2 (ntime/2) (pulse).
// ntime 0 leaves y untouched.
void ImpResp(int32_t n, std::span<const double> re, std::span<const double> im, double &w, int32_t &ntime,
             std::span<double> y);
void StepResp(int32_t n, std::span<const double> re, std::span<const double> im, double &w, int32_t &ntime,
              std::span<double> y);
void PulseResp(int32_t n, std::span<const double> re, std::span<const double> im, double &w, int32_t &ntime,
               std::span<double> y);

} // namespace qjeng
