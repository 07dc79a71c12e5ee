// The main window of kez85.
#include "kez/gui/main_frame.h"

namespace kez {

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("KEZ85"));
  resize(800, 600);
}

} // namespace kez
