// A small algebraic system R(x) with its exact Jacobian standing in for the harmonic-balance
// solver behind the minimisers: the objective is E = |R| / sqrt(m), the gradient driver gives the
// exact gradient of E, the Jacobian goes into the live Jacobian store. Every call is counted and a
// test may script the objective ("the next value is ten times the last start value"), the
// gradient, the residual count and the statuses. It installs itself for its lifetime.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "common/linalg/lapack_layer.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/hb/minimise/stage_ops.h"
#include "engine/hb/setup/tone_lines.h"
#include "engine/hb/solver/jacobian/jacobian_array.h"

namespace qjeng::testing {

class AlgebraicStage final : public LiveStageOps {
public:
  // R (m values) and, when J is not empty, the m x n Jacobian (column-major) at x.
  using System = std::function<void(std::span<const double> x, std::span<double> r, std::span<double> J)>;

  AlgebraicStage(int32_t n, int32_t m, System system)
      : n_(n), m_(m), system_(std::move(system)), x(static_cast<size_t>(n), 0.0) {
    SetHbStageOps(this);
  }
  ~AlgebraicStage() override { SetHbStageOps(nullptr); }
  AlgebraicStage(const AlgebraicStage &) = delete;
  AlgebraicStage &operator=(const AlgebraicStage &) = delete;

  // E at a point.
  double Error(std::span<const double> at) const {
    std::vector<double> r(static_cast<size_t>(m_));
    system_(at, r, {});
    double sum = 0.0;
    for (double v : r)
      sum += v * v;
    return std::sqrt(sum / m_);
  }

  void Objective(const HbPointArrays &, std::span<const double> X, int32_t stage, double &F,
                 int32_t &status) override {
    x.assign(X.begin(), X.begin() + n_);
    stages.push_back(stage);
    points.push_back(x);
    F = Error(x);
    if (objectiveHook) {
      if (const std::optional<double> v = objectiveHook(F, static_cast<int32_t>(points.size())))
        F = *v;
    }
    values.push_back(F);
    hbResid().error = F; // as the error evaluation leaves it
    status = objectiveStatus;
  }
  void ErrorNoLinear(const HbPointArrays &, int32_t &status) override {
    ++errorEvaluations;
    status = 0;
  }
  void Residual(const HbPointArrays &, std::span<double> R, int32_t &m, int32_t &status) override {
    ++residuals;
    std::vector<double> r(static_cast<size_t>(m_));
    system_(x, r, {});
    for (size_t i = 0; i < r.size() && i < R.size(); ++i)
      R[i] = r[i];
    m = residualCount >= 0 ? residualCount : m_;
    status = 0;
  }
  void Gradient(const HbPointArrays &, std::span<const double> X, int32_t diffMode, double, int32_t,
                std::span<double> Gout, int32_t &status) override {
    gradientPoints.push_back(std::vector<double>(X.begin(), X.begin() + n_));
    gradientModes.push_back(diffMode);
    std::vector<double> r(static_cast<size_t>(m_)), J(static_cast<size_t>(m_) * static_cast<size_t>(n_));
    system_(std::span<const double>(X).first(static_cast<size_t>(n_)), r, J);
    double e = 0.0;
    for (double v : r)
      e += v * v;
    e = std::sqrt(e / m_);
    for (int32_t j = 0; j < n_; ++j) {
      double g = 0.0;
      for (int32_t i = 0; i < m_; ++i)
        g += J[static_cast<size_t>(j * m_ + i)] * r[static_cast<size_t>(i)];
      Gout[static_cast<size_t>(j)] = e > 0.0 ? g / (m_ * e) : 0.0;
    }
    if (gradientHook)
      gradientHook(diffMode, Gout);
    status = 0;
  }
  void Jacobian(const HbPointArrays &, std::span<const double> X, int32_t, int32_t &status) override {
    ++jacobians;
    std::vector<double> r(static_cast<size_t>(m_)), J(static_cast<size_t>(m_) * static_cast<size_t>(n_));
    system_(std::span<const double>(X).first(static_cast<size_t>(n_)), r, J);
    jacobianErrors.push_back(Error(std::span<const double>(X).first(static_cast<size_t>(n_))));
    jac_alloc(m_ * n_, status);
    if (status != 0)
      return;
    for (size_t k = 0; k < J.size(); ++k)
      jac_set(static_cast<int32_t>(k + 1), J[k]);
  }
  bool JacobianGradient() override { return jacobianGradient; }
  void Gather(std::span<double> X) override { std::copy(x.begin(), x.end(), X.begin()); }
  void Scatter(std::span<const double> X, int32_t &status) override {
    ++scatters;
    x.assign(X.begin(), X.begin() + n_);
    status = 0;
  }
  void SetFund(double f1) override { fundamentals.push_back(f1); }
  bool JacBanded() override { return false; }
  int32_t TimeSamples() override { return timeSamples; }

