// The questions of the line editor and of the console tuning tools, with their run-protocol keys
// and the answers that quit them. A question without a quit answer is left unanswered at the end
// of the input, as an empty answer or a failed read leaves it: nothing is changed.
#pragma once

#include "common/reader/dialogue_answer.h"

namespace qjeng::edit {

enum class EditQ {
  kEditCommand,      // the editor's prompt
  kTuneCommand,      // the same in tuning mode
  kAddLines,         // the lines of add mode (no prompt)
  kInsertLines,      // the lines of insert mode (no prompt)
  kRetypeLine,       // the new text of the current line (no prompt)
  kPurgeName,        // the file pur deletes
  kPurgeNameAgain,   // the same after a help page
  kSaveChanges,      // end and cmd: save the text?
  kVersionName,      // the name of a saved version
  kVersionNameShort, // the same after a name too long
  kRestoreName,      // the version und restores
  kTuneMenu,         // the tuning tools' menu
  kTunePause,        // between the steps of a sweep
  kTuneTools,        // the tuning tools' command prompt
  kBatchCommand,     // a command of the batch test
  kNameOrLine,       // the test of the write-back: by name or line
  kTestData,         // its element (or line), parameter and value
  kTestOutput,       // the test of the item check: the output mode
  kTestLine,         // the line to examine
  kTestColumn,       // the column to pick
  kTestTuneField,    // a new value of the picked item
  kCount
};

inline constexpr common::QuestionTable<EditQ> kEditQuestions{{{
    {"ced001", " EDIT > ", "end"},
    {"ced001", " TUNE > ", "end"},
    {"ced002", " (a line to add) ", "/"},
    {"ced004", " (a line to insert) ", "/"},
    {"ced005", " (the retyped line) ", ""},
    {"ced006", " ENTER FILENAME: ", ""},
    {"ced009", " ENTER FILENAME: ", ""},
    {"ced010", " Do you want to save changes (<Y>/N) ", "n"},
    {"TUN004", " FILE NAME (3 CHAR. MAX): ", ""},
    {"TUN006", " TUNE > ", ""},
    {"TUN005", " FILE NAME TO RESTORE: ", ""},
    {"tun001", " MENU, BATCH, SE-TEST OR INTERACTIVE? (<M>/B/T/I): ", ""},
    {"tun002", " PAUSE > ", "end"},
    {"tun003", " TUNE > ", "end"},
    {"tun004", " COMMAND: ", ""},
    {"tun005", " NAME OR LINE (N/L): ", ""},
    {"tun006", " ENTER DATA: ", ""},
    {"tun007", " OUTPUT: 0=NONE, 1=NORMAL, 2=REPORT WRITER: ", ""},
    {"tun008", " LINE NUMBER TO EXAMINE: ", ""},
    {"tun009", " PICK A COLUMN NUMBER: ", ""},
    {"tun010", " ENTER NEW TUNE FIELD ", ""},
}}};
static_assert(kEditQuestions.complete());

} // namespace qjeng::edit
