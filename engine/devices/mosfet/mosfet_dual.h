// A number that carries its partial derivatives in three inputs along with its value (forward-mode
// differentiation). The MOSFET's level-2 and level-3 equations are written once over such numbers,
// so the current and every partial derivative follow the same branches; nesting the type once more
// gives the second partials the charge-partition capacitances need.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace qjeng {

inline constexpr double kMosFloor = 1e-37; // the least magnitude of a divisor
inline constexpr int32_t kMosInputs = 3;   // the inputs of a partial: gate, drain, bulk voltage

template <class T> struct MosDual {
  T v{};
  std::array<T, kMosInputs> d{};

  MosDual() = default;
  MosDual(double c) : v(c) {} // NOLINT: a constant converts implicitly
  MosDual(const T &value, const std::array<T, kMosInputs> &partials) : v(value), d(partials) {}

  // Input i (0..2) at value x with seed ds: dx/d(input i) = ds.
  static MosDual Input(const T &x, int32_t i, double ds = 1.0) {
    MosDual r(x, {});
    r.d[static_cast<size_t>(i)] = T(ds);
    return r;
  }
};

// The plain value of a number, whatever its nesting.
inline double MosValue(double x) { return x; }
template <class T> double MosValue(const MosDual<T> &x) { return MosValue(x.v); }

// Applies f(value) with slope fp (already evaluated at the value) to every partial.
template <class T> MosDual<T> MosChain(const T &value, const T &slope, const MosDual<T> &a) {
  MosDual<T> r(value, {});
  for (size_t i = 0; i < a.d.size(); ++i)
    r.d[i] = slope * a.d[i];
  return r;
}

template <class T> MosDual<T> operator-(const MosDual<T> &a) {
  MosDual<T> r(-a.v, {});
  for (size_t i = 0; i < a.d.size(); ++i)
    r.d[i] = -a.d[i];
  return r;
}
template <class T> MosDual<T> operator+(const MosDual<T> &a, const MosDual<T> &b) {
  MosDual<T> r(a.v + b.v, {});
  for (size_t i = 0; i < a.d.size(); ++i)
    r.d[i] = a.d[i] + b.d[i];
  return r;
}
template <class T> MosDual<T> operator-(const MosDual<T> &a, const MosDual<T> &b) {
  MosDual<T> r(a.v - b.v, {});
  for (size_t i = 0; i < a.d.size(); ++i)
    r.d[i] = a.d[i] - b.d[i];
  return r;
}
template <class T> MosDual<T> operator*(const MosDual<T> &a, const MosDual<T> &b) {
  MosDual<T> r(a.v * b.v, {});
  for (size_t i = 0; i < a.d.size(); ++i)
    r.d[i] = a.d[i] * b.v + a.v * b.d[i];
  return r;
}
template <class T> MosDual<T> operator/(const MosDual<T> &a, const MosDual<T> &b) {
  const T q = a.v / b.v;
  MosDual<T> r(q, {});
  for (size_t i = 0; i < a.d.size(); ++i)
    r.d[i] = (a.d[i] - q * b.d[i]) / b.v;
  return r;
}
template <class T> MosDual<T> operator+(const MosDual<T> &a, double b) { return a + MosDual<T>(b); }
template <class T> MosDual<T> operator+(double a, const MosDual<T> &b) { return MosDual<T>(a) + b; }
template <class T> MosDual<T> operator-(const MosDual<T> &a, double b) { return a - MosDual<T>(b); }
template <class T> MosDual<T> operator-(double a, const MosDual<T> &b) { return MosDual<T>(a) - b; }
template <class T> MosDual<T> operator*(const MosDual<T> &a, double b) {
  MosDual<T> r(a.v * b, {});
  for (size_t i = 0; i < a.d.size(); ++i)
    r.d[i] = a.d[i] * b;
  return r;
}
template <class T> MosDual<T> operator*(double a, const MosDual<T> &b) { return b * a; }
template <class T> MosDual<T> operator/(const MosDual<T> &a, double b) { return a * (1.0 / b); }
template <class T> MosDual<T> operator/(double a, const MosDual<T> &b) { return MosDual<T>(a) / b; }

// The elementary functions. The slope of a square root at zero is taken at the least positive
// magnitude so that no partial becomes infinite or undefined.
inline double MosSqrt(double x) { return std::sqrt(x); }
template <class T> MosDual<T> MosSqrt(const MosDual<T> &a) {
  const T r = MosSqrt(a.v);
  const T den = MosValue(r) > kMosFloor ? r : T(kMosFloor);
  return MosChain(r, 0.5 / den, a);
}
inline double MosExp(double x) { return std::exp(x); }
template <class T> MosDual<T> MosExp(const MosDual<T> &a) {
  const T e = MosExp(a.v);
  return MosChain(e, e, a);
}
inline double MosLog(double x) { return std::log(x); }
template <class T> MosDual<T> MosLog(const MosDual<T> &a) { return MosChain(MosLog(a.v), 1.0 / a.v, a); }
// x^e for x > 0.
inline double MosPow(double x, double e) { return std::pow(x, e); }
template <class T> MosDual<T> MosPow(const MosDual<T> &a, double e) {
  const T p = MosPow(a.v, e);
  return MosChain(p, e * p / a.v, a);
}
inline double MosAtan(double x) { return std::atan(x); }
template <class T> MosDual<T> MosAtan(const MosDual<T> &a) {
  return MosChain(MosAtan(a.v), 1.0 / (1.0 + a.v * a.v), a);
}
template <class X> X MosAbs(const X &a) { return MosValue(a) < 0.0 ? -a : a; }
template <class X> X MosMax(const X &a, const X &b) { return MosValue(a) >= MosValue(b) ? a : b; }
template <class X> X MosMin(const X &a, const X &b) { return MosValue(a) <= MosValue(b) ? a : b; }
// x held within [lo, hi]; beyond a limit the number is the constant limit.
template <class X> X MosClamp(const X &x, double lo, double hi) {
  const double v = MosValue(x);
  return v < lo ? X(lo) : v > hi ? X(hi) : x;
}
// x with its magnitude raised to at least 1e-37, its sign kept (a constant where raised).
template <class X> X MosFloor(const X &x) {
  const double v = MosValue(x);
  return std::abs(v) < kMosFloor ? X(std::copysign(kMosFloor, v)) : x;
}

// First partials in (input 0, 1, 2); nested once for the second partials.
using MosGrad = MosDual<double>;
using MosHess = MosDual<MosGrad>;

} // namespace qjeng
