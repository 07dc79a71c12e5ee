// The edge-coupled symmetric stripline form.
#pragma once

#include "kez/gui/kez_base_view.h"

namespace kez {

class CStriplineECView : public CKezBaseView {
  Q_OBJECT
public:
  explicit CStriplineECView(CKEZDoc &doc, QWidget *parent = nullptr);
  static FormSpec formSpec();

  void ParseResult(const QString &line) override;
  bool BuildInputDeck() override;
  bool ValidateInputs() override;
  QString CheckField(int id) override;
};

} // namespace kez
