// Renders the documentation screenshots of kez85 offscreen: the main window with one form, the
// home-directory dialog and the About box, as PNG files in the directory given.
#include <QApplication>
#include <QDir>
#include <QPixmap>

#include <cstdio>

#include "kez/gui/dialogs/about_dlg.h"
#include "kez/gui/dialogs/home_dir_dlg.h"
#include "kez/gui/window/form_screenshots.h"
#include "kez/gui/window/kez_app.h"
#include "kez/gui/window/main_frame.h"

namespace {

bool save(QWidget &w, const QString &path) {
  w.show();
  // Offscreen, the layout settles in the posted events: no pause is needed before the grab.
  QApplication::processEvents();
  QApplication::processEvents();
  const bool ok = w.grab().save(path);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
  return ok;
}

} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("KEZ"));
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("images");
  QDir().mkpath(out);
  const QString home = QDir::homePath() + QStringLiteral("/kez85");
  QDir(home).removeRecursively(); // every rendering starts from a first start

  kez::CKezApp kezApp;
  const int start = kezApp.InitInstance({QStringLiteral("kez85"), QStringLiteral("--home"), home});
  if (start != kez::CKezApp::kRunEventLoop) {
    std::fprintf(stderr, "kez85 did not start (%d)\n", start);
    return 1;
  }
  bool ok = save(*kezApp.mainFrame(), out + QStringLiteral("/kez85_main.png"));
  kez::CHomeDirDlg homeDialog(kez::CHomeDirDlg::proposal());
  ok = save(homeDialog, out + QStringLiteral("/kez85_home_dir.png")) && ok;
  kez::CAboutDlg about;
  ok = save(about, out + QStringLiteral("/kez85_about.png")) && ok;
  // Each structure form after one analysis, and the metal and substrate-name dialogs.
  ok = kez::RenderFormScreenshots(kezApp, out) && ok;
  kezApp.mainFrame()->close();
  return ok ? 0 : 1;
}
