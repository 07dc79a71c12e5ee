// The edge-coupled symmetric microstrip form.
#pragma once

#include "kez/gui/kez_base_view.h"

namespace kez {

class CMicrostripCSView : public CKezBaseView {
  Q_OBJECT
public:
  explicit CMicrostripCSView(CKEZDoc &doc, QWidget *parent = nullptr);
  static FormSpec formSpec();

  void ParseResult(const QString &line) override;
  bool BuildInputDeck() override;
  bool ValidateInputs() override;
  QString CheckField(int id) override;
};

} // namespace kez
