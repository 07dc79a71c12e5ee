// kez85's command line and the window system of a start. Qt ends the process when no platform can
// be set up, so the choice is made before the application object: a job without a window never
// asks for a display, and a start that needs one says in our words why it cannot have it.
#include "kez/gui/window/start_platform.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/msgkeys.h"
#include "kez/gui/base/ui_notifier.h"

#ifndef KEZ85_BUILD_MESSAGE_DIR
#define KEZ85_BUILD_MESSAGE_DIR ""
#endif

namespace kez {

namespace {

const QString kProbeMessageFile = QStringLiteral("b0000000.err");

// The message texts beside an installed program, else those of the build; set for the message
// system unless the environment names its own.
void UseShippedMessages() {
  if (!qEnvironmentVariableIsEmpty("WXERRMSGDIR"))
    return;
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  const QString installed =
      QString::fromStdString((program.parent_path() / "../share/kez85/messages").string());
  for (const QString &dir : {installed, QStringLiteral(KEZ85_BUILD_MESSAGE_DIR)})
    if (!dir.isEmpty() && QFileInfo::exists(dir + QLatin1Char('/') + kProbeMessageFile)) {
      qputenv("WXERRMSGDIR", QFile::encodeName(QDir::cleanPath(dir)));
      return;
    }
}

// The message on standard error; the exit status of a start without its window.
int Refuse(int32_t key, const QStringList &args = {}) {
  UseShippedMessages();
  std::fprintf(stderr, "kez85: Error: %s\n", qPrintable(guiMessage(key, args)));
  std::fflush(stderr);
  return 1;
}

QtMessageHandler gPreviousHandler = nullptr;
bool gWatching = false;

// While the application object is made, a fatal error is the platform's: the display named cannot
// be opened.
void WatchPlatform(QtMsgType type, const QMessageLogContext &context, const QString &text) {
  if (type != QtFatalMsg) {
    if (gPreviousHandler != nullptr)
      gPreviousHandler(type, context, text);
    else
      std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
    return;
  }
  const QString display = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
                              ? qEnvironmentVariable("WAYLAND_DISPLAY")
                          : !qEnvironmentVariableIsEmpty("DISPLAY") ? qEnvironmentVariable("DISPLAY")
                                                                    : qEnvironmentVariable("QT_QPA_PLATFORM");
  std::_Exit(Refuse(common::msgkey::kGuiDisplayUnusable, {display}));
}

} // namespace

KezCommandLine::KezCommandLine()
    : print(QStringLiteral("print"), QStringLiteral("Print FILE and exit."), QStringLiteral("FILE")),
      home(QStringLiteral("home"), QStringLiteral("Use DIR as the home directory."), QStringLiteral("DIR")) {
  parser.setApplicationDescription(QStringLiteral("KEZ85 transmission-line calculator"));
  parser.addHelpOption();
  parser.addOption(print);
  parser.addOption(home);
  parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("A KEZ document to open."),
                               QStringLiteral("[FILE]"));
}

bool KezCommandLine::parse(const QStringList &arguments) {
  return parser.parse(arguments) && parser.positionalArguments().size() <= 1;
}

QString KezCommandLine::refusal() const {
  return parser.errorText().isEmpty() ? QStringLiteral("Only one file can be opened.") : parser.errorText();
}

bool KezCommandLine::helpAsked() const {
  return parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"));
}

QStringList ProgramArguments(int argc, char **argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i)
    arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

bool NeedsWindow(const QStringList &arguments) {
  KezCommandLine line;
  return line.parse(arguments) && !line.helpAsked() && !line.parser.isSet(line.print);
}

int ChoosePlatform(const QStringList &arguments) {
  if (!NeedsWindow(arguments)) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return 0;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("DISPLAY"))
    return Refuse(common::msgkey::kGuiNoDisplay);
  gPreviousHandler = qInstallMessageHandler(WatchPlatform);
  gWatching = true;
  return 0;
}

void EndPlatformWatch() {
  if (!gWatching)
    return;
  qInstallMessageHandler(gPreviousHandler);
  gWatching = false;
}

} // namespace kez
