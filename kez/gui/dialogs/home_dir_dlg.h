// The home-directory question asked once per user: where the program keeps its settings.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

namespace kez {

class CHomeDirDlg : public QDialog {
  Q_OBJECT
public:
  explicit CHomeDirDlg(const QString &proposal, QWidget *parent = nullptr);
  // The chosen directory after OK.
  const QString &directory() const { return directory_; }
  QLineEdit *edit() const { return edit_; }
  // The proposal for a user without a home directory: $HOME/kez85.
  static QString proposal();

public slots:
  void accept() override;
  void browse();

private:
  QLineEdit *edit_;
  QString directory_;
};

} // namespace kez
