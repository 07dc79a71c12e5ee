// Hyperbolic functions of real and complex arguments with overflow guards, the exponential
// integral E1, the phase in degrees, guarded complex reciprocals and relative comparisons.
#pragma once

#include <complex>
#include <cstdint>
#include <string_view>

namespace common {

// Largest argument of the guarded hyperbolic functions: the single value 87.49824 widened.
inline constexpr double kHypClamp = 87.49823760986328;
// Logical results of the comparisons.
inline constexpr int32_t kTrue = -1;
inline constexpr int32_t kFalse = 0;

double DCosh(double &x); // x is clamped in place to +-kHypClamp
double DSinh(double &x);
double ClampArg(double x);

void CSinh(std::complex<double> &result, std::complex<double> z);
void CCosh(std::complex<double> &result, std::complex<double> z);
void CTanh(std::complex<double> &result, std::complex<double> z);
void CCsch(std::complex<double> &result, std::complex<double> z);
void CCoth(std::complex<double> &result, std::complex<double> z);
double DCot(double x);
float Coth(float x);

// E1(x) (x < 0: -Ei(-x)). |x| >= 174 sets flag 1 and leaves result untouched.
void ExpInt(float x, float &result, int32_t &flag);
// Phase of re + i*im in degrees, (-180, 180].
void CPhase(float im, float re, float &phase);

// z <- 1/z. A singular z sets flag 1 and error code 156, reports key 156 with the caller's name
// and the current element's type code, and keeps z.
void CRecip(std::string_view caller, std::complex<float> &z, int32_t &flag);
void ZRecip(std::string_view caller, std::complex<double> &z, int32_t &flag);
void RecipErr(std::string_view caller);

// Mode 0: a ~ b; 1: a > b or a ~ b; 2: a < b or a ~ b; other: false. a ~ b when
// |a - b| <= |a| * tol. Results kTrue / kFalse.
int32_t RelCmp(float a, float b, int32_t mode);    // tol 1e-6
int32_t DRelCmp(double a, double b, int32_t mode); // tol 1e-13
int32_t RelCmpT(float a, float b, int32_t mode, float tol);
int32_t DRelCmpT(double a, double b, int32_t mode, double tol);

} // namespace common
