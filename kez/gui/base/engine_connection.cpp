// The engine connection: start-up of the line or coupler program, command lines one at a time,
// and the callbacks that collect report text, result lines and messages in one output list.
#include "kez/gui/base/engine_connection.h"

#include <QDir>
#include <QFile>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "kez/gui/base/ui_notifier.h"
#include "kez/lineprog/line_program.h"

namespace kez {

namespace {

constexpr const char *kModuleNameLine = "Message was issued by program module:";

} // namespace

namespace {

// The connection's one block: the entries it calls and the output lines the callbacks collect.
struct EngineConnectionState {
  EngineEntries entries = realEngineEntries();
  QStringList output;
  int64_t errors = 0; // error messages of the engine since start-up
};

EngineConnectionState &connectionState() {
  static EngineConnectionState state;
  return state;
}

} // namespace

EngineEntries &engineEntries() { return connectionState().entries; }

QStringList &EngineOutputList() { return connectionState().output; }

int64_t EngineErrorCount() { return connectionState().errors; }

void ResetEngineConnection() { connectionState() = EngineConnectionState{}; }

void EngineAppendLine(std::string_view text) {
  QStringList pieces =
      QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())).split(QLatin1Char('\n'));
  if (pieces.size() > 1 && pieces.last().isEmpty())
    pieces.removeLast();
  EngineOutputList().append(pieces);
}

void EngineAppendResult(std::string_view key, float value, std::string_view unit,
                        int32_t /*flag: a value that was not computed is shown as sent*/) {
  EngineOutputList().append(QString::fromStdString(FormatResultLine(key, value, unit)));
}

void InstallEngineCallbacks() {
  SetLineProgramCallbacks([](std::string_view text) { EngineAppendLine(text); },
                          [](std::string_view key, float value, std::string_view unit, int32_t flag) {
                            EngineAppendResult(key, value, unit, flag);
                          });
}

void EngineMessageClient(const MessageList *list) {
  if (list == nullptr || list->records == nullptr)
    return;
  for (int32_t i = 0; i < list->count; ++i) {
    const MessageRecord *r = list->records[i];
    if (r == nullptr)
      continue;
    if (common::msg_is_error(r->severity))
      ++connectionState().errors;
    EngineShowMessage(QString::fromLatin1(r->text != nullptr ? r->text : ""));
  }
}

void EngineShowMessage(const QString &text) {
  // A message already pending was shown once this run; module-name lines are detail only.
  const bool pending = EngineOutputList().contains(text, Qt::CaseSensitive);
  if (!pending && !text.contains(QLatin1String(kModuleNameLine)))
    uiShow(UiBoxKind::Information, text);
  EngineOutputList().append(text);
}

QString engineLogDirectory() { return QString::fromStdString(LogDirectory()); }

QString engineLogPath(const QString &directory) {
  if (directory.endsWith(QLatin1Char('/')))
    return directory + QStringLiteral("kez.log");
  return directory + QStringLiteral("/kez.log");
}

std::vector<int32_t> toEngineChars(const QString &text) {
  const QByteArray bytes = text.toLatin1();
  std::vector<int32_t> out;
  out.reserve(static_cast<std::size_t>(bytes.size()) + 1);
  for (char c : bytes)
    out.push_back(static_cast<int32_t>(static_cast<signed char>(c)));
  return out;
}

void CEngConnection::Initialize(int32_t mode) {
  // The log name goes over whole: a path is never cut to fit a fixed array.
  // No usable directory: the line program falls back on its own rule and says so once.
  const QString directory = engineLogDirectory();
  const QString logPath = directory.isEmpty() ? QString() : engineLogPath(directory);
  const QByteArray name = logPath.toLocal8Bit();

  EngineEntries &e = engineEntries();
  if (e.MsgInit)
    e.MsgInit();
  if (e.msg_add_client)
    e.msg_add_client();
  if (mode == 0) {
    if (e.SesInit)
      e.SesInit();
    if (e.DesInit)
      e.DesInit();
  } else {
    if (e.LngInit)
      e.LngInit();
    if (e.LngReset)
      e.LngReset();
  }
  if (e.SesLogOpen)
    e.SesLogOpen(std::string_view(name.constData(), static_cast<std::size_t>(name.size())));
  mode_ = mode;
  SendLine(QStringLiteral("RES"));
}

int32_t CEngConnection::SendLine(const QString &text) {
  std::vector<int32_t> chars = toEngineChars(text);
  if (chars.size() > static_cast<std::size_t>(kEngineLineMaxChars)) {
    uiShow(UiBoxKind::Warning,
           guiMessage(common::msgkey::kGuiLineTooLong,
                      {QString::number(chars.size()), QString::number(kEngineLineMaxChars)}));
    return 1;
  }
  const auto count = static_cast<int32_t>(chars.size());
  chars.resize(kEngineLineElements, 0);
  EngineEntries &e = engineEntries();
  auto &entry = mode_ == 0 ? e.LinCmd : e.LngCmd;
  if (entry)
    entry(chars, count);
  return 1;
}

bool CEngConnection::SendLines(const QStringList &lines, int32_t mode) {
  mode_ = mode;
  for (const QString &line : lines) {
    const auto n = line.toLatin1().size();
    if (n > kEngineLineMaxChars) {
      uiShow(UiBoxKind::Warning, guiMessage(common::msgkey::kGuiLineTooLong,
                                            {QString::number(n), QString::number(kEngineLineMaxChars)}));
      return false;
    }
  }
  for (const QString &line : lines)
    SendLine(line);
  return true;
}

} // namespace kez
