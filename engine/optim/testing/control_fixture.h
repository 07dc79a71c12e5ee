// Test support of the optimisation control: a two-variable bowl, the goal records of a linear
// optimisation laid into the compiled circuit, and a host-driven run around them.
#pragma once

#include <array>
#include <span>
#include <string>

#include "common/linebuf/line_buffer.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/optim/testing/screen_host.h"
#include "engine/optim/testing/test_objective.h"

namespace qjeng::testing {

// (v1 - 3)^2 + (v2 - 2)^2: its minimum lies inside the limits.
inline double Bowl(std::span<const double> v, std::span<double> g) {
  g[0] = 2.0 * (v[0] - 3.0);
  g[1] = 2.0 * (v[1] - 2.0);
  return (v[0] - 3.0) * (v[0] - 3.0) + (v[1] - 2.0) * (v[1] - 2.0);
}

// The goal records of a linear optimisation: the goal block's entry word at 2000 names its
// trailer (the target 0 at 2001); below it one goal section at 3000 with `ports` ports of the
// given termination kind, whose single goal group holds one entry, a phase-shifter goal when asked.
inline void LayGoals(int32_t ports, int32_t termKind, bool phaseShifter) {
  CompiledCircuit &c = circuit();
  linCtl().OptGoalStart = 2000;
  c.at(2000) = 2001.0f;
  c.at(2001) = 1e-3f; // the objective target
  c.at(1999) = 3000.0f;
  c.at(1998) = 0.0f;
  const float head[] = {1.0f, 0.0f, 1e12f, 3100.0f, static_cast<float>(ports)};
  for (int32_t k = 0; k < 5; ++k)
    c.at(3000 + k) = head[k];
  for (int32_t p = 0; p < ports; ++p) {
    c.at(3005 + 3 * p) = static_cast<float>(termKind);
    c.at(3006 + 3 * p) = 50.0f + static_cast<float>(p);
    c.at(3007 + 3 * p) = 0.0f;
  }
  c.at(3100) = 3200.0f;
  c.at(3101) = 0.0f;
  const float group[] = {0.0f, 0.0f, 1e12f, 0.0f, 0.0f, 1.0f};
  for (int32_t k = 0; k < 6; ++k)
    c.at(3200 + k) = group[k];
  c.at(3206) = 1.0f;                        // response kind
  c.at(3208) = phaseShifter ? 36.0f : 1.0f; // goal type
  c.at(3209) = 90.0f;                       // goal value
  c.at(3216) = 0.0f;                        // no weight words
}

class OptControlFixture : public ScreenHostTest {
protected:
  void SetUp() override {
    ScreenHostTest::SetUp();
    optCtl().selector = 1; // stop at the limit
    optCtl().iterations = 100;
    statOpt().statIterLimit() = 0.0f;
    linCtl().OptGoalStart = 0;
    hbState().lmSolverState = 1;
  }
  void TearDown() override {
    linCtl() = LinCtl{};
    statOpt().statIterLimit() = 0.0f;
    common::commandStack() = common::CommandStack{};
    ScreenHostTest::TearDown();
  }

  static TestObjective Objective() {
    return TestObjective({TestVar{1.0, 0.0, 10.0, kBounded}, TestVar{5.0, 0.0, 10.0, kBounded}}, Bowl);
  }
  static common::CommandLevel &Level() { return common::commandStack().current; }
  static std::string Text(const std::array<char, 16> &t) { return std::string(t.data(), t.size()); }
};

} // namespace qjeng::testing
