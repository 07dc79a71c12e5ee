// What the engine frame uses of the linear network analysis: the analysis sequence, the sweep
// and its control words. The linear analysis fills these in; until it lands the stand-ins
// report that it is not available.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace qjeng {

// Control words of the linear analysis that the run set-up resets or reads.
struct LinCtl {
  int32_t solveWord1 = 0;
  int32_t solveWord2 = 0;
  int32_t solverOption = 0;
  double freqTolerance = 0.001;
  int32_t freqIndex = 0; // index of the current frequency point
};
LinCtl &linCtl();

// The working two-port, S11, S21, S12, S22 as single-precision complex pairs.
struct TwoPortWork {
  std::array<float, 8> s{};
};
TwoPortWork &twoPortWork();

// Entry code 'M' when started by LinearAnalysis, 'N' for a re-analysis during tuning.
void AnaSeq(char entry);
void LinRun();
void RptStatus();
void GetFrqList(int32_t &count, std::span<float> list);
int32_t NFreq();
void BlkCktNames(std::span<char> name);

// Owner resets used by the run set-up.
void ResetLinCtlForInit(); // the two circuit-solve words and the solver option := 0
void ResetLinCtlForRun();  // frequency tolerance := 0.001

} // namespace qjeng