  // The Newton-Krylov steps: the exact Jacobian at the state of the last device evaluation, and
  // the chosen preconditioner formed from it (identity, exact inverse, or its diagonal blocks of
  // precondBlock rows).
  enum class Precond { kIdentity, kExact, kBlockDiagonal };
  void EvAllDev(const HbPointArrays &, int32_t, const KrylovScratch &, std::span<double>,
                int32_t &status) override {
    ++deviceEvaluations;
    std::vector<double> r(static_cast<size_t>(m_));
    derivJ_.assign(static_cast<size_t>(m_) * static_cast<size_t>(n_), 0.0);
    system_(x, r, derivJ_);
    status = devStatus;
  }
  void FormPrecond(const HbPointArrays &, const KrylovScratch &, std::span<const double>,
                   int32_t &status) override {
    ++precondForms;
    const auto n = static_cast<size_t>(n_);
    M_.assign(n * n, 0.0);
    for (size_t j = 0; j < n; ++j)
      for (size_t i = 0; i < n; ++i) {
        const bool keep = precond == Precond::kExact ||
                          (precond == Precond::kBlockDiagonal && i / precondBlock == j / precondBlock);
        M_[i + j * n] = keep ? derivJ_[i + j * n] : (i == j && precond == Precond::kIdentity ? 1.0 : 0.0);
      }
    Mpiv_.assign(n, 0);
    int32_t info = 0;
    common::DGETRF(n_, n_, M_, n_, Mpiv_, info);
    status = info == 0 ? 0 : -1;
  }
  void DevDeriv(const HbPointArrays &, std::span<const double> in, int32_t mode, std::span<double> out,
                const KrylovScratch &, int32_t &status) override {
    const auto n = static_cast<size_t>(n_);
    status = 0;
    if (mode == 0) {
      ++products;
      for (size_t i = 0; i < n; ++i) {
        double s = 0.0;
        for (size_t j = 0; j < n; ++j)
          s += derivJ_[i + j * n] * in[j];
        out[i] = s;
      }
      return;
    }
    ++precondSolves;
    std::copy_n(in.begin(), n, out.begin());
    int32_t info = 0;
    common::DGETRS(0, n_, 1, M_, n_, Mpiv_, out.first(n), n_, info);
    status = info == 0 ? 0 : -1;
  }

