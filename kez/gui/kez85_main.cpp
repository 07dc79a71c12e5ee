// kez85: the transmission-line calculator desktop program.
#include <QApplication>

#include "kez/gui/main_frame.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  kez::CMainFrame frame;
  frame.show();
  return app.exec();
}
