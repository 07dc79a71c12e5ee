// Start-up of kez85: home directory and settings file, the first form, the kept window
// placement, the failures that end start-up, and the application commands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QPrinterInfo>
#include <QProcess>
#include <QScrollArea>
#include <QSet>
#include <QTest>

#include <memory>
#include <random>

#include "kez/gui/base/command_ids.h"
#include "kez/gui/dialogs/about_dlg.h"
#include "kez/gui/dialogs/home_dir_dlg.h"
#include "kez/gui/document/kez_doc.h"
#include "kez/gui/forms/kez_form_view.h"
#include "kez/gui/output/print_layout.h"
#include "kez/gui/testing/kez85_test_support.h"
#include "kez/gui/window/child_frame.h"
#include "kez/gui/window/kez_app.h"
#include "kez/gui/window/main_frame.h"
#include "kez/lineprog/line_calculators.h"
#include "kez/lineprog/line_program.h"
#include "platform/ini.h"
#include "platform/registry.h"

namespace kez {
namespace {

using test::GuiFixture;

// A file that cannot be opened reads as an empty string, so the contains checks on it fail instead
// of stopping the test.
QString readAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Runs whole start-ups inside one process. Each test gives the question for the home directory a
// scripted answer, and the members below keep what was asked.
class KezApp : public GuiFixture {
protected:
  // Must be the only way a test starts an application: the handler is set before InitInstance, so
  // no dialog can wait for a user. The program name goes first in the list, as on a real command
  // line. The result is CKezApp::kRunEventLoop when the application is ready, and 1 in the tests
  // where start-up fails.
  int start(CKezApp &app, const QStringList &extra = {}) {
    app.askHomeDir = [this](const QString &proposal) {
      proposals << proposal;
      return homeAnswer;
    };
    return app.InitInstance(QStringList{"kez85"} + extra);
  }
  QString home() const { return root + "/home"; }
  // Subwindows that are not CChildFrame are left out, so the counts in the tests are counts of
  // forms. The pointers are good only until the windows close.
  std::vector<CChildFrame *> children(CKezApp &app) const {
    std::vector<CChildFrame *> out;
    for (QMdiSubWindow *w : app.mainFrame()->mdiArea()->subWindowList())
      if (auto *c = qobject_cast<CChildFrame *>(w))
        out.push_back(c);
    return out;
  }
  // What `kez85 --print file` did with the real line program: its status, its standard error and
  // the output lines of its one document.
  struct Printed {
    // Neither of the statuses the tests expect, 0 and 1, so a run that never set it cannot pass
    // for one of them.
    int status = -1;
    std::string err;
    QStringList output;
  };
  // Replaces the engine entries with the real ones, runs one print start and collects the result.
  // The output is copied into Printed because the application, a local here, is gone when the
  // caller looks at it.
  Printed printWithLineProgram(const QString &file) {
    guiProfile().path.clear();
    // The state is global to the process; without the reset this start would carry on from an
    // earlier one in the same test.
    kezAppState() = KezAppState{};
    engineEntries() = realEngineEntries();
    InstallLineCalculators();
    CKezApp app;
    ::testing::internal::CaptureStderr();
    Printed p;
    p.status = start(app, {"--home", home(), "--print", file});
    p.err = ::testing::internal::GetCapturedStderr();
    ClearCalculators();
    const std::vector<CChildFrame *> docs = children(app);
    EXPECT_EQ(docs.size(), 1u);
    // Guards the index: EXPECT_EQ above reports a wrong count but does not stop, and docs[0] of an
    // empty list would be undefined.
    if (docs.size() == 1)
      p.output = docs[0]->document().outputLines;
    return p;
  }
  QStringList proposals;
  // Left null, it stands for a cancelled question; a test that wants a home directory assigns it
  // first.
  QString homeAnswer;
};

TEST_F(KezApp, FirstStartWithHomeOption) {
  CKezApp app;
  ASSERT_EQ(start(app, {"--home", home()}), CKezApp::kRunEventLoop);
  const QString ini = home() + "/KEZ85.INI";
  ASSERT_TRUE(QFileInfo::exists(ini));
  EXPECT_TRUE(proposals.isEmpty()); // the option answered the question
  // The mask keeps only the read bits of group and others, so 0 means that neither can list the
  // directory.
  EXPECT_EQ(QFileInfo(home()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
  EXPECT_TRUE(readAll(ini).contains("[Metal Name]"));
  const QString messages = profileString("QJENV", "WXERRMSGDIR");
  EXPECT_TRUE(QFileInfo::exists(messages + "/b0000000.err")) << messages.toStdString();
  // The directory is also remembered in the registry, which is what lets a later start do without
  // --home.
  EXPECT_EQ(platform::RegQueryString(platform::kDirectoriesKey, platform::kHomeDirValue).value_or(""),
            home().toStdString());

  CMainFrame *frame = app.mainFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->isVisible());
  EXPECT_EQ(frame->pos(), QPoint(0, 0));
  // The same position and size that CMainFrame::storedGeometry falls back to when nothing usable
  // is stored.
  EXPECT_EQ(frame->size(), QSize(970, 900));
  const auto kids = children(app);
  ASSERT_EQ(kids.size(), 1u);
  EXPECT_EQ(kids[0]->size(), QSize(945, 800));
  EXPECT_EQ(kids[0]->document().templateIndex(), 1); // "structure_name" 0 opens microstrip
  // One form was opened, so one reset was sent; NewWindowReinitialisesAndLastCloseQuits counts on
  // from here.
  EXPECT_EQ(count("LinCmd RES"), 1);
  EXPECT_EQ(count("SesLogOpen " + (root + "/log/kez.log").toStdString()), 1);
  EXPECT_TRUE(boxes.empty());
  frame->close();
}

TEST_F(KezApp, SecondStartKeepsSettingsAndRestoresPlacement) {
  {
    CKezApp app;
    ASSERT_EQ(start(app, {"--home", home()}), CKezApp::kRunEventLoop);
    // A line the program does not write itself. It survives the second start only if the existing
    // settings file is kept and not replaced by a fresh copy.
    platform::iniWriteString((home() + "/KEZ85.INI").toStdString(), "Mine", "marker", "kept");
    app.mainFrame()->move(40, 30);
    app.mainFrame()->resize(640, 500);
    // The child is resized before the frame closes, because CChildFrame::closeEvent is what writes
    // its size.
    children(app)[0]->resize(500, 400);
    app.mainFrame()->close();
  }
  const QString before = readAll(home() + "/KEZ85.INI");
  EXPECT_TRUE(before.contains("marker=kept"));
  EXPECT_EQ(profileInt(kLatestSetup, "childwidth", 0), 500);
  calls.clear();
  // Two starts share this process, so the first one's state is dropped to make the second behave
  // like a new program.
  kezAppState() = KezAppState{};
  CKezApp app;
  ASSERT_EQ(start(app), CKezApp::kRunEventLoop); // "Home Dir" from the registry file
  EXPECT_TRUE(proposals.isEmpty());
  EXPECT_TRUE(readAll(home() + "/KEZ85.INI").contains("marker=kept"));
  // Position and size come back separately: the frame was moved to 40, 30 and made 640 by 500, and
  // both have to survive the edges kept in the settings.
  EXPECT_EQ(app.mainFrame()->pos(), QPoint(40, 30));
  EXPECT_EQ(app.mainFrame()->size(), QSize(640, 500));
  EXPECT_EQ(children(app)[0]->size(), QSize(500, 400));
  app.mainFrame()->close();
}

TEST_F(KezApp, StoredStructureChoosesTheFirstForm) {
  struct Case {
    int stored, opened;
  };
  // The stored number is not always the template that opens: 3 opens 3, but 7 opens 5, and both 0
  // and 25 open 1.
  for (const Case c : {Case{7, 5}, Case{0, 1}, Case{25, 1}, Case{3, 3}}) {
    // Every case starts from an empty directory; otherwise the structure stored by the case before
    // would still be there.
    QDir(home()).removeRecursively();
    QDir().mkpath(home());
    QFile f(home() + "/kez85.ini"); // found without regard to case
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("[Latest setup]\nstructure_name=%1\n").arg(c.stored).toUtf8());
    f.close();
    kezAppState() = KezAppState{};
    CKezApp app;
    ASSERT_EQ(start(app, {"--home", home()}), CKezApp::kRunEventLoop);
    ASSERT_EQ(children(app).size(), 1u);
    EXPECT_EQ(children(app)[0]->document().templateIndex(), c.opened) << c.stored;
    // The list must hold exactly the lower-case name. A start that looked for KEZ85.INI by exact
    // case would add a second file and fail here.
    EXPECT_EQ(QDir(home()).entryList(QDir::Files), QStringList{"kez85.ini"}); // never a second copy
    app.mainFrame()->close();
  }
}

TEST_F(KezApp, BadHomeDirectoryEndsStartUp) {
  const QString plain = root + "/plain";
  // An ordinary file where a directory is expected. It serves two cases: as the home directory
  // itself, and as the parent under which no directory can be made.
  QFile(plain).open(QIODevice::WriteOnly);
  const QString emptyHomeset = root + "/emptyset";
  QDir().mkpath(emptyHomeset);
  const QString withDirSettings = root + "/dirsettings";
  // A directory that bears the settings file's name, so the name exists but cannot be read as a
  // file.
  QDir().mkpath(withDirSettings + "/KEZ85.INI");
  struct Case {
    QString home, homeset, text;
  };
  const Case cases[] = {
      {plain, "", plain + " is not a directory name."},
      {plain + "/sub", "", "Failed to create home directory:\n" + plain + "/sub"},
      {root + "/fresh", emptyHomeset, "Failed to copy setup file to\n" + root + "/fresh/KEZ85.INI"},
      {withDirSettings, "", withDirSettings + "/KEZ85.INI is a directory name.\nInitialization failed."},
  };
  for (const Case &c : cases) {
    boxes.clear();
    CKezApp app;
    // Set before the start, since the settings file is copied from here during it. The directory
    // prepared above is empty, so the copy has nothing to take.
    app.homesetDir = c.homeset;
    EXPECT_EQ(start(app, {"--home", c.home}), 1);
    EXPECT_EQ(app.mainFrame(), nullptr);
    // Exactly one box: a failure is reported once, and start-up does not go on to a second
    // complaint.
    ASSERT_EQ(boxes.size(), 1u) << c.text.toStdString();
    EXPECT_EQ(boxes[0].text, c.text);
    EXPECT_EQ(CKezApp::ReadHomeDir(), ""); // forgotten: the next start asks again
  }
}

TEST_F(KezApp, FirstStartWithoutHomeAsksAndCancelEnds) {
  CKezApp app;
  // homeAnswer is still null, so the question counts as cancelled: status 1, and no main frame is
  // built.
  EXPECT_EQ(start(app), 1);
  EXPECT_EQ(proposals, QStringList{root + "/kez85"});
  EXPECT_EQ(app.mainFrame(), nullptr);

  CKezApp second;
  homeAnswer = home();
  ASSERT_EQ(start(second), CKezApp::kRunEventLoop);
  // The answer is stored as well as used, so the next start need not ask.
  EXPECT_EQ(CKezApp::ReadHomeDir(), home());
  second.mainFrame()->close();
}

TEST_F(KezApp, HomeDirDialogCreatesThePrivateDirectory) {
  CHomeDirDlg dialog(CHomeDirDlg::proposal());
  EXPECT_EQ(dialog.edit()->text(), root + "/kez85");
  // Blanks around the path and slashes at its end are dropped, and both missing levels, chosen and
  // dir, are created.
  dialog.edit()->setText("  " + root + "/chosen/dir//  ");
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.directory(), root + "/chosen/dir");
  EXPECT_TRUE(QFileInfo(root + "/chosen/dir").isDir());
  EXPECT_EQ(QFileInfo(root + "/chosen/dir").permissions() & QFileDevice::ReadOther, 0);

