// The time of one Analysis of the microstrip form, with the line program behind it, after 0 and
// after 59 earlier Analyses in the same form: a long session must not make an Analysis slower.
// Runs offscreen; the set-up and the earlier Analyses are not timed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

#include "kez/gui/base/engine_connection.h"
#include "kez/gui/base/gui_profile.h"
#include "kez/gui/document/kez_doc.h"
#include "kez/gui/forms/form_layout.h"
#include "kez/gui/forms/structure_form.h"
#include "kez/gui/window/kez_app.h"
#include "kez/lineprog/line_calculators.h"

namespace {

void setField(kez::CKezFormView &view, int id, const char *text) {
  if (auto *edit = qobject_cast<QLineEdit *>(view.control(id)))
    edit->setText(QString::fromLatin1(text));
}

void BM_AnalysisAfter(benchmark::State &state) {
  QTemporaryDir dir;
  ::setenv("KEZ_LOG_DIR", QFile::encodeName(dir.path()).constData(), 1);
  const QString profile = dir.path() + QStringLiteral("/KEZ85.INI");
  {
    QFile f(profile);
    if (f.open(QIODevice::WriteOnly))
      f.write("[Latest setup]\n[Metal quantity]\nquantity=1\n[Metal Name]\n1=Gold\n[Metal code]\n1=au\n"
              "[Resistivity]\n1=2.44\n");
  }
  kez::guiProfile().path = profile;
  kez::InstallLineCalculators();
  kez::engineEntries() = kez::realEngineEntries();
  kez::CKEZDoc doc(1);
  auto view = std::make_unique<kez::CMicrostripView>(doc);
  view->resize(900, 900);
  view->show();
  view->OnInitialUpdate();
  QApplication::processEvents();
  setField(*view, kez::ctl::H, "0.635");
  setField(*view, kez::ctl::ER, "9.8");
  setField(*view, kez::ctl::W, "0.6");
  setField(*view, kez::ctl::F, "10");
  for (int64_t i = 0; i < state.range(0); ++i)
    view->OnAnalysis();
  QApplication::processEvents();
  for (auto _ : state) {
    view->OnAnalysis();
    QApplication::processEvents();
  }
  view.reset();
}
BENCHMARK(BM_AnalysisAfter)->Arg(0)->Arg(59)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

} // namespace

// The application lives in main, so that it ends before Qt's own static objects do (a
// function-static one outlived them and crashed at exit).
int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  kez::UseCNumbers();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
