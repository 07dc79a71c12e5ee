// The text services that every optimiser shares: a question of the iteration dialogue with its
// protocol key and its answer, the objective lines and separators of the iteration reports, the
// column heading of the variable lists, and the test for the periodic re-analysis.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qjeng {

// One field of an answer: a number (with its value) or a text.
struct OptField {
  bool number = false;
  float value = 0.0f;
  std::string text;
};

// An answer of the dialogue. `leave`: the first field is "cmd" (the user leaves the optimiser);
// `ended`: the input ended (no line could be read).
struct OptAnswer {
  bool leave = false;
  bool ended = false;
  std::vector<OptField> fields;
};

// Writes the question (kept on the line) to the screen and the log, records the key in the run
// protocol, reads one answer line and copies it to the log.
OptAnswer AskOpt(std::string_view prompt, std::string_view key);

// The separators under an iteration's report: 9 blanks and "----****----" (gradient search), or
// 9 blanks and "------******------" (the other optimisers).
inline constexpr std::string_view kGradientSeparator = "         ----****----";
inline constexpr std::string_view kWideSeparator = "         ------******------";

// The column heading of the variable lists: 6 blanks, "Variables", 23 blanks, "Gradients".
inline constexpr std::string_view kVariableHeading = "      Variables                       Gradients";

// "  Obj. F.=" and the value (exponent form, 13 wide, 6 decimals).
std::string ObjText(double value);
// "  Yield Est.=" and the estimate (7 wide, 2 decimals) and "%".
std::string YieldText(double estimate);
// " (" iteration (6 wide) "/" limit (6 wide) ")" and ObjText.
std::string IterObjLine(int32_t iteration, int32_t limit, double value);
// " (" iteration (6 wide) ")" and ObjText: the line of a yield optimisation.
std::string IterYieldLine(int32_t iteration, double value);

// A line to the log, and to the screen as well when `screen` is set.
void OptLine(std::string_view text, bool screen);

// A limit given in the command level's second text: when the text is not blank, its first two
// characters are read as a number, accepted within 1..31999 (otherwise the limit is 0), and the
// text is blanked. False when the text is blank. readStatus: 0, or 1 when a character was no digit.
bool CommandTextLimit(int32_t &limit, int32_t &readStatus);

// True when iteration `count` is a positive multiple of the circuit's update period; a period of
// 0 or less means no periodic re-analysis.
bool PeriodicDue(int32_t count);

} // namespace qjeng
