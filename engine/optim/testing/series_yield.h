// The yield fixture of the objective evaluation: a series resistor R between 50-ohm ports, whose
// |S21| = 100/(100 + R) exceeds the goal 0.655738 exactly when R < 52.5 ohms. R carries a uniform
// tolerance (10 % puts the samples in [45, 55]), is optimisation variable 1 with the limits 40 and
// 60, and is parameter 1 of the response-surface model. The walk writes the port matrix before
// every solve and can walk a network of its own besides, so that a solve costs what a real one does.
#pragma once

#include <cstdint>
#include <functional>

#include "common/msg/error_report.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/optim/testing/goal_fixture.h"
#include "engine/optim/testing/stat_store.h"

namespace qjeng::test {

inline constexpr int32_t kSeriesR = 5001;       // R's value, its limits beside it
inline constexpr float kSeriesGoal = 0.655738f; // |S21| above this: R below 52.5 ohms
inline constexpr double kSeriesPassLimit = 52.5;

inline double SeriesS21(double r) { return 100.0 / (100.0 + r); }

// Counts the solves, notes whether the optimiser-evaluation word was on and runs `after` with the
// count.
struct SeriesWalk : FakeWalk {
  int32_t solves = 0;
  bool evaluating = false;
  std::function<void(int32_t)> after;
  void NxtElm() override {
    if (elementWalk().recordKind == -998) {
      ++solves;
      evaluating = IsOn(circuit().OptEvalWord);
      const double s = SeriesS21(circuit().at(kSeriesR));
      WriteRecord(kFixtureRecord, 100, {0.0, s, s, 0.0});
      if (after)
        after(solves);
    }
    FakeWalk::NxtElm();
  }
};

// Fresh blocks: the store with R's relative uniform tolerance, the model's map, the goal at 1 GHz,
// the variable at 50 ohms (random-search coordinates), the walk's directory for `nodes` nodes.
inline void PlantSeriesYield(float tolerance, int32_t nodes = 1) {
  testing::PlantStore({testing::TolSpec{2, 50.0f, -1.0f, tolerance, 1.0f}});
  StatOpt &so = statOpt();
  so.at(testing::RecordFirst(1) + 1) = static_cast<float>(kSeriesR);
  so.modelMap() = static_cast<float>(so.fill);
  so.at(so.fill++) = 1.0f;
  GoalFixture fx({1e9f});
  fx.Block(kFixtureRecord, 1e9f, 1e9f, {fx.Group(1, 1e9f, 1e9f, {Entry(1003, 10, 4, kSeriesGoal)})},
           {Termination(1, 50), Termination(1, 50)});
  circuit().at(40000 - 1) = static_cast<float>(nodes);
  circuit().at(kSeriesR - 1) = 40.0f;
  circuit().at(kSeriesR) = 50.0f;
  circuit().at(kSeriesR + 1) = 60.0f;
  VarTab &t = varTab();
  t.count = 1;
  t.location[0] = static_cast<float>(kSeriesR);
  t.typeWord[0] = 1.0f;
  optSpec() = OptSpec{};
  optSpec().X[1] = 50.0f;
  optimiserKind().kind = kOptimiserRandom;
  common::errorWords() = common::ErrorWords{};
  common::commandStack() = common::CommandStack{};
  analysedFlag().on = false;
}

} // namespace qjeng::test
