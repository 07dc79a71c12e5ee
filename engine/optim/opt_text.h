// The text services that every optimiser shares: a question of the iteration dialogue with its
// protocol key and its answer, the objective lines and separators of the iteration reports, the
// column heading of the variable lists, and the test for the periodic re-analysis.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/reader/dialogue_answer.h"

namespace qjeng {

// The questions of the optimisers' dialogues, each with its run-protocol key; "cmd" quits every
// one of them (the optimiser is left), and so does the end of the input.
enum class OptQ {
  kMethodMinimax,   // gradient, random, minimax or quit
  kMethod,          // gradient, random or quit (a yield optimisation)
  kGradientLimit,   // more iterations of the gradient search
  kGradientPrint,   // print the best values each iteration
  kGradientGoOn,    // continue or exit after a stop request
  kTrials,          // the random search's budget
  kRandomize,       // a random seed from the clock
  kRandomGoOn,      // continue or exit after a stop request
  kMoreTrials,      // more trials of the random search
  kPhaseShifter,    // whether the goal is a phase shifter's
  kPhaseDifference, // its phase difference
  kWeightsOnePort,  // its weights, one port (the current ones follow)
  kWeightsTwoPorts, // its weights, two ports (the current ones follow)
  kMinimaxLimit,    // more iterations of the minimax optimiser
  kMinimaxPrint,    // print the best values each iteration
  kMinimaxGoOn,     // continue or exit after a stop request
  kCount
};

inline constexpr common::QuestionTable<OptQ> kOptQuestions{{{
    {"otp001", " Gradient, Random, Minimax or Quit? (G/R/M/<Q>): ", "cmd"},
    {"otp001", " Gradient, Random or Quit? (G/R/<Q>): ", "cmd"},
    {"otp005", " Number of iterations? (x/<0>): ", "cmd"},
    {"otp006", " Print best values each iteration? (Y/<N>): ", "cmd"},
    {"otp007", " Continue or Exit? (<C>/E): ", "cmd"},
    {"otp008", " Number of trials? (n/<0>): ", "cmd"},
    {"otp009", " Randomize random number generator? (Y/<N>): ", "cmd"},
    {"otp010", " Continue or Exit? (<C>/E): ", "cmd"},
    {"otp011", " Number of additional trials? (n/<0>): ", "cmd"},
    {"otp012", " Phase shifter? (Y/<N>): ", "cmd"},
    {"otp013", " Phase difference? (x):    ", "cmd"},
    {"otp014", " Weights? (w1,w2,w3/H/<", "cmd"},
    {"otp015", " Weights? (w1,w2,w3,w4,w5,w6/H/<", "cmd"},
    {"mml001", " Number of iterations? (x/<0>): ", "cmd"},
    {"mml002", " Print best values each iteration? (Y/<N>): ", "cmd"},
    {"mml003", " Continue or Exit? (<C>/E): ", "cmd"},
}}};

static_assert(kOptQuestions.complete());

// One field of an answer: a number (with its value) or a text.
struct OptField {
  bool number = false;
  float value = 0.0f;
  std::string text;
};

// An answer of the dialogue. `leave`: the first field is "cmd" (the user leaves the optimiser),
// as it is at the end of the input.
struct OptAnswer {
  bool leave = false;
  std::vector<OptField> fields;
};

// Writes the question (kept on the line; `shown` where its text varies) to the screen and the
// log, records its key in the run protocol, reads one answer line (its quit answer at the end of
// the input) and copies it to the log.
OptAnswer AskOpt(OptQ question, std::string_view shown = {});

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
