// The dialogue conventions that every synthesis level follows: a question (a row of the
// dialogue's table) ends with the keep-on-line marker and goes to the screen and the log, the
// answer comes from the console unit into the shared input line and field table and is echoed to
// the log, keywords are compared on the first field, numbers are taken from finite numeric
// fields. At the end of the input every question takes "cmd", so that the synthesis leaves. A host
// that answers empty lines for ever cannot keep a question turning either: after kMaxEmptyRun
// answers in a row without a field, or kMaxAnswers answers in one driver call, the dialogue
// reports it and every later question is answered "cmd".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/fmt/edit_format.h"
#include "common/msg/text_output.h"
#include "engine/synthesis/syn_questions.h"

namespace qjeng {

// Level codes every level understands.
inline constexpr int32_t kLevelStart = 0;         // the options level starts from the beginning
inline constexpr int32_t kLevelBackToOptions = 1; // and less: go back to the options level
inline constexpr int32_t kLevelGainBandwidth = 2; // go on to the gain-bandwidth calculation or the gain
inline constexpr int32_t kLevelGbwDone = 3;       // the gain-bandwidth calculation set ripple and loss
inline constexpr int32_t kLevelBuilt = 4;         // the gain function was built (5 after the calculation)
inline constexpr int32_t kLevelBuiltAfterGbw = 5;
inline constexpr int32_t kLevelOtherCounts = 20; // the options level asks for other element counts
inline constexpr int32_t kLevelSyn = 50;         // added for "syn": go to the network level
inline constexpr int32_t kLevelLeave = 99;       // "cmd" or quit: leave the synthesis

inline constexpr int32_t kMaxEmptyRun = 100;
inline constexpr int32_t kMaxAnswers = 10000;

// A line of the report layouts (an Aw text padded on the right; see common::FmtRules::kReport).
std::string synLayout(std::string_view format, std::initializer_list<common::FmtArg> values);

// Shows an information line on the screen and in the log.
void synShow(std::string_view text);

// Asks the question (its text, or `shown` where the text carries values; on the screen and in
// the log, or where the destination says) and reads the answer; returns its field count (0 for an
// empty answer; at the end of the input, the fields of the quit answer).
int32_t synAsk(SynQ question, std::string_view shown = {}, int32_t destination = common::kDestBoth);

// The answer cap was reached: every question is now answered "cmd".
bool synDialogueStopped();

// The first field of the last answer equals the keyword (its first four characters, by KeyEq).
bool synIs(std::string_view keyword);

// Field k of the last answer as a finite number; false for a text, a field beyond the answer or a
// value that single precision cannot hold.
bool synNumber(int32_t k, float &value);
// The same truncated toward zero; false as well when the magnitude is 1e9 or more.
bool synInteger(int32_t k, int32_t &value);

// The last answer was "cmd" or "syn": the level code becomes 99, or the code plus 50, and the
// level must return (true).
bool synLeaves(int32_t &levelCode);

// Starts the answer count of one driver call.
void synResetAnswers();

// Stops the dialogue as the answer cap does (reported, every later answer "cmd"), for a level
// loop that keeps turning without asking.
void synStopDialogue();

} // namespace qjeng
