// The About box: program name and version, the maker, and the web link.
#pragma once

#include <QDialog>

class QLabel;

namespace kez {

class CAboutDlg : public QDialog {
  Q_OBJECT
public:
  explicit CAboutDlg(QWidget *parent = nullptr);
  QLabel *linkLabel() const { return link_; }

private:
  QLabel *link_;
};

} // namespace kez
