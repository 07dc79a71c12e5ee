// One point's Newton stage on a coupled algebraic system of 60 unknowns: the Newton-Krylov
// iteration with a block-diagonal preconditioner against the damped Newton iteration with its
// dense factored Jacobian as the plain reference.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/core/control_options.h"
#include "engine/hb/minimise/newton.h"
#include "engine/hb/minimise/newton_krylov.h"
#include "engine/hb/testing/algebraic_stage.h"

namespace qjeng {
namespace {

// Times two Newton solvers on the same nonlinear chain from the same start, every x at 1.6. Chain
// gives the stage its residual and Jacobian, and Words sets the options once before each timed
// loop. Every pass builds a new stage and resets x, the start error and the iteration count,
// because a solve changes them; that setup is timed for both solvers.
constexpr int32_t kUnknowns = 60;

// r_i = x_i^3 + x_i - c_i + 0.2 (x_{i+1} + x_{i-1}) with the root x = 1 everywhere.
void Chain(std::span<const double> x, std::span<double> r, std::span<double> J) {
  const size_t n = x.size();
  for (size_t i = 0; i < n; ++i) {
    // A missing neighbour counts as 1, its root value, so the end rows also vanish at x = 1: 1 + 1
    // - 2 + 0.2 * (1 + 1 - 2) = 0.
    const double left = i > 0 ? x[i - 1] : 1.0, right = i + 1 < n ? x[i + 1] : 1.0;
    r[i] = x[i] * x[i] * x[i] + x[i] - 2.0 + 0.2 * (left + right - 2.0);
  }
  if (J.empty())
    return;
  std::fill(J.begin(), J.end(), 0.0);
  for (size_t i = 0; i < n; ++i) {
    // J is stored by columns, row i of column j at i + j * n. At the start value the diagonal is 3
    // * 2.56 + 1 = 8.68 against couplings of 0.2.
    J[i + i * n] = 3.0 * x[i] * x[i] + 1.0;
    if (i > 0)
      J[i + (i - 1) * n] = 0.2;
    if (i + 1 < n)
      J[i + (i + 1) * n] = 0.2;
  }
}

void Words() {
  ctrlClearValues();
  testing::ResetMinimiserWords(1e-12);
  ctrlStoreValue(kOptHbTol, 1e-12);
}

void BM_NewtonKrylov(benchmark::State &state) {
  Words();
  const auto n = static_cast<size_t>(kUnknowns);
  std::vector<double> x, F(n), s(n), r(n), xt(n), Fs(n), xb(n),
      KW(static_cast<size_t>(KrylovWorkLength(kUnknowns, KrylovDimension(kUnknowns)))), DW;
  HbPointArrays arrays;
  for (auto _ : state) {
    testing::AlgebraicStage stage(kUnknowns, kUnknowns, Chain);
    stage.precond = testing::AlgebraicStage::Precond::kBlockDiagonal;
    stage.precondBlock = 4;
    x.assign(n, 1.6);
    stage.x = x;
    // NewtonKrylov reads the error of the start point from this shared word; the dense solver gets
    // it as an argument.
    hbResid().error = stage.Error(x);
    hbState().iterationCounter = 0;
    int32_t status = 0;
    NewtonKrylov(arrays, DW, KrylovVectors{x, F, s, r, xt, Fs, xb, KW}, KrylovScratch{}, status);
    benchmark::DoNotOptimize(x[0]);
  }
}
BENCHMARK(BM_NewtonKrylov);

void BM_DenseNewtonReference(benchmark::State &state) {
  Words();
  const auto n = static_cast<size_t>(kUnknowns);
  std::vector<double> x, R(n), V(n), X0(n);
  std::vector<int32_t> piv(n);
  HbPointArrays arrays;
  for (auto _ : state) {
    testing::AlgebraicStage stage(kUnknowns, kUnknowns, Chain);
    x.assign(n, 1.6);
    stage.x = x;
    double F = stage.Error(x);
    hbState().iterationCounter = 0;
    int32_t status = 0;
    NEWTON(arrays, piv, x, R, V, X0, F, status);
    benchmark::DoNotOptimize(x[0]);
  }
}
BENCHMARK(BM_DenseNewtonReference);

} // namespace
} // namespace qjeng
