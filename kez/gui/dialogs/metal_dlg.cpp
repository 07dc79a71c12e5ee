// The new-metal dialog.
#include "kez/gui/dialogs/metal_dlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kez {

namespace {
// A metal's texts end up in settings lines and deck lines: keep them short.
constexpr int kMetalTextMax = 40;
} // namespace

// Collects the three texts of a new metal and lets OK through only when none is empty. Each
// field's textChanged signal runs updateOk, which reads all three fields afresh, so no separate
// flag can drift from what is shown. The caller fetches the texts through the accessors, which
// return them as typed; the resistivity too is still a string.
CMetalDlg::CMetalDlg(QWidget *parent)
    : QDialog(parent), name_(new QLineEdit(this)), code_(new QLineEdit(this)),
      resistivity_(new QLineEdit(this)),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
  setObjectName(QStringLiteral("dialog133"));
  setWindowTitle(QStringLiteral("Set new metal properties "));
  name_->setObjectName(QStringLiteral("c1148"));
  code_->setObjectName(QStringLiteral("c1152"));
  resistivity_->setObjectName(QStringLiteral("c1150"));
  auto *form = new QFormLayout;
  form->addRow(QStringLiteral("Metal name"), name_);
  form->addRow(QStringLiteral("Metal code"), code_);
  form->addRow(QStringLiteral("Resistivity"), resistivity_);
  for (QLineEdit *e : {name_, code_, resistivity_}) {
    // Typing and pasting stop at 40 characters.
    e->setMaxLength(kMetalTextMax);
    connect(e, &QLineEdit::textChanged, this, &CMetalDlg::updateOk);
  }
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons_);
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // No text has changed yet, so no signal has run updateOk; without this call OK would start
  // enabled over three empty fields.
  updateOk();
}

QString CMetalDlg::name() const { return name_->text(); }
QString CMetalDlg::code() const { return code_->text(); }
QString CMetalDlg::resistivity() const { return resistivity_->text(); }

bool CMetalDlg::okEnabled() const { return buttons_->button(QDialogButtonBox::Ok)->isEnabled(); }

void CMetalDlg::updateOk() {
  const bool all = !name_->text().isEmpty() && !code_->text().isEmpty() && !resistivity_->text().isEmpty();
  buttons_->button(QDialogButtonBox::Ok)->setEnabled(all);
}

} // namespace kez
