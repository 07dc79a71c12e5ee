// The edge-coupled symmetric microstrip form: fields, checks and result keys.
#include "kez/gui/microstrip_cs_view.h"

#include "kez/gui/coupled_results.h"
#include "kez/gui/kez_doc.h"
#include "kez/gui/microstrip_checks.h"

namespace kez {

FormSpec CMicrostripCSView::formSpec() {
  FormSpec s;
  s.dimensions = {{ctl::W, QStringLiteral("W")}, {ctl::S, QStringLiteral("S")}};
  s.coupled = true;
  s.substrateRequired = {{ctl::H, QStringLiteral("H")}, {ctl::ER, QStringLiteral("ER")}};
  s.substrateOptional = {{ctl::HU, QStringLiteral("HU")}, {ctl::TAND, QStringLiteral("TAND")}};
  s.picture = CrossSection::CoupledMicrostrip;
  return s;
}

CMicrostripCSView::CMicrostripCSView(CKEZDoc &doc, QWidget *parent) : CKezBaseView(doc, formSpec(), parent) {
  substrateSymbol_ = QStringLiteral("qjms");
  lineSymbol_ = QStringLiteral("qjcpl3");
  medium_ = QStringLiteral("MS");
  exportedParams_ << QStringLiteral("H") << QStringLiteral("HU") << QStringLiteral("W")
                  << QStringLiteral("S");
  bindField(ctl::H, &CKEZDoc::H);
  bindField(ctl::Z0, &CKEZDoc::Z0);
  bindField(ctl::W, &CKEZDoc::W);
  bindField(ctl::HU, &CKEZDoc::HU);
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

bool CMicrostripCSView::BuildInputDeck() {
  deck_.clear();
  deck_ << QStringLiteral("ms") << QStringLiteral("cpl");
  return CKezBaseView::BuildInputDeck();
}

bool CMicrostripCSView::ValidateInputs() {
  ready_ = 0;
  bool ok = RequireFields({ctl::H, ctl::ER});
  if (mode_ == kSynthesisCode)
    ok = RequireFields(CoupledSynthesisFields(*this)) && ok;
  if (mode_ == kAnalysisCode)
    ok = RequireFields({ctl::W, ctl::S}) && ok;
  return ValidateMetalLayers() && ok;
}

QString CMicrostripCSView::CheckField(int id) {
  const QString text = GetFieldText(id);
  if (RefuseSweep(id, text))
    return kErrorMarker;
  if (!CheckMicrostripField(*this, id, text, false))
    return kErrorMarker;
  return DefaultZero(id, text, {ctl::TAND, ctl::RGH, ctl::F, ctl::E, ctl::P});
}

void CMicrostripCSView::ParseResult(const QString &line) {
  ApplyResult(line, CoupledResultTarget(ResultKey(line)));
}

} // namespace kez
