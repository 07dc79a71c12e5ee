// The placeholder structure view.
#include "kez/gui/placeholder_view.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QTextDocument>
#include <QVBoxLayout>

#include "kez/gui/kez_doc.h"

namespace kez {

CPlaceholderView::CPlaceholderView(CKEZDoc &doc, QWidget *parent)
    : CKezView(doc, parent), output_(new QPlainTextEdit(this)) {
  output_->setReadOnly(true);
  output_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  output_->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(output_);
}

void CPlaceholderView::OnInitialUpdate() {
  document().connection().Initialize(engineMode());
  // A document read from a file shows what it stored, not the fresh engine output.
  if (document().loaded != 0) {
    EngineOutputList().clear();
    output_->setPlainText(document().outputLines.join(QLatin1Char('\n')));
    return;
  }
  ShowOutput();
}

void CPlaceholderView::ShowOutput() {
  document().outputLines.append(EngineOutputList());
  EngineOutputList().clear();
  output_->setPlainText(document().outputLines.join(QLatin1Char('\n')));
}

QString CPlaceholderView::outputText() const { return output_->toPlainText(); }

void CPlaceholderView::UpdateData(bool /*save: the placeholder has no fields*/) {}

void CPlaceholderView::PrintView(QPrinter &printer) {
  QTextDocument text;
  text.setDefaultFont(output_->font());
  text.setPlainText(document().outputLines.join(QLatin1Char('\n')));
  text.print(&printer);
}

} // namespace kez
