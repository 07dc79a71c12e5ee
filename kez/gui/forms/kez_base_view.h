// The metal-aware layer of the structure forms: three metal layers (bottom, middle, top) chosen
// from the document's metal table, their lines in the input deck and their text in the output,
// the layer Reset that closes gaps, the new-metal dialog, and the pieces every form's field
// checks, required fields and result lines are made of.
#pragma once

#include <QStringList>

#include <vector>

#include "kez/gui/forms/kez_form_view.h"

namespace kez {

class CKezBaseView : public CKezFormView {
  Q_OBJECT
public:
  CKezBaseView(CKEZDoc &doc, const FormSpec &spec, QWidget *parent = nullptr, FormSeams seams = {});

  bool BuildInputDeck() override;
  bool ValidateInputs() override;
  QString ExportParamValue(const QString &name) override;
  QString MetalLayerText(int layer) override;
  // A weight in ounces as a thickness in the dimension unit ("%.8f"; 1 oz = 1.35 mil).
  QString WeightToThickness(const QString &weight) const;

  void OnMetalSelected(int layer);
  void OnLayerReset(int layer);
  void OnThicknessFocus(int layer);
  void OnAddNewMetal();

  const QStringList &exportedParams() const { return exportedParams_; }

  // A rule that failed: Yes keeps the text; No moves the focus there and fails.
  bool Confirm(int32_t message, int id);
  // A rule that failed with a message that has only OK.
  void Refuse(int32_t message, int id);

protected:
  void DoDataExchange(bool save) override;
  void OnFormInitialUpdate() override;
  void OnDocumentReset() override;
  bool eventFilter(QObject *watched, QEvent *event) override;

  // The metal-layer test: a layer with a resistivity needs a thickness.
  bool ValidateMetalLayers();
  // Marks every empty one of the fields; true when none is empty.
  bool RequireFields(const std::vector<int> &ids);
  // The check every form makes first: a sweep is refused in synthesis.
  bool RefuseSweep(int id, const QString &text);
  // A numeric field whose text (each value of a sweep) does not start with a number: refused at
  // the field, so that no unreadable value reaches a check or the engine as 0.
  bool RefuseUnreadable(int id, const QString &text);
  // An empty optional field takes "0".
  QString DefaultZero(int id, const QString &text, const std::vector<int> &defaults);
  // Copies the value of a result line into a field, unless the user is in that field.
  void ApplyResult(const QString &line, int target);
  // The key of a result line: the characters between "#" and "=".
  static QString ResultKey(const QString &line);

  QStringList exportedParams_{QStringLiteral("RGH"), QStringLiteral("Met1"), QStringLiteral("Met2"),
                              QStringLiteral("Met3"), QStringLiteral("P")};

private:
  QString metalLine(int layer);
  QString thicknessText(int layer) const;
  void setThicknessLabelFor(const QString &code);
  void fillMetalCombos();
  void followCoupledChoice();

  bool coaxialMetal_;
};

} // namespace kez
