// The main window of kez85: the multiple-document frame with its menus, toolbar and status bar.
// It keeps its rectangle in KEZ85.INI between runs.
#pragma once

#include <QRect>
#include <QStringList>

#include <map>

#include "kez/gui/base/command_frame.h"

class QAction;
class QMdiArea;
class QMenu;
class QToolBar;

namespace kez {

class CMainFrame : public CCommandFrame {
  Q_OBJECT
public:
  explicit CMainFrame(QWidget *parent = nullptr);

  QMdiArea *mdiArea() const { return mdi_; }
  QToolBar *toolBar() const { return toolBar_; }
  QAction *action(int command) const override;
  void setRecentFiles(const QStringList &paths);
  // Shows the document commands when a form is open and the substrate commands when it has them.
  void updateDocumentCommands();

  // The window rectangle kept in the settings, or the default placement (0, 0, 970 x 900) when
  // none is kept or the kept one lies outside every screen.
  static QRect storedGeometry();
  void saveGeometryToProfile() const;

signals:
  void recentFileTriggered(const QString &path);
  void filesDropped(const QStringList &paths);

protected:
  void closeEvent(QCloseEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dropEvent(QDropEvent *event) override;

private:
  QAction *addCommand(QMenu *menu, int command, const QString &text, const QKeySequence &shortcut = {});
  void buildMenus();
  void buildToolBar();

  QMdiArea *mdi_;
  QToolBar *toolBar_ = nullptr;
  QMenu *recentMenu_ = nullptr;
  QMenu *editMenu_ = nullptr;
  QMenu *windowMenu_ = nullptr;
  QAction *recentSeparator_ = nullptr;
  std::map<int, QAction *> actions_;
};

} // namespace kez
