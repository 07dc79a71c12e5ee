// One goal entry at one frequency point: the response it names, from the goal block's port matrix
// in the group's form, and its distance from the target as a weighted squared error (least
// squares), a residual with its Jacobian row (Levenberg-Marquardt) or signed deviations
// (PutGoalDev). Also the matching-network and phase-shifter terms, the port-matrix preparation
// of a group, and the phase-shifter kind of the goals.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/network/matconv.h"

namespace qjeng {

class CircuitWalk;

// Error words of the goal evaluation.
inline constexpr int32_t kGoalErrorWord = 502;
inline constexpr int32_t kNoGoalPointWord = 503;
inline constexpr int32_t kGoalConvWord = 504;
inline constexpr int32_t kPhaseGoalWord = 506;
// Details of the goal error word.
enum GoalDetail : int32_t {
  kDetailTermKind = 1,
  kDetailKind = 2,
  kDetailType = 3,
  kDetailNoPorts = 4,
  kDetailForm = 5,
  kDetailVoltage = 10,
  kDetailPosition = 18,
  kDetailVswr = 40,
  kDetailRatio = 41,
  kDetailTwoPort = -17,
  kDetailDelay = -9,
  kDetailTiny = -19,
};
inline constexpr int32_t kGoalMatDim = 23;   // leading dimension of the port matrices
inline constexpr int32_t kGoalMaxPorts = 9;  // terminations a goal block holds
inline constexpr float kGoalFloor = 1e-37f;  // floor of a denominator and of a value in decibels
inline constexpr float kGoalNoDb = -760.0f;  // a vanishing value in decibels
inline constexpr int32_t kGoalConvFlags = 5; // singular conversions of kinds 26 to 29

using GoalMatrix = std::array<std::complex<float>, static_cast<size_t>(kGoalMatDim) * kGoalMatDim>;

// What the sweep hands GoalTerm about the point, the block and the evaluation.
struct GoalTermContext {
  // The point: its index (from 1), frequency, the previous frequency, and its pair flag (0 at the
  // auxiliary point of a delay pair); the delay-unit factor of the sweep.
  int32_t point = 0;
  float f = 0.0f;
  float fPrev = 0.0f;
  bool pointFlag = true;
  float delayUnit = 1.0f;
  // The block: its position, port count, result-record position and kind code, terminations,
  // the stored port matrix and the matrix prepared in `form` (0 none yet).
  int32_t block = 0;
  int32_t ports = 0;
  int32_t record = 0;
  int32_t resultKind = 0;
  std::array<std::complex<float>, kGoalMaxPorts> terms{};
  GoalMatrix stored{};
  GoalMatrix m{};
  int32_t form = 0;
  // The evaluation: least-squares mode, optimiser kind, pass (0 nominal), relative step and the
  // Levenberg-Marquardt step factor of the perturbed variable, the residual counter of the pass.
  bool lsq = false;
  int32_t optimiser = 0;
  int32_t pass = 0;
  double h = 0.001;
  double stepFactor = 1.0;
  int32_t residuals = 0;
  // The group's error accumulator; the matching-network request and weight; the conversion flags.
  int32_t accumulator = 0;
  bool mnWanted = false;
  float mnWeight = 0.0f;
  std::array<int32_t, kGoalConvFlags> convFlags{};
  // When set, each entry evaluated appends its response value (as the goal compares it).
  std::vector<double> *values = nullptr;

  std::complex<float> &at(int32_t i, int32_t j) {
    return m[static_cast<size_t>((i - 1) + (j - 1) * kGoalMatDim)];
  }
};

// Ends the evaluation: error word `word` with its detail, reported with the goal error key.
bool GoalFault(int32_t word, int32_t detail);

// The goal weight divisor: the goal scale, taken as 1 when it is not positive.
float GoalScaleDivisor();
// Clears the once-per-run notice of a vanishing value in decibels.
void ResetGoalDbNotice();

// Prepares the block's port matrix in a group form (1 S, 2 Y, 3 Z, 4 voltage gains, 5 as 1) from
// the stored matrix; false after the error word is set.
bool PrepareGoalForm(GoalTermContext &c, int32_t form);

// One entry; false after the error word is set.
bool GoalTerm(int32_t entry, GoalTermContext &c);

// The matching-network terms of the elements `walk` visits (the loaded circuit's by default):
// MnSqTerm adds weight x sum of the positive terms squared to the objective; MnDevTerm stores
// each term as a deviation.
void MnSqTerm(float &objective, float weight);
void MnSqTerm(float &objective, float weight, CircuitWalk &walk);
// The term of one matching network: network code and parameters p1..p4 over the sweep f1..f2.
float MatchingTerm(int32_t code, float p1, float p2, float p3, float p4, float f1, float f2);
void MnDevTerm(float weight);
void MnDevTerm(float weight, CircuitWalk &walk);

// The phase-shifter terms of element k (circuit value a, reference b): deviations, or weight x
// term^2 added to err. False after error word 506.
bool PhsGoalDev(int32_t k, std::complex<float> a, std::complex<float> b);
bool PhsGoalSq(int32_t k, std::complex<float> a, std::complex<float> b, float &err);

// The reference matrix stored after the entry's target record, converted to form 1 S, 2 Y or 3 Z
// with the block's terminations into `out` (ld 23); `pos` advances past the values. False after
// error word 504 (detail 1 a form outside 1..3, detail 2 a stored kind not usable).
bool GoalPortConv(int32_t &pos, int32_t form, const GoalTermContext &c, GoalMatrix &out);

// MatConv that answers 1 (and clears the error flag) when the conversion failed, else 0.
int32_t MatConvChk(int32_t &fromKind, int32_t &toKind, int32_t n, int32_t ld,
                   std::span<std::complex<float>> m, std::span<const std::complex<float>> zref,
                   DetForm det = DetForm::kCleaned);

// 0 without a phase-shifter goal; else the port count (1 or 2) of the first one's block.
int32_t PhsShftKind();

} // namespace qjeng
