// The KEZ85 application: the per-user home directory and settings file, the document templates,
// the main frame, the command line and the application-wide commands.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QPrinter;

namespace kez {

class CChildFrame;
class CKEZDoc;
class CMainFrame;

// Puts the C library's numeric formatting back to "." after QApplication adopted the user's locale.
void UseCNumbers();

class CKezApp : public QObject {
  Q_OBJECT
public:
  // InitInstance's answer when start-up succeeded and the event loop should run.
  static constexpr int kRunEventLoop = -1;
  // The settings file's name in the home directory (found there without regard to case).
  static inline const QString kSettingsName = QStringLiteral("KEZ85.INI");

  explicit CKezApp(QObject *parent = nullptr);
  ~CKezApp() override;

  // Start-up with the program's arguments (the first is the program). Returns kRunEventLoop, or
  // the exit status when the program ends without a window (a failed start, --print).
  int InitInstance(const QStringList &arguments);
  bool SetupHomeDirectory();
  static QString ReadHomeDir();
  static void ForgetHomeDir();
  bool OpenStructure();
  bool ProcessCommandLine();
  int ExitInstance();

  // Commands.
  void OnCommand(int command);
  void OnStructure(int32_t index);
  CKEZDoc *OpenDocumentFile(const QString &path);
  CKEZDoc *NewDocument(int32_t structure);
  CChildFrame *NewWindow(CKEZDoc &doc);
  bool SaveDocument(CKEZDoc &doc, bool askName);
  void OnAppAbout();
  void OnWeb();
  void OnHelpTopics();

  CMainFrame *mainFrame() const { return mainFrame_.get(); }
  std::vector<CKEZDoc *> documents() const;
  CKEZDoc *activeDocument() const;
  const QStringList &recentFiles() const { return recentFiles_; }
  void addRecentFile(const QString &path);

  // Start-up inputs that an installation or a test may set before InitInstance.
  QString homesetDir;  // holds KEZ85.INI to copy; default: beside the program, else the install
  QString messagesDir; // the message texts of this build or install
  // Asks for the home directory; an empty answer cancels start-up. Default: CHomeDirDlg.
  std::function<QString(const QString &proposal)> askHomeDir;

  // What the command line asked for.
  QString homeOption, fileArgument, printArgument;
  int printStatus = 0;

private:
  class PrintNotices;
  // The steps of SetupHomeDirectory.
  QString chooseHomeDirectory();
  bool makeHomeDirectory(const QString &home);
  void warnUnreadableSettings(const QString &settings);
  bool copyBootstrapSettings(const QString &settings);
  void useMessageDirectory();
  CChildFrame *showView(CKEZDoc &doc);
  QPrinter &printer();
  // The commands of OnCommand's tables.
  void onFileNew();
  void onFileOpen();
  void onPrintSetup();
  void onAppExit();
  void closeDocument(CKEZDoc &doc);
  void saveDocument(CKEZDoc &doc);
  void saveDocumentAs(CKEZDoc &doc);
  void saveOutputAsText(CKEZDoc &doc);
  void resetDocument(CKEZDoc &doc);
  void newWindowOf(CKEZDoc &doc);
  void printWindow(CChildFrame &child);
  void previewWindow(CChildFrame &child);
  void connectFrame();
  QString settingsPathIn(const QString &home) const;
  void failStart(const QString &text);

  std::unique_ptr<CMainFrame> mainFrame_;
  std::unique_ptr<QPrinter> printer_;
  QStringList recentFiles_;
};

} // namespace kez
