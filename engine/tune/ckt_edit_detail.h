// Shared pieces of the line editor's files: console reading, screen lines, messages, the line
// pointer and the command handlers that live in the editor's other files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "engine/tune/edit_questions.h"

namespace qjeng::edit {

// Reads the answer to the question: one console line whole (up to a stored line's length), after
// the question's protocol key, split into fields. At the end of the input the question's quit
// answer stands there; false where it has none.
bool ReadConsole(EditQ question);
// The question's prompt, then its answer as ReadConsole reads it.
bool Ask(EditQ question);
// The text of the line last read, and field k's text (empty beyond the count).
std::string_view LineText();
std::string_view FieldText(int32_t k);
int32_t FieldCount();
bool FieldIsNumber(int32_t k);
// The rest of the line from field k's first column; empty without field k.
std::string_view RestFrom(int32_t k);

// One screen (and log) line; a prompt stays on its line.
void Show(std::string_view text);
void Prompt(std::string_view text);

template <common::MessageArgValue... A> void Msg(int32_t severity, int32_t key, const A &...args) {
  common::msg_report_key_plain(severity, key, args...);
  common::msg_flush();
}

bool TuningMode();
int32_t LineCount();
int32_t CurrentLine();
// Prints the current line (one blank and its text; nothing for an empty line) and keeps it current.
void PrintCurrent();
// The text of line n (empty outside the text); the pointer ends on line n.
std::string LineAt(int32_t n);

// The circuit file's path and the file of a saved version.
std::string WorkFilePath();
std::string VersionPath(std::string_view name);

// The scratch text: rewound for writing, or read from its start.
bool ScratchRewind();

// Command handlers of the file and version commands and the help pages.
void CmdGet();
void CmdPut();
void CmdSav();
void CmdPur();
// False when the work file cannot be read: the text is unchanged.
bool CmdKil();
void CmdVersionSav();
void CmdVersionUnd();
void CmdVersionDel();
void CmdVersionDir();
void CmdHelp(std::string_view word);
void ShowHelpPage(int32_t index);
void ShowOverview();
void ShowFileNameHelp();
// The command index of a word (kEdNone when it names none).
int32_t CommandOfWord(std::string_view word);

} // namespace qjeng::edit
