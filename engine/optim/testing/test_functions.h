// The test functions the optimisers are run on (optdump testfn and the tests): per function its
// variables (start value, limits, kind), whether it runs as a nonlinear circuit, and the
// objective with its gradient by value.
#pragma once

#include <array>
#include <cmath>
#include <span>
#include <string_view>
#include <vector>

#include "engine/optim/testing/test_objective.h"

namespace qjeng::testing {

// A function given by residuals (`residuals` set, `fn` empty) is their sum of squares and also
// serves the least-squares optimiser; one given by deviations is their largest and also serves
// the minimax optimiser.
struct TestFunction {
  std::string_view name;
  std::vector<TestVar> vars;
  bool nonlinear = false;
  ObjectiveFn fn;
  ResidualFn residuals = nullptr;
  DeviationFn deviations = nullptr;
};

// quad5's weights and targets: sum of c_i (ln(x_i - lo_i) - a_i)^2 over five variables whose
// curvatures span two decades.
inline constexpr std::array<double, 5> kQuad5Weight{1.0, 3.0, 10.0, 30.0, 100.0};
inline constexpr std::array<double, 5> kQuad5Target{0.5, 1.0, 1.5, 2.0, 2.5};
inline constexpr double kQuad5Lower = -10.0;

inline double Rosenbrock(std::span<const double> v, std::span<double> g) {
  const double a = v[1] - v[0] * v[0], b = 1.0 - v[0];
  g[0] = -400.0 * v[0] * a - 2.0 * b;
  g[1] = 200.0 * a;
  return 100.0 * a * a + b * b;
}

inline double Beale(std::span<const double> v, std::span<double> g) {
  const double x = v[0], y = v[1];
  const double t1 = 1.5 - x + x * y, t2 = 2.25 - x + x * y * y, t3 = 2.625 - x + x * y * y * y;
  g[0] = 2.0 * (t1 * (y - 1.0) + t2 * (y * y - 1.0) + t3 * (y * y * y - 1.0));
  g[1] = 2.0 * (t1 * x + t2 * 2.0 * x * y + t3 * 3.0 * x * y * y);
  return t1 * t1 + t2 * t2 + t3 * t3;
}

inline double Quad5(std::span<const double> v, std::span<double> g) {
  double f = 0.0;
  for (size_t i = 0; i < kQuad5Weight.size(); ++i) {
    const double gap = v[i] - kQuad5Lower;
    const double e = std::log(gap) - kQuad5Target[i];
    f += kQuad5Weight[i] * e * e;
    g[i] = 2.0 * kQuad5Weight[i] * e / gap;
  }
  return f;
}

inline double Sphere(std::span<const double> v, std::span<double> g) {
  double f = 0.0;
  for (size_t i = 0; i < v.size(); ++i) {
    f += v[i] * v[i];
    g[i] = 2.0 * v[i];
  }
  return f;
}

// A constant objective: no direction leads down.
inline double Flat(std::span<const double>, std::span<double> g) {
  for (double &x : g)
    x = 0.0;
  return 1.0;
}

// -sum(x): every variable wants to rise past its upper limit.
inline double NegSum(std::span<const double> v, std::span<double> g) {
  double f = 0.0;
  for (size_t i = 0; i < v.size(); ++i) {
    f -= v[i];
    g[i] = -1.0;
  }
  return f;
}

// Residual functions: r and its derivatives by value (row-major, K x n).
inline void RosenRes(std::span<const double> v, std::vector<double> &r, std::vector<double> &jac) {
  r = {10.0 * (v[1] - v[0] * v[0]), 1.0 - v[0]};
  jac = {-20.0 * v[0], 10.0, -1.0, 0.0};
}

// Freudenstein and Roth: a local minimum F = 48.98425 at (11.4128, -0.8968) besides the zero at
// (5, 4).
inline void Frot(std::span<const double> v, std::vector<double> &r, std::vector<double> &jac) {
  const double x = v[0], y = v[1];
  r = {-13.0 + x + ((5.0 - y) * y - 2.0) * y, -29.0 + x + ((y + 1.0) * y - 14.0) * y};
  jac = {1.0, (10.0 - 3.0 * y) * y - 2.0, 1.0, (3.0 * y + 2.0) * y - 14.0};
}

// Two certified nonlinear regression problems: y = b1 (1 - exp(-b2 x)) and y = b1 x^b2.
inline constexpr std::array<std::array<double, 2>, 14> kMisra1a{{{77.6, 10.07},
                                                                 {114.9, 14.73},
                                                                 {141.1, 17.94},
                                                                 {190.8, 23.93},
                                                                 {239.9, 29.61},
                                                                 {289.0, 35.18},
                                                                 {332.8, 40.02},
                                                                 {378.4, 44.82},
                                                                 {434.8, 50.76},
                                                                 {477.3, 55.05},
                                                                 {536.8, 61.01},
                                                                 {593.1, 66.40},
                                                                 {689.1, 75.47},
                                                                 {760.0, 81.78}}};
inline constexpr std::array<std::array<double, 2>, 6> kDanWood{
    {{1.309, 2.138}, {1.471, 3.421}, {1.490, 3.597}, {1.565, 4.340}, {1.611, 4.882}, {1.680, 5.660}}};

inline void Misra1a(std::span<const double> v, std::vector<double> &r, std::vector<double> &jac) {
  r.clear();
  jac.clear();
  for (const auto &[x, y] : kMisra1a) {
    const double e = std::exp(-v[1] * x);
    r.push_back(v[0] * (1.0 - e) - y);
    jac.insert(jac.end(), {1.0 - e, v[0] * x * e});
  }
}

inline void DanWood(std::span<const double> v, std::vector<double> &r, std::vector<double> &jac) {
  r.clear();
  jac.clear();
  for (const auto &[x, y] : kDanWood) {
    const double p = std::pow(x, v[1]);
    r.push_back(v[0] * p - y);
    jac.insert(jac.end(), {p, v[0] * p * std::log(x)});
  }
}

// A quadratic fit y = v1 + v2 x + v3 x^2 to six points: linear least squares with a closed-form
// solution inside the box.
inline constexpr std::array<std::array<double, 2>, 6> kLinearLs{
    {{0.0, 1.0}, {1.0, 2.7}, {2.0, 5.8}, {3.0, 6.6}, {4.0, 7.5}, {5.0, 9.9}}};

inline void LinearLs(std::span<const double> v, std::vector<double> &r, std::vector<double> &jac) {
  r.clear();
  jac.clear();
  for (const auto &[x, y] : kLinearLs) {
    r.push_back(v[0] + v[1] * x + v[2] * x * x - y);
    jac.insert(jac.end(), {1.0, x, x * x});
  }
}

// Minimax test problems (deviations and their derivatives by value). Charalambous and Conn's two
// problems, Demyanov and Malozemov's, and two of Madsen's quadratic-linear kind.
inline void Cb2(std::span<const double> v, std::vector<double> &f, std::vector<double> &jac) {
  const double x = v[0], y = v[1], e = 2.0 * std::exp(y - x);
  f = {x * x + y * y * y * y, (2.0 - x) * (2.0 - x) + (2.0 - y) * (2.0 - y), e};
  jac = {2.0 * x, 4.0 * y * y * y, -2.0 * (2.0 - x), -2.0 * (2.0 - y), -e, e};
}

inline void Cb3(std::span<const double> v, std::vector<double> &f, std::vector<double> &jac) {
  const double x = v[0], y = v[1], e = 2.0 * std::exp(y - x);
  f = {x * x * x * x + y * y, (2.0 - x) * (2.0 - x) + (2.0 - y) * (2.0 - y), e};
  jac = {4.0 * x * x * x, 2.0 * y, -2.0 * (2.0 - x), -2.0 * (2.0 - y), -e, e};
}

inline void Dem(std::span<const double> v, std::vector<double> &f, std::vector<double> &jac) {
  const double x = v[0], y = v[1];
  f = {5.0 * x + y, -5.0 * x + y, x * x + y * y + 4.0 * y};
  jac = {5.0, 1.0, -5.0, 1.0, 2.0 * x, 2.0 * y + 4.0};
}

inline void Ql(std::span<const double> v, std::vector<double> &f, std::vector<double> &jac) {
  const double x = v[0], y = v[1], s = x * x + y * y;
  f = {s, s + 10.0 * (4.0 - 4.0 * x - y), s + 10.0 * (6.0 - x - 2.0 * y)};
  jac = {2.0 * x, 2.0 * y, 2.0 * x - 40.0, 2.0 * y - 10.0, 2.0 * x - 10.0, 2.0 * y - 20.0};
}

inline void Lq(std::span<const double> v, std::vector<double> &f, std::vector<double> &jac) {
  const double x = v[0], y = v[1];
  f = {-x - y, -x - y + x * x + y * y - 1.0};
  jac = {-1.0, -1.0, -1.0 + 2.0 * x, -1.0 + 2.0 * y};
}

// The minimax problems start from their standard points with unbounded variables over -10.
inline TestFunction MinimaxFunction(std::string_view name, double x1, double x2, DeviationFn deviations) {
  return {name, {{x1, -10.0, 10.0}, {x2, -10.0, 10.0}}, false, MaxOf(deviations), nullptr, deviations};
}

inline std::vector<TestFunction> TestFunctions() {
  return {
      {"rosenbrock", {{-1.2}, {1.0}}, false, Rosenbrock},
      {"beale", {{1.0}, {1.0}}, false, Beale},
      {"quad5", std::vector<TestVar>(5, TestVar{0.0, kQuad5Lower}), false, Quad5},
      {"sphere", {{3.0, -10.0, 10.0}, {-2.0, -10.0, 10.0}}, false, Sphere},
      {"flat", {{1.0}, {2.0}}, false, Flat},
      {"box", {{2.0, 1.0, 2.0, kBounded}, {2.0, 1.0, 2.0, kBounded}}, false, NegSum},
      {"rosen_res", {{-1.2, -10.0, 10.0, kBounded}, {1.0, -10.0, 10.0, kBounded}}, false, nullptr, RosenRes},
      {"frot", {{0.5, -20.0, 20.0, kBounded}, {-2.0, -20.0, 20.0, kBounded}}, false, nullptr, Frot},
      {"misra1a", {{500.0, 100.0, 1000.0, kBounded}, {1e-4, 1e-5, 1e-2, kBounded}}, false, nullptr, Misra1a},
      {"danwood", {{1.0, 0.1, 10.0, kBounded}, {5.0, 1.0, 10.0, kBounded}}, false, nullptr, DanWood},
      {"linear_ls",
       {{0.0, -10.0, 10.0, kBounded}, {0.0, -10.0, 10.0, kBounded}, {0.0, -10.0, 10.0, kBounded}},
       false,
       nullptr,
       LinearLs},
      MinimaxFunction("cb2", 2.0, 2.0, Cb2),
      MinimaxFunction("cb3", 2.0, 2.0, Cb3),
      MinimaxFunction("dem", 1.0, 1.0, Dem),
      MinimaxFunction("ql", -1.0, 5.0, Ql),
      MinimaxFunction("lq", -0.5, -0.5, Lq),
  };
}

// The function of that name; false when there is none.
inline bool FindTestFunction(std::string_view name, TestFunction &found) {
  for (TestFunction &f : TestFunctions()) {
    if (f.name == name) {
      found = std::move(f);
      return true;
    }
  }
  return false;
}

} // namespace qjeng::testing
