// The nonlinear evaluation of the optimisers: variables placed, the circuit elaborated again, one
// harmonic-balance run with the goals, and the central-difference gradient of the gradient search.
#include "engine/optim/nl_eval.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/msg/error_report.h"
#include "common/numeric/mag_floor.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/run_options.h"
#include "engine/hb/control/nl_goals.h"
#include "engine/hb/setup/run_setup.h"
#include "engine/linear/solve/solve.h"
#include "engine/optim/var_place.h"
#include "engine/optim/var_transform.h"

namespace qjeng {

namespace {

// The relative step of a variable, as the linear goal sweep takes it.
constexpr double kStep = 0.001;
// The analysis status of an evaluation whose state stayed above the tolerance: a failed solve,
// which the random search draws again and the others take as a failed trial.
constexpr int32_t kSolveFailed = -1;

// The circuit elaborated again at its present values (a value may change the network, the devices
// or the sources), then the goals and one run; false after the error word or the analysis status
// is set.
bool Analyse() {
  common::ErrorWords &ew = common::errorWords();
  circuit().ElabRequest = 1;
  int32_t status = 0;
  CktSetup(status);
  if (status != 0) {
    ew.status = status;
    return false;
  }
  NlObjective();
  optSpec().L[0] += 1.0f; // the analyses of the pass
  if (ew.status != 0)
    return false;
  // An unsolved state gives no objective: the optimiser takes it as a failed analysis.
  if (!(hbResid().error <= runOptions().hbtol)) {
    linRunState().stopWord = kSolveFailed;
    return false;
  }
  return true;
}

// B(1..n): the derivative of the objective by ln(x - lower limit), by central differences (a
// forward difference of the least-squares objective shifts its minimum by half the step), each
// value put back after its runs.
void Gradient() {
  OptSpec &o = optSpec();
  const OptVector nominalB = o.B, nominalR = o.R;
  const int32_t n = std::clamp(varTab().count, 0, kMaxVariables);
  std::vector<float> g(static_cast<size_t>(n), 0.0f);
  for (int32_t v = 1; v <= n; ++v) {
    const int32_t pos = OptVarPar(v);
    if (!InCompiledCircuit(pos))
      continue;
    float lower = 0.0f, upper = 0.0f;
    VarLimits(v, lower, upper);
    float &word = circuit().at(pos);
    const float x0 = word;
    double F[2] = {0.0, 0.0};
    for (int32_t side = 0; side < 2; ++side) {
      word = static_cast<float>((side == 0 ? 1.0 + kStep : 1.0 - kStep) * x0);
      const bool ok = Analyse();
      word = x0;
      if (!ok)
        return;
      F[side] = o.B[0];
    }
    const double x = common::MagFloor(x0);
    g[static_cast<size_t>(v - 1)] = static_cast<float>((F[0] - F[1]) * (1.0 - lower / x) / (2.0 * kStep));
  }
  o.B = nominalB;
  o.R = nominalR;
  std::copy(g.begin(), g.end(), o.B.begin() + 1);
}

} // namespace

void NlEvaluate(bool place) {
  if (place)
    PutOptVars();
  if (!Analyse() || optimiserKind().kind != kOptimiserGradient)
    return;
  Gradient();
}

} // namespace qjeng
