// The response-surface model of the goal deviations: instead of analysing the circuit for every
// statistical sample, the statistical evaluation analyses it 2m+1 times (nominal, each toleranced
// parameter stepped up, each stepped down), fits a linear or quadratic model of every deviation in
// the scaled parameter values and evaluates that model per sample:
//   deviation(r) = R0(r) + sum over j of (P(r, j) p(j) + Q(r, j) p(j)^2),   Q = 0 for the linear model.
// The parameters are scaled by powers of ten (ScaleTolPar) so that the fit works on numbers between
// 1 and 10. The model reads the statistics store: the option (element 24: 1 quadratic, other
// non-zero linear), m (element 50, at most kModelParams), the model state (element 55: 1 to build,
// 2 built), the sample values (from element 48) and the variable-to-parameter map (from element 49).
#pragma once

#include <array>
#include <cstdint>

#include "engine/core/blocks/optim_blocks.h"
#include "engine/linear/solve/solve.h"

namespace qjeng {

inline constexpr int32_t kModelParams = 4;          // toleranced parameters the model holds
inline constexpr int32_t kModelDevs = kGoalDevRows; // deviations the model holds
inline constexpr int32_t kModelQuadratic = 1;       // the model option of the quadratic model
inline constexpr int32_t kModelStateBuild = 1;      // element 55: the model is to be built
inline constexpr int32_t kModelStateBuilt = 2;      // element 55: the model is built
inline constexpr int32_t kMaxScaleDigits = 80;      // decades a value is scaled by at most

struct RespModel {
  std::array<float, kModelDevs> R0{};                          // constant terms
  std::array<std::array<float, kModelParams>, kModelDevs> P{}; // first-order coefficients
  std::array<std::array<float, kModelParams>, kModelDevs> Q{}; // second-order coefficients
  std::array<float, kModelParams> N{};                         // scaled nominal values
  std::array<float, kModelParams> d{};                         // scaled steps
  std::array<int32_t, kModelParams> exponents{};               // decimal scale exponents
  std::array<int32_t, kModelDevs> absolute{};                  // deviation stored as |d|
  int32_t count = 0;                                           // deviations of the model
  // The deviations of the step being analysed, as the goal evaluation stores them while the model
  // is built (model state 1), with their absolute-value flags.
  std::array<float, kModelDevs> list{};
  std::array<int32_t, kModelDevs> listAbsolute{};
};
RespModel &respModel();

// Deviation number `row` (1..kModelDevs) of the step being analysed, with its absolute-value flag;
// the goal evaluation checks the row.
void PutModelDev(int32_t row, float deviation, bool absolute);

// Step 1 fixes each parameter's decimal exponent from its sample value; every step then multiplies
// the m sample values of the statistics store by 10^exponent.
void ScaleTolPar(int32_t k);

// Builds the model through 2m+1 sensitivity steps and goal evaluations; status 0 when built (the
// model state then 2), 1 when a step failed, a step of a parameter was 0 or the steps' deviation
// counts differ. An analysis error leaves status 0 with the error word set. Every way out puts the
// nominal values back.
void BuildRespModel(int32_t &status);
void BuildRespModel(CircuitWalk &walk, int32_t &status);

// Evaluates the model at the sample values in the store: the deviations R with their count and
// largest entry M, and the derivative columns of GoalDevTab for the nvar variables; status 1 when a
// variable maps to no parameter of the model.
void EvalRespModel(int32_t nvar, int32_t &status);

} // namespace qjeng
