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

struct TestFunction {
  std::string_view name;
  std::vector<TestVar> vars;
  bool nonlinear = false;
  ObjectiveFn fn;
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

inline std::vector<TestFunction> TestFunctions() {
  return {
      {"rosenbrock", {{-1.2}, {1.0}}, false, Rosenbrock},
      {"beale", {{1.0}, {1.0}}, false, Beale},
      {"quad5", std::vector<TestVar>(5, TestVar{0.0, kQuad5Lower}), false, Quad5},
      {"sphere", {{3.0}, {-2.0}}, false, Sphere},
      {"flat", {{1.0}, {2.0}}, false, Flat},
      {"box", {{2.0, 1.0, 2.0, kBounded}, {2.0, 1.0, 2.0, kBounded}}, false, NegSum},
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
