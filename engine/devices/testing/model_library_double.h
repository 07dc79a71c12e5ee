// Test double of the device model library: every evaluator records its call (which one, the
// family for the bipolar one, its ports and the sizes of its arrays) and then runs the action a
// test set, if any.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qjeng::doubles {

struct EvaluatorCall {
  std::string name; // "EvDiod", "EvBip", ...
  int32_t family = 0;
  std::array<int32_t, 3> volt{};
  std::array<int32_t, 3> curr{};
  size_t waveSize = 0;
  size_t derivSize = 0;
  size_t stateSize = 0;
};
struct EvaluatorCalls {
  int32_t count = 0;
  EvaluatorCall last;
  std::function<void()> action; // run after each recorded call
};
// Reset it with {}.
EvaluatorCalls &evaluatorCalls();

} // namespace qjeng::doubles
