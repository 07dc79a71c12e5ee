// The main frame: menus and toolbar built from the command table, the window rectangle kept in
// the settings, and documents dropped on the window.
#include "kez/gui/window/main_frame.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QWhatsThis>

#include "kez/gui/base/command_ids.h"
#include "kez/gui/base/gui_profile.h"
#include "kez/gui/base/toolbar_icons.h"
#include "kez/gui/base/web_link.h"
#include "kez/gui/document/kez_doc.h"
#include "kez/gui/forms/doc_templates.h"
#include "kez/gui/forms/lange_form.h"
#include "kez/gui/window/child_frame.h"

namespace kez {

namespace {

constexpr int kDefaultMainWidth = 970; // every column of the widest form shows
constexpr int kDefaultMainHeight = 900;
// setRecentFiles fills this many slots and gives slot i the id cmd::kFileMru1 + i, so that many
// consecutive ids must stay free for it. Paths beyond the fourth are ignored.
constexpr int kRecentFiles = 4;

// Commands that exist only while a form is open.
constexpr int kDocumentCommands[] = {
    cmd::kFileClose,       cmd::kFileSave,         cmd::kFileSaveAs, cmd::kSaveOutputAsText, cmd::kExportKez,
    cmd::kExportSubstrate, cmd::kSetSubstrateName, cmd::kFilePrint,  cmd::kFilePrintPreview, cmd::kEditReset,
    cmd::kWindowNew,       cmd::kWindowCascade,    cmd::kWindowTile};

} // namespace

// The order matters: buildToolBar takes its buttons from the actions that buildMenus registers,
// and updateDocumentCommands dereferences some of those actions without a null check, so the menus
// come first.
CMainFrame::CMainFrame(QWidget *parent) : CCommandFrame(parent), mdi_(new QMdiArea(this)) {
  setWindowTitle(QStringLiteral("KEZ85"));
  setWindowIcon(programIcon());
  setObjectName(QStringLiteral("KEZ85MainFrame"));
  setCentralWidget(mdi_);
  mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setAcceptDrops(true);
  buildMenus();
  buildToolBar();
  statusBar()->showMessage(QStringLiteral("Ready"));
  // The kept rectangle is the window's outer position and its size.
  const QRect placement = storedGeometry();
  resize(placement.size());
  move(placement.topLeft());
  // The signal also arrives with a null window when the last form closes, which is how the
  // document commands get hidden again.
  connect(mdi_, &QMdiArea::subWindowActivated, this, [this] { updateDocumentCommands(); });
  updateDocumentCommands();
}

// Uses find, not the map's index operator, so asking for an unknown id returns null and adds no
// entry. setRecentFiles relies on that null to see that a slot has not been created yet.
QAction *CMainFrame::action(int command) const {
  const auto it = actions_.find(command);
  return it == actions_.end() ? nullptr : it->second;
}

// Creates an action owned by the frame, files it in actions_ under its id and turns its trigger
// into commandTriggered(command). A null menu registers the action without placing it. Using an id
// twice would make action() find only the later one.
QAction *CMainFrame::addCommand(QMenu *menu, int command, const QString &text, const QKeySequence &shortcut) {
  auto *a = new QAction(commandIcon(command), text, this);
  a->setData(command);
  // The status bar shows the menu text without mnemonic and dots: "Save &As..." becomes "Save As".
  a->setStatusTip(QString(text).remove(QLatin1Char('&')).remove(QStringLiteral("...")));
  if (!shortcut.isEmpty())
    a->setShortcut(shortcut);
  connect(a, &QAction::triggered, this, [this, command] { emit commandTriggered(command); });
  if (menu != nullptr)
    menu->addAction(a);
  actions_[command] = a;
  return a;
}

void CMainFrame::buildMenus() {
  QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
  addCommand(file, cmd::kFileNew, QStringLiteral("&New"), QKeySequence(Qt::CTRL | Qt::Key_N));
  addCommand(file, cmd::kFileOpen, QStringLiteral("&Open..."), QKeySequence(Qt::CTRL | Qt::Key_O));
  addCommand(file, cmd::kFileClose, QStringLiteral("&Close"));
  addCommand(file, cmd::kFileSave, QStringLiteral("&Save"), QKeySequence(Qt::CTRL | Qt::Key_S));
  addCommand(file, cmd::kFileSaveAs, QStringLiteral("Save &As..."));
  addCommand(file, cmd::kSaveOutputAsText, QStringLiteral("Save Output As &Text"));
  file->addSeparator();
  addCommand(file, cmd::kExportKez, QStringLiteral("&Export KEZ"));
  addCommand(file, cmd::kExportSubstrate, QStringLiteral("Export Su&bstrate"));
  addCommand(file, cmd::kSetSubstrateName, QStringLiteral("Set Substrate Na&me"));
  file->addSeparator();
  addCommand(file, cmd::kFilePrint, QStringLiteral("&Print..."), QKeySequence(Qt::CTRL | Qt::Key_P));
  addCommand(file, cmd::kFilePrintPreview, QStringLiteral("Print Pre&view"));
  addCommand(file, cmd::kFilePrintSetup, QStringLiteral("P&rint Setup..."));
  // setRecentFiles inserts each new item directly before this separator, so the items keep
  // ascending order beneath Print Setup.
  recentSeparator_ = file->addSeparator();
  recentMenu_ = file;
  file->addSeparator();
  addCommand(file, cmd::kAppExit, QStringLiteral("E&xit"));

  editMenu_ = menuBar()->addMenu(QStringLiteral("&Edit"));
  addCommand(editMenu_, cmd::kEditReset, QStringLiteral("&Reset"));

  QMenu *view = menuBar()->addMenu(QStringLiteral("&View"));
  QAction *toolbarItem = addCommand(view, cmd::kViewToolbar, QStringLiteral("&Toolbar"));
  toolbarItem->setCheckable(true);
  // Checked before toggled is connected below: toolBar_ is still null while the menus are built,
  // and the handler would dereference it.
  toolbarItem->setChecked(true);
  QAction *statusItem = addCommand(view, cmd::kViewStatusBar, QStringLiteral("&Status Bar"));
  statusItem->setCheckable(true);
  statusItem->setChecked(true);
  connect(toolbarItem, &QAction::toggled, this, [this](bool on) { toolBar_->setVisible(on); });
  connect(statusItem, &QAction::toggled, this, [this](bool on) { statusBar()->setVisible(on); });

  QMenu *structure = menuBar()->addMenu(QStringLiteral("S&tructure"));
  QMenu *microstrip = structure->addMenu(QStringLiteral("&Microstrip"));
  addCommand(microstrip, cmd::kMicrostripSingle, QStringLiteral("&Single"));
  addCommand(microstrip, cmd::kMicrostripCpl, QStringLiteral("&CPL"));
  QMenu *stripline = structure->addMenu(QStringLiteral("&Stripline"));
  addCommand(stripline, cmd::kStriplineSingle, QStringLiteral("&Single"));
  addCommand(stripline, cmd::kStriplineCpl, QStringLiteral("&CPL"));
  addCommand(structure, cmd::kCoaxialCable, QStringLiteral("C&oaxial cable"));
  // The coupler program has no document: its form opens beside the structure forms.
  structure->addSeparator();
  // Made directly, not through addCommand, so it has no command id and emits no commandTriggered;
  // the handler below does the whole job.
  QAction *coupler = structure->addAction(QStringLiteral("&Lange Coupler"));
  coupler->setStatusTip(QStringLiteral("Lange coupler synthesis and analysis"));
  connect(coupler, &QAction::triggered, this, [this] {
    auto *form = new CLangeFormView;
    QMdiSubWindow *sub = mdi_->addSubWindow(form);
    // Closing then destroys the subwindow together with its form, and takes it out of the list
    // that closeEvent checks.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->show();
  });
  // Entry i is paired with docTemplates()[i] for its tooltip, so this order must follow the
  // template table, and the array needs at least kTemplateCount entries.
  const int structures[] = {cmd::kMicrostripSingle, cmd::kMicrostripCpl, cmd::kStriplineSingle,
                            cmd::kStriplineCpl, cmd::kCoaxialCable};
  for (int i = 0; i < kTemplateCount; ++i)
    action(structures[i])->setToolTip(docTemplates()[static_cast<std::size_t>(i)].title);

  windowMenu_ = menuBar()->addMenu(QStringLiteral("&Window"));
  addCommand(windowMenu_, cmd::kWindowNew, QStringLiteral("&New Window"));
  addCommand(windowMenu_, cmd::kWindowCascade, QStringLiteral("&Cascade"));
  addCommand(windowMenu_, cmd::kWindowTile, QStringLiteral("&Tile"));
  // Cascade and Tile act on the MDI area right here, in addition to the commandTriggered that
  // addCommand emits for them.
  connect(action(cmd::kWindowCascade), &QAction::triggered, mdi_, &QMdiArea::cascadeSubWindows);
  connect(action(cmd::kWindowTile), &QAction::triggered, mdi_, &QMdiArea::tileSubWindows);

  QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
  addCommand(help, cmd::kHelpTopics, QStringLiteral("&Help Topics"), QKeySequence(Qt::Key_F1));
  // Registered through addCommand so that the toolbar can find it by id, then placed in the menu
  // by hand.
  QAction *whatsThis = addCommand(nullptr, cmd::kContextHelp, QStringLiteral("What's &This?"),
                                  QKeySequence(Qt::SHIFT | Qt::Key_F1));
  connect(whatsThis, &QAction::triggered, this, [] { QWhatsThis::enterWhatsThisMode(); });
  help->addAction(whatsThis);
  help->addSeparator();
  addCommand(help, cmd::kAppAbout, QStringLiteral("&About KEZ..."));
  addCommand(help, cmd::kWeb, QStringLiteral("Korvane on the &Web"));
  // The web item is grayed whenever no handler for web addresses can be found.
  connect(help, &QMenu::aboutToShow, this, [this] { action(cmd::kWeb)->setEnabled(webLink().HasBrowser()); });
  // Sets the state for the time before the Help menu is first opened; the handler above repeats
  // the test at each opening.
  action(cmd::kWeb)->setEnabled(webLink().HasBrowser());

  // The two F6 actions appear in no menu. A shortcut works only for an action attached to a
  // widget, hence the addAction calls on the frame below.
  QAction *nextPane = new QAction(this);
  nextPane->setShortcut(QKeySequence(Qt::Key_F6));
  connect(nextPane, &QAction::triggered, mdi_, &QMdiArea::activateNextSubWindow);
  QAction *previousPane = new QAction(this);
  previousPane->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F6));
  connect(previousPane, &QAction::triggered, mdi_, &QMdiArea::activatePreviousSubWindow);
  addAction(nextPane);
  addAction(previousPane);
}

