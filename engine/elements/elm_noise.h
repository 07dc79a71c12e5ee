// Noise helpers of the element models: the chain-form correlation of two-port noise parameters and
// the passive noise of a matrix whose passivity is not known beforehand.
#pragma once

#include <complex>
#include <cstdint>
#include <span>

namespace qjeng {

// Chain-form correlation at 298 K of the noise parameters Rn (ohms), optimum source admittance
// Gs + jBs and Fmin (a ratio): cvv, cvi (and its unused twin cvi2), cii.
void NoiChain(double rn, double gs, double bs, double fmin, double &cvv, std::complex<double> &cvi,
              std::complex<double> &cvi2, double &cii);

// Passive noise of the present n x n matrix of elementMatrix() (see HermNoi); ErrFlag on failure.
void NoiCorM(int32_t n);
// The work-array step of NoiCorM: a fixed 23 x 23 work area, no allocation.
void NoiCorWork(int32_t n);

// C of elementMatrix() from its Y: C = T (Y + Y^H)/2 with the ambient T where Y is passive (the
// smallest eigenvalue of its Hermitian part at least -1e-7), else C = 0. A one-port takes
// T Re Y(1,1) and turns its kind negative when Re Y(1,1) >= -1e-7; otherwise it keeps its kind
// and gets no noise. w (ldw x ldw or larger) is scratch.
void HermNoi(int32_t n, std::span<std::complex<double>> w, int32_t ldw);

// C of elementMatrix() given as S at 50 ohms (kind 100, n terminals) from its S: Bosma's
// T (I - S S^H)/4 in the noise waves, with the ambient T, where S is passive (the smallest
// eigenvalue of I - S S^H at least -1e-7), else C = 0; so a lossless element is noiseless.
void BosmaNoiS50(int32_t n);

} // namespace qjeng
