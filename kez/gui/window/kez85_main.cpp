// kez85: the transmission-line calculator desktop program.
#include <QApplication>

#include "kez/gui/base/toolbar_icons.h"
#include "kez/gui/window/kez_app.h"

int main(int argc, char **argv) {
  QApplication app(argc, argv);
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
