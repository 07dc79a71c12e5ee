// The objective evaluation of the loaded circuit, which AnaEval runs unless a test installs an
// evaluator of its own (engine/optim/evaluator.h). At the current values of the optimisation
// variables it gives the objective B(0) and, where the optimiser needs it, its gradient:
// - deterministically, from one goal sweep: the least-squares objective (sample count 0, any
//   optimiser but minimax; LsqMode 1) or the deviations with their least-pth objective (sample
//   count 1, or minimax; LsqMode 0);
// - statistically, over N samples (2..200) of the toleranced parameters: each sample's least-pth
//   objective E(k), analysed in full or from the response-surface model (resp_model.h), combined
//   with the sample weights into the yield estimate (StatOpt element 60), the fail flag (56) and
//   the yield-weighted objective.
// A nonlinear load is evaluated by one harmonic-balance run at the placed variables (nl_eval.h).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/linear/solve/solve.h"

namespace qjeng {

inline constexpr int32_t kMaxYieldSamples = 200;  // samples of one statistical evaluation
inline constexpr float kAllPassOffset = 1e-10f;   // taken off each weighted objective when all pass
inline constexpr int32_t kFirstStoreElement = 64; // the named elements of StatOpt end at 63

// The objectives of the samples of the latest statistical evaluation (unweighted), the gradient of
// each one by the variables, the largest of them, and where the sample weights lie in the
// statistics store (the area allocated for `weightCount` weights from `weightBase`).
struct SampleErrTab {
  int32_t samples = 0;
  int32_t nvar = 0;
  std::vector<float> E; // E(k) at k - 1
  std::vector<float> G; // row k - 1 holds G(k, 1..nvar)
  float largest = 0.0f;
  int32_t weightBase = 0;
  int32_t weightCount = 0;

  // Sized for n samples of nvar gradient entries, every value 0 (the weight area is kept).
  void Size(int32_t n, int32_t vars);
  float &e(int32_t k) { return E[static_cast<size_t>(k - 1)]; }
  float &g(int32_t k, int32_t v) { return G[static_cast<size_t>((k - 1) * nvar + (v - 1))]; }
};
SampleErrTab &sampleErrTab();

// One objective evaluation of the loaded circuit (its walk, or a given one); the outcome is in the
// optimisation blocks, the statistics store and the error words.
void EvaluateCircuitObjective();
void EvaluateCircuitObjective(CircuitWalk &walk);

// The weights of the N samples in the statistics store: formed from the sample objectives (weight
// option 0: 1 / max(E(k), weight floor); otherwise 1) when `form` is set or the stored base holds
// no area of N weights, which is then allocated from the store's fill index. False, with the
// message given, when the store has no room.
bool SampleWeights(bool form);

// Combines the samples of SampleErrTab with the weights: the yield estimate, B(0) and (with
// `gradient`) B(1..nvar).
void CombineSamples(bool gradient);

} // namespace qjeng
