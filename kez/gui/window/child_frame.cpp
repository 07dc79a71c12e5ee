// The child frame.
#include "kez/gui/window/child_frame.h"

#include <QCloseEvent>

#include "kez/gui/base/gui_profile.h"
#include "kez/gui/base/toolbar_icons.h"
#include "kez/gui/document/kez_doc.h"
#include "kez/gui/document/kez_view.h"
#include "kez/gui/forms/doc_templates.h"

namespace kez {

namespace {
constexpr int kDefaultChildWidth = 945; // every column of the widest form shows
constexpr int kDefaultChildHeight = 800;
} // namespace

CChildFrame::CChildFrame(CKezView *view, QWidget *parent) : QMdiSubWindow(parent), view_(view) {
  setWidget(view);
  // A successful close deletes the window later on its own, so a caller must not keep using the
  // pointer after close().
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowIcon(programIcon());
  const CKEZDoc &doc = view->document();
  QString title = doc.title();
  // A document without a title of its own shows the trimmed title of its template.
  if (title.isEmpty())
    title = templateOf(doc.templateIndex()).title.trimmed();
  setWindowTitle(title);
  // Each side falls back on its own when the stored number is zero or negative: a width of 500
  // with a height of -3 gives 500 by 800.
  const int width = profileInt(kLatestSetup, QStringLiteral("childwidth"), kDefaultChildWidth);
  const int height = profileInt(kLatestSetup, QStringLiteral("childheight"), kDefaultChildHeight);
  setGeometry(0, 0, width > 0 ? width : kDefaultChildWidth, height > 0 ? height : kDefaultChildHeight);
}

CKEZDoc &CChildFrame::document() const { return view_->document(); }

void CChildFrame::closeEvent(QCloseEvent *event) {
  CKEZDoc &doc = view_->document();
  // Taken before removeView below, which lowers the count. With two windows on one document, only
  // the second to close finds itself last.
  const bool last = doc.views().size() == 1;
  if (last && doc.isModified() && canCloseDocument && !canCloseDocument(doc)) {
    // The refusal comes before the size is written and the view removed, so a window that stays
    // open is still counted by its document.
    event->ignore();
    return;
  }
  profileWriteStrings(kLatestSetup, {{QStringLiteral("childheight"), QString::number(height())},
                                     {QStringLiteral("childwidth"), QString::number(width())}});
  // The view itself goes later (deferred deletion); the document must not count it meanwhile.
  doc.removeView(view_);
  if (last) {
    doc.OnCloseDocument();
    if (documentClosed)
      documentClosed(doc);
  }
  QMdiSubWindow::closeEvent(event);
}

} // namespace kez
