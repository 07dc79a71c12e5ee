// The single stripline form.
#pragma once

#include "kez/gui/kez_base_view.h"

namespace kez {

class CStriplineView : public CKezBaseView {
  Q_OBJECT
public:
  explicit CStriplineView(CKEZDoc &doc, QWidget *parent = nullptr);
  static FormSpec formSpec();

  void ParseResult(const QString &line) override;
  bool BuildInputDeck() override;
  bool ValidateInputs() override;
  QString CheckField(int id) override;
};

} // namespace kez
