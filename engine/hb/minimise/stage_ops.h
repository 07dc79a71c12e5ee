// The minimisers' only road to the harmonic-balance solver: the objective of one analysis point
// with its stage words, the error evaluation without a linear recomputation, the residual vector,
// the gradient driver, the Jacobian store, the gather and scatter of the state and the
// fundamental frequency. The live binding calls the solver; tests drive the minimisers through an
// algebraic stage (engine/hb/testing/algebraic_stage.h) that stands in for the whole solver.
#pragma once

#include <cstdint>
#include <span>

#include "engine/hb/solver/error_eval.h"
#include "engine/hb/solver/point_arrays.h"

namespace qjeng {

// The evaluation stage words the minimisers set (the linear code; the device word is -1).
inline constexpr int32_t kStagePlain = -1;
inline constexpr int32_t kStageAccepted = 0;
inline constexpr int32_t kStageLineStep = 11;
inline constexpr int32_t kStageInterpolation = 12;
inline constexpr int32_t kStageSpecialEntry = 15;
inline constexpr int32_t kStageSpecial = 16;
inline constexpr int32_t kStageFinal = 20;
inline constexpr int32_t kStageRestore = 25;

// The scratch of the device derivative steps of the Newton-Krylov path: the derivative spectra of
// the last device evaluation, the factored preconditioner blocks with their pivots, the step's
// scratch and its ten work columns.
struct KrylovScratch {
  std::span<double> DS, LU;
  std::span<int32_t> piv;
  std::span<double> T, B;
};

class HbStageOps {
public:
  virtual ~HbStageOps() = default;

  // The objective at X with the stage words (linear, -1): F the error plus the DC-limit penalty.
  virtual void Objective(const HbPointArrays &a, std::span<const double> X, int32_t stage, double &F,
                         int32_t &status) = 0;
  // The error evaluation from the rebuild on, without recomputing the linear subnetwork.
  virtual void ErrorNoLinear(const HbPointArrays &a, int32_t &status) = 0;
  // The residual vector at the state last scattered; m its component count.
  virtual void Residual(const HbPointArrays &a, std::span<double> R, int32_t &m, int32_t &status) = 0;
  // The gradient driver: the gradient of F at X (difference mode 1 or 2; gradient state 1 at a new
  // point, 2 after an accepted line search) into Gout.
  virtual void Gradient(const HbPointArrays &a, std::span<const double> X, int32_t diffMode, double F,
                        int32_t gradState, std::span<double> Gout, int32_t &status) = 0;
  // The gradient driver in Jacobian mode: the Jacobian at X into the Jacobian store.
  virtual void Jacobian(const HbPointArrays &a, std::span<const double> X, int32_t diffMode,
                        int32_t &status) = 0;
  // The Jacobian-gradient flag: the minimiser's gradient comes from the Jacobian and the residual.
  virtual bool JacobianGradient() = 0;
  // The state moves.
  virtual void Gather(std::span<double> X) = 0;
  virtual void Scatter(std::span<const double> X, int32_t &status) = 0;
  virtual void SetFund(double f1) = 0;

  // The Jacobian store (the live store by default).
  virtual bool JacBanded();
  virtual int32_t JacLength();
  virtual void JacAlloc(int32_t n, int32_t &status);
  virtual void SetJacob(int32_t k, double v, int32_t &status);
  virtual double JacGet(int32_t i, int32_t j, int32_t m);
  virtual void JacDump(int32_t n);
  virtual void JacFactor(int32_t n, std::span<int32_t> ipiv, int32_t &info);
  virtual void JacSolve(int32_t n, std::span<const int32_t> ipiv, std::span<double> b, int32_t &info);
  virtual void JacIterSolve(std::span<double> rhs, std::span<int32_t> pivots, int32_t &info);
  virtual void JacNorm1(int32_t n, double &v);
  virtual void JacCondition(int32_t n, double anorm, double &rcond, int32_t &info);
  virtual void JacDeterminant(int32_t n, std::span<const int32_t> ipiv, std::span<double, 2> det);
  // The time samples of the present sampling plan.
  virtual int32_t TimeSamples();

  // The Newton-Krylov path (the live device framework by default): every device evaluated with
  // derivatives at the present state (iteration 0 plans the transform anew), the preconditioner
  // formed and factored from the averaged coefficients DW, and the derivative step: mode 0
  // y = J x, mode 1 y = M^-1 x.
  virtual void EvAllDev(const HbPointArrays &a, int32_t iteration, const KrylovScratch &k,
                        std::span<double> DW, int32_t &status);
  virtual void FormPrecond(const HbPointArrays &a, const KrylovScratch &k, std::span<const double> DW,
                           int32_t &status);
  virtual void DevDeriv(const HbPointArrays &a, std::span<const double> x, int32_t mode, std::span<double> y,
                        const KrylovScratch &k, int32_t &status);
};

// The binding in force: the live one unless a stage is installed.
HbStageOps &hbStageOps();
// Installs a stage (nullptr restores the live binding).
void SetHbStageOps(HbStageOps *ops);

// The live binding, for stages that keep some of it.
class LiveStageOps : public HbStageOps {
public:
  void Objective(const HbPointArrays &a, std::span<const double> X, int32_t stage, double &F,
                 int32_t &status) override;
  void ErrorNoLinear(const HbPointArrays &a, int32_t &status) override;
  void Residual(const HbPointArrays &a, std::span<double> R, int32_t &m, int32_t &status) override;
  void Gradient(const HbPointArrays &a, std::span<const double> X, int32_t diffMode, double F,
                int32_t gradState, std::span<double> Gout, int32_t &status) override;
  void Jacobian(const HbPointArrays &a, std::span<const double> X, int32_t diffMode,
                int32_t &status) override;
  bool JacobianGradient() override;
  void Gather(std::span<double> X) override;
  void Scatter(std::span<const double> X, int32_t &status) override;
  void SetFund(double f1) override;
};

} // namespace qjeng
