// The structure form and the table of the five structures.
#include "kez/gui/forms/structure_form.h"

#include <array>
#include <initializer_list>
#include <utility>

#include "kez/gui/document/kez_doc.h"
#include "kez/gui/forms/coupled_results.h"
#include "kez/gui/forms/microstrip_checks.h"
#include "linephys/dispersion_range.h"

namespace kez {

namespace {

// Above this width-to-spacing ratio the stripline model's error passes 0.5%.
constexpr double kMaxWidthToSpacing = 10.0;
// Thicker strips than a tenth of the ground spacing leave the coupled stripline model's range.
constexpr double kMaxThicknessRatio = 0.1;

bool magneticMicrostripRule(CKezBaseView &form, int id, const QString &text) {
  return CheckMicrostripField(form, id, text, true);
}

bool coupledMicrostripRule(CKezBaseView &form, int id, const QString &text) {
  return CheckMicrostripField(form, id, text, false);
}

bool striplineWidthRule(CKezBaseView &form, int id, const QString &text) {
  if (id != ctl::W || text.isEmpty() || form.mode() != CKezFormView::kAnalysisCode)
    return true;
  const double b = CNumber(form.GetFieldText(ctl::B));
  return !(b > 0.0 && linephys::OutsideAbove(CNumber(text) / b, kMaxWidthToSpacing)) ||
         form.Confirm(61455, id);
}

bool coupledStriplineThicknessRule(CKezBaseView &form, int id, const QString &text) {
  if (id != ctl::B || text.isEmpty())
    return true;
  // The strip thickness is that of the top layer.
  const double b = CNumber(text);
  const double t = CNumber(form.GetFieldText(ctl::LayerThickness[2]));
  return !(b > 0.0 && linephys::OutsideAbove(t / b, kMaxThicknessRatio)) || form.Confirm(61465, id);
}

QString s(const char *text) { return QString::fromLatin1(text); }

std::vector<FieldSpec> fields(std::initializer_list<std::pair<int, const char *>> list) {
  std::vector<FieldSpec> out;
  for (const auto &[id, label] : list)
    out.push_back({id, s(label)});
  return out;
}

FormSpec spec(std::vector<FieldSpec> dimensions, bool coupled, std::vector<FieldSpec> required,
              std::vector<FieldSpec> optional, bool coaxialMetal, CrossSection picture) {
  FormSpec f;
  f.dimensions = std::move(dimensions);
  f.coupled = coupled;
  f.substrateRequired = std::move(required);
  f.substrateOptional = std::move(optional);
  f.coaxialMetal = coaxialMetal;
  f.picture = picture;
  return f;
}

const std::vector<int> kCommonZeros = {ctl::TAND, ctl::RGH, ctl::F, ctl::E, ctl::P};
const std::vector<ResultKeyTarget> kSingleLineKeys = {
    {s("E"), ctl::E}, {s("P"), ctl::P}, {s("W"), ctl::W}, {s("Z"), ctl::Z0}};
const std::vector<ResultKeyTarget> kCoupledKeys = {{s("E"), ctl::E},   {s("P"), ctl::P},  {s("W"), ctl::W},
                                                   {s("S"), ctl::S},   {s("K"), ctl::K},  {s("Z0"), ctl::Z0},
                                                   {s("ZE"), ctl::Ze}, {s("ZO"), ctl::Zo}};
const std::vector<FieldBinding> kCoupledBindings = {
    {ctl::S, &CKEZDoc::S}, {ctl::K, &CKEZDoc::K}, {ctl::Zo, &CKEZDoc::Zo}, {ctl::Ze, &CKEZDoc::Ze}};

std::vector<FieldBinding> join(std::vector<FieldBinding> a, const std::vector<FieldBinding> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::array<StructureRow, 5> &structureTable() {
  static const std::array<StructureRow, 5> rows = {{
      {1,
       spec(fields({{ctl::W, "W"}}), false, fields({{ctl::H, "H"}, {ctl::ER, "ER"}}),
            fields({{ctl::HU, "HU"},
                    {ctl::TAND, "TAND"},
                    {ctl::Msat, "Msat"},
                    {ctl::Tanm, "Tanm"},
                    {ctl::Mrem, "Mrem"}}),
            false, CrossSection::Microstrip),
       s("qjms"),
       s("qjkez1"),
       s("MS"),
       {s("H"), s("HU"), s("W")},
       {{ctl::H, &CKEZDoc::H},
        {ctl::Z0, &CKEZDoc::Z0},
        {ctl::W, &CKEZDoc::W},
        {ctl::HU, &CKEZDoc::HU},
        {ctl::TAND, &CKEZDoc::TAND},
        {ctl::RGH, &CKEZDoc::RGH},
        {ctl::Msat, &CKEZDoc::MSAT},
        {ctl::Mrem, &CKEZDoc::MREM},
        {ctl::Tanm, &CKEZDoc::TANM}},
       {ctl::W},
       {ctl::Z0},
       {s("ms")},
       {ctl::H, ctl::ER},
       {ctl::W},
       {ctl::Z0},
       true,
       magneticMicrostripRule,
       {ctl::Msat, ctl::Tanm, ctl::TAND, ctl::Mrem, ctl::RGH, ctl::F, ctl::E, ctl::P},
       kSingleLineKeys,
       true},
      {2,
       spec(fields({{ctl::W, "W"}, {ctl::S, "S"}}), true, fields({{ctl::H, "H"}, {ctl::ER, "ER"}}),
            fields({{ctl::HU, "HU"}, {ctl::TAND, "TAND"}}), false, CrossSection::CoupledMicrostrip),
       s("qjms"),
       s("qjcpl3"),
       s("MS"),
       {s("H"), s("HU"), s("W"), s("S")},
       join({{ctl::H, &CKEZDoc::H},
             {ctl::Z0, &CKEZDoc::Z0},
             {ctl::W, &CKEZDoc::W},
             {ctl::HU, &CKEZDoc::HU},
             {ctl::TAND, &CKEZDoc::TAND},
             {ctl::RGH, &CKEZDoc::RGH}},
            kCoupledBindings),
       {ctl::W, ctl::S},
       {ctl::Z0, ctl::K, ctl::Zo, ctl::Ze},
       {s("ms"), s("cpl")},
       {ctl::H, ctl::ER},
       {ctl::W, ctl::S},
       {},
       true,
       coupledMicrostripRule,
       kCommonZeros,
       kCoupledKeys,
       true},
      {3,
       spec(fields({{ctl::W, "W"}}), false, fields({{ctl::B, "B"}, {ctl::ER, "ER"}}),
            fields({{ctl::TAND, "TAND"}}), false, CrossSection::Stripline),
       s("qjsl"),
       s("qjkez1"),
       s("SL"),
       {s("B"), s("W")},
       {{ctl::Z0, &CKEZDoc::Z0},
        {ctl::W, &CKEZDoc::W},
        {ctl::TAND, &CKEZDoc::TAND},
        {ctl::RGH, &CKEZDoc::RGH},
        {ctl::B, &CKEZDoc::B}},
       {ctl::W},
       {ctl::Z0},
       {s("sl")},
       {ctl::B, ctl::ER},
       {ctl::W},
       {ctl::Z0},
       true,
       striplineWidthRule,
       kCommonZeros,
       kSingleLineKeys,
       true},
      {4,
       spec(fields({{ctl::W, "W"}, {ctl::S, "S"}}), true, fields({{ctl::B, "B"}, {ctl::ER, "ER"}}),
            fields({{ctl::TAND, "TAND"}}), false, CrossSection::CoupledStripline),
       s("qjsl"),
       s("qjcpl3"),
       s("SL"),
       {s("B"), s("W"), s("S")},
       join({{ctl::B, &CKEZDoc::B},
             {ctl::Z0, &CKEZDoc::Z0},
             {ctl::W, &CKEZDoc::W},
             {ctl::TAND, &CKEZDoc::TAND},
             {ctl::RGH, &CKEZDoc::RGH}},
            kCoupledBindings),
       {ctl::W, ctl::S},
       {ctl::Z0, ctl::K, ctl::Zo, ctl::Ze},
       {s("sl"), s("cpl")},
       {ctl::B, ctl::ER},
       {ctl::W, ctl::S},
       {},
       true,
       coupledStriplineThicknessRule,
       kCommonZeros,
       kCoupledKeys,
       true},
      {5,
       // Its one metal is the conductor's, sent without a thickness of its own.
       spec(fields({{ctl::D, "D"}}), false, fields({{ctl::ER, "ER"}, {ctl::DO, "DO"}}),
            fields({{ctl::TAND, "TAND"}}), true, CrossSection::CoaxialCable),
       {},
       s("qjcab1"),
       s("CAB"),
       {s("D"), s("DO")},
       {{ctl::Z0, &CKEZDoc::Z0},
        {ctl::D, &CKEZDoc::D},
        {ctl::DO, &CKEZDoc::DO},
        {ctl::TAND, &CKEZDoc::TAND},
        {ctl::RGH, &CKEZDoc::RGH}},
       {ctl::DO, ctl::D},
       {ctl::Z0},
       {s("cab")},
       {ctl::ER},
       {ctl::D, ctl::DO},
       {ctl::Z0, ctl::DO},
       false,
       nullptr,
       kCommonZeros,
       {{s("E"), ctl::E}, {s("P"), ctl::P}, {s("Z"), ctl::Z0}, {s("DO"), ctl::DO}, {s("D"), ctl::D}},
       false},
  }};
  return rows;
}

} // namespace

const StructureRow *FindStructureRow(int32_t structure) {
  for (const StructureRow &row : structureTable())
    if (row.structure == structure)
      return &row;
  return nullptr;
}

CStructureFormView::CStructureFormView(CKEZDoc &doc, const StructureRow &row, QWidget *parent,
                                       FormSeams seams)
    : CKezBaseView(doc, row.spec, parent, seams), row_(row) {
  substrateSymbol_ = row.substrateSymbol;
  lineSymbol_ = row.lineSymbol;
  medium_ = row.medium;
  exportedParams_ << row.exportedParams;
  for (const FieldBinding &b : row.bindings)
    bindField(b.id, b.member);
  for (int id : row.analysisWatches)
    watchForAutoCalc(id, kAnalysisCode);
  for (int id : row.synthesisWatches)
    watchForAutoCalc(id, kSynthesisCode);
}

bool CStructureFormView::BuildInputDeck() {
  deck_ = row_.deckWords;
  return CKezBaseView::BuildInputDeck();
}

bool CStructureFormView::ValidateInputs() {
  ready_ = 0;
  bool ok = RequireFields(row_.requiredAlways);
  if (mode_ == kSynthesisCode)
    ok = RequireFields(row_.spec.coupled ? CoupledSynthesisFields(*this) : row_.requiredForSynthesis) && ok;
  if (mode_ == kAnalysisCode)
    ok = RequireFields(row_.requiredForAnalysis) && ok;
  if (!row_.checksMetalLayers)
    return ok;
  return ValidateMetalLayers() && ok;
}

int32_t CStructureFormView::PrintRunMode() const {
  for (int id : row_.requiredForAnalysis)
    if (HasValue(id) == 0)
      return kSynthesisCode;
  return kAnalysisCode;
}

QString CStructureFormView::CheckField(int id) {
  const QString text = GetFieldText(id);
  if (RefuseSweep(id, text) || RefuseUnreadable(id, text))
    return kErrorMarker;
  if (row_.fieldRule != nullptr && !row_.fieldRule(*this, id, text))
    return kErrorMarker;
  return DefaultZero(id, text, row_.zeroDefaults);
}

void CStructureFormView::ParseResult(const QString &line) {
  const QString key = ResultKey(line);
  if (key.isEmpty() || (row_.ratioKeysIgnored && key.contains(QLatin1Char('/'))))
    return;
  for (const ResultKeyTarget &k : row_.resultKeys)
    if (key.startsWith(k.prefix, Qt::CaseInsensitive)) {
      ApplyResult(line, k.id);
      return;
    }
}

} // namespace kez
