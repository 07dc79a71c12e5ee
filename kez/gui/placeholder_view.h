// The view a template shows until its structure form is installed: it starts the engine like
// every view and shows the output list.
#pragma once

#include "kez/gui/kez_view.h"

class QPlainTextEdit;

namespace kez {

class CPlaceholderView : public CKezView {
  Q_OBJECT
public:
  CPlaceholderView(CKEZDoc &doc, QWidget *parent = nullptr);
  void OnInitialUpdate() override;
  void UpdateData(bool save) override;
  void PrintView(QPrinter &printer) override;
  // Moves the pending engine output into the document and the output box.
  void ShowOutput();
  QString outputText() const;

private:
  QPlainTextEdit *output_;
};

} // namespace kez
