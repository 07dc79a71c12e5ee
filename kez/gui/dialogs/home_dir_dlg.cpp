// The home-directory dialog. OK creates the directory (owner-only) before it is accepted, so the
// caller never receives a directory that does not exist.
#include "kez/gui/dialogs/home_dir_dlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "kez/gui/base/ui_notifier.h"

namespace kez {

// Asks for the user's directory and closes on OK only once that directory exists. OK goes to the
// accept override, which tidies the text, creates what is missing and stores the result. browse
// only fills the edit field, so a picked path passes the same checks as a typed one. Cancel goes
// straight to QDialog::reject and stores nothing.
CHomeDirDlg::CHomeDirDlg(const QString &proposal, QWidget *parent)
    : QDialog(parent), edit_(new QLineEdit(this)) {
  setWindowTitle(QStringLiteral("Home Directory Setup"));
  auto *text = new QLabel(QStringLiteral("KEZ has not been configured for this user yet.\n"
                                         "Please choose the directory for your user-specific files:"),
                          this);
  edit_->setText(proposal);
  edit_->setMinimumWidth(320);
  auto *browseButton = new QPushButton(QStringLiteral("&Browse"), this);
  connect(browseButton, &QPushButton::clicked, this, &CHomeDirDlg::browse);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CHomeDirDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto *row = new QHBoxLayout;
  row->addWidget(edit_, 1);
  row->addWidget(browseButton);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addLayout(row);
  layout->addWidget(buttons);
}

QString CHomeDirDlg::proposal() { return QDir::homePath() + QStringLiteral("/kez85"); }

void CHomeDirDlg::accept() {
  QString dir = edit_->text().trimmed();
  // "/data/kez85//" becomes "/data/kez85"; the size test keeps a lone "/" from shrinking to
  // nothing.
  while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
    dir.chop(1);
  // Blank text keeps the dialog open without a message.
  if (dir.isEmpty())
    return;
  const QFileInfo info(dir);
  bool ready = info.isDir();
  // An existing directory is taken with its permissions unchanged; a plain file of that name goes
  // straight to the error.
  if (!info.exists() && QDir().mkpath(dir)) {
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ready = true;
  }
  if (!ready) {
    QApplication::beep();
    uiShow(UiBoxKind::Error, QStringLiteral("Failed to create directory\n") + dir);
    edit_->selectAll();
    edit_->setFocus();
    return;
  }
  directory_ = dir;
  QDialog::accept();
}

void CHomeDirDlg::browse() {
  const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Select Home Directory"),
                                                           edit_->text().trimmed());
  // A cancelled chooser returns an empty string; the text already typed then stays.
  if (!chosen.isEmpty())
    edit_->setText(QDir::toNativeSeparators(chosen));
}

} // namespace kez