  const QString plain = root + "/plainfile";
  QFile(plain).open(QIODevice::WriteOnly);
  CHomeDirDlg refused(plain);
  // The path names an ordinary file, so accept() reports it in a box and does not take the answer;
  // the user can correct the path.
  refused.accept();
  EXPECT_NE(refused.result(), QDialog::Accepted);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Failed to create directory\n" + plain);
}

TEST_F(KezApp, NewWindowReinitialisesAndLastCloseQuits) {
  CKezApp app;
  ASSERT_EQ(start(app, {"--home", home()}), CKezApp::kRunEventLoop);
  // The reference stays usable because this document keeps at least one open view until the main
  // frame closes.
  CKEZDoc &first = children(app)[0]->document();
  app.OnStructure(3);
  ASSERT_EQ(children(app).size(), 2u);
  EXPECT_EQ(count("LinCmd RES"), 2);
  app.NewWindow(first);
  // Opening a second window on a known document resets the line program just as a new form does:
  // one reset from the start, one from structure 3, one from here.
  EXPECT_EQ(count("LinCmd RES"), 3);
  EXPECT_EQ(count("SesInit"), 3);
  ASSERT_EQ(children(app).size(), 3u);
  // Three windows but two documents: the new window shares the first document instead of copying
  // it.
  EXPECT_EQ(first.views().size(), 2u);

  app.mainFrame()->close();
  EXPECT_TRUE(children(app).empty());
  EXPECT_EQ(count("LinCmd QUIT"), 1);
  // QUIT is sent once for the whole program, not per window, and nothing may follow it.
  EXPECT_EQ(calls.back(), "LinCmd QUIT");
  // The number is that of the last structure opened through OnStructure; the newer window on the
  // first document, of structure 1, does not change it.
  EXPECT_EQ(profileInt(kLatestSetup, "structure_name", 0), 3);
  EXPECT_EQ(profileInt(kLatestSetup, "mainright", 0), 970);
}

// The lines of a form's output box, one per line.
QString outputOf(CChildFrame *child) {
  // A view that is not a structure form has no output box here and gives an empty text.
  auto *view = dynamic_cast<CKezFormView *>(child->view());
  if (view == nullptr)
    return {};
  QStringList lines;
  for (int i = 0; i < view->outputBox()->count(); ++i)
    lines << view->outputBox()->item(i)->text();
  return lines.join(QLatin1Char('\n'));
}

TEST_F(KezApp, FormShowsTheEngineOutput) {
  // Stands in for the line program and answers every command with one output line, so text in the
  // form's box can only have arrived through the engine's output list.
  engineEntries().LinCmd = [this](std::span<const int32_t>, int32_t) {
    EngineAppendLine(" Your transmission line session will be logged in " +
                     (root + "/log/kez.log").toStdString());
  };
  CKezApp app;
  ASSERT_EQ(start(app, {"--home", home()}), CKezApp::kRunEventLoop);
  EXPECT_TRUE(outputOf(children(app)[0]).contains("session will be logged in " + root + "/log/kez.log"));
  // The form takes the lines out of the list when it shows them; lines left behind would turn up
  // again in a later form.
  EXPECT_TRUE(EngineOutputList().isEmpty());
  app.mainFrame()->close();
}

// The form that opens first shows every one of its fields, laid out and inside the visible part of
// the form's pane, without the splitter between form and output being dragged: on a first start,
// and after a session kept a short form pane or a short window.
TEST_F(KezApp, FirstViewShowsEveryFieldOfTheForm) {
  struct Case {
    const char *kept, *value;
  };
  for (const Case &c : {Case{nullptr, nullptr}, Case{"outputtop", "140"}, Case{"childheight", "600"}}) {
    // The two cases with a kept value need a settings file to change, so a whole session runs
    // first and ends before the value is written.
    if (c.kept != nullptr) {
      {
        CKezApp first;
        ASSERT_EQ(start(first, {"--home", home()}), CKezApp::kRunEventLoop);
        first.mainFrame()->close();
      }
      // Written after the frame has closed, because closing a child writes childheight and would
      // overwrite the 600 set here.
      profileWriteStrings(kLatestSetup, {{QString::fromLatin1(c.kept), QString::fromLatin1(c.value)}});
      kezAppState() = KezAppState{};
    }
    CKezApp app;
    ASSERT_EQ(start(app, {"--home", home()}), CKezApp::kRunEventLoop);
    QCoreApplication::sendPostedEvents(); // the pending layouts
    auto *view = dynamic_cast<CKezFormView *>(children(app)[0]->view());
    ASSERT_NE(view, nullptr);
    const auto *pane = view->findChild<QScrollArea *>();
    ASSERT_NE(pane, nullptr);
    const QWidget *viewport = pane->viewport();
    int shown = 0;
    for (const QLineEdit *field : pane->widget()->findChildren<QLineEdit *>()) {
      // Fields this structure hides are not expected in the pane, and an editable combo box owns a
      // line edit that is not a field of its own.
      if (!field->isVisibleTo(pane->widget()) || field->parentWidget()->inherits("QComboBox"))
        continue;
      // Mapped into the viewport's coordinates, so a field scrolled out of sight has a top below 0
      // or a bottom beyond the viewport and fails the contains check.
      const QRect r(field->mapTo(viewport, QPoint(0, 0)), field->size());
      // A field squeezed to a sliver would still lie inside the pane, so half of its preferred
      // height is asked for as well.
      EXPECT_GE(r.height(), field->sizeHint().height() / 2) << field->objectName().toStdString();
      EXPECT_TRUE(viewport->rect().contains(r))
          << (c.kept ? c.kept : "first start") << ": " << field->objectName().toStdString() << " at y "
          << r.y() << " to " << r.bottom() << ", the pane shows 0 to " << viewport->height() - 1;
      ++shown;
    }
    for (int id : {ctl::H, ctl::ER})
      EXPECT_TRUE(view->control(id)->isVisible()) << id;
    // Without a lower bound the loop would pass on a form in which it found no fields at all.
    EXPECT_GE(shown, 20);
    EXPECT_GE(view->outputBox()->height(), 40) << "the output box keeps a useful height";
    app.mainFrame()->close();
  }
}

// Alt and a letter reach one thing: no letter marked in the menu bar is marked on a button of a
// form too (Alt+S opened the Structure menu where the form's Synthesis shows an underlined S).
TEST_F(KezApp, AltLettersOfMenusAndFormButtonsDiffer) {
  // Gives the marked letter in lower case, so that &S and &s count as the same key, or a null
  // QChar for a text without one. The loop stops one short of the end, which keeps the look at the
  // next character in range.
  const auto mnemonic = [](const QString &text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i)
      if (text[i] == QLatin1Char('&') && text[i + 1] != QLatin1Char('&'))
        return text[i + 1].toLower();
    return QChar();
  };
  for (int structure : {1, 5}) {
    CKezApp app;
    ASSERT_EQ(start(app, {"--home", home()}), CKezApp::kRunEventLoop);
    app.OnStructure(structure);
    QSet<QChar> menus;
    for (const QAction *a : app.mainFrame()->menuBar()->actions())
      if (const QChar c = mnemonic(a->text()); !c.isNull())
        menus.insert(c);
    // Shows that letters were really collected; against an empty set no button could ever clash.
    EXPECT_TRUE(menus.contains(QLatin1Char('f')));
    int buttons = 0;
    for (CChildFrame *child : children(app)) {
      for (const QAbstractButton *b : child->findChildren<QAbstractButton *>()) {
        const QChar c = mnemonic(b->text());
        if (c.isNull())
          continue;
        // Counted so that a form whose buttons mark no letters cannot pass unnoticed.
        ++buttons;
        EXPECT_FALSE(menus.contains(c)) << structure << ": " << b->text().toStdString();
      }
    }
    EXPECT_GE(buttons, 2) << structure;
    app.mainFrame()->close();
  }
}

