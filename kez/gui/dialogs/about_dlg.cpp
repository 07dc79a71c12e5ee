// The About box. The link opens through WebLink, so a failing browser gives the same warning as
// the Help menu's web command.
#include "kez/gui/dialogs/about_dlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "kez/gui/base/toolbar_icons.h"
#include "kez/gui/base/ui_notifier.h"
#include "kez/gui/base/web_link.h"

#ifndef KEZ85_VERSION
// Builds the About box from a version fixed at build time and the address that WebLink supplies.
// The link label takes one of two forms, chosen once in the constructor: a clickable link when
// HasBrowser says yes, otherwise the bare address as text. A click goes through WebLink::Launch,
// and a false return becomes a warning box.
#define KEZ85_VERSION "8.5"
#endif

namespace kez {

CAboutDlg::CAboutDlg(QWidget *parent) : QDialog(parent), link_(new QLabel(this)) {
  setWindowTitle(QStringLiteral("About KEZ"));
  auto *icon = new QLabel(this);
  icon->setPixmap(programIcon().pixmap(64, 64));
  icon->setAlignment(Qt::AlignTop);

  auto *text = new QLabel(this);
  text->setText(QStringLiteral("<b>KEZ85</b> version %1<br>"
                               "Transmission-line calculator<br><br>"
                               "Korvane Design Software<br>"
                               "Orvane QE tool set")
                    .arg(QStringLiteral(KEZ85_VERSION)));

  const QString url = WebLink::address().toString();
  if (webLink().HasBrowser()) {
    // %1 stands twice, so one arg call fills both the target and the visible text; escaping keeps
    // an ampersand or a quote in the address from breaking the markup.
    link_->setText(QStringLiteral("<a href=\"%1\" style=\"color:#000080\">%1</a>").arg(url.toHtmlEscaped()));
    link_->setCursor(Qt::PointingHandCursor);
    link_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(link_, &QLabel::linkActivated, this, [] {
      // Launch asks for a browser again, so one that disappeared while the box was open also ends
      // in the warning.
      if (!webLink().Launch())
        uiShow(UiBoxKind::Warning, QStringLiteral("Cannot find or open Web browser."),
               QStringLiteral("Warning"));
    });
  } else {
    link_->setText(url);
  }

  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto *column = new QVBoxLayout;
  column->addWidget(text);
  column->addWidget(link_);
  auto *row = new QHBoxLayout;
  row->addWidget(icon);
  row->addLayout(column, 1);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(buttons);
}

} // namespace kez
