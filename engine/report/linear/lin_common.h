// What the linear output tables share: the status words, the one line writer, the frequency field
// and the words of the compiled circuit that the tables read (frequency list, group-delay record,
// termination records), each read with its range check.
#pragma once

#include <complex>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/fmt/edit_format.h"
#include "common/linalg/two_port_work.h"
#include "engine/report/linear/linear_output.h"
#include "engine/report/linear/out_questions.h"

namespace qjeng::linout {

inline constexpr float kNoDb = -760.0f;       // dB column without a value
inline constexpr float kSmallFreq = 9.99e-6f; // display frequencies below it use the exponent form

common::TwoPortWork &work();

// Status words.
void setStatus(int32_t status, int32_t detail);
int32_t status();
// Reports the pending status with the key (a negative detail suppresses the report).
void reportStatus(int32_t key);
// Clears the command stack: the caller's table ends.
void endTable();

// One record by a descriptor list. A value that is not finite is written as the overflow field
// of its descriptor, and one message names the row and the value's place in it.
std::string fmtRow(std::string_view what, std::string_view format,
                   std::initializer_list<common::FmtArg> values);
// Table rows: whole to the print spool while it is open, else to the screen and the report.
void putRow(std::string_view text);
// Lines that stay on the screen and the report (headings, rows kept off the spool).
void putScreen(std::string_view text);

// The frequency descriptor of a row: F10.5, or the exponent form for a small display frequency.
std::string_view freqDesc(float f);

// Display frequency scale, unit (3 characters) and delay unit (4 characters) of the sweep.
struct Units {
  float scale = 1.0f;
  std::string unit;
  std::string delay;
};
Units units();

// Compiled-circuit words, counted from 1.
bool wordOk(int64_t k);
float word(int32_t k);
void setWord(int32_t k, float v);
// Frequency k of the sweep list (0 outside it).
float sweepFreq(int32_t k);

// Group-delay entries of the current request: the word at the upward fill position when pairs
// are in use, else 0.
int32_t gdCount();
int32_t gdBase();

// Replaces the terminations of ports with a non-zero port-list entry by their record value for
// the current point; false (nothing replaced for the bad port) when a word lies outside the array.
bool loadPortRecords();

// 20 log10 of a magnitude, kNoDb when it is not above the floor.
float dB20(double magnitude, double floor = 0.0);

// The four elements of the working two-port in polar form, into the current element's table.
void polarTwoPort();

// Brings a two-port to S: chain forms with ABCDTS, Y and the stored forms of 50 and above with
// ConvWork. Any other form is left as it is (kBadForm); a failed conversion leaves its status.
enum class ToS { kDone, kBadForm, kFailed };
ToS twoPortToS(int32_t &form);

// Dialogue: the question's prompt on the screen (`shown` where its text varies; the answer is
// typed on its line), its protocol tag, one answer line from the console (at the end of the
// input, the question's quit answer), echoed to the report. Returns the number of fields.
int32_t ask(OutQ question, std::string_view shown = {}, int32_t destination = 1);
// Field k of the answer compared with a keyword (KeyEq), or as a leading part of it (MatchNC).
bool fieldIs(int32_t k, std::string_view keyword);
bool fieldStarts(int32_t k, std::string_view word);
bool fieldNumber(int32_t k);
float fieldValue(int32_t k);

// How the last dialogue of a table ended, for the menu that called it.
enum class Answer { kNone, kCont, kQuit, kCmd };
Answer &lastAnswer();
// Empty, "c", a leading part of "quit" or "cmd" (which also clears the command stack): the
// answer that ends a dialogue, recorded in lastAnswer(); false for any other answer.
bool endsDialogue(int32_t count);

// The noise parameters of the current two-port point at the source termination ZS, with rn
// normalised to the reference resistance and the optimum reflection (1 + j0 for a vanishing
// optimum admittance). False when ClcNoi failed (its status stays).
struct NoisePoint {
  float rn = 0.0f;   // normalised
  CplxF yopt;        // siemens
  float fmin = 0.0f; // ratio
  float f = 0.0f;    // ratio at ZS
  CplxF gopt;
  float goptMag = 0.0f, goptAng = 0.0f;
};
bool noisePoint(NoisePoint &np);

// Pushes a command level (code and two integer arguments) on the command stack.
void pushLevel(int32_t code, int32_t arg1 = 0, int32_t arg2 = 0);

// The name of circuit-table entry i (from 1), trimmed.
std::string circuitName(int32_t i);

// Message 195 naming the current circuit.
void reportNoNoise(int32_t severity);

// 10 log10 of a ratio, kNoDb when it is not above 0.
float dB10(double ratio);

} // namespace qjeng::linout