TEST_F(KezApp, DocumentFilesOpenFromTheCommandLineAndJoinRecentFiles) {
  const QString file = root + "/line.t17";
  {
    // The document is made and saved before any application exists, so the start below has only
    // the file to read from.
    useProfile("");
    CKEZDoc doc(5);
    doc.D = "2.2";
    doc.outputLines = {"from the file"};
    ASSERT_TRUE(doc.OnSaveDocument(file));
    doc.OnCloseDocument();
  }
  guiProfile().path.clear();
  CKezApp app;
  ASSERT_EQ(start(app, {"--home", home(), file}), CKezApp::kRunEventLoop);
  ASSERT_EQ(children(app).size(), 1u);
  CKEZDoc &doc = children(app)[0]->document();
  EXPECT_EQ(doc.templateIndex(), 5);
  EXPECT_EQ(doc.D, "2.2");
  EXPECT_TRUE(outputOf(children(app)[0]).contains("from the file"));
  EXPECT_EQ(profileString("Recent File List", "File1"), file);
  // The same pointer has to come back, which shows that the path was recognised and the open
  // document reused.
  EXPECT_EQ(app.OpenDocumentFile(file), &doc); // already open: no second copy
  // A file that cannot be opened gives null and adds no window, as the count on the next line
  // confirms.
  EXPECT_EQ(app.OpenDocumentFile(root + "/absent.tl1"), nullptr);
  EXPECT_EQ(children(app).size(), 1u);
  app.mainFrame()->close();

  kezAppState() = KezAppState{};
  CKezApp refused;
  // On the command line the same failure is final: start-up ends with 1 instead of opening an
  // empty form.
  EXPECT_EQ(start(refused, {"--home", home(), root + "/absent.tl1"}), 1);
}

