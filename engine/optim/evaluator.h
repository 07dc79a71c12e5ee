// The objective evaluation behind AnaEval: every optimiser asks for the objective through
// AnaEval, which forwards to the installed evaluator. Without one it evaluates the loaded circuit
// (EvaluateCircuitObjective, engine/optim/ana_eval.h); tests install an objective of their own to
// run the optimisers on known functions.
#pragma once

#include <functional>

namespace qjeng {

// One objective evaluation at the current variables: fills B(0) and, where the optimiser needs
// it, the gradient, and leaves the engine status words as the analysis left them.
using Evaluator = std::function<void()>;

// Installs the evaluator (an empty one restores the circuit's evaluation) and returns the previous
// one.
Evaluator SetEvaluator(Evaluator evaluator);

// Installs an evaluator for its own lifetime and puts the previous one back.
class ScopedEvaluator {
public:
  explicit ScopedEvaluator(Evaluator evaluator) : previous_(SetEvaluator(std::move(evaluator))) {}
  ~ScopedEvaluator() { SetEvaluator(std::move(previous_)); }
  ScopedEvaluator(const ScopedEvaluator &) = delete;
  ScopedEvaluator &operator=(const ScopedEvaluator &) = delete;

private:
  Evaluator previous_;
};

void AnaEval();

} // namespace qjeng