// Shares the menus' QAction objects, so hiding, disabling or retitling a command changes its
// button as well. Each nonzero id in the layout must already be registered; 0 stands for a
// separator.
void CMainFrame::buildToolBar() {
  toolBar_ = new QToolBar(QStringLiteral("Standard"), this);
  toolBar_->setObjectName(QStringLiteral("toolbar101"));
  toolBar_->setIconSize(QSize(16, 15));
  toolBar_->setAllowedAreas(Qt::AllToolBarAreas);
  addToolBar(Qt::TopToolBarArea, toolBar_);
  const int layout[] = {cmd::kFileNew,          cmd::kFileOpen,
                        cmd::kFileSave,         0,
                        cmd::kFilePrint,        0,
                        cmd::kExportKez,        cmd::kExportSubstrate,
                        cmd::kSetSubstrateName, 0,
                        cmd::kMicrostripSingle, cmd::kMicrostripCpl,
                        cmd::kStriplineSingle,  cmd::kStriplineCpl,
                        cmd::kCoaxialCable,     0,
                        cmd::kContextHelp,      cmd::kAppAbout};
  for (int command : layout) {
    if (command == 0)
      toolBar_->addSeparator();
    else
      toolBar_->addAction(action(command));
  }
}

// Can be called repeatedly: the first call creates the four items, later calls only update them.
// With two paths, slots 1 and 2 show and slots 3 and 4 are hidden.
void CMainFrame::setRecentFiles(const QStringList &paths) {
  for (int i = 0; i < kRecentFiles; ++i) {
    const int command = cmd::kFileMru1 + i;
    QAction *a = action(command);
    if (a == nullptr) {
      a = new QAction(this);
      a->setData(command);
      recentMenu_->insertAction(recentSeparator_, a);
      // The path is read from the property at trigger time, so one connection stays correct when
      // the slot later receives another path.
      connect(a, &QAction::triggered, this,
              [this, a] { emit recentFileTriggered(a->property("path").toString()); });
      actions_[command] = a;
    }
    const bool used = i < paths.size() && !paths[i].isEmpty();
    a->setVisible(used);
    if (used) {
      // Slot 0 with /a/b.tl1 gives "&1 /a/b.tl1", making the digit the mnemonic. The path is
      // substituted last, so a percent sign inside it is not taken for a placeholder.
      a->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(paths[i]));
      a->setProperty("path", paths[i]);
    }
  }
}

