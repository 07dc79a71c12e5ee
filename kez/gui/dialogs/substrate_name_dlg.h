// The dialog that names the substrate for the export, for all forms or for this one only.
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;

namespace kez {

class CSubstrateNameDlg : public QDialog {
  Q_OBJECT
public:
  CSubstrateNameDlg(const QString &name, bool forAll, QWidget *parent = nullptr);

  QString name() const;
  bool forAll() const;
  QLineEdit *nameEdit() const { return name_; }
  QCheckBox *forAllBox() const { return forAll_; }

private:
  QLineEdit *name_;
  QCheckBox *forAll_;
};

} // namespace kez
