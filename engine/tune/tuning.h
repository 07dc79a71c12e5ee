// The tuning logic that the tuning exports and the line editor use: the tunability check of a
// circuit-file item, the recording of a tuning parameter, the console tuning dialogue and the
// editor's line check.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace qjeng {

inline constexpr size_t kTuneTextLength = 64;
using TuneText = std::array<char, kTuneTextLength>;

// The describing texts of a tunable item, blank-padded, in the check's order.
struct TuneItemTexts {
  TuneText element;
  TuneText circuit;
  TuneText keyword;
  TuneText value;
  TuneText unit;
};

// Checks the item at (column, line): kind 0 not tunable, 1 a parameter value of an element line,
// 2 a named value. The column pairs (value, item) are written in every case.
void ChkTune(int32_t column, int32_t line, std::string_view item, int32_t &kind,
             std::array<int32_t, 2> &beginCols, std::array<int32_t, 2> &endCols, TuneItemTexts &texts);
// Records a tuning parameter on the line (which it may move) with its name and value text
// (blank-padded, 64 characters); 0 done, else an error code. Its "ana" runs the analysis once per
// value of a sweep through the tuning analysis.
int32_t TuneDef(int32_t &line, std::string_view name, std::string_view valueText);

// The tuning analysis: the analysis of the circuit in memory run once more after a tuning step.
// The run sequence stands above the tuning tools, so the program that starts them sets it
// (SetTuneAnalysis, null to leave none); with none set a step's analysis reports that no analysis
// is available.
using TuneAnalysis = void (*)();
void SetTuneAnalysis(TuneAnalysis run);
TuneAnalysis tuneAnalysis();

// The line editor's tuning steps, which it calls in tuning mode (the editor and the tuning tools run
// each other and share this folder). The console tuning dialogue that the editor runs first when a
// tuning is pending (mode 4); it clears tuneState().tunePending when the editor may go on.
void TunDialog(int32_t mode);
// The editor's check of a changed line in tuning mode: mode 1 remembers the current line of the
// line buffer, mode 2 compares the changed line with it and sets refused (after its message) when
// the change is not allowed for a line under tuning.
void TuneLineCheck(int32_t mode, int32_t &refused);

} // namespace qjeng
