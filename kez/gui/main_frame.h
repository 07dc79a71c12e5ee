// The main window of kez85.
#pragma once

#include <QMainWindow>

namespace kez {

class CMainFrame : public QMainWindow {
  Q_OBJECT
public:
  explicit CMainFrame(QWidget* parent = nullptr);
};

} // namespace kez
