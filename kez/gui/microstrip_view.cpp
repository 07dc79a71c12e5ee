// The single microstrip form: fields, checks and result keys.
#include "kez/gui/microstrip_view.h"

#include "kez/gui/kez_doc.h"
#include "kez/gui/microstrip_checks.h"

namespace kez {

FormSpec CMicrostripView::formSpec() {
  FormSpec s;
  s.dimensions = {{ctl::W, QStringLiteral("W")}};
  s.substrateRequired = {{ctl::H, QStringLiteral("H")}, {ctl::ER, QStringLiteral("ER")}};
  s.substrateOptional = {{ctl::HU, QStringLiteral("HU")},
                         {ctl::TAND, QStringLiteral("TAND")},
                         {ctl::Msat, QStringLiteral("Msat")},
                         {ctl::Tanm, QStringLiteral("Tanm")},
                         {ctl::Mrem, QStringLiteral("Mrem")}};
  s.picture = CrossSection::Microstrip;
  return s;
}

CMicrostripView::CMicrostripView(CKEZDoc &doc, QWidget *parent) : CKezBaseView(doc, formSpec(), parent) {
  substrateSymbol_ = QStringLiteral("qjms");
  lineSymbol_ = QStringLiteral("qjkez1");
  medium_ = QStringLiteral("MS");
  exportedParams_ << QStringLiteral("H") << QStringLiteral("HU") << QStringLiteral("W");
  bindField(ctl::H, &CKEZDoc::H);
  bindField(ctl::Z0, &CKEZDoc::Z0);
  bindField(ctl::W, &CKEZDoc::W);
  bindField(ctl::HU, &CKEZDoc::HU);
  bindField(ctl::TAND, &CKEZDoc::TAND);
  bindField(ctl::RGH, &CKEZDoc::RGH);
  bindField(ctl::Msat, &CKEZDoc::MSAT);
  bindField(ctl::Mrem, &CKEZDoc::MREM);
  bindField(ctl::Tanm, &CKEZDoc::TANM);
  watchForAutoCalc(ctl::W, kAnalysisCode);
  watchForAutoCalc(ctl::Z0, kSynthesisCode);
}

bool CMicrostripView::BuildInputDeck() {
  deck_.clear();
  deck_ << QStringLiteral("ms");
  return CKezBaseView::BuildInputDeck();
}

bool CMicrostripView::ValidateInputs() {
  ready_ = 0;
  bool ok = RequireFields({ctl::H, ctl::ER});
  if (mode_ == kSynthesisCode)
    ok = RequireFields({ctl::Z0}) && ok;
  if (mode_ == kAnalysisCode)
    ok = RequireFields({ctl::W}) && ok;
  return ValidateMetalLayers() && ok;
}

QString CMicrostripView::CheckField(int id) {
  const QString text = GetFieldText(id);
  if (RefuseSweep(id, text))
    return kErrorMarker;
  if (!CheckMicrostripField(*this, id, text, true))
    return kErrorMarker;
  return DefaultZero(id, text,
                     {ctl::Msat, ctl::Tanm, ctl::TAND, ctl::Mrem, ctl::RGH, ctl::F, ctl::E, ctl::P});
}

void CMicrostripView::ParseResult(const QString &line) {
  const QString key = ResultKey(line);
  if (key.isEmpty() || key.contains(QLatin1Char('/')))
    return; // "W/" is a ratio, not a width
  int target = 0;
  switch (key[0].toUpper().unicode()) {
  case 'E':
    target = ctl::E;
    break;
  case 'P':
    target = ctl::P;
    break;
  case 'W':
    target = ctl::W;
    break;
  case 'Z':
    target = ctl::Z0;
    break;
  default:
    break;
  }
  ApplyResult(line, target);
}

} // namespace kez
