// AnaEval and the evaluator it forwards to.
#include "engine/optim/evaluator.h"

#include <utility>

#include "engine/optim/ana_eval.h"

namespace qjeng {

namespace {

Evaluator &Installed() {
  static Evaluator installed;
  return installed;
}

} // namespace

Evaluator SetEvaluator(Evaluator evaluator) { return std::exchange(Installed(), std::move(evaluator)); }

void AnaEval() {
  // A copy: the evaluator may install another one while it runs.
  const Evaluator current = Installed();
  if (current)
    current();
  else
    EvaluateCircuitObjective();
}

} // namespace qjeng
