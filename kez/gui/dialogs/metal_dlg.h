// The dialog that adds a metal to the table: its name, code and resistivity. OK is enabled only
// while all three are filled.
#pragma once

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLineEdit;

namespace kez {

class CMetalDlg : public QDialog {
  Q_OBJECT
public:
  explicit CMetalDlg(QWidget *parent = nullptr);

  QString name() const;
  QString code() const;
  QString resistivity() const;
  QLineEdit *nameEdit() const { return name_; }
  QLineEdit *codeEdit() const { return code_; }
  QLineEdit *resistivityEdit() const { return resistivity_; }
  bool okEnabled() const;

private:
  void updateOk();

  QLineEdit *name_;
  QLineEdit *code_;
  QLineEdit *resistivity_;
  QDialogButtonBox *buttons_;
};

} // namespace kez
