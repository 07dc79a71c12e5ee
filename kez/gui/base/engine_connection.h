// The GUI's door to the line program and the coupler program: the table of engine entry points,
// the connection that starts the engine and hands it command lines, and the one output list
// that the engine callbacks fill.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "common/msg/message_list.h"

namespace kez {

// A command line crosses as one character per 32-bit element in a buffer of this many elements,
// ended by a 0 element: at most 179 characters.
inline constexpr int kEngineLineElements = 180;
inline constexpr int kEngineLineMaxChars = kEngineLineElements - 1;

// Every entry point of the engine the GUI calls. The program fills it with the real line and
// coupler programs; tests fill it with recording fakes.
struct EngineEntries {
  std::function<void()> MsgInit;
  std::function<void()> msg_add_client; // registers EngineMessageClient
  std::function<void()> SesInit;
  std::function<void()> DesInit;
  std::function<void(std::string_view logPath)> SesLogOpen;
  std::function<void(std::span<const int32_t> chars, int32_t count)> LinCmd;
  std::function<void()> LngInit;
  std::function<void()> LngReset;
  std::function<void(std::span<const int32_t> chars, int32_t count)> LngCmd;
};

EngineEntries &engineEntries();
// The entries of the real engine: the line program and the coupler program linked in.
EngineEntries realEngineEntries();

// The process-wide list of output lines. Callbacks append; the view takes the lines over.
QStringList &EngineOutputList();
// How many error messages the engine has given since start-up: a run that gave one has failed.
int64_t EngineErrorCount();
// The connection as at start-up: the real engine's entries and no output lines.
void ResetEngineConnection();

// What the engine callbacks do: report text (split at its line feeds) and one result line.
void EngineAppendLine(std::string_view text);
void EngineAppendResult(std::string_view key, float value, std::string_view unit, int32_t flag);
// Routes the line program's two callbacks to the functions above.
void InstallEngineCallbacks();
// The message client registered with the message system: each record's text in order.
void EngineMessageClient(const MessageList *list);
// One engine message: a box unless already pending or a module-name line; always kept.
void EngineShowMessage(const QString &text);

// The per-user log directory: $KEZ_LOG_DIR, else $XDG_STATE_HOME/kez85, else
// ~/.local/state/kez85. Created (0700) when missing.
QString engineLogDirectory();
// The log path in a directory, with exactly one separator before "kez.log".
QString engineLogPath(const QString &directory);

// Characters of a text as the engine takes them: each byte sign-extended.
std::vector<int32_t> toEngineChars(const QString &text);

class CEngConnection {
public:
  void Initialize(int32_t mode);
  int32_t SendLine(const QString &text);
  // Checks every line first: one line too long refuses the whole deck with a message.
  bool SendLines(const QStringList &lines, int32_t mode);
  int32_t mode() const { return mode_; }

private:
  int32_t mode_ = 0; // 0 the line program, else the coupler program
};

} // namespace kez
