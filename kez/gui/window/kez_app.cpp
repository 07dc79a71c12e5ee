// The application object: start-up in the order the program has always used (home directory,
// settings, templates, main frame, command line), and the commands that are not a form's own.
#include "kez/gui/window/kez_app.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "common/msgkeys.h"
#include "kez/gui/base/command_ids.h"
#include "kez/gui/base/engine_connection.h"
#include "kez/gui/base/gui_profile.h"
#include "kez/gui/base/kez_app_state.h"
#include "kez/gui/base/ui_notifier.h"
#include "kez/gui/base/web_link.h"
#include "kez/gui/dialogs/about_dlg.h"
#include "kez/gui/dialogs/home_dir_dlg.h"
#include "kez/gui/document/kez_doc.h"
#include "kez/gui/document/kez_view.h"
#include "kez/gui/forms/doc_templates.h"
#include "kez/gui/forms/kez_form_view.h"
#include "kez/gui/window/child_frame.h"
#include "kez/gui/window/main_frame.h"
#include "kez/gui/window/start_platform.h"
#include "kez/lineprog/line_program.h"
#include "platform/ini.h"
#include "platform/own_temporary.h"
#include "platform/registry.h"

#ifndef KEZ85_BUILD_MESSAGE_DIR
#define KEZ85_BUILD_MESSAGE_DIR ""
#endif
#ifndef KEZ85_BUILD_DOCS_DIR
#define KEZ85_BUILD_DOCS_DIR ""
#endif

