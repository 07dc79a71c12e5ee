// Values with derivatives, for evaluators whose charges turn into currents inside the sample loop:
// Grad<N> carries a value and its partial derivatives with respect to N inputs of a sample (the
// states and their first and second time derivatives); TimeJet<T> carries a quantity with its first
// and second time derivatives, formed by the chain rule. A TimeJet<Grad<N>> thus gives every
// quantity of a sample, its time derivatives, and the partial derivatives of all of them.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>

namespace qjeng {

template <size_t N> struct Grad {
  double v = 0.0;
  std::array<double, N> d{};

  Grad() = default;
  Grad(double value) : v(value) {} // NOLINT: a constant converts implicitly
  // Input i of the sample with its value.
  static Grad Input(double value, size_t i) {
    Grad g(value);
    g.d[i] = 1.0;
    return g;
  }
  // f(v) from f and its slope.
  Grad Map(double f, double slope) const {
    Grad g(f);
    for (size_t i = 0; i < N; ++i)
      g.d[i] = slope * d[i];
    return g;
  }
};

template <size_t N> Grad<N> operator+(Grad<N> a, const Grad<N> &b) {
  a.v += b.v;
  for (size_t i = 0; i < N; ++i)
    a.d[i] += b.d[i];
  return a;
}
template <size_t N> Grad<N> operator-(Grad<N> a, const Grad<N> &b) {
  a.v -= b.v;
  for (size_t i = 0; i < N; ++i)
    a.d[i] -= b.d[i];
  return a;
}
template <size_t N> Grad<N> operator-(Grad<N> a) { return a.Map(-a.v, -1.0); }
template <size_t N> Grad<N> operator+(Grad<N> a, double s) {
  a.v += s;
  return a;
}
template <size_t N> Grad<N> operator+(double s, Grad<N> a) { return a + s; }
template <size_t N> Grad<N> operator-(Grad<N> a, double s) { return a + (-s); }
template <size_t N> Grad<N> operator-(double s, const Grad<N> &a) { return -a + s; }
template <size_t N> Grad<N> operator*(const Grad<N> &a, const Grad<N> &b) {
  Grad<N> g(a.v * b.v);
  for (size_t i = 0; i < N; ++i)
    g.d[i] = a.d[i] * b.v + a.v * b.d[i];
  return g;
}
template <size_t N> Grad<N> operator*(Grad<N> a, double s) { return a.Map(a.v * s, s); }
template <size_t N> Grad<N> operator*(double s, Grad<N> a) { return a.Map(a.v * s, s); }
template <size_t N> Grad<N> operator/(const Grad<N> &a, const Grad<N> &b) {
  const double r = 1.0 / b.v;
  Grad<N> g(a.v * r);
  for (size_t i = 0; i < N; ++i)
    g.d[i] = (a.d[i] - g.v * b.d[i]) * r;
  return g;
}
template <size_t N> Grad<N> operator/(Grad<N> a, double s) { return a.Map(a.v / s, 1.0 / s); }
template <size_t N> Grad<N> operator/(double s, const Grad<N> &a) { return a.Map(s / a.v, -s / (a.v * a.v)); }
template <size_t N> Grad<N> Exp(const Grad<N> &a) {
  const double e = std::exp(a.v);
  return a.Map(e, e);
}
template <size_t N> Grad<N> Sqrt(const Grad<N> &a) {
  const double s = std::sqrt(a.v);
  return a.Map(s, 0.5 / s);
}
template <size_t N> Grad<N> Tan(const Grad<N> &a) {
  const double t = std::tan(a.v);
  return a.Map(t, 1.0 + t * t);
}
template <size_t N> Grad<N> Pow(const Grad<N> &a, double m) {
  const double p = std::pow(a.v, m);
  return a.Map(p, m * p / a.v);
}
// The scalar forms, so that a computation written for Grad runs on double alone.
inline double Exp(double a) { return std::exp(a); }
inline double Sqrt(double a) { return std::sqrt(a); }
inline double Tan(double a) { return std::tan(a); }
inline double Pow(double a, double m) { return std::pow(a, m); }
inline double Value(double x) { return x; }
template <size_t N> double Value(const Grad<N> &a) { return a.v; }

// x with dx/dt and d2x/dt2.
template <typename T> struct TimeJet {
  T x{};
  T dt{};
  T dt2{};

  TimeJet() = default;
  TimeJet(const T &value) : x(value) {} // NOLINT: a constant in time converts implicitly
  TimeJet(const T &value, const T &first, const T &second) : x(value), dt(first), dt2(second) {}
  // f(x) from f, f' and f'' at x: (f(x))' = f' x', (f(x))'' = f'' x'^2 + f' x''.
  TimeJet Map(const T &f, const T &f1, const T &f2) const { return {f, f1 * dt, f2 * dt * dt + f1 * dt2}; }
  double value() const { return Value(x); }
};

template <typename T> double Value(const TimeJet<T> &a) { return a.value(); }

template <typename T> TimeJet<T> operator+(const TimeJet<T> &a, const TimeJet<T> &b) {
  return {a.x + b.x, a.dt + b.dt, a.dt2 + b.dt2};
}
template <typename T> TimeJet<T> operator-(const TimeJet<T> &a, const TimeJet<T> &b) {
  return {a.x - b.x, a.dt - b.dt, a.dt2 - b.dt2};
}
template <typename T> TimeJet<T> operator+(TimeJet<T> a, double s) {
  a.x = a.x + s;
  return a;
}
template <typename T> TimeJet<T> operator+(double s, const TimeJet<T> &a) { return a + s; }
template <typename T> TimeJet<T> operator-(const TimeJet<T> &a, double s) { return a + (-s); }
template <typename T> TimeJet<T> operator-(double s, const TimeJet<T> &a) { return a * -1.0 + s; }
template <typename T> TimeJet<T> operator*(const TimeJet<T> &a, const TimeJet<T> &b) {
  return {a.x * b.x, a.dt * b.x + a.x * b.dt, a.dt2 * b.x + 2.0 * (a.dt * b.dt) + a.x * b.dt2};
}
template <typename T> TimeJet<T> operator*(const TimeJet<T> &a, double s) {
  return {a.x * s, a.dt * s, a.dt2 * s};
}
template <typename T> TimeJet<T> operator*(double s, const TimeJet<T> &a) { return a * s; }
template <typename T> TimeJet<T> Recip(const TimeJet<T> &a) {
  const T r = 1.0 / a.x;
  return a.Map(r, -(r * r), 2.0 * (r * r * r));
}
template <typename T> TimeJet<T> operator/(const TimeJet<T> &a, const TimeJet<T> &b) { return a * Recip(b); }
template <typename T> TimeJet<T> operator/(const TimeJet<T> &a, double s) { return a * (1.0 / s); }
template <typename T> TimeJet<T> Exp(const TimeJet<T> &a) {
  const T e = Exp(a.x);
  return a.Map(e, e, e);
}
template <typename T> TimeJet<T> Sqrt(const TimeJet<T> &a) {
  const T s = Sqrt(a.x);
  return a.Map(s, 0.5 / s, -0.25 / (s * a.x));
}
template <typename T> TimeJet<T> Tan(const TimeJet<T> &a) {
  const T t = Tan(a.x);
  const T sec2 = 1.0 + t * t;
  return a.Map(t, sec2, 2.0 * (t * sec2));
}
template <typename T> TimeJet<T> Pow(const TimeJet<T> &a, double m) {
  const T p = Pow(a.x, m);
  const T p1 = m * Pow(a.x, m - 1.0);
  return a.Map(p, p1, (m * (m - 1.0)) * Pow(a.x, m - 2.0));
}

} // namespace qjeng
