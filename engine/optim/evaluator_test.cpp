#include "engine/optim/evaluator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msgkeys.h"
#include "engine/core/seams/optim.h"

namespace qjeng {
namespace {

TEST(Evaluator, WithoutAnInstalledOneTheEvaluationIsNotAvailable) {
  common::errorWords() = common::ErrorWords{};
  common::MessageCapture capture;
  AnaEval();
  EXPECT_TRUE(capture.contains("Optimisation objective evaluation is not available", common::kSevError))
      << capture.texts();
  EXPECT_EQ(common::errorWords().status, common::msgkey::kNotAvailable);
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
  common::errorWords() = common::ErrorWords{};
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
  common::errorWords() = common::ErrorWords{};
  common::MessageCapture capture;
  AnaEval(); // the default again
  EXPECT_EQ(common::errorWords().status, common::msgkey::kNotAvailable);
  common::errorWords() = common::ErrorWords{};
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