namespace kez {

namespace {

const QString kQjenv = QStringLiteral("QJENV");
const QString kMessageDirKey = QStringLiteral("WXERRMSGDIR");
const QString kRecentSection = QStringLiteral("Recent File List");
const QString kProbeMessageFile = QStringLiteral("b0000000.err");
constexpr int kRecentFileCount = 4;

QString installedShare() {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/../share/kez85");
}

bool hasMessages(const QString &dir) {
  return !dir.isEmpty() && QFileInfo::exists(dir + QLatin1Char('/') + kProbeMessageFile);
}

void ownerOnly(const QString &path, bool directory) {
  QFileDevice::Permissions p = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  if (directory)
    p |= QFileDevice::ExeOwner;
  QFile::setPermissions(path, p);
}

// Renames the temporary over target unless target is a symbolic link or not a regular file; the
// temporary never stays behind.
bool replaceRegularFile(platform::OwnTemporary &temp, const QString &target) {
  const QByteArray to = QFile::encodeName(target);
  struct stat st {};
  if (::lstat(to.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
    temp.Abandon();
    return false;
  }
  return temp.Replace();
}

// The status of a command line kez85 does not take.
constexpr int kUsageStatus = 2;

// The answer to the home-directory question when nobody can answer it: the proposal, said on
// standard error.
QString TakeProposedHome(const QString &proposal) {
  std::fprintf(stderr, "kez85: no home directory is set; using %s (--home DIR gives another)\n",
               qPrintable(QDir::toNativeSeparators(proposal)));
  return proposal;
}

// True when no one can answer a dialog: the windows are drawn offscreen or nowhere.
bool Unattended() {
  const QString platform = QGuiApplication::platformName();
  return platform == QStringLiteral("offscreen") || platform == QStringLiteral("minimal");
}

} // namespace

// While a document is printed from the command line: boxes become lines on standard error (an
// error box makes the run fail) and the home-directory question is not asked: its proposal is
// taken, and said on standard error. The notifier and the question in place before are restored
// afterwards.
class CKezApp::PrintNotices {
public:
  explicit PrintNotices(CKezApp &app) : app_(app), saved_(uiNotifier()), savedAsk_(app.askHomeDir) {
    uiNotifier().show = [this](UiBoxKind kind, const QString &, const QString &text) {
      const char *word = kind == UiBoxKind::Error     ? "Error"
                         : kind == UiBoxKind::Warning ? "Warning"
                                                      : "Information";
      std::fprintf(stderr, "kez85: %s: %s\n", word, qPrintable(text));
      failed_ = failed_ || kind == UiBoxKind::Error;
    };
    app.askHomeDir = &TakeProposedHome;
    // A question of the form's limits is answered Yes: the line program then says at the result
    // where its models leave their range.
    formUi().askYesNo = [](const QString &text) {
      std::fprintf(stderr, "kez85: Question: %s Yes\n", qPrintable(text));
      return true;
    };
  }
  ~PrintNotices() {
    uiNotifier() = saved_;
    app_.askHomeDir = savedAsk_;
    formUi().askYesNo = savedQuestion_;
  }
  PrintNotices(const PrintNotices &) = delete;
  PrintNotices &operator=(const PrintNotices &) = delete;
  bool failed() const { return failed_; }

private:
  CKezApp &app_;
  UiNotifier saved_;
  std::function<QString(const QString &)> savedAsk_;
  std::function<bool(const QString &)> savedQuestion_ = formUi().askYesNo;
  bool failed_ = false;
};

void UseCNumbers() {
  // QApplication adopts the user's locale for the C library too; numbers in decks, documents,
  // settings and results are always written and read with ".", so the numeric part goes back.
  std::setlocale(LC_NUMERIC, "C");
}

CKezApp::CKezApp(QObject *parent) : QObject(parent) {
  UseCNumbers();
  askHomeDir = [](const QString &proposal) {
    if (Unattended())
      return TakeProposedHome(proposal);
    CHomeDirDlg dialog(proposal);
    return dialog.exec() == QDialog::Accepted ? dialog.directory() : QString();
  };
}

CKezApp::~CKezApp() {
  // Frames go before the documents they show.
  mainFrame_.reset();
}

QString CKezApp::ReadHomeDir() {
  const auto v = platform::RegQueryString(platform::kDirectoriesKey, platform::kHomeDirValue);
  return v ? QString::fromStdString(*v).trimmed() : QString();
}

void CKezApp::ForgetHomeDir() {
  // The registry file has no deletion; an empty value asks again just as a missing one does.
  platform::RegSetString(platform::kDirectoriesKey, platform::kHomeDirValue, "");
}

void CKezApp::failStart(const QString &text) {
  uiShow(UiBoxKind::Error, text);
  ForgetHomeDir();
}

QString CKezApp::settingsPathIn(const QString &home) const {
  const QDir dir(home);
  for (const QString &name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System))
    if (name.compare(kSettingsName, Qt::CaseInsensitive) == 0)
      return dir.filePath(name);
  return dir.filePath(kSettingsName);
}

QString CKezApp::chooseHomeDirectory() {
  QString home = homeOption.trimmed();
  if (home.isEmpty())
    home = ReadHomeDir();
  if (home.isEmpty()) {
    home = askHomeDir ? askHomeDir(CHomeDirDlg::proposal()) : QString();
    if (home.isEmpty())
      return QString(); // the user cancelled
  }
  home = QDir::cleanPath(QFileInfo(home).absoluteFilePath());
  if (home != ReadHomeDir())
    platform::RegSetString(platform::kDirectoriesKey, platform::kHomeDirValue, home.toStdString());
  return home;
}

bool CKezApp::makeHomeDirectory(const QString &home) {
  const QFileInfo homeInfo(home);
  if (homeInfo.exists() && !homeInfo.isDir()) {
    failStart(QStringLiteral("%1 is not a directory name.").arg(home));
    return false;
  }
  if (!homeInfo.exists()) {
    if (!QDir().mkpath(home)) {
      failStart(QStringLiteral("Failed to create home directory:\n%1").arg(home));
      return false;
    }
    ownerOnly(home, true);
  }
  return true;
}

void CKezApp::warnUnreadableSettings(const QString &settings) {
  // A settings file that is there but cannot be read is never replaced (the user's own sections
  // would be lost): the program says so and runs on its defaults; its writes are refused.
  platform::IniDocument probe;
  const platform::ReadStatus status = platform::iniRead(settings.toStdString(), probe);
  if (status == platform::ReadStatus::kOk)
    return;
  const QString why = status == platform::ReadStatus::kTooLarge ? QStringLiteral("it is too large")
                      : status == platform::ReadStatus::kNotRegular
                          ? QStringLiteral("it is not a regular file")
                          : QStringLiteral("permission or read error");
  uiShow(UiBoxKind::Warning,
         guiMessage(common::msgkey::kGuiSettingsUnreadable, {QDir::toNativeSeparators(settings), why}));
}

bool CKezApp::copyBootstrapSettings(const QString &settings) {
  QString sourceDir = homesetDir;
  QString messages = messagesDir;
  if (sourceDir.isEmpty()) {
    sourceDir = QCoreApplication::applicationDirPath() + QStringLiteral("/homeset");
    if (!QFileInfo::exists(sourceDir + QLatin1Char('/') + kSettingsName))
      sourceDir = installedShare() + QStringLiteral("/homeset");
  }
  if (messages.isEmpty())
    messages = hasMessages(installedShare() + QStringLiteral("/messages"))
                   ? installedShare() + QStringLiteral("/messages")
                   : QStringLiteral(KEZ85_BUILD_MESSAGE_DIR);
  const QString source = sourceDir + QLatin1Char('/') + kSettingsName;
  if (!QFile::copy(source, settings)) {
    failStart(QStringLiteral("Failed to copy setup file to\n%1").arg(settings));
    return false;
  }
  QFile::setPermissions(settings, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  guiProfile().path = settings;
  profileWriteString(kQjenv, kMessageDirKey, QDir::cleanPath(QFileInfo(messages).absoluteFilePath()));
  return true;
}

void CKezApp::useMessageDirectory() {
  // A settings file from an older install may name a message directory that is gone.
  QString messageDir = profileString(kQjenv, kMessageDirKey);
  if (!hasMessages(messageDir)) {
    const QString known = !messagesDir.isEmpty() ? messagesDir : QStringLiteral(KEZ85_BUILD_MESSAGE_DIR);
    if (hasMessages(known)) {
      messageDir = QDir::cleanPath(QFileInfo(known).absoluteFilePath());
      profileWriteString(kQjenv, kMessageDirKey, messageDir);
    }
  }
  // The engine's message system looks in the environment; an explicit setting there wins.
  if (qEnvironmentVariableIsEmpty("WXERRMSGDIR") && !messageDir.isEmpty())
    qputenv("WXERRMSGDIR", QFile::encodeName(messageDir));
}

bool CKezApp::SetupHomeDirectory() {
  const QString home = chooseHomeDirectory();
  if (home.isEmpty() || !makeHomeDirectory(home))
    return false;
  const QString settings = settingsPathIn(home);
  const QFileInfo settingsInfo(settings);
  if (settingsInfo.isDir()) {
    failStart(QStringLiteral("%1 is a directory name.\nInitialization failed.").arg(settings));
    return false;
  }
  if (settingsInfo.exists() || settingsInfo.isSymLink())
    warnUnreadableSettings(settings);
  else if (!copyBootstrapSettings(settings))
    return false;
  guiProfile().path = settings;
  useMessageDirectory();
  return true;
}

namespace {

// The parser's help with the program named as a user types it: Qt's first line names the path the
// program was started from.
QString UsageText(const QCommandLineParser &parser) {
  QString text = parser.helpText();
  const QString head = QStringLiteral("Usage: ");
  if (text.startsWith(head)) {
    const qsizetype end = text.indexOf(QLatin1Char(' '), head.size());
    if (end > 0)
      text.replace(head.size(), end - head.size(), QStringLiteral("kez85"));
  }
  return text;
}

} // namespace

int CKezApp::InitInstance(const QStringList &arguments) {
  KezCommandLine line;
  if (!line.parse(arguments)) {
    std::fprintf(stderr, "kez85: %s\n%s", qPrintable(line.refusal()), qPrintable(UsageText(line.parser)));
    return kUsageStatus;
  }
  if (line.helpAsked()) {
    std::fprintf(stdout, "%s", qPrintable(UsageText(line.parser)));
    return 0;
  }
  homeOption = line.parser.value(line.home);
  printArgument = line.parser.value(line.print);
  fileArgument = line.parser.positionalArguments().value(0);
  // A document to print that cannot be read is named before anything else is set up.
  if (!printArgument.isEmpty()) {
    QFile probe(printArgument);
    const bool directory = QFileInfo(printArgument).isDir();
    if (directory || !probe.open(QIODevice::ReadOnly)) {
      const QString reason = directory ? QStringLiteral("it is a directory") : probe.errorString();
      std::fprintf(stderr, "kez85: cannot open %s: %s\n", qPrintable(printArgument), qPrintable(reason));
      return 1;
    }
  }

  // Printing runs without a window: what a box would say goes to standard error, and nothing
  // waits on a modal box or a dialog that nobody can answer.
  std::optional<PrintNotices> notices;
  if (!printArgument.isEmpty())
    notices.emplace(*this);

  if (!SetupHomeDirectory()) {
    if (notices && homeOption.isEmpty() && ReadHomeDir().isEmpty())
      std::fputs("kez85: no home directory is known; give one with --home\n", stderr);
    return 1;
  }

  recentFiles_.clear();
  for (int i = 1; i <= kRecentFileCount; ++i) {
    const QString f = profileString(kRecentSection, QStringLiteral("File%1").arg(i)).trimmed();
    if (!f.isEmpty())
      recentFiles_ << f;
  }
  docTemplates();
  kezAppState().structureIndex = 1;
  mainFrame_ = std::make_unique<CMainFrame>();
  mainFrame_->setRecentFiles(recentFiles_);
  connectFrame();

  if (!ProcessCommandLine())
    return printArgument.isEmpty() ? 1 : (notices && notices->failed() ? 1 : printStatus);
  mainFrame_->show();
  return kRunEventLoop;
}

void CKezApp::connectFrame() {
  connect(mainFrame_.get(), &CMainFrame::commandTriggered, this, &CKezApp::OnCommand);
  connect(mainFrame_.get(), &CMainFrame::recentFileTriggered, this,
          [this](const QString &p) { OpenDocumentFile(p); });
  connect(mainFrame_.get(), &CMainFrame::filesDropped, this, [this](const QStringList &paths) {
    for (const QString &p : paths)
      OpenDocumentFile(p);
  });
  // The line and substrate export commands belong to the structure forms.
  for (int c : {cmd::kExportKez, cmd::kExportSubstrate, cmd::kSetSubstrateName})
    mainFrame_->action(c)->setEnabled(false);
}

bool CKezApp::ProcessCommandLine() {
  if (!printArgument.isEmpty()) {
    CKEZDoc *doc = OpenDocumentFile(printArgument);
    printStatus = 1;
    if (doc != nullptr && !doc->views().empty()) {
      QPrinter &out = printer();
      // Without any printer the pages go to a PDF file beside the document: written to a private
      // temporary file first and renamed over a regular file only, never through a link.
      const bool toPdf = QPrinterInfo::availablePrinters().isEmpty();
      const QString pdf = doc->filePath() + QStringLiteral(".pdf");
      platform::OwnTemporary temp;
      if (toPdf) {
        const std::string target = QFile::encodeName(pdf).toStdString();
        platform::RemoveLeftTemporariesOf(target);
        if (!temp.Create(target, true)) {
          uiShow(UiBoxKind::Error,
                 guiMessage(common::msgkey::kGuiCannotWrite, {QDir::toNativeSeparators(pdf)}));
          return false;
        }
        out.setOutputFormat(QPrinter::PdfFormat);
        out.setOutputFileName(QFile::decodeName(temp.path().c_str()));
      }
      // What is printed is what the program computes now, not the output the file was saved with.
      // The run fails as the line program's console front end does for the same line: nothing
      // computed, an error message or a refused command line.
      const int64_t errorsBefore = EngineErrorCount();
      const int64_t refusedBefore = RefusedCommandLines();
      const bool computed = doc->views().front()->ComputeForPrint();
      doc->views().front()->PrintView(out);
      const bool failed =
          !computed || EngineErrorCount() > errorsBefore || RefusedCommandLines() > refusedBefore;
      printStatus = failed ? 1 : 0;
      if (toPdf && !replaceRegularFile(temp, pdf)) {
        uiShow(UiBoxKind::Error,
               guiMessage(common::msgkey::kGuiCannotWrite, {QDir::toNativeSeparators(pdf)}));
        printStatus = 1;
      }
    }
    return false; // the program ends after printing
  }
  if (!fileArgument.isEmpty())
    return OpenDocumentFile(fileArgument) != nullptr;
  kezAppState().structureIndex =
      ClampStructureIndex(profileInt(kLatestSetup, QStringLiteral("structure_name"), 0));
  OpenStructure();
  return mainFrame_ != nullptr;
}

bool CKezApp::OpenStructure() {
  if (!mainFrame_)
    return false;
  kezAppState().structureIndex = ClampStructureIndex(kezAppState().structureIndex);
  return NewDocument(kezAppState().structureIndex) != nullptr;
}

int CKezApp::ExitInstance() {
  // No floating-point trap was installed and no DDE link is open: nothing to undo.
  return 0;
}

std::vector<CKEZDoc *> CKezApp::documents() const {
  std::vector<CKEZDoc *> out;
  for (QObject *o : children())
    if (auto *d = qobject_cast<CKEZDoc *>(o); d != nullptr && !d->closed())
      out.push_back(d);
  return out;
}

CKEZDoc *CKezApp::activeDocument() const {
  if (!mainFrame_)
    return nullptr;
  QMdiSubWindow *w = mainFrame_->mdiArea()->activeSubWindow();
  if (w == nullptr && !mainFrame_->mdiArea()->subWindowList().isEmpty())
    w = mainFrame_->mdiArea()->subWindowList().front();
  auto *child = qobject_cast<CChildFrame *>(w);
  return child != nullptr ? &child->document() : nullptr;
}

CChildFrame *CKezApp::showView(CKEZDoc &doc) {
  const ViewFactory &factory = templateOf(doc.templateIndex()).viewFactory;
  CKezView *view = factory(doc, nullptr);
  if (view == nullptr)
    return nullptr;
  auto *frame = new CChildFrame(view);
  frame->canCloseDocument = [this](CKEZDoc &d) {
    const int answer =
        QMessageBox::question(mainFrame_.get(), QApplication::applicationDisplayName(),
                              QStringLiteral("Save changes to %1?")
                                  .arg(d.title().isEmpty() ? QStringLiteral("the document") : d.title()),
                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer == QMessageBox::Cancel)
      return false;
    return answer == QMessageBox::No || SaveDocument(d, false);
  };
  frame->documentClosed = [](CKEZDoc &d) { d.deleteLater(); };
  mainFrame_->mdiArea()->addSubWindow(frame);
  frame->setGeometry(0, 0, frame->width(), frame->height());
  frame->show();
  view->OnInitialUpdate();
  mainFrame_->updateDocumentCommands();
  return frame;
}

CKEZDoc *CKezApp::NewDocument(int32_t structure) {
  if (!mainFrame_)
    return nullptr;
  auto *doc = new CKEZDoc(ClampStructureIndex(structure), this);
  if (showView(*doc) == nullptr) {
    delete doc;
    return nullptr;
  }
  return doc;
}

CChildFrame *CKezApp::NewWindow(CKEZDoc &doc) { return showView(doc); }

CKEZDoc *CKezApp::OpenDocumentFile(const QString &path) {
  if (!mainFrame_)
    return nullptr;
  const QString full = QFileInfo(path).absoluteFilePath();
  for (CKEZDoc *d : documents()) {
    if (QFileInfo(d->filePath()).absoluteFilePath() == full) {
      for (QMdiSubWindow *w : mainFrame_->mdiArea()->subWindowList())
        if (auto *c = qobject_cast<CChildFrame *>(w); c != nullptr && &c->document() == d)
          mainFrame_->mdiArea()->setActiveSubWindow(w);
      return d;
    }
  }
  const int32_t byExtension = structureForFile(full);
  auto *doc = new CKEZDoc(byExtension != 0 ? byExtension : kezAppState().structureIndex, this);
  if (!doc->OnOpenDocument(full)) {
    delete doc; // nothing of a refused file stays behind
    return nullptr;
  }
  if (byExtension == 0)
    doc->setTemplateIndex(kezAppState().structureIndex);
  if (showView(*doc) == nullptr) {
    delete doc;
    return nullptr;
  }
  addRecentFile(full);
  return doc;
}

bool CKezApp::SaveDocument(CKEZDoc &doc, bool askName) {
  QString path = doc.filePath();
  if (askName || path.isEmpty()) {
    const DocTemplate &t = templateOf(doc.templateIndex());
    QFileDialog dialog(mainFrame_.get(), QStringLiteral("Save As"), path, t.filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(t.extension.mid(1));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
      return false;
    path = dialog.selectedFiles().front();
  }
  if (!doc.OnSaveDocument(path))
    return false;
  for (QMdiSubWindow *w : mainFrame_->mdiArea()->subWindowList())
    if (auto *c = qobject_cast<CChildFrame *>(w); c != nullptr && &c->document() == &doc)
      c->setWindowTitle(doc.title());
  addRecentFile(QFileInfo(path).absoluteFilePath());
  return true;
}

void CKezApp::addRecentFile(const QString &path) {
  recentFiles_.removeAll(path);
  recentFiles_.prepend(path);
  while (recentFiles_.size() > kRecentFileCount)
    recentFiles_.removeLast();
  for (int i = 0; i < kRecentFileCount; ++i)
    profileWriteString(kRecentSection, QStringLiteral("File%1").arg(i + 1), recentFiles_.value(i));
  if (mainFrame_)
    mainFrame_->setRecentFiles(recentFiles_);
}

void CKezApp::OnStructure(int32_t index) {
  kezAppState().structureIndex = index;
  OpenStructure();
}

void CKezApp::OnAppAbout() {
  CAboutDlg dialog(mainFrame_.get());
  dialog.exec();
}

void CKezApp::OnWeb() {
  if (webLink().HasBrowser() && webLink().Launch())
    return;
  uiShow(UiBoxKind::Warning, QStringLiteral("Cannot find or open Web browser."), QStringLiteral("Warning"));
}

void CKezApp::OnHelpTopics() {
  QString docs = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/doc/kez85/kez85.md");
  if (!QFileInfo::exists(docs))
    docs = QStringLiteral(KEZ85_BUILD_DOCS_DIR) + QStringLiteral("/kez85.md");
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(docs)))
    uiShow(UiBoxKind::Warning, QStringLiteral("Cannot find or open Web browser."), QStringLiteral("Warning"));
}

QPrinter &CKezApp::printer() {
  // One printer for the whole session, so that the page set-up holds for later prints.
  if (!printer_)
    printer_ = std::make_unique<QPrinter>();
  return *printer_;
}

void CKezApp::OnCommand(int command) {
  // The structure commands, in the order of the structures 1..5.
  static constexpr std::array<int, 5> kStructureCommands = {cmd::kMicrostripSingle, cmd::kMicrostripCpl,
                                                            cmd::kStriplineSingle, cmd::kStriplineCpl,
                                                            cmd::kCoaxialCable};
  // Commands of the application, of the active document and of the active window; the last two
  // do nothing without one.
  struct AppCommand {
    int command;
    void (CKezApp::*run)();
  };
  struct DocumentCommand {
    int command;
    void (CKezApp::*run)(CKEZDoc &doc);
  };
  struct WindowCommand {
    int command;
    void (CKezApp::*run)(CChildFrame &child);
  };
  static constexpr std::array<AppCommand, 7> kAppCommands = {{{cmd::kFileNew, &CKezApp::onFileNew},
                                                              {cmd::kFileOpen, &CKezApp::onFileOpen},
                                                              {cmd::kFilePrintSetup, &CKezApp::onPrintSetup},
                                                              {cmd::kAppAbout, &CKezApp::OnAppAbout},
                                                              {cmd::kWeb, &CKezApp::OnWeb},
                                                              {cmd::kHelpTopics, &CKezApp::OnHelpTopics},
                                                              {cmd::kAppExit, &CKezApp::onAppExit}}};
  static constexpr std::array<DocumentCommand, 6> kDocumentCommands = {
      {{cmd::kFileClose, &CKezApp::closeDocument},
       {cmd::kFileSave, &CKezApp::saveDocument},
       {cmd::kFileSaveAs, &CKezApp::saveDocumentAs},
       {cmd::kSaveOutputAsText, &CKezApp::saveOutputAsText},
       {cmd::kEditReset, &CKezApp::resetDocument},
       {cmd::kWindowNew, &CKezApp::newWindowOf}}};
  static constexpr std::array<WindowCommand, 2> kWindowCommands = {
      {{cmd::kFilePrint, &CKezApp::printWindow}, {cmd::kFilePrintPreview, &CKezApp::previewWindow}}};

  const auto has = [command](const auto &row) { return row.command == command; };
  if (const auto *it = std::find(kStructureCommands.begin(), kStructureCommands.end(), command);
      it != kStructureCommands.end()) {
    OnStructure(static_cast<int32_t>(it - kStructureCommands.begin()) + 1);
  } else if (const auto *app = std::find_if(kAppCommands.begin(), kAppCommands.end(), has);
             app != kAppCommands.end()) {
    (this->*app->run)();
  } else if (const auto *onDoc = std::find_if(kDocumentCommands.begin(), kDocumentCommands.end(), has);
             onDoc != kDocumentCommands.end()) {
    if (CKEZDoc *doc = activeDocument())
      (this->*onDoc->run)(*doc);
  } else if (const auto *onWindow = std::find_if(kWindowCommands.begin(), kWindowCommands.end(), has);
             onWindow != kWindowCommands.end()) {
    auto *active = mainFrame_ ? mainFrame_->mdiArea()->activeSubWindow() : nullptr;
    if (auto *child = qobject_cast<CChildFrame *>(active))
      (this->*onWindow->run)(*child);
  }
}

void CKezApp::onFileNew() {
  QStringList names;
  for (const DocTemplate &t : docTemplates())
    names << t.title.trimmed();
  bool ok = false;
  const QString choice = QInputDialog::getItem(mainFrame_.get(), QStringLiteral("New"), QStringLiteral("New"),
                                               names, kezAppState().structureIndex - 1, false, &ok);
  if (ok)
    OnStructure(static_cast<int32_t>(names.indexOf(choice)) + 1);
}

void CKezApp::onFileOpen() {
  const QString p =
      QFileDialog::getOpenFileName(mainFrame_.get(), QStringLiteral("Open"), QString(), allDocumentFilters());
  if (!p.isEmpty())
    OpenDocumentFile(p);
}

void CKezApp::onPrintSetup() {
  QPageSetupDialog dialog(&printer(), mainFrame_.get());
  dialog.exec();
}

void CKezApp::onAppExit() {
  if (mainFrame_)
    mainFrame_->close();
}

void CKezApp::closeDocument(CKEZDoc &doc) {
  for (QMdiSubWindow *w : mainFrame_->mdiArea()->subWindowList())
    if (auto *c = qobject_cast<CChildFrame *>(w); c != nullptr && &c->document() == &doc)
      w->close();
}

void CKezApp::saveDocument(CKEZDoc &doc) { SaveDocument(doc, false); }

void CKezApp::saveDocumentAs(CKEZDoc &doc) { SaveDocument(doc, true); }

void CKezApp::saveOutputAsText(CKEZDoc &doc) { doc.OnSaveOutputAsText(); }

void CKezApp::resetDocument(CKEZDoc &doc) {
  doc.ResetDefaults();
  for (CKezView *v : doc.views())
    v->UpdateData(false);
}

void CKezApp::newWindowOf(CKEZDoc &doc) { NewWindow(doc); }

void CKezApp::printWindow(CChildFrame &child) {
  QPrintDialog dialog(&printer(), mainFrame_.get());
  if (dialog.exec() == QDialog::Accepted)
    child.view()->PrintView(printer());
}

void CKezApp::previewWindow(CChildFrame &child) {
  QPrintPreviewDialog preview(&printer(), mainFrame_.get());
  CKezView *view = child.view();
  connect(&preview, &QPrintPreviewDialog::paintRequested, view, [view](QPrinter *p) { view->PrintView(*p); });
  preview.exec();
}

} // namespace kez
