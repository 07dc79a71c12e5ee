// The radix passes of the FFT. One pass routine per direction, instantiated per radix with the
// exact cosines and sines of the multiples of 2 pi / R as literal constants; the compiler
// unrolls the small R-point transform of each butterfly.
#include <array>
#include <utility>

#include "common/transform/fft.h"

namespace common {

namespace {

using Cplx = FftCplx;

constexpr double kC3 = 0.8660254037844387;   // sin 60
constexpr double kC72 = 0.30901699437494745; // cos 72
constexpr double kC36 = 0.8090169943749475;  // cos 36
constexpr double kS72 = 0.9510565162951535;  // sin 72
constexpr double kS36 = 0.5877852522924731;  // sin 36
constexpr double kR2 = 0.7071067811865475;   // cos 45

// e^{+j 2 pi k / R}, k = 0 .. R - 1.
template <int R> struct Roots;
template <> struct Roots<2> { static constexpr std::array<Cplx, 2> w{Cplx(1, 0), Cplx(-1, 0)}; };
template <> struct Roots<3> {
  static constexpr std::array<Cplx, 3> w{Cplx(1, 0), Cplx(-0.5, kC3), Cplx(-0.5, -kC3)};
};
template <> struct Roots<4> {
  static constexpr std::array<Cplx, 4> w{Cplx(1, 0), Cplx(0, 1), Cplx(-1, 0), Cplx(0, -1)};
};
template <> struct Roots<5> {
  static constexpr std::array<Cplx, 5> w{Cplx(1, 0), Cplx(kC72, kS72), Cplx(-kC36, kS36), Cplx(-kC36, -kS36),
                                         Cplx(kC72, -kS72)};
};
template <> struct Roots<8> {
  static constexpr std::array<Cplx, 8> w{Cplx(1, 0),  Cplx(kR2, kR2),   Cplx(0, 1),  Cplx(-kR2, kR2),
                                         Cplx(-1, 0), Cplx(-kR2, -kR2), Cplx(0, -1), Cplx(kR2, -kR2)};
};

// The plain complex product: the library's operator* also handles infinities, which costs a call
// per product in the butterflies.
inline Cplx mul(const Cplx &a, const Cplx &b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// x times the root e^{Sign j 2 pi k / R}. A root of +-1 or +-j takes no products: the full
// product would add a product with zero, which changes nothing but the sign of a zero result, so
// the sums come out as the full products' would. Every other root is the plain product.
template <int R, int Sign, int K> inline Cplx rootMul(const Cplx &x) {
  constexpr Cplx root = Roots<R>::w[K];
  constexpr Cplx w(root.real(), Sign > 0 ? root.imag() : -root.imag());
  if constexpr (w.imag() == 0.0 && w.real() == 1.0)
    return x;
  else if constexpr (w.imag() == 0.0 && w.real() == -1.0)
    return {-x.real(), -x.imag()};
  else if constexpr (w.real() == 0.0 && w.imag() == 1.0)
    return {-x.imag(), x.real()};
  else if constexpr (w.real() == 0.0 && w.imag() == -1.0)
    return {x.imag(), -x.real()};
  else
    return mul(x, w);
}

// y_r = x_0 + sum_q x_q e^{Sign j 2 pi q r / R}, q = 1 .. R - 1 in that order; the indices are
// constants, so every root is known where it is used.
template <int R, int Sign, int r, int... q>
inline Cplx butterflyRow(const std::array<Cplx, R> &x, std::integer_sequence<int, q...>) {
  Cplx s = x[0];
  ((s += rootMul<R, Sign, ((q + 1) * r) % R>(x[q + 1])), ...);
  return s;
}

template <int R, int Sign, int... r>
inline void butterflyRows(std::array<Cplx, R> &x, std::integer_sequence<int, r...>) {
  const std::array<Cplx, R> y{butterflyRow<R, Sign, r>(x, std::make_integer_sequence<int, R - 1>{})...};
  x = y;
}

template <int R, int Sign> inline void butterfly(std::array<Cplx, R> &x) {
  butterflyRows<R, Sign>(x, std::make_integer_sequence<int, R>{});
}

// Decimation in frequency: butterfly, then the twiddles e^{-j 2 pi r j P / n}.
// The twiddle index r j P stays below n = P S, so the table needs no reduction.
template <int R> void fwdPass(std::span<Cplx> data, int32_t, std::span<const Cplx> tw, FftState &st) {
  st.S = st.L;
  st.L = st.S / R;
  const int32_t L = st.L, S = st.S, P = st.P;
  std::array<Cplx, R> x;
  for (int32_t b = 0; b < P; ++b) {
    Cplx *block = data.data() + static_cast<std::size_t>(b) * S;
    for (int q = 0; q < R; ++q)
      x[q] = block[q * L];
    butterfly<R, -1>(x);
    for (int r = 0; r < R; ++r)
      block[r * L] = x[r];
    for (int32_t j = 1; j < L; ++j) {
      for (int q = 0; q < R; ++q)
        x[q] = block[j + q * L];
      butterfly<R, -1>(x);
      block[j] = x[0];
      for (int r = 1; r < R; ++r)
        block[j + r * L] = mul(x[r], std::conj(tw[static_cast<std::size_t>(r) * j * P]));
    }
  }
  st.P = P * R;
}

// Decimation in time: the twiddles e^{+j 2 pi r j L / n}, then the butterfly.
template <int R> void invPass(std::span<Cplx> data, int32_t n, std::span<const Cplx> tw, FftState &st) {
  const int32_t c = st.P;
  st.L = n / (c * R);
  const int32_t L = st.L, span = R * c;
  std::array<Cplx, R> x;
  for (int32_t b = 0; b < st.L; ++b) {
    Cplx *block = data.data() + static_cast<std::size_t>(b) * span;
    for (int q = 0; q < R; ++q)
      x[q] = block[q * c];
    butterfly<R, 1>(x);
    for (int s = 0; s < R; ++s)
      block[s * c] = x[s];
    for (int32_t j = 1; j < c; ++j) {
      x[0] = block[j];
      for (int r = 1; r < R; ++r)
        x[r] = mul(block[j + r * c], tw[static_cast<std::size_t>(r) * j * L]);
      butterfly<R, 1>(x);
      for (int s = 0; s < R; ++s)
        block[j + s * c] = x[s];
    }
  }
  st.P = c * R;
}

} // namespace

void FwdPass8(std::span<Cplx> d, int32_t n, std::span<const Cplx> tw, FftState &st) {
  fwdPass<8>(d, n, tw, st);
}
void FwdPass5(std::span<Cplx> d, int32_t n, std::span<const Cplx> tw, FftState &st) {
  fwdPass<5>(d, n, tw, st);
}
void FwdPass4(std::span<Cplx> d, int32_t n, std::span<const Cplx> tw, FftState &st) {
  fwdPass<4>(d, n, tw, st);
}
void FwdPass3(std::span<Cplx> d, int32_t n, std::span<const Cplx> tw, FftState &st) {
  fwdPass<3>(d, n, tw, st);
}
void FwdPass2(std::span<Cplx> d, int32_t n, std::span<const Cplx> tw, FftState &st) {
  fwdPass<2>(d, n, tw, st);
}
void InvPass8(std::span<Cplx> d, int32_t n, std::span<const Cplx> tw, FftState &st) {
  invPass<8>(d, n, tw, st);
}
void InvPass5(std::span<Cplx> d, int32_t n, std::span<const Cplx> tw, FftState &st) {
  invPass<5>(d, n, tw, st);
}
void InvPass4(std::span<Cplx> d, int32_t n, std::span<const Cplx> tw, FftState &st) {
  invPass<4>(d, n, tw, st);
}
void InvPass3(std::span<Cplx> d, int32_t n, std::span<const Cplx> tw, FftState &st) {
  invPass<3>(d, n, tw, st);
}
void InvPass2(std::span<Cplx> d, int32_t n, std::span<const Cplx> tw, FftState &st) {
  invPass<2>(d, n, tw, st);
}

} // namespace common
