// Pieces shared by the coupler program's files: the question-and-answer conventions of its two
// dialogues and the state of the current run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kez/lineprog/lange/lange.h"
#include "kez/lineprog/lineprog_internal.h"

namespace kez::lange {

// Unit of the answer store and of command files.
inline constexpr int32_t kAnswerUnit = 98;

// How a question ended.
enum class Reply {
  kAccepted,
  kRejected, // the question's own check refused it (asked again on a console)
  kCmd,      // "cmd": the run ends at once
  kBack,     // "ab": back to the first question (the run ends in library mode)
  kMissing,  // no answer left: the run ends
};

// Writes the question's prompt (`shown` where its text carries values; log only in library mode,
// unless a destination is given), reads one answer from the console input (the question's quit
// answer at the end of the input), splits it into detail::splitLine() and echoes it to the log.
// Returns the field count, -1 when no answer was left in a replayed run's answers (or the line was
// too long to be an answer).
int Ask(LangeQ question, std::string_view shown = {}, int destination = 0);
// The common opening of a question after Ask with count n: false, with r set, for a missing
// answer, "cmd" and (when back is true) "ab".
bool Opening(int n, Reply &r, bool back = false);
// After Ask: the first field is the word "cmd" / "ab" (its first two characters).
bool FirstIsCmd();
bool FirstIsAb();
// Field i (1-based) of the answer: a number, its value, its first four characters.
bool IsNumber(int i);
float Value(int i);
std::string Word4Of(int i);

// A keyed message of the dialogue: mode 10, no arguments.
void Note(int32_t key, int32_t severity);
// A plain-text complaint, to the screen (the front end's text list in library mode).
void Complain(std::string_view text);
// Report text to screen and log.
void Say(std::string_view text);

// What a dialogue does after a question: go on, ask it again, start again at the first question,
// or end the run (a rejected answer ends the run in library mode and is asked again on a
// console; a missing answer always ends it).
enum class Next { kGoOn, kAgain, kRestart, kEnd };
Next After(Reply reply);
bool AskAgain();

// How the run that is going on ended: completed (its results are sent), ended by the user
// ("cmd", "quit": nothing sent) or failed (nothing stored or sent; a failure status).
enum class Outcome { kCompleted, kEnded, kFailed };
void SetOutcome(Outcome outcome);
Outcome RunOutcome();
// After: kEnd from a "cmd" is the user's; any other end is a failure.
void EndRun(Reply reply);

// The unit word of the synthesis as four characters.
std::string_view DesignUnitText();

// Ou's even- and odd-mode impedances of one pair of adjacent strips of a coupler of n + 1 strips
// with voltage coupling k and system impedance z0 (q is the root of the relations).
void OuPairImpedances(float z0, float k, int n, float &zoe, float &zoo, float &q);
// The stepped search for the spacing parameter g whose odd-mode width ratio is wso (d of the
// final g); false when the start already lies below the target or the target is not reached in
// 10,000 evaluations.
bool SpacingSearch(float wse, float wso, float er, float &g, float &d, int32_t &evaluations);
// Electrical length in degrees of p metres at f hertz for the mean of the two mode permittivities.
float ElectricalLength(double p, double f, double e1, double e2);

} // namespace kez::lange
