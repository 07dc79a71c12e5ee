// kez85: the transmission-line calculator desktop program.
#include <QApplication>

#include "kez/gui/base/toolbar_icons.h"
#include "kez/gui/window/kez_app.h"
#include "kez/gui/window/start_platform.h"

int main(int argc, char **argv) {
  // The command line is read before a window system is asked for: printing and the usage need none.
  if (const int refused = kez::ChoosePlatform(kez::ProgramArguments(argc, argv)); refused != 0)
    return refused;
  QApplication app(argc, argv);
  kez::EndPlatformWatch();
  QApplication::setApplicationName(QStringLiteral("kez85"));
  QApplication::setApplicationDisplayName(QStringLiteral("KEZ"));
  QApplication::setWindowIcon(kez::programIcon());
  kez::CKezApp kezApp;
  const int start = kezApp.InitInstance(QApplication::arguments());
  if (start != kez::CKezApp::kRunEventLoop)
    return start;
  const int status = QApplication::exec();
  kezApp.ExitInstance();
  return status;
}
