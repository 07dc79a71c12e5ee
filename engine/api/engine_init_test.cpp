// The engine's initialisation binds every seam through which a lower floor calls a higher one.
#include "engine/api/engine_init.h"

#include <gtest/gtest.h>

#include "engine/core/seams/seams.h"
#include "engine/hb/control/run_entry.h"
#include "engine/input/nlstore/circuit_setup.h"
#include "engine/linear/run/ana_seq.h"
#include "engine/linear/solve/analysis_point.h"

namespace qjeng {
namespace {

TEST(EngineInit, BindsEverySeam) {
  InitEngine();
  EXPECT_TRUE(UnboundSeams().empty()) << UnboundSeams().front();
  const SetupSteps &setup = setupSteps();
  for (SetupStep step :
       {setup.setAnaFlags, setup.getIterOpts, setup.setHbUnknowns, setup.setPortTerms, setup.setHbSources,
        setup.setNlOutputs, setup.samplePlan, setup.hbInitGuess, setup.clrHbCount, setup.orderSources})
    EXPECT_NE(step, nullptr);
  EXPECT_NE(setup.circuitName, nullptr);
  const NonlinearLevelSteps &level = nonlinearLevelSteps();
  EXPECT_TRUE(level.cktSetup && level.dcPreAnalysis && level.dcAnnot && level.allocHbArrays && level.updCkt &&
              level.savCkt);
  const PointOps &point = pointOps();
  EXPECT_TRUE(point.solveFreq && point.setFund && point.allocHbArrays && point.cktSetup && point.portYRed &&
              point.addTermY && point.addTermYS && point.shortNodes && point.cplxReduce && point.calPortY &&
              point.storeYeM);
  EXPECT_NE(nlRunSteps().cmdLoop, nullptr);
}

} // namespace
} // namespace qjeng
