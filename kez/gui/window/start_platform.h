// The command line of kez85 and the window system a start takes: the options it reads, whether
// they ask for the window at all (printing, the usage and a refused command line do not), and,
// before any application object exists, the platform that serves the start.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

namespace kez {

// kez85's options and its one FILE.
struct KezCommandLine {
  KezCommandLine();
  // False for a command line kez85 refuses (unknown option, missing value, more than one FILE).
  bool parse(const QStringList &arguments);
  // The reason of a refusal.
  QString refusal() const;
  bool helpAsked() const;

  QCommandLineParser parser;
  const QCommandLineOption print;
  const QCommandLineOption home;
};

// main's arguments as Qt reads them, before any application object exists.
QStringList ProgramArguments(int argc, char **argv);

// Whether the command line asks for the window: --help, --print and a command line kez85 refuses
// need none.
bool NeedsWindow(const QStringList &arguments);

// Chooses the window system before the application object is made: the offscreen platform for a
// start without a window; for the window, a display must be named (QT_QPA_PLATFORM,
// WAYLAND_DISPLAY or DISPLAY) and, while the application object is made, one that cannot be
// opened ends the program with the message. Returns 0 to go on, else the exit status (1) after the
// message on standard error.
int ChoosePlatform(const QStringList &arguments);
// The application object is made: a later fatal error of Qt is no longer taken for the display's.
void EndPlatformWatch();

} // namespace kez
