// The console line editor of the circuit text in the line buffer: a line pointer, printing and
// windows, whole-line and delimited string commands, a scratch text, file commands and, in
// tuning mode, saved versions of the text under three-character names.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/input/spectrum_plan.h"

namespace qjeng {

// The editor's own state across commands.
struct EditState {
  std::array<char, 4> delimiters{'/', '?', '"', '\''};
  int32_t delimiterPos = 0; // column of the command's first delimiter, 0 when none
  bool opAdd = false;
  bool opChange = false;
  bool opFind = false;
  bool opInsert = false;
  int32_t scratchCount = 0; // lines last written into the scratch text
};
EditState &editState();

// Runs the editor on the console until "end" or "cmd"; returns 0. With bit 0 of the flag clear
// the editor asks whether to save before it returns.
int32_t CktEdit(int32_t flag);

// Command indices of the editor's table (19 is the blank row no word reaches).
enum EdCmd : int32_t {
  kEdNone = 0,
  kEdAdd = 1,
  kEdBot,
  kEdCha,
  kEdDow,
  kEdEnd,
  kEdFin,
  kEdGet,
  kEdHel,
  kEdIns,
  kEdKil,
  kEdLis,
  kEdNex,
  kEdPri,
  kEdRet,
  kEdSki,
  kEdTop,
  kEdUp,
  kEdWin,
  kEdBlank,
  kEdPur,
  kEdPut,
  kEdSav,
  kEdCmd,
  kEdDel,
  kEdUnd,
  kEdDir,
};

// Recognises the command of a console line: the command index (kEdNone when there is none) and
// the column of the delimiter that starts a string form (0 when the line has none).
struct EdCmdMatch {
  int32_t index = kEdNone;
  int32_t delimiterPos = 0;
};
EdCmdMatch EdCmdFind(std::string_view line);

// The parts of a delimited string command. `error` is 0 or the message key that refuses it.
enum class StringOp { Find, Change, Insert, Add, Delete };
struct StringCmd {
  std::string search;
  std::string replacement;
  int32_t count = 1; // occurrences to handle; kAllOccurrences for "*"
  int32_t error = 0;
};
inline constexpr int32_t kAllOccurrences = -1;
StringCmd ParseStringCmd(std::string_view line, int32_t delimiterPos, StringOp op);

// The line check of tuning mode (tests install a double; null gives the tuning tools' own back).
using EditLineCheck = void (*)(int32_t mode, int32_t &refused);
void SetEditLineCheck(EditLineCheck check);

// The spectrum plan with which a saved version of a harmonic-balance circuit is read ("und"), as
// the run reads it. The plan belongs to the harmonic-balance set-up above the editor, so the
// program that starts the editor sets it; with none set the reader refuses such a version's FREQ
// block.
void SetEditSpectrumPlan(SpectrumPlan plan);
SpectrumPlan editSpectrumPlan();

} // namespace qjeng
