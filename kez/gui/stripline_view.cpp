// The single stripline form: fields, checks and result keys.
#include "kez/gui/stripline_view.h"

#include "kez/gui/kez_doc.h"

namespace kez {

namespace {
// Above this width-to-spacing ratio the model's error passes 0.5%.
constexpr double kMaxWidthToSpacing = 10.0;
} // namespace

FormSpec CStriplineView::formSpec() {
  FormSpec s;
  s.dimensions = {{ctl::W, QStringLiteral("W")}};
  s.substrateRequired = {{ctl::B, QStringLiteral("B")}, {ctl::ER, QStringLiteral("ER")}};
  s.substrateOptional = {{ctl::TAND, QStringLiteral("TAND")}};
  s.picture = CrossSection::Stripline;
  return s;
}

CStriplineView::CStriplineView(CKEZDoc &doc, QWidget *parent) : CKezBaseView(doc, formSpec(), parent) {
  substrateSymbol_ = QStringLiteral("qjsl");
  lineSymbol_ = QStringLiteral("qjkez1");
  medium_ = QStringLiteral("SL");
  exportedParams_ << QStringLiteral("B") << QStringLiteral("W");
  bindField(ctl::Z0, &CKEZDoc::Z0);
  bindField(ctl::W, &CKEZDoc::W);
  bindField(ctl::TAND, &CKEZDoc::TAND);
  bindField(ctl::RGH, &CKEZDoc::RGH);
  bindField(ctl::B, &CKEZDoc::B);
  watchForAutoCalc(ctl::W, kAnalysisCode);
  watchForAutoCalc(ctl::Z0, kSynthesisCode);
}

bool CStriplineView::BuildInputDeck() {
  deck_.clear();
  deck_ << QStringLiteral("sl");
  return CKezBaseView::BuildInputDeck();
}

bool CStriplineView::ValidateInputs() {
  ready_ = 0;
  bool ok = RequireFields({ctl::B, ctl::ER});
  if (mode_ == kSynthesisCode)
    ok = RequireFields({ctl::Z0}) && ok;
  if (mode_ == kAnalysisCode)
    ok = RequireFields({ctl::W}) && ok;
  return ValidateMetalLayers() && ok;
}

QString CStriplineView::CheckField(int id) {
  const QString text = GetFieldText(id);
  if (RefuseSweep(id, text))
    return kErrorMarker;
  if (id == ctl::W && !text.isEmpty() && mode_ == kAnalysisCode) {
    const double b = CNumber(GetFieldText(ctl::B));
    if (b > 0.0 && CNumber(text) / b > kMaxWidthToSpacing && !Confirm(61455, id))
      return kErrorMarker;
  }
  return DefaultZero(id, text, {ctl::TAND, ctl::RGH, ctl::F, ctl::E, ctl::P});
}

void CStriplineView::ParseResult(const QString &line) {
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
