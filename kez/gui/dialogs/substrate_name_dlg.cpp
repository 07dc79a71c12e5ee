// The substrate-name dialog.
#include "kez/gui/dialogs/substrate_name_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kez {

namespace {
// The name goes into a schematic parameter line.
constexpr int kSubstrateNameMax = 64;
} // namespace

// Edits the substrate's name and the choice whether it holds for all lines. The constructor shows
// the values it is given, and the caller reads name() and forAll() back after acceptance; the
// dialog itself stores them nowhere else.
CSubstrateNameDlg::CSubstrateNameDlg(const QString &name, bool forAll, QWidget *parent)
    : QDialog(parent), name_(new QLineEdit(name, this)),
      forAll_(new QCheckBox(QStringLiteral("For all Transmission Lines"), this)) {
  setObjectName(QStringLiteral("dialog279"));
  setWindowTitle(QStringLiteral("Set Substrate Name "));
  name_->setObjectName(QStringLiteral("c1156"));
  // This also cuts the name already passed in: 70 characters would be shortened to 64.
  name_->setMaxLength(kSubstrateNameMax);
  forAll_->setObjectName(QStringLiteral("c1183"));
  forAll_->setChecked(forAll);
  auto *form = new QFormLayout;
  form->addRow(QStringLiteral("Substrate Name"), name_);
  form->addRow(forAll_);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

// Returned as typed, and possibly empty, since OK is not tied to the field.
QString CSubstrateNameDlg::name() const { return name_->text(); }
bool CSubstrateNameDlg::forAll() const { return forAll_->isChecked(); }

} // namespace kez