TEST_F(KezApp, PrintOptionPrintsAndEnds) {
  const QString file = root + "/print.tl1";
  {
    useProfile("");
    CKEZDoc doc(1);
    doc.outputLines = {"to be printed"};
    ASSERT_TRUE(doc.OnSaveDocument(file));
    doc.OnCloseDocument();
  }
  guiProfile().path.clear();
  CKezApp app;
  // The document leaves empty what a run needs: the page is printed, and the run fails saying so.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(start(app, {"--home", home(), "--print", file}), 1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(
      err.find("kez85: Error: Nothing was computed: the document leaves empty what the run needs: H, ER"),
      std::string::npos)
      << err;
  // The frame is still built, since the document needs it, but print mode does not show it.
  EXPECT_FALSE(app.mainFrame()->isVisible());
  // The PDF beside the document is looked for only on a machine without printers.
  if (QPrinterInfo::availablePrinters().isEmpty()) {
    EXPECT_GT(QFileInfo(file + ".pdf").size(), 0);
  }
}

// What --print prints is what the program computes now: the document's line is analysed again
// (the output it was saved with is not printed), and where the analysis leaves the range of a
// dispersion law the line program says so on standard error.
TEST_F(KezApp, PrintComputesTheDocumentAgain) {
  struct Case {
    const char *f;
    const char *says;
    int status; // as kezline's for the same line: a figure that is not valid is an error
  };
  // The same line at three frequencies: 10 gives no message, 35 gives a message yet status 0, and
  // 60 gives a message and status 1. A message alone therefore does not make the run fail.
  for (const Case &c : {Case{"10", nullptr, 0}, Case{"35", "used outside that range", 0},
                        Case{"60", "too far outside that range for a valid figure", 1}}) {
    SCOPED_TRACE(c.f);
    const QString file = root + QStringLiteral("/line%1.tl1").arg(c.f);
    {
      useProfile("");
      CKEZDoc doc(1);
      doc.W = "1", doc.H = "1", doc.ER = "9.8", doc.F = c.f;
      // A false result planted in the file. If it shows up in the printed lines, the saved output
      // was printed instead of a new one.
      doc.outputLines = {"Z0 = 1 Ohm, saved long ago"};
      ASSERT_TRUE(doc.OnSaveDocument(file));
      doc.OnCloseDocument();
    }
    const Printed run = printWithLineProgram(file);
    const std::string &err = run.err;
    EXPECT_EQ(run.status, c.status) << err;
    const QStringList &printed = run.output;
    EXPECT_FALSE(printed.join('|').contains("saved long ago"));
    EXPECT_TRUE(printed.join('|').contains("Single Line in Microstrip")) << printed.join('|').toStdString();
    if (c.says == nullptr) {
      // Inside the range the law must not be mentioned at all, so a message that always appeared
      // would fail here.
      EXPECT_EQ(err.find("dispersion law"), std::string::npos) << err;
    } else {
      EXPECT_NE(err.find("kez85: Information: Z0: the dispersion law of Jansen and Kirschning 1983"),
                std::string::npos)
          << err;
      EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
  }
}

// A cable's document that carries a middle and a top metal layer (a document the form did not write:
// its form shows the conductor's metal alone) is computed with its conductor's metal, as the form
// shows it; the layers it does not show are not sent.
TEST_F(KezApp, CableDocumentWithMoreMetalLayersPrints) {
  const QString file = root + "/cable.t17";
  {
    useProfile("");
    CKEZDoc doc(5);
    doc.D = "1", doc.DO = "3.5", doc.ER = "2.1", doc.F = "1";
    // The four parts of one layer, in the order in which they lie in the flat array: part p of
    // layer n is at n * 4 + p, so three layers fill places 0 to 11.
    const char *const metal[] = {"Copper", "cu", "1.673", ""};
    for (int layer = 0; layer < 3; ++layer)
      for (int part = 0; part < 4; ++part)
        doc.layers[static_cast<std::size_t>(layer * 4 + part)] = QString::fromLatin1(metal[part]);
    // Place 10, the third part of the last layer. It now differs from the 1.673 of the other
    // layers, so the three are not simply copies.
    doc.layers[2 * 4 + 2] = "2.44";
    ASSERT_TRUE(doc.OnSaveDocument(file));
    doc.OnCloseDocument();
  }
  const Printed run = printWithLineProgram(file);
  EXPECT_EQ(run.status, 0) << run.err;
  // 60 ln(DO/D) / sqrt(ER) = 51.869 ohms.
  EXPECT_TRUE(run.output.join('|').contains("51.8")) << run.err;
}

// Printing from the command line never waits on a box, never reads a device as a document and
// never writes its PDF through a link someone planted.
TEST_F(KezApp, PrintRefusesDevicesAndPlantedLinks) {
  // The test is about the PDF, which is written only where no printer is installed.
  if (!QPrinterInfo::availablePrinters().isEmpty())
    GTEST_SKIP() << "a printer is installed: no PDF is written";
  const QString file = root + "/planted.tl1";
  {
    useProfile("");
    CKEZDoc doc(1);
    doc.outputLines = {"to be printed"};
    ASSERT_TRUE(doc.OnSaveDocument(file));
    doc.OnCloseDocument();
  }
  const QString victim = root + "/victim.txt";
  {
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.write("the user's own file\n");
  }
  // The link bears exactly the name the PDF would get, so a plain write would go through it into
  // the other file.
  ASSERT_TRUE(QFile::link(victim, file + ".pdf"));
  guiProfile().path.clear();
  boxes.clear();
  {
    CKezApp app;
    // Status 1 is not enough as proof, since this document also leaves H and ER empty. The content
    // of the linked file and the link itself, checked below, show that nothing was written.
    EXPECT_EQ(start(app, {"--home", home(), "--print", file}), 1);
  }
  QFile v(victim);
  ASSERT_TRUE(v.open(QIODevice::ReadOnly));
  EXPECT_EQ(v.readAll(), QByteArray("the user's own file\n"));
  // The link must also not have been removed and replaced by a new file.
  EXPECT_TRUE(QFileInfo(file + ".pdf").isSymLink());
  EXPECT_TRUE(boxes.empty()) << "print mode says it on standard error";

  // A link to a device is no document: refused at once, not read.
  const QString device = root + "/zero.tl1";
  // Reading this device never reaches an end, so a program that tried to read it whole would hang
  // here.
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
  guiProfile().path.clear();
  CKezApp app;
  EXPECT_EQ(start(app, {"--home", home(), "--print", device}), 1);
  EXPECT_TRUE(boxes.empty());
}

// Random documents of every structure, analyses and syntheses, some beyond their laws' margins
// and some with targets no line reaches: --print ends as kezline ends on the deck the form sends,
// prints every line and message kezline prints, and lays every line on the page whole (in a
// font that fits, or broken at its blanks) on A4 and on Letter.
TEST_F(KezApp, PrintEndsAsKezlineAndPrintsEveryFigureWhole) {
  const QByteArray kezline = qgetenv("KEZLINE");
  if (kezline.isEmpty())
    GTEST_SKIP() << "KEZLINE does not name the console program";
  // A fixed seed makes the documents the same on every run with the same library, so a failure can
  // be repeated.
  std::mt19937 rng(2024);
  // Four significant digits, as a user might type them; the file and the deck then carry the same
  // short text.
  auto draw = [&rng](double lo, double hi) {
    return QString::number(std::uniform_real_distribution<double>(lo, hi)(rng), 'g', 4);
  };
  struct Kind {
    int structure;
    bool synthesis, far; // far: beyond a margin or out of reach
  };
  // Five structures, analysis and synthesis, near and far: 20 documents.
  std::vector<Kind> kinds;
  for (int structure = 1; structure <= 5; ++structure)
    for (bool synthesis : {false, true})
      for (bool far : {false, true})
        kinds.push_back({structure, synthesis, far});
  int farFailed = 0;
  for (const Kind &k : kinds) {
    SCOPED_TRACE(testing::Message() << "structure " << k.structure
                                    << (k.synthesis ? " synthesis" : " analysis") << (k.far ? " far" : ""));
    // Indexed by structure number. Structures count from 1, so the first entry only fills place 0.
    static const char *const kExtensions[] = {"", ".tl1", ".tl2", ".tl4", ".tl5", ".t17"};
    const QString file = root + QStringLiteral("/random%1%2%3").arg(k.structure).arg(k.synthesis).arg(k.far) +
                         kExtensions[k.structure];
    {
      useProfile("");
      CKEZDoc doc(k.structure);
      doc.ER = draw(2, 10), doc.TAND = "0.001";
      // Only the two microstrip structures get a frequency of 80 to 120. The far analyses of
      // structures 3 to 5 are drawn like the near ones, so seven of the ten far documents are
      // really extreme: these two and the five syntheses.
      doc.F = k.far && !k.synthesis && k.structure <= 2 ? draw(80, 120) : draw(1, 10);
      if (k.structure <= 2)
        doc.H = draw(0.3, 1);
      if (k.structure == 3 || k.structure == 4)
        doc.B = draw(1, 3);
      if (k.structure == 5)
        doc.DO = draw(2, 5);
      // An analysis does not use this target. For a synthesis, 900 is the one no line reaches,
      // against 40 to 60 for a near document.
      const QString z0 = k.far ? QStringLiteral("900") : draw(40, 60);
      if (!k.synthesis) {
        (k.structure == 5 ? doc.D : doc.W) = k.structure == 5 ? draw(0.3, 1.5) : draw(0.3, 1.5);
        if (k.structure == 2 || k.structure == 4)
          doc.S = draw(0.1, 1);
      } else {
        doc.Z0 = z0;
        if (k.structure == 2 || k.structure == 4)
          doc.K = k.far ? QStringLiteral("0.5") : draw(8, 20);
      }
      doc.P = "10";
      ASSERT_TRUE(doc.OnSaveDocument(file));
      doc.OnCloseDocument();
    }
    guiProfile().path.clear();
    kezAppState() = KezAppState{};
    EngineEntries real = realEngineEntries();
    // The lines kept outlive this case: a closing form may still send its last ones.
    auto deckLines = std::make_shared<QStringList>();
    // Keeps a copy of each command and then passes it on, so the run stays real. The capture
    // copies the original entry before the assignment takes place; that is why the wrapper calls
    // the real function and not itself.
    real.LinCmd = [deckLines, line = real.LinCmd](std::span<const int32_t> chars, int32_t count) {
      QString text;
      // The command arrives as one integer for each character together with a count, so it is put
      // back together character by character.
      for (int32_t i = 0; i < count; ++i)
        text += QChar(static_cast<char>(chars[static_cast<std::size_t>(i)]));
      *deckLines << text;
      line(chars, count);
    };
    engineEntries() = real;
    InstallLineCalculators();
    CKezApp app;
    ::testing::internal::CaptureStderr();
    const int status = start(app, {"--home", home(), "--print", file});
    const std::string err = ::testing::internal::GetCapturedStderr();
    ClearCalculators();
    ASSERT_EQ(children(app).size(), 1u);
    // Copied before the frame closes, because closing the last view also closes the document.
    const QStringList printed = children(app)[0]->document().outputLines;
    app.mainFrame()->close();

    // The same deck through kezline: from the form's last reset to its calculation.
    const QStringList &deck = *deckLines;
    // The deck can hold commands from before the last reset; starting at the last RES leaves just
    // the calculation whose result was printed.
    const QStringList run = deck.mid(deck.lastIndexOf(QStringLiteral("RES")));
    QProcess console;
    console.start(QString::fromLocal8Bit(kezline), {});
    ASSERT_TRUE(console.waitForStarted());
    // Every line, the last one too, ends with a newline. Closing the channel then tells the
    // console program that its input is complete.
    console.write((run.join('\n') + '\n').toLatin1());
    console.closeWriteChannel();
    ASSERT_TRUE(console.waitForFinished(30000));
    EXPECT_EQ(status, console.exitCode()) << err;
    farFailed += k.far && status != 0;
    // Lines are compared trimmed and without regard to order, so different indentation is no
    // difference.
    QSet<QString> shown;
    for (const QString &l : printed)
      shown.insert(l.trimmed());
    bool inRun = false;
    for (const QString &l : QString::fromLatin1(console.readAllStandardOutput()).split('\n')) {
      // Once set it stays set, so what the console program prints before this line is not expected
      // on the page.
      inRun = inRun || l.contains(QLatin1String("Global units"));
      const QString t = l.trimmed();
      // Empty lines, lines starting with # and lines that mention Metals are not compared.
      if (!inRun || t.isEmpty() || t.startsWith('#') || t.contains(QLatin1String("Metals")))
        continue;
      EXPECT_TRUE(shown.contains(t)) << "not printed: " << t.toStdString();
    }
    for (const QString &l : QString::fromLatin1(console.readAllStandardError()).split('\n')) {
      // The part before the first colon and blank is the speaker's name and is cut off: "x: Error:
      // y" is looked up as "Error: y". Lines without such a start are passed over.
      const qsizetype colon = l.indexOf(QLatin1String(": "));
      if (colon <= 0)
        continue;
      EXPECT_TRUE(shown.contains(l.mid(colon + 2).trimmed())) << "message not printed: " << l.toStdString();
    }
    // Whole on the page: every laid-out line fits, and together they hold every word and figure.
    for (const double ratio : {(8.27 - 0.5) / (11.69 - 0.5), (8.5 - 0.5) / (11.0 - 0.5)}) {
      const PrintedLines laid = LayOutPrintLines(printed, ratio);
      for (const QString &l : laid.lines)
        EXPECT_TRUE(PrintLineFits(l, ratio, laid.fontUnits)) << l.toStdString();
      // simplified() turns each run of blanks into one, so a line broken at a blank compares
      // equal, while a lost word or a figure cut in two does not.
      EXPECT_EQ(laid.lines.join(' ').simplified(), printed.join(' ').simplified());
    }
  }
  // Takes the recording wrapper out again once the last document is done.
  engineEntries() = realEngineEntries();
  // Makes sure that the far documents do reach the failing path; if nearly all of them succeeded,
  // the comparison of statuses would show little.
  EXPECT_GE(farFailed, 4);
}

TEST_F(KezApp, DroppedDocumentsOpen) {
  const QString file = root + "/dropped.tl4";
  {
    useProfile("");
    CKEZDoc doc(3);
    ASSERT_TRUE(doc.OnSaveDocument(file));
    doc.OnCloseDocument();
  }
  guiProfile().path.clear();
  CKezApp app;
  ASSERT_EQ(start(app, {"--home", home()}), CKezApp::kRunEventLoop);
  QMimeData data;
  // The events keep only a pointer to the data, so it must outlive both of them.
  data.setUrls({QUrl::fromLocalFile(file)});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(app.mainFrame(), &enter);
  // A drop is offered to a window only after it accepts the drag, so this step is checked by
  // itself.
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(app.mainFrame(), &drop);
  // The form opened at the start and the dropped one.
  ASSERT_EQ(children(app).size(), 2u);
  EXPECT_EQ(app.activeDocument() != nullptr, true);
  EXPECT_EQ(app.documents().size(), 2u);
  app.mainFrame()->close();
}

TEST_F(KezApp, WebLinkFailureWarnsAndMissingHandlerGraysTheItem) {
  CKezApp app;
  ASSERT_EQ(start(app, {"--home", home()}), CKezApp::kRunEventLoop);
  // The stub reports failure without starting a browser, which leads to the warning box checked
  // below.
  webLink().opener = [](const QUrl &) { return false; };
  app.OnCommand(cmd::kWeb);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Cannot find or open Web browser.");
  EXPECT_EQ(boxes[0].title, "Warning");
  EXPECT_EQ(boxes[0].kind, UiBoxKind::Warning);

  webLink().handlerCheck = [] { return false; };
  // A new frame is built after the check was replaced, because the first one was set up while the
  // old check was in force.
  CMainFrame frame;
  EXPECT_FALSE(frame.action(cmd::kWeb)->isEnabled());
  CAboutDlg about;
  EXPECT_EQ(about.windowTitle(), "About KEZ");
  EXPECT_NE(about.linkLabel()->cursor().shape(), Qt::PointingHandCursor);
  webLink().handlerCheck = {};
  // With the check removed, a newly built dialog shows the link's hand cursor again; the earlier
  // dialog is not asked to change.
  CAboutDlg linked;
  EXPECT_EQ(linked.linkLabel()->cursor().shape(), Qt::PointingHandCursor);
  app.mainFrame()->close();
}

TEST_F(KezApp, PlacementOutsideEveryScreenFallsBack) {
  // The settings keep edges, not a size. All of these edges are numbers, but the rectangle lies
  // outside the screen.
  useProfile("[Latest setup]\nmaintop=5000\nmainleft=9000\nmainbottom=5500\nmainright=9600\n");
  EXPECT_EQ(CMainFrame::storedGeometry(), QRect(0, 0, 970, 900));
  // Text, an empty value, a negative number and a missing key in one case: the whole default
  // placement is used, not a mixture.
  useProfile("[Latest setup]\nmaintop=x\nmainleft=\nmainbottom=-3\n");
  EXPECT_EQ(CMainFrame::storedGeometry(), QRect(0, 0, 970, 900));
  useProfile("[Latest setup]\nmaintop=10\nmainleft=20\nmainbottom=410\nmainright=620\n");
  // Width is right minus left, 620 - 20 = 600, and height is bottom minus top, 410 - 10 = 400.
  EXPECT_EQ(CMainFrame::storedGeometry(), QRect(20, 10, 600, 400));
}

} // namespace
} // namespace kez
