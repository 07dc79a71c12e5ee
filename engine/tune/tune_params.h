// Tune parameters of the held circuit: a value written straight into the compiled circuit, or a
// sweep of values that the "ana" command runs one analysis per value. TuneDef, the command loop
// around them, is declared in the tuning seam.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/msg/message_args.h"
#include "common/reader/unit_suffixes.h"

namespace qjeng {

inline constexpr int32_t kTuneStepLevel = 89;    // command level: a tuning step is due
inline constexpr int32_t kTuneAnalysisLevel = 3; // command level: an analysis is due
inline constexpr int32_t kTuneSweepMaxSteps = 100000;

// One definition: 0 done, 1 the value text has no field, 2 fields or more than 4, 4 to 6 field 1,
// 2 or 3 is not a plain number, 7 field 4 is not "%", 8 the sweep does not advance from start to
// stop, 9 the parameter holds no value, 10 the line or element has no such parameter.
int32_t TuneApply(int32_t line, std::string_view name, std::string_view valueText);

// Why the last definition was refused, in words: its message key (0: not refused, or refused
// without words) and arguments. The exports report it; the console tools say their own.
struct TuneRefusal {
  int32_t key = 0;
  std::vector<common::MessageArg> args;
};
const TuneRefusal &LastTuneRefusal();
// What parameter `name` of the element record at `position` measures (kAny for a user model's or
// a state record's), and the element's keyword.
common::Quantity TunedQuantity(int32_t position, std::string_view name, std::string &keyword);
// Advances a running sweep by one value and schedules its analysis under the level code.
void TuneStep(int32_t code);

// The parameter of the element record at position: 0 found with a value (word: its
// compiled-circuit index, rangeFlag 1 when range words surround it, value its value), 1 found
// without a value, 2 not found.
int32_t FindParWord(int32_t position, std::string_view name, int32_t &word, int32_t &rangeFlag, float &value);

} // namespace qjeng