void CMainFrame::updateDocumentCommands() {
  QMdiSubWindow *active = mdi_->activeSubWindow();
  // The area can hold windows while none is active; the first one then stands in, so the commands
  // do not vanish while a form is open.
  if (active == nullptr && !mdi_->subWindowList().isEmpty())
    active = mdi_->subWindowList().front();
  const bool open = active != nullptr;
  for (int command : kDocumentCommands)
    if (QAction *a = action(command))
      a->setVisible(open);
  editMenu_->menuAction()->setVisible(open);
  windowMenu_->menuAction()->setVisible(open);
  // False when no window is open; the cast below accepts a null pointer and yields null, leaving
  // it so.
  bool substrate = open;
  if (auto *child = qobject_cast<CChildFrame *>(active))
    substrate = templateOf(child->document().templateIndex()).substrateExport;
  action(cmd::kExportSubstrate)->setVisible(substrate);
  action(cmd::kSetSubstrateName)->setVisible(substrate);
}

QRect CMainFrame::storedGeometry() {
  const int top = profileInt(kLatestSetup, QStringLiteral("maintop"), 0);
  const int left = profileInt(kLatestSetup, QStringLiteral("mainleft"), 0);
  const int bottom = profileInt(kLatestSetup, QStringLiteral("mainbottom"), 0);
  const int right = profileInt(kLatestSetup, QStringLiteral("mainright"), 0);
  const QRect fallback(0, 0, kDefaultMainWidth, kDefaultMainHeight);
  // Missing keys read as 0, so four values below 1 mean nothing was kept. A window at the top left
  // corner still passes, because its bottom and right are positive.
  if (top < 1 && left < 1 && bottom < 1 && right < 1)
    return fallback;
  // Right and bottom are exclusive edges: left 20, top 10, right 1020, bottom 710 give a 1000 x
  // 700 window.
  const QRect stored(left, top, right - left, bottom - top);
  if (stored.width() <= 0 || stored.height() <= 0)
    return fallback;
  // A rectangle from another monitor set-up that no screen shows would leave the window unreachable.
  for (const QScreen *s : QGuiApplication::screens())
    if (s->availableGeometry().intersects(stored))
      return stored;
  return fallback;
}

