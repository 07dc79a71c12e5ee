// The structure-view base keeps its document's list of views current.
#include "kez/gui/document/kez_view.h"

#include "kez/gui/document/kez_doc.h"

namespace kez {

CKezView::CKezView(CKEZDoc &doc, QWidget *parent) : QWidget(parent), doc_(doc), alive_(&doc) {
  doc_.addView(this);
}

CKezView::~CKezView() {
  if (!alive_.isNull())
    alive_->removeView(this);
}

} // namespace kez
