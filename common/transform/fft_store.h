// Where the Fourier transforms keep their trigonometric tables and the multi-tone work buffer.
// In the engine these live in its dynamic array store, which it binds here when it loads; until
// then (and in programs without the engine) the library uses a store of its own with the same
// behaviour. A plan copies the table entries it reads into its own twiddle list when it is made,
// so the transforms read no table through a call.
#pragma once

#include <complex>
#include <cstdint>
#include <span>

namespace common {

// Table numbers of the trigonometric tables.
enum FftTable : int32_t {
  kTabHbReal = 1,   // harmonic-balance real pass of tone 1
  kTabHbTone1 = 2,  // harmonic-balance complex transform of tone 1
  kTabHbTone3 = 3,  // tone 3
  kTabHbTone2 = 4,  // tone 2
  kTabRFftReal = 5, // stand-alone real FFT, real pass
  kTabRFftCplx = 6, // stand-alone real FFT, complex transform
  kFftTableCount = 6,
};

// The store's operations, by the signatures of the engine's array store.
struct FftStoreOps {
  // Table of n entries (cos 2 pi k / n, sin 2 pi k / n); with m != n only the first quarter is
  // filled. status -1 when it cannot be allocated.
  void (*twiddleInit)(int32_t n, int32_t table, int32_t m, int32_t &status);
  // The k-th double of the table (real part of entry k / 2 for even k, imaginary for odd).
  double (*twiddleGet)(int32_t table, int32_t k);
  int32_t (*workResize)(int32_t n);                       // -1 on failure
  void (*workSet)(int32_t i, std::complex<double> value); // positions from 1
  void (*workSetReal)(int32_t i, double value);
  std::complex<double> (*workGet)(int32_t i);
};

// nullptr restores the library's own store.
void SetFftStore(const FftStoreOps *ops);
const FftStoreOps &fftStore();

// Plans the table through the store and copies the entries the transforms read (all n when
// m == n, the first quarter otherwise) into the twiddle list of the table number.
void FftTwiddleInit(int32_t n, int32_t table, int32_t m, int32_t &status);
// The twiddle list of a table number: entry k is cos 2 pi k / n + j sin 2 pi k / n.
std::span<const std::complex<double>> FftTwiddles(int32_t table);

} // namespace common
