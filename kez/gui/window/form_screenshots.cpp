// Rendering the form screenshots.
#include "kez/gui/window/form_screenshots.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <cstdio>
#include <utility>
#include <vector>

#include "kez/gui/dialogs/metal_dlg.h"
#include "kez/gui/dialogs/substrate_name_dlg.h"
#include "kez/gui/document/kez_doc.h"
#include "kez/gui/forms/kez_form_view.h"
#include "kez/gui/forms/lange_form.h"
#include "kez/gui/window/child_frame.h"
#include "kez/gui/window/kez_app.h"
#include "kez/gui/window/main_frame.h"
#include "kez/lineprog/line_calculators.h"

namespace kez {

namespace {

constexpr int kShotWidth = 940;
constexpr int kShotHeight = 900;

// Shows the widget, lets its events run, and writes what it then looks like; the suffix of the
// path decides the image format. The widget stays shown, so closing it is left to the caller.
bool saveImage(QWidget &w, const QString &path) {
  w.show();
  // Offscreen, the layout settles in the posted events: no pause is needed before the grab.
  QApplication::processEvents();
  QApplication::processEvents();
  const bool ok = w.grab().save(path);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
  return ok;
}

struct Sample {
  int structure;
  const char *name;
  std::vector<std::pair<int, const char *>> values;
};

} // namespace

bool RenderFormScreenshots(CKezApp &app, const QString &dir) {
  // mkpath also succeeds when the directory already exists, so a second run writes into the same
  // one.
  if (app.mainFrame() == nullptr || !QDir().mkpath(dir))
    return false;
  InstallLineCalculators();
  const std::vector<Sample> samples = {
      {1,
       "microstrip",
       {{ctl::W, "0.6"}, {ctl::H, "0.635"}, {ctl::ER, "9.8"}, {ctl::F, "10"}, {ctl::F2, "10"}}},
      {2,
       "microstrip-coupled",
       {{ctl::W, "0.5"},
        {ctl::S, "0.2"},
        {ctl::H, "0.635"},
        {ctl::ER, "9.8"},
        {ctl::F, "10"},
        {ctl::F2, "10"}}},
      {3, "stripline", {{ctl::W, "1"}, {ctl::B, "2"}, {ctl::ER, "2.2"}, {ctl::F, "5"}, {ctl::F2, "5"}}},
      {4,
       "stripline-coupled",
       {{ctl::W, "1"}, {ctl::S, "0.3"}, {ctl::B, "2"}, {ctl::ER, "2.2"}, {ctl::F, "5"}, {ctl::F2, "5"}}},
      {5,
       "coaxial-cable",
       {{ctl::D, "1"}, {ctl::DO, "3.5"}, {ctl::ER, "2.1"}, {ctl::F, "1"}, {ctl::F2, "1"}}},
  };
  bool ok = true;
  for (const Sample &s : samples) {
    app.OnStructure(s.structure);
    // OnStructure hands nothing back here, so the new form is looked up as the active subwindow. A
    // missing window or another kind of view leaves form null, which counts as a failure but does
    // not stop the other structures.
    auto *child = qobject_cast<CChildFrame *>(app.mainFrame()->mdiArea()->activeSubWindow());
    auto *form = child != nullptr ? dynamic_cast<CKezFormView *>(child->view()) : nullptr;
    if (form == nullptr) {
      std::printf("FAILED structure %d has no form\n", s.structure);
      ok = false;
      continue;
    }
    // An id whose control is not a line edit is passed over without an error.
    for (const auto &[id, text] : s.values)
      if (auto *e = qobject_cast<QLineEdit *>(form->control(id)))
        e->setText(QString::fromLatin1(text));
    if (auto *metal = qobject_cast<QComboBox *>(form->control(ctl::LayerName[0]))) {
      metal->setCurrentText(QStringLiteral("Gold"));
      // Qt emits activated only for a choice made by the user, not for setCurrentText, so it is
      // emitted by hand to let the form react to the new metal.
      emit metal->activated(metal->currentIndex());
      auto *t = qobject_cast<QLineEdit *>(form->control(ctl::LayerThickness[0]));
      // The thickness is filled only if the form shows that field; isVisibleTo asks about the
      // form's own layout, whether or not the window is on screen.
      if (t != nullptr && t->isVisibleTo(form))
        t->setText(QStringLiteral("0.005"));
    }
    form->OnAnalysis();
    child->resize(kShotWidth, kShotHeight);
    // saveImage stands left of && so that it still runs after an earlier failure; the other way
    // round, one bad image would suppress all later ones.
    ok = saveImage(*child, dir + QStringLiteral("/kez85-%1.png").arg(QString::fromLatin1(s.name))) && ok;
    // CChildFrame::closeEvent calls canCloseDocument only for a modified document, so clearing the
    // flag keeps the run free of questions.
    child->document().setModified(false); // closes without asking to save
    child->close();
  }
  CMetalDlg metal;
  metal.nameEdit()->setText(QStringLiteral("Platinum"));
  metal.codeEdit()->setText(QStringLiteral("pt"));
  metal.resistivityEdit()->setText(QStringLiteral("10.6"));
  ok = saveImage(metal, dir + QStringLiteral("/kez85-metal-dialog.png")) && ok;
  CSubstrateNameDlg substrate(QStringLiteral("alumina"), true);
  ok = saveImage(substrate, dir + QStringLiteral("/kez85-substrate-name.png")) && ok;
  // The coupler form after a synthesis and the analysis of its design.
  CLangeFormView coupler;
  const std::vector<std::pair<LangeField, const char *>> couplerValues = {
      {LangeField::H, "25"},     {LangeField::ER, "9.8"},     {LangeField::T, "0.3"},
      {LangeField::Strips, "4"}, {LangeField::Coupling, "3"}, {LangeField::Z0, "50"},
      {LangeField::F0, "4000"},  {LangeField::Length, "290"}};
  for (const auto &[f, text] : couplerValues)
    coupler.field(f)->setText(QString::fromLatin1(text));
  // Synthesis comes first because the analysis is meant to work on the design it leaves in the
  // fields.
  coupler.OnSynthesis();
  coupler.OnAnalysis();
  coupler.resize(kShotWidth, kShotHeight);
  ok = saveImage(coupler, dir + QStringLiteral("/kez85-lange-coupler.png")) && ok;
  return ok;
}

} // namespace kez
