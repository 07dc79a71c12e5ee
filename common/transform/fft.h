// Mixed-radix FFT for lengths whose prime factors are 2, 3 and 5 (passes of radix 8, 5, 4, 3
// and 2), its digit-reversal permutation, the passes that turn a half-length complex transform
// into the transform of real data, and the stand-alone real FFT with one saved plan.
//
// Complex values are std::complex<double> (a pair of doubles, real part first); every transform
// works in place and allocates nothing: plans hold the tables.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

namespace common {

using FftCplx = std::complex<double>;

// Pass counts of one length and the largest radix slot used (1 radix 2, 2 radix 3, 3 radix 4,
// 4 radix 5, 5 radix 8); top 0 when the length cannot be factorised.
struct FactorRecord {
  int32_t c2 = 0;
  int32_t c3 = 0;
  int32_t c4 = 0;
  int32_t c5 = 0;
  int32_t c8 = 0;
  int32_t top = 0;
};

// The pass state of the current transform: the product of the radices done, the sub-length
// and the sub-length before the pass; and the factor records of the three tone axes.
struct FftState {
  int32_t P = 1;
  int32_t L = 1;
  int32_t S = 1;
  std::array<FactorRecord, 3> tone{};
};
FftState &fftState();

// Radix counts as a length: 8^c8 5^c5 4^c4 3^c3 2^c2.
void FftFactor(int32_t n, FactorRecord &f);
// One digit of the forward digit reversal: out[p] = in[p] + ((p / weight) % radix) * below.
void FftShuffle(int32_t n, int32_t radix, int32_t weight, int32_t below, std::span<const int32_t> in,
                std::span<int32_t> out);
// Forward table Pf (first n) and inverse table Pi (second n) of the digit reversal.
void FftPermTab(int32_t n, const FactorRecord &f, std::span<int32_t> table, std::span<int32_t> scratch);
// FftFactor, the trigonometric table (length n given twice) and FftPermTab; status -1 when the
// length cannot be factorised or the table cannot be allocated.
void FftPrep(int32_t n, FactorRecord &f, int32_t tableNo, std::span<int32_t> table,
             std::span<int32_t> scratch, int32_t &status);
// Forward passes (negative exponent), output in digit-reversed order.
void CFftFwd(int32_t n, std::span<FftCplx> data, const FactorRecord &f, int32_t tableNo);
// Inverse passes (positive exponent, unnormalised) on digit-reversed input.
void CFftInv(int32_t n, std::span<FftCplx> data, const FactorRecord &f, int32_t tableNo);
// new[table[p]] = old[p]; scratch holds n integers.
void FftPerm(int32_t n, std::span<FftCplx> data, std::span<const int32_t> table, std::span<int32_t> scratch);
void FftPerm(int32_t n, std::span<int32_t> data, std::span<const int32_t> table, std::span<int32_t> scratch);
// Real data of length 2m packed as m complex values: after the m-point forward transform the
// post-pass leaves Y_k = 2 X_k, k = 0 .. m (m + 1 places). The pre-pass is its inverse step.
void RFftPost(int32_t m, std::span<FftCplx> data, int32_t tableNo);
void RFftPre(int32_t m, std::span<FftCplx> data, int32_t tableNo);

// Pass kernels: the pass state tells the block layout; tw is the table of the transform length.
void FwdPass8(std::span<FftCplx> data, int32_t n, std::span<const FftCplx> tw, FftState &st);
void FwdPass5(std::span<FftCplx> data, int32_t n, std::span<const FftCplx> tw, FftState &st);
void FwdPass4(std::span<FftCplx> data, int32_t n, std::span<const FftCplx> tw, FftState &st);
void FwdPass3(std::span<FftCplx> data, int32_t n, std::span<const FftCplx> tw, FftState &st);
void FwdPass2(std::span<FftCplx> data, int32_t n, std::span<const FftCplx> tw, FftState &st);
void InvPass8(std::span<FftCplx> data, int32_t n, std::span<const FftCplx> tw, FftState &st);
void InvPass5(std::span<FftCplx> data, int32_t n, std::span<const FftCplx> tw, FftState &st);
void InvPass4(std::span<FftCplx> data, int32_t n, std::span<const FftCplx> tw, FftState &st);
void InvPass3(std::span<FftCplx> data, int32_t n, std::span<const FftCplx> tw, FftState &st);
void InvPass2(std::span<FftCplx> data, int32_t n, std::span<const FftCplx> tw, FftState &st);

// A plan for the transform of n real samples. An even n runs the half-length complex transform
// with the real passes; an odd n runs the complex transform of length n on the samples (never
// dropping one). Either way the forward result is Y_k = 2 X_k for k = 0 .. n / 2, and the
// inverse of a half spectrum B returns n times the normalised inverse.
struct RealFftPlan {
  int32_t N = 1;       // real length
  int32_t M = 0;       // half length N / 2 (truncated)
  bool odd = false;    // transformed through the complex pass of length N
  int32_t cplxLen = 0; // length of the complex transform (M, or N when odd)
  int32_t realTable = 0;
  int32_t cplxTable = 0;
  FactorRecord f;
  std::vector<int32_t> perm;    // Pf then Pi, 2 * cplxLen
  std::vector<int32_t> scratch; // cplxLen
  std::vector<FftCplx> oddWork; // N values on the odd path
};
// Plans n >= 2 with the two table numbers; status -1 when a length cannot be factorised or a
// table cannot be allocated.
void PlanRealFft(int32_t n, int32_t realTable, int32_t cplxTable, RealFftPlan &plan, int32_t &status);
// data: the N samples as doubles in, M + 1 complex values out (N + 2 doubles in all).
void RealFftForward(RealFftPlan &plan, std::span<FftCplx> data);
// data: M + 1 complex values in, N samples as doubles out.
void RealFftInverse(RealFftPlan &plan, std::span<FftCplx> data);

// The saved plan of RFft.
using RFftState = RealFftPlan;
RFftState &rFftState();

// The longest real length RFft plans (a half length of 7999).
inline constexpr int32_t kRFftMaxLength = 15999;

// mode < 0: plans the real length -mode (key 1100 and status -1 when it cannot); 1 forward;
// 0 inverse; any other mode, or a planned length of 1, leaves the data unchanged. data holds
// N + 2 doubles.
void RFft(int32_t mode, std::span<double> data, int32_t &status);

// Complex view of an array of doubles (pairs, real part first).
std::span<FftCplx> AsComplex(std::span<double> data);

} // namespace common
