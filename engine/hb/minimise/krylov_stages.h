// The Newton stages of the Newton-Krylov path with their scratch arrays.
#pragma once

#include <cstdint>
#include <span>

namespace qjeng {

// The scratch arrays of one Newton stage of the Newton-Krylov path: W1 the device derivative
// spectra, W2 the factored preconditioner blocks, W3 the Krylov workspace, W4 the device
// derivative step's scratch, W5 ten columns (real, and complex over the same storage); W6 and W7
// the line-search stage's own.
struct NewtonStageTemps {
  std::span<double> w1, w2, w3, w4, w5, w6, w7;
};
// The Newton-Krylov iteration and the Newton iteration with line search (x the error value it
// starts from); status 0, 1501 on a stop, or the first failure's.
void NewtonKrylovStage(const NewtonStageTemps &temps, int32_t &status);
void NewtonLineSearchStage(const NewtonStageTemps &temps, double x, int32_t &status);

// The two stages with their scratch arrays made for the call: sizes s1..s5 as the state-variable
// count gives them (s1 the unknown count); W1..W5 of s2 + 1, s3 + 1, s5 + 1, s1 + 1 and
// (s4 + 2) x 10 doubles, the second also W6 and W7 of s1 + 1 each. x is the error value handed to
// the line-search stage. status -2 when an array cannot be obtained (the stage is not run), else
// the stage's.
void newton_with_temps(std::span<const int32_t, 5> sizes, int32_t &status);
void newton2_with_temps(std::span<const int32_t, 5> sizes, double x, int32_t &status);

} // namespace qjeng
