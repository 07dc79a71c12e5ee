// The coaxial cable form: fields, checks and result keys. Its one metal is the conductor's,
// sent without a thickness of its own.
#include "kez/gui/coax_view.h"

#include "kez/gui/kez_doc.h"

namespace kez {

// Describes the coaxial form to CKezBaseView, which receives the spec before the constructor body
// binds the fields. Z0 is watched for synthesis, D and DO for analysis, and ValidateInputs asks
// for the matching inputs: Z0 and DO in one mode, D and DO in the other, with ER in both. A result
// line finds its field through the first letter of its key.
FormSpec CCoaxialCableView::formSpec() {
  FormSpec s;
  s.dimensions = {{ctl::D, QStringLiteral("D")}};
  s.substrateRequired = {{ctl::ER, QStringLiteral("ER")}, {ctl::DO, QStringLiteral("DO")}};
  s.substrateOptional = {{ctl::TAND, QStringLiteral("TAND")}};
  s.coaxialMetal = true;
  s.picture = CrossSection::CoaxialCable;
  return s;
}

CCoaxialCableView::CCoaxialCableView(CKEZDoc &doc, QWidget *parent) : CKezBaseView(doc, formSpec(), parent) {
  lineSymbol_ = QStringLiteral("qjcab1");
  medium_ = QStringLiteral("CAB");
  exportedParams_ << QStringLiteral("D") << QStringLiteral("DO");
  bindField(ctl::Z0, &CKEZDoc::Z0);
  bindField(ctl::D, &CKEZDoc::D);
  bindField(ctl::DO, &CKEZDoc::DO);
  bindField(ctl::TAND, &CKEZDoc::TAND);
  bindField(ctl::RGH, &CKEZDoc::RGH);
  watchForAutoCalc(ctl::Z0, kSynthesisCode);
  watchForAutoCalc(ctl::DO, kAnalysisCode);
  watchForAutoCalc(ctl::D, kAnalysisCode);
}

// The deck is emptied and "cab" put in first, before the base class goes on, so that no line of an
// earlier build stays in front.
bool CCoaxialCableView::BuildInputDeck() {
  deck_.clear();
  deck_ << QStringLiteral("cab");
  return CKezBaseView::BuildInputDeck();
}

bool CCoaxialCableView::ValidateInputs() {
  ready_ = 0;
  bool ok = RequireFields({ctl::ER});
  // ok stands last in the && so that the second RequireFields call still runs when ER has already
  // failed.
  if (mode_ == kSynthesisCode)
    ok = RequireFields({ctl::Z0, ctl::DO}) && ok;
  if (mode_ == kAnalysisCode)
    ok = RequireFields({ctl::D, ctl::DO}) && ok;
  return ok;
}

QString CCoaxialCableView::CheckField(int id) {
  const QString text = GetFieldText(id);
  if (RefuseSweep(id, text))
    return kErrorMarker;
  return DefaultZero(id, text, {ctl::TAND, ctl::RGH, ctl::F, ctl::E, ctl::P});
}

void CCoaxialCableView::ParseResult(const QString &line) {
  const QString key = ResultKey(line);
  if (key.isEmpty())
    return;
  int target = 0;
  switch (key[0].toUpper().unicode()) {
  case 'E':
    target = ctl::E;
    break;
  case 'P':
    target = ctl::P;
    break;
  case 'Z':
    target = ctl::Z0;
    break;
  case 'D':
    // Two keys share this letter: "DO" fills DO, while a bare "D" or another second letter fills
    // D.
    target = key.size() > 1 && key[1].toUpper() == QLatin1Char('O') ? ctl::DO : ctl::D;
    break;
  default:
    break;
  }
  ApplyResult(line, target);
}

} // namespace kez
