// AnaEval forwards to the installed evaluator, and without one to the circuit's own evaluation.
#include "engine/optim/evaluator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/optim_blocks.h"

namespace qjeng {
namespace {

// Without an installed evaluator the loaded circuit is evaluated: a nonlinear load goes to the
// harmonic-balance goal evaluation, whose run fails: nothing of a circuit is set up here.
void NonlinearLoad() {
  common::errorWords() = common::ErrorWords{};
  circuit().AnalysisKind = kAnalysisNonlinear;
  analysedFlag().on = false;
}

TEST(Evaluator, WithoutAnInstalledOneTheCircuitIsEvaluated) {
  NonlinearLoad();
  common::MessageCapture capture;
  AnaEval();
  EXPECT_TRUE(capture.contains("", common::kSevError)) << capture.texts();
  EXPECT_NE(common::errorWords().status, 0);
  EXPECT_TRUE(analysedFlag().on);
  common::errorWords() = common::ErrorWords{};
  circuit().AnalysisKind = kAnalysisNone;
}

TEST(Evaluator, ScopedEvaluatorsNestAndPutThePreviousBack) {
  std::vector<std::string> calls;
  {
    ScopedEvaluator outer([&] { calls.push_back("outer"); });
    AnaEval();
    {
      ScopedEvaluator inner([&] { calls.push_back("inner"); });
      AnaEval();
    }
    AnaEval();
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"outer", "inner", "outer"}));
  NonlinearLoad();
  common::MessageCapture capture;
  AnaEval(); // the circuit's evaluation again
  EXPECT_NE(common::errorWords().status, 0);
  common::errorWords() = common::ErrorWords{};
  circuit().AnalysisKind = kAnalysisNone;
}

TEST(Evaluator, AnEvaluatorMayReplaceItselfWhileItRuns) {
  int32_t second = 0;
  Evaluator replacement = [&] { ++second; };
  ScopedEvaluator scoped([&] { SetEvaluator(replacement); });
  AnaEval(); // installs the replacement; the running one must survive its own replacement
  AnaEval();
  EXPECT_EQ(second, 1);
}

} // namespace
} // namespace qjeng
