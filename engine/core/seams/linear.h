// What the engine frame uses of the linear network analysis: the analysis sequence, the sweep
// and its control words. The linear analysis fills these in; until it lands the stand-ins
// report that it is not available.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>

#include "common/numeric/two_port_work.h"

namespace qjeng {

// Control words of the linear analysis that the run set-up resets or reads.
struct LinCtl {
  int32_t solveWord1 = 0;
  int32_t solveWord2 = 0;
  int32_t solverOption = 0;
  double freqTolerance = 0.001;
  int32_t freqIndex = 0; // index of the current frequency point
  // Words the circuit-file readers write.
  int32_t OutListStart = 0;    // index of the first word of the OUT block's output list
  int32_t OptGoalStart = 0;    // index of the word naming the OPT/SPEC goal block's trailer
  int32_t StatGoalStart = 0;   // the same for the STAT goal block
  float RefResistance = 50.0f; // reference resistance of the analysis ("rsrce"), ohms
  int32_t SetupCount = 0;      // count word of the linear set-up (1 after the completion checks)
};
LinCtl &linCtl();

// The working port matrix of the reports and responses (common/numeric/two_port_work.h).
common::TwoPortWork &twoPortWork();

// The log of node pairs that elements and blocks tie together by an ideal connection: pair i
// (from 1) is (first[i - 1], second[i - 1]), second 0 meaning ground. The count is
// CurrentElement::PivLogCount and never exceeds the capacity; a refused append sets ErrFlag 20.
inline constexpr int32_t kPivLogPairs = 557;
struct PivLog {
  std::array<int32_t, kPivLogPairs> first{};
  std::array<int32_t, kPivLogPairs> second{};
};
PivLog &pivLog();

// The two noise switches of the linear solve: both 1 once noise-correlation data of the run's port
// circuits are stored. The noise circles and tables need both, the noise row the second.
struct NoiseSwitches {
  int32_t first = 0;
  int32_t second = 0;
};
NoiseSwitches &noiseSwitches();

// Noise parameters of the two-port noise record at compiled-circuit index s: Rn (ohms), the
// optimum source admittance, Fmin and the noise factor F for the source impedance zs. A record of
// another kind sets status 513 with sub-code 1 and key 20188.
void ClcNoi(float &rn, float &gopt, float &bopt, float &fmin, std::complex<float> zs, float &f, int32_t s);

// Reference resistance (ohms) of the response evaluation's standard terminations, which the
// impedance element with reference terminations reads: the real part of the source termination
// that the response evaluation puts into the working two-port before it solves the probe points.
inline double refTermZ() { return static_cast<double>(twoPortWork().z[0].real()); }

// Entry code 'M' when started by LinearAnalysis, 'N' for a re-analysis during tuning.
void AnaSeq(char entry);
void LinRun();
void RptStatus();
int32_t GetFrqList(int32_t &capacity, std::span<float> list);
int32_t NFreq();
void BlkCktName(std::span<char> text);

// Port coding. `pairs` holds the (+ node, - node) pair of each of the n ports; out come the
// distinct port nodes in coding order (`nodes`, 23 entries), their number nd, and, outside the
// simple case (every port to ground on its own node: simple 0), simple 1 with the independent
// port count, the port order and the incidence matrix (23 entries per port column). More than 23
// distinct nodes: key 20585 and the error flag.
inline constexpr int32_t kMaxPortNodes = 23;
void CodePorts(std::span<const int32_t> pairs, std::span<int32_t> nodes, std::span<int32_t> incidence,
               int32_t n, int32_t &nd, int32_t &independent, std::span<int32_t> order, int32_t &simple);

// Owner resets used by the run set-up.
void ResetLinCtlForInit(); // the two circuit-solve words and the solver option := 0
void ResetLinCtlForRun();  // frequency tolerance := 0.001

} // namespace qjeng
