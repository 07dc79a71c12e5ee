// Shared fixture of the structure-form tests: a document with its form shown offscreen, the
// engine's fake entries recording each command line (and answering a run with scripted output
// lines), scripted Yes/No answers and dialogs, and a settings file holding the bootstrap metals.
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QInputDevice>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kez/gui/document/kez_doc.h"
#include "kez/gui/forms/kez_base_view.h"
#include "kez/gui/testing/kez85_test_support.h"

#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList &l, std::ostream *os) {
  *os << '{' << l.join("|").toStdString() << '}';
}

namespace kez::test {

inline const char *const kBootstrapProfile =
    "[Latest setup]\n"
    "[Metal quantity]\nquantity=5\n"
    "[Metal Name]\n1=Gold\n2=Copper\n3=Silver\n4=Aluminium\n5=Chromium\n"
    "[Metal code]\n1=au\n2=cu\n3=ag\n4=al\n5=cr\n"
    "[Resistivity]\n1=2.44\n2=1.673\n3=1.59\n4=2.65\n5=18.0\n";

// The test application, made after Qt's list of input devices: shown forms make Qt create input
// devices, which the application deletes when the process ends, so the list must outlive it.
inline QApplication &formApplication() {
  if (QCoreApplication::instance() == nullptr)
    QInputDevice::devices();
  return application();
}

class FormFixture : public GuiFixture {
protected:
  void SetUp() override {
    formApplication();
    GuiFixture::SetUp();
    formUi().askYesNo = [this](const QString &text) {
      questions << text;
      return answerYes;
    };
    formUi().runDialog = [this](QDialog &d) {
      return dialogScript ? dialogScript(d) : int(QDialog::Rejected);
    };
    auto record = engineEntries().LinCmd;
    engineEntries().LinCmd = [this, record](std::span<const int32_t> chars, int32_t count) {
      record(chars, count);
      const std::string line = text(chars, count);
      if (line == "ana" || line == "syn")
        for (const QString &l : answer)
          EngineOutputList().append(l);
    };
    useProfile(QString::fromLatin1(kBootstrapProfile));
  }
  void TearDown() override {
    view_.reset();
    doc_.reset();
    ResetFormSession();
    GuiFixture::TearDown();
  }

  // Opens structure 1..5 in a form of type V, shown and initialised as the application does.
  template <class V> V &open(int structure = 1, const QByteArray &file = {}) {
    view_.reset();
    doc_ = std::make_unique<CKEZDoc>(structure);
    if (!file.isEmpty() && !doc_->Serialize(file))
      ADD_FAILURE() << "the document file was refused";
    auto view = std::make_unique<V>(*doc_);
    V &v = *view;
    view_ = std::move(view);
    v.resize(900, 900);
    v.show();
    v.OnInitialUpdate();
    QApplication::setActiveWindow(&v);
    QApplication::processEvents();
    mark();
    return v;
  }

  QLineEdit *edit(int id) const { return qobject_cast<QLineEdit *>(view_->control(id)); }
  QComboBox *combo(int id) const { return qobject_cast<QComboBox *>(view_->control(id)); }
  void set(int id, const QString &text) { edit(id)->setText(text); }
  QString field(int id) const { return edit(id)->text(); }
  QStringList box() const {
    QStringList out;
    for (int i = 0; i < view_->outputBox()->count(); ++i)
      out << view_->outputBox()->item(i)->text();
    return out;
  }

  // The command lines sent since the last mark.
  void mark() { mark_ = calls.size(); }
  QStringList sent() const {
    QStringList out;
    for (std::size_t i = mark_; i < calls.size(); ++i)
      if (calls[i].rfind("LinCmd ", 0) == 0)
        out << QString::fromStdString(calls[i].substr(7));
    return out;
  }
  QStringList boxTexts() const {
    QStringList out;
    for (const Box &b : boxes)
      out << b.text;
    return out;
  }

  QStringList questions;
  bool answerYes = false;
  QStringList answer; // output lines the fake engine gives each run
  std::function<int(QDialog &)> dialogScript;
  std::unique_ptr<CKEZDoc> doc_;
  std::unique_ptr<CKezFormView> view_;

private:
  std::size_t mark_ = 0;
};

} // namespace kez::test