void CMainFrame::saveGeometryToProfile() const {
  // pos() includes the window frame and size() does not, matching the move and resize in the
  // constructor, so the window does not creep between runs.
  const QRect r(pos(), size());
  // The far edges are computed as start plus extent because QRect::bottom() is one less: top 0 and
  // height 900 store 900, not 899, and storedGeometry gets the full height back.
  profileWriteStrings(kLatestSetup, {{QStringLiteral("maintop"), QString::number(r.top())},
                                     {QStringLiteral("mainleft"), QString::number(r.left())},
                                     {QStringLiteral("mainbottom"), QString::number(r.top() + r.height())},
                                     {QStringLiteral("mainright"), QString::number(r.left() + r.width())}});
}

void CMainFrame::closeEvent(QCloseEvent *event) {
  mdi_->closeAllSubWindows();
  // Each subwindow may refuse to close; any left in the list keeps the program open, and the
  // rectangle is not saved.
  if (!mdi_->subWindowList().isEmpty()) {
    event->ignore(); // a form with unsaved changes asked to stay
    return;
  }
  saveGeometryToProfile();
  event->accept();
}

// Qt delivers the drop only if the drag was accepted here. Whether the URLs are local files is
// checked in dropEvent.
void CMainFrame::dragEnterEvent(QDragEnterEvent *event) {
  if (event->mimeData()->hasUrls())
    event->acceptProposedAction();
}

// Keeps the local files and skips other URLs: one file dropped with one web address yields one
// path. With no local file, the drop is not accepted and no signal is sent.
void CMainFrame::dropEvent(QDropEvent *event) {
  QStringList paths;
  for (const QUrl &url : event->mimeData()->urls())
    if (url.isLocalFile())
      paths << url.toLocalFile();
  if (paths.isEmpty())
    return;
  event->acceptProposedAction();
  emit filesDropped(paths);
}

} // namespace kez
