// The goal keywords of the OPT, STAT and SPEC blocks.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qjeng {

// Checks of a goal keyword, applied in order: refused in a STAT block (204); a port digit above
// the circuit's ports (107); a noise goal needs the noise switch and two ports (160); a two-port
// goal (160 or 107).
enum class GoalCheck { kNone, kStat204, kWithinP, kNoise, kTwoPort160, kTwoPort107 };

struct GoalWord {
  bool found = false;
  int32_t selector = 0; // 1 S, 2 Y, 3 Z, 4 the "vg" quantities
  int32_t cls = 0;      // class of the goal code
  int32_t index = 0;
  int32_t form = 0; // value form 1..12
  std::array<GoalCheck, 3> checks{};
  int32_t checkCount = 0;
  int32_t port1 = 0; // the port digits a within-P check looks at (0 none)
  int32_t port2 = 0;
  int32_t code() const { return 1000 * selector + cls; }
  // The phase goals, whose values are angles.
  bool phase() const { return cls == 4; }
};

// The goal keyword (at most 7 characters, any case) on a circuit with `ports` ports; found false
// for a word of no table.
GoalWord MatchGoalWord(std::string_view word, int32_t ports);

// Whether the goal's quantity may be given by a goal table in decibels.
bool DecibelQuantity(const GoalWord &w);

} // namespace qjeng
