// The console tuning tools: the menu, numbered backups of the circuit text with the line editor,
// the " TUNE > " command entry, the pause between sweep steps, the line mode of a sweep, test
// drivers for the tunable-item check and for writing a tuned value back into its line, and the
// line editor's check of a changed line. No engine path calls them; ccdump --tune does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qjeng {

// The menu: interactive, batch, test of the item check, or test of the write-back.
void TuneEditor();
// "line...": a numbered backup of the text, then the line editor; anything else: TuneCmd.
int32_t TuneEdCmd(std::string_view command);
// One command (results 1-12, or -1 for a value outside its range), or with a blank text the
// " TUNE > " prompt until "ana" or "end".
int32_t TuneCmd(std::string_view command);
// The line number of the last circuit-text line whose element has the name, 0 when none.
int32_t ElemCodeByName(std::string_view name);

// Test drivers.
void TuneTestLine();
// Stores the value (as TuneApply) and writes it back into its line; 2 for a line outside the text.
int32_t TuneTestName(std::string_view element, int32_t line, std::string_view parameter,
                     std::string_view valueText);
// Writes the value (SI units) of the parameter into its line, in the unit written there: 0 done;
// 2 the item is not tunable, 3 the value field is not found, 5 the unit word is not known, 6 an
// over-long line has no place to split.
int32_t WriteBackValue(int32_t line, std::string_view parameter, float value);

// Reads the line again into the compiled circuit: error 0, else a message was reported.
void ReparseLine(int32_t line, int32_t &error);
// The pause between sweep steps; false when the sweep ends.
bool TunePause();
// A sweep value written into the tuned line and read again; false when the re-read failed.
bool TuneLineModeStep(float value);

} // namespace qjeng
