// What a form needs of the window that holds it: the action of a command number (command_ids.h)
// and the signal that a command was chosen. The main frame is one; a form finds it as its window
// and needs nothing else of it, so the forms stand below the window that shows them.
#pragma once

#include <QMainWindow>

class QAction;

namespace kez {

class CCommandFrame : public QMainWindow {
  Q_OBJECT
public:
  using QMainWindow::QMainWindow;

  // The action of a command number, or null.
  virtual QAction *action(int command) const = 0;

signals:
  void commandTriggered(int command);
};

} // namespace kez
