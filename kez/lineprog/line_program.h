// The line program's front door: session set-up, the command entry LinCmd, the two callbacks
// through which report text and keyed results leave it, the rendering of a result line and the
// table of medium calculators that the calculators fill in.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "kez/lineprog/design_types.h"

namespace kez {

// Report text: one call per message, trailing blanks removed, embedded line feeds kept.
using EngineLineCallback = std::function<void(std::string_view text)>;
// One result: key of 3 characters and unit of 4 characters, both blank-padded as sent;
// flag 0 = computed value, 1 = cannot be computed (value 0).
using EngineResultCallback =
    std::function<void(std::string_view key, float value, std::string_view unit, int32_t flag)>;

// Installs the front end's handlers; either may be empty (then nothing is delivered there).
void SetLineProgramCallbacks(EngineLineCallback line, EngineResultCallback result);

// "#KEY=valueUNIT": blanks and line feeds dropped from key and unit, letters upper-cased,
// the value in "%g", only the first three unit characters used.
std::string FormatResultLine(std::string_view key, float value, std::string_view unit);

// Session set-up, in this order, then LinCmd("RES").
void SesInit();
void DesInit();
// Opens the session log and writes the banner. An empty name means "kez.log" in
// LogDirectory(); a name without a directory is placed there too. Returns false when no log
// could be opened (the session then runs without one; said once on the screen).
bool SesLogOpen(std::string_view name = {});
// The private per-user log directory: $KEZ_LOG_DIR, else $XDG_STATE_HOME/kez85, else
// ~/.local/state/kez85; created with mode 0700 when missing. Empty when none can be made.
std::string LogDirectory();

// The deck and the number of its line that the next command lines come from, for the messages about
// a line (its position, the line echoed with a caret under the field at fault); an empty deck:
// none, as at the console and in the desktop program.
void SetCommandSource(std::string_view deck, int64_t line);
// One command line (at most 180 characters; longer lines are refused whole).
void LinCmd(std::string_view line);
// Command lines refused whole since SesInit (too long, or a keyword line that could not be
// applied), from the command entry and batch files alike: a deck that had them had errors.
int64_t RefusedCommandLines();
// The same for a line that crosses as integers, one character code (low byte) each.
void LinCmd(std::span<const int32_t> chars, int32_t count);

// Writes the closing block to the log and closes it.
void AudClose();

// What a calculation does, as the command entry, the batch runner and the forms code it.
enum RunMode : int { kRunAnalysis = 1, kRunSynthesis = 2 };

// Runs the calculator of the current medium (a RunMode); false when it failed (a synthesis then
// stored nothing).
bool RunCalc(int mode);
// Mode codes of the dispatcher and the calculator table.
enum CalcMode : int32_t { kAnalysis = 4, kSynthesis = 5 };
bool LinDispatch(FreqWords &freq, DesignHeader &header, ParamBlock &params, int32_t mode);

// A medium calculator: header, parameter block, frequency argument (the three frequency words
// in hertz for an analysis, the one synthesis frequency for a synthesis), out status (< 0 a
// console escape), out error flag. It writes resultBlock() and the session's Eeff/Effe/Effo.
using LineCalculator = std::function<void(DesignHeader &header, ParamBlock &params,
                                          std::span<const float> freq, int32_t &status, bool &error)>;

// The calculator table by medium 1..12 and mode (kAnalysis, kSynthesis). An empty entry
// reports message 1230 with the calculator's name and leaves every result at -999.
LineCalculator &CalculatorSlot(int32_t medium, int32_t mode);
void SetCalculator(int32_t medium, int32_t mode, LineCalculator calc);
// Name of the calculator of a medium and mode, such as "Slotline analysis".
std::string_view CalculatorName(int32_t medium, int32_t mode);
// Empties the whole table (tests).
void ClearCalculators();

// Batch command file: "file [log]" as typed after "BATCH".
void BatchRun(std::string_view args);

// The console interpreter; returns when the user leaves it or the input ends.
void ConMain();
// Source of console answers (the "Kez > " prompt and the prompts of the input services when
// library mode is off); false at the end of input. An empty reader reads standard input.
using ConsoleInput = std::function<bool(std::string &line)>;
void SetConsoleInput(ConsoleInput reader);

// The design listing of a record copy.
void ShowDesign(const DesignRecord &copy);

} // namespace kez
