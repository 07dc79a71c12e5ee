// The edge-coupled symmetric stripline form: fields, checks and result keys.
#include "kez/gui/stripline_ec_view.h"

#include "kez/gui/coupled_results.h"
#include "kez/gui/kez_doc.h"

namespace kez {

namespace {
// Thicker strips than a tenth of the ground spacing leave the model's range.
constexpr double kMaxThicknessRatio = 0.1;
} // namespace

FormSpec CStriplineECView::formSpec() {
  FormSpec s;
  s.dimensions = {{ctl::W, QStringLiteral("W")}, {ctl::S, QStringLiteral("S")}};
  s.coupled = true;
  s.substrateRequired = {{ctl::B, QStringLiteral("B")}, {ctl::ER, QStringLiteral("ER")}};
  s.substrateOptional = {{ctl::TAND, QStringLiteral("TAND")}};
  s.picture = CrossSection::CoupledStripline;
  return s;
}

CStriplineECView::CStriplineECView(CKEZDoc &doc, QWidget *parent) : CKezBaseView(doc, formSpec(), parent) {
  substrateSymbol_ = QStringLiteral("qjsl");
  lineSymbol_ = QStringLiteral("qjcpl3");
  medium_ = QStringLiteral("SL");
  exportedParams_ << QStringLiteral("B") << QStringLiteral("W") << QStringLiteral("S");
  bindField(ctl::B, &CKEZDoc::B);
  bindField(ctl::Z0, &CKEZDoc::Z0);
  bindField(ctl::W, &CKEZDoc::W);
  bindField(ctl::TAND, &CKEZDoc::TAND);
  bindField(ctl::RGH, &CKEZDoc::RGH);
  bindField(ctl::S, &CKEZDoc::S);
  bindField(ctl::K, &CKEZDoc::K);
  bindField(ctl::Zo, &CKEZDoc::Zo);
  bindField(ctl::Ze, &CKEZDoc::Ze);
  for (int id : {ctl::W, ctl::S})
    watchForAutoCalc(id, kAnalysisCode);
  for (int id : {ctl::Z0, ctl::K, ctl::Zo, ctl::Ze})
    watchForAutoCalc(id, kSynthesisCode);
}

bool CStriplineECView::BuildInputDeck() {
  deck_.clear();
  deck_ << QStringLiteral("sl") << QStringLiteral("cpl");
  return CKezBaseView::BuildInputDeck();
}

bool CStriplineECView::ValidateInputs() {
  ready_ = 0;
  bool ok = RequireFields({ctl::B, ctl::ER});
  if (mode_ == kSynthesisCode)
    ok = RequireFields(CoupledSynthesisFields(*this)) && ok;
  if (mode_ == kAnalysisCode)
    ok = RequireFields({ctl::W, ctl::S}) && ok;
  return ValidateMetalLayers() && ok;
}

QString CStriplineECView::CheckField(int id) {
  const QString text = GetFieldText(id);
  if (RefuseSweep(id, text))
    return kErrorMarker;
  if (id == ctl::B && !text.isEmpty()) {
    // The strip thickness is that of the top layer.
    const double b = CNumber(text);
    const double t = CNumber(GetFieldText(ctl::LayerThickness[2]));
    if (b > 0.0 && t / b > kMaxThicknessRatio && !Confirm(61465, id))
      return kErrorMarker;
  }
  return DefaultZero(id, text, {ctl::TAND, ctl::RGH, ctl::F, ctl::E, ctl::P});
}

void CStriplineECView::ParseResult(const QString &line) {
  ApplyResult(line, CoupledResultTarget(ResultKey(line)));
}

} // namespace kez
