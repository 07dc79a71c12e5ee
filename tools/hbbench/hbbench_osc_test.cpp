// "hbbench osc osc_tank" runs the oscillator search on the synthetic tank bench with every trial
// through the engine's point solve; its frequency and amplitude meet a harmonic-balance solve of
// the same circuit written here: Newton's method on the odd lines 1..23 (twelve of them) of the
// device voltage, with the frequency and the real fundamental as unknowns.
#include <algorithm>
#include <cmath>
#include <complex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/numeric/constants.h"
#include "common/testing/run_command.h"

namespace {

using C = std::complex<double>;

// The bench: 1 kOhm, 10 nH with 0.2 Ohm in series and 2.5 pF from the device node to ground, 10 kOhm
// to a port held at 0 V; the device i = -g1 v + g3 v^3 + C dv/dt (g1 2 mS, g3 1 mA/V^3, 0.2 pF).
constexpr double kL = 10e-9, kRl = 0.2, kC = 2.5e-12 + 0.2e-12, kG = 1e-3 + 1e-4 - 2e-3, kG3 = 1e-3;
constexpr int kLines = 12;    // odd lines 1, 3, .., 23
constexpr int kSamples = 128; // above three times the highest line: no aliasing of v^3

C Admittance(double w) { return kG + 1.0 / C(kRl, w * kL) + C(0.0, w * kC); }

// The residual Y(k w) V_k + I_k of every odd line, I_k the line of g3 v(t)^3; x holds V_1 (real),
// w, then Re and Im of V_3 .. V_23.
std::vector<double> Residual(const std::vector<double> &x) {
  std::vector<C> v(kLines);
  v[0] = x[0];
  for (int i = 1; i < kLines; ++i)
    v[static_cast<size_t>(i)] = C(x[static_cast<size_t>(2 * i)], x[static_cast<size_t>(2 * i + 1)]);
  std::vector<C> current(kLines);
  for (int m = 0; m < kSamples; ++m) {
    const double theta = common::kTwoPi * m / kSamples;
    double u = 0.0;
    for (int i = 0; i < kLines; ++i)
      u += std::real(v[static_cast<size_t>(i)] * std::polar(1.0, (2 * i + 1) * theta));
    for (int i = 0; i < kLines; ++i)
      current[static_cast<size_t>(i)] +=
          2.0 / kSamples * kG3 * u * u * u * std::polar(1.0, -(2 * i + 1) * theta);
  }
  std::vector<double> r;
  for (int i = 0; i < kLines; ++i) {
    const C z = Admittance((2 * i + 1) * x[1]) * v[static_cast<size_t>(i)] + current[static_cast<size_t>(i)];
    r.push_back(z.real());
    r.push_back(z.imag());
  }
  return r;
}

// Newton's method with a difference Jacobian and Gaussian elimination with partial pivoting, from
// van der Pol's first-order solution at the tank's resonance.
std::vector<double> SolveTank() {
  const size_t n = 2 * kLines;
  std::vector<double> x(n, 0.0);
  x[0] = std::sqrt(4.0 * -kG / (3.0 * kG3));
  x[1] = 1.0 / std::sqrt(kL * kC);
  for (int it = 0; it < 30; ++it) {
    const std::vector<double> r = Residual(x);
    double norm = 0.0;
    for (double t : r)
      norm = std::max(norm, std::abs(t));
    if (norm < 1e-17)
      break;
    std::vector<std::vector<double>> a(n, std::vector<double>(n + 1));
    for (size_t j = 0; j < n; ++j) {
      std::vector<double> xp = x;
      const double h = 1e-7 * (j == 1 ? x[1] : 1.0);
      xp[j] += h;
      const std::vector<double> rp = Residual(xp);
      for (size_t i = 0; i < n; ++i)
        a[i][j] = (rp[i] - r[i]) / h;
    }
    for (size_t i = 0; i < n; ++i)
      a[i][n] = -r[i];
    for (size_t c = 0; c < n; ++c) {
      size_t p = c;
      for (size_t i = c + 1; i < n; ++i)
        if (std::abs(a[i][c]) > std::abs(a[p][c]))
          p = i;
      std::swap(a[c], a[p]);
      for (size_t i = 0; i < n; ++i)
        if (i != c) {
          const double f = a[i][c] / a[c][c];
          for (size_t j = c; j <= n; ++j)
            a[i][j] -= f * a[c][j];
        }
    }
    for (size_t i = 0; i < n; ++i)
      x[i] += a[i][n] / a[i][i];
  }
  return x;
}

TEST(HbbenchOsc, TankMeetsAnIndependentHarmonicBalanceSolve) {
  int status = 0;
  const std::string out =
      common::reftest::RunCommand(std::string(HBBENCH_BIN) + " osc osc_tank 2>&1", status);
  ASSERT_EQ(status, 0) << out;
  double f = 0.0, amplitude = 0.0;
  int code = -1;
  std::istringstream in(out);
  for (std::string word; in >> word;) {
    if (word == "f")
      in >> f;
    else if (word == "amplitude")
      in >> amplitude;
    else if (word == "status")
      in >> code;
  }
  EXPECT_EQ(code, 0) << out;
  const std::vector<double> x = SolveTank();
  EXPECT_LT(std::abs(Residual(x)[0]), 1e-15);
  const double fTruth = x[1] / common::kTwoPi;
  EXPECT_NEAR(f, fTruth, 1e-4 * fTruth) << out;
  EXPECT_NEAR(amplitude, x[0], 1e-3 * x[0]) << out;
}

} // namespace