  int32_t n() const { return n_; }
  int32_t m() const { return m_; }

private:
  int32_t n_, m_;
  System system_;
  std::vector<double> derivJ_, M_;
  std::vector<int32_t> Mpiv_;

public:
  std::vector<double> x; // the state the stage holds
  // Scripts: a replacement objective value (given E and the evaluation's number, from 1), a change
  // of the gradient (given the difference mode), the residual count reported (-1: m), statuses.
  std::function<std::optional<double>(double, int32_t)> objectiveHook;
  std::function<void(int32_t, std::span<double>)> gradientHook;
  int32_t residualCount = -1;
  int32_t objectiveStatus = 0;
  bool jacobianGradient = false;
  int32_t timeSamples = 8;
  Precond precond = Precond::kExact;
  size_t precondBlock = 2;
  int32_t devStatus = 0;
  // What happened.
  std::vector<int32_t> stages;
  std::vector<std::vector<double>> points;
  std::vector<double> values;
  std::vector<std::vector<double>> gradientPoints;
  std::vector<int32_t> gradientModes;
  std::vector<double> jacobianErrors;
  std::vector<double> fundamentals;
  int32_t residuals = 0, jacobians = 0, errorEvaluations = 0, scatters = 0;
  int32_t deviceEvaluations = 0, precondForms = 0, products = 0, precondSolves = 0;
};

// The words the minimisers read, set for an algebraic run: one point, no sweep, the Newton stage
// chosen, a Newton tolerance, and the counters cleared.
inline void ResetMinimiserWords(double newtonTol) {
  hbState() = HbState{};
  hbState().pointCounter = 1;
  hbState().NLGCOUNT = 1;
  hbCtl() = HbCtl{};
  hbCtl().newtonChoice = -1;
  analysisFlags() = AnalysisFlags{};
  hbSpectrum().lines = 0;
  swpTab() = SwpTab{};
  hbEvalState() = HbEvalState{};
  hbEvalState().newtonTol = newtonTol;
}

// Rosenbrock's function as residuals: (10 (y - x^2), 1 - x), minimum at (1, 1).
inline void Rosenbrock(std::span<const double> x, std::span<double> r, std::span<double> J) {
  r[0] = 10.0 * (x[1] - x[0] * x[0]);
  r[1] = 1.0 - x[0];
  if (!J.empty()) {
    J[0] = -20.0 * x[0];
    J[1] = -1.0;
    J[2] = 10.0;
    J[3] = 0.0;
  }
}

// x^2 + y^2 = 4, x y = 1: a root near (1.9319, 0.5176).
inline void Circle(std::span<const double> x, std::span<double> r, std::span<double> J) {
  r[0] = x[0] * x[0] + x[1] * x[1] - 4.0;
  r[1] = x[0] * x[1] - 1.0;
  if (!J.empty()) {
    J[0] = 2.0 * x[0];
    J[1] = x[1];
    J[2] = 2.0 * x[1];
    J[3] = x[0];
  }
}

// r = x - 1 in every component: the Newton correction is x - 1 exactly.
inline void Shift(std::span<const double> x, std::span<double> r, std::span<double> J) {
  for (size_t i = 0; i < x.size(); ++i)
    r[i] = x[i] - 1.0;
  if (!J.empty()) {
    std::fill(J.begin(), J.end(), 0.0);
    for (size_t i = 0; i < x.size(); ++i)
      J[i + i * x.size()] = 1.0;
  }
}

// Three saved linear subnetworks of one device port and one spectral line (the values 1, 2, 3 in
// the DC and the line slots) in the point's arrays, with an oscillator's frequency unknown at
// position 2 (reference frequency 1) when asked; the words go back when it ends.
class LinearSlots {
public:
  LinearSlots(HbPointArrays &a, bool oscillator) : a_(a) {
    hbDims().devicePorts = 1;
    hbDims().externalPorts = 0;
    hbSpectrum().lines = 1;
    hbEvalState().M = hbEvalState().M2 = hbEvalState().M3 = 1;
    a.Y0Slots = y0;
    a.YKSlots = yk;
    SetFlag(analysisFlags().OSCFLAG, oscillator);
    oscSearchState().OscFreqPos = 2;
    oscSearchState().FreqRef = 1.0;
  }
  ~LinearSlots() {
    a_ = HbPointArrays{};
    hbDims() = HbDims{};
    hbSpectrum().lines = 0;
    oscSearchState() = OscSearchState{};
  }
  LinearSlots(const LinearSlots &) = delete;
  LinearSlots &operator=(const LinearSlots &) = delete;

  std::vector<double> y0{1.0, 2.0, 3.0};
  std::vector<HbCplx> yk{{1.0, 0.0}, {2.0, 0.0}, {3.0, 0.0}};

private:
  HbPointArrays &a_;
};

} // namespace qjeng::testing
