// Metal layers, the common deck and the shared pieces of the forms' checks.
#include "kez/gui/forms/kez_base_view.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "kez/gui/base/gui_profile.h"
#include "kez/gui/base/ui_notifier.h"
#include "kez/gui/dialogs/metal_dlg.h"
#include "kez/gui/document/kez_doc.h"

#include "common/msgkeys.h"

namespace kez {

namespace {

// Both a combo entry and a stored value: a reset layer holds this text as its name, so an empty
// name is not the only sign of a layer without metal.
const QString kNone = QStringLiteral("*None*");
// A metal with this code has its thickness entered as a weight in ounces, which is converted
// before it goes into the deck.
const QString kWeightCode = QStringLiteral("Rc");
constexpr double kMilsPerOunce = 1.35;
constexpr int kMetalComboPopupWidth = 150;
// Deck fields are numbered from 1000 in steps of 2; no form has more than this many numbers.
constexpr int32_t kMaxControlCount = 150;

// The document keeps the three layers in one flat array of four strings each: the thickness of the
// top layer is 2 * 4 + 3 = 11. The index is not checked here, so callers must pass a layer from 0
// to 2. The result is a reference, and writing to it changes the document.
QString &layerString(CKEZDoc &doc, int layer, int part) {
  return doc.layers[static_cast<std::size_t>(layer * 4 + part)];
}

// The order is that of the document's array and of the ids table in DoDataExchange; the three must
// change together.
enum LayerPart { kName = 0, kCode = 1, kResistivity = 2, kThickness = 3 };

} // namespace

// The controls exist once the base constructor has run. Each lookup may still give null, because a
// form need not have every metal row or the radio buttons, and such a control is skipped.
CKezBaseView::CKezBaseView(CKEZDoc &doc, const FormSpec &spec, QWidget *parent, FormSeams seams)
    : CKezFormView(doc, spec, parent, seams), coaxialMetal_(spec.coaxialMetal) {
  engineMode_ = 0;
  for (int layer = 0; layer < 3; ++layer) {
    // activated is emitted only when the user picks an entry. Filling the combo or setting its
    // index from code therefore does not run OnMetalSelected and overwrite the layer.
    if (auto *combo = qobject_cast<QComboBox *>(control(ctl::LayerName[layer])))
      connect(combo, &QComboBox::activated, this, [this, layer] { OnMetalSelected(layer); });
    if (auto *reset = qobject_cast<QPushButton *>(control(ctl::LayerReset[layer])))
      connect(reset, &QPushButton::clicked, this, [this, layer] { OnLayerReset(layer); });
    // QLineEdit has no signal for gaining focus, so eventFilter watches for it.
    if (QWidget *thickness = control(ctl::LayerThickness[layer]))
      thickness->installEventFilter(this);
  }
  if (auto *add = qobject_cast<QPushButton *>(control(ctl::AddMetal)))
    connect(add, &QPushButton::clicked, this, &CKezBaseView::OnAddNewMetal);
  // The second button toggles when it is switched on and when it is switched off, so one
  // connection follows both choices.
  if (auto *second = qobject_cast<QRadioButton *>(control(ctl::Radio2)))
    connect(second, &QRadioButton::toggled, this, [this] { followCoupledChoice(); });
}

void CKezBaseView::followCoupledChoice() {
  const auto *second = qobject_cast<QRadioButton *>(control(ctl::Radio2));
  if (second == nullptr)
    return;
  // Only the pair the radio buttons choose is sent; the other pair is shown but not typed in.
  const bool modes = second->isChecked();
  for (int id : {ctl::Z0, ctl::K})
    if (auto *e = qobject_cast<QLineEdit *>(control(id)))
      e->setReadOnly(modes);
  for (int id : {ctl::Zo, ctl::Ze})
    if (auto *e = qobject_cast<QLineEdit *>(control(id)))
      e->setReadOnly(!modes);
}

void CKezBaseView::OnFormInitialUpdate() {
  if (auto *first = qobject_cast<QRadioButton *>(control(ctl::Radio1))) {
    first->setChecked(true);
    if (auto *second = qobject_cast<QRadioButton *>(control(ctl::Radio2)))
      second->setChecked(false);
    // Called directly because setChecked emits nothing when the button already has that state, and
    // the read-only flags would then not be set.
    followCoupledChoice();
  }
  // The combos are filled before the document's values are shown, since a layer's name is selected
  // by looking it up among the entries.
  fillMetalCombos();
  UpdateData(false);
}

void CKezBaseView::OnDocumentReset() { fillMetalCombos(); }

void CKezBaseView::fillMetalCombos() {
  for (int layer = 0; layer < 3; ++layer) {
    auto *combo = qobject_cast<QComboBox *>(control(ctl::LayerName[layer]));
    if (combo == nullptr)
      continue;
    // Clearing drops the selection too; DoDataExchange sets it again from the document.
    combo->clear();
    combo->view()->setMinimumWidth(kMetalComboPopupWidth);
    addSorted(combo, kNone);
    // A name occurring several times in the metal table is listed once; OnMetalSelected decides
    // which of its entries is used.
    for (const MetalEntry &m : document().metals)
      if (combo->findText(m.name, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
        addSorted(combo, m.name);
  }
}

// With save set, the layer rows are copied into the document, otherwise the document is shown in
// the rows. Rows the form lacks are passed over, so their strings in the document stay untouched.
void CKezBaseView::DoDataExchange(bool save) {
  CKezFormView::DoDataExchange(save);
  CKEZDoc &doc = document();
  for (int layer = 0; layer < 3; ++layer) {
    const int ids[4] = {ctl::LayerName[layer], ctl::LayerCode[layer], ctl::LayerResistivity[layer],
                        ctl::LayerThickness[layer]};
    for (int part = 0; part < 4; ++part) {
      QWidget *w = control(ids[part]);
      QString &value = layerString(doc, layer, part);
      if (auto *combo = qobject_cast<QComboBox *>(w)) {
        if (save) {
          value = combo->currentText();
          continue;
        }
        // A metal of a document from elsewhere is shown even when this table lacks it.
        if (!value.isEmpty() && combo->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
          addSorted(combo, value);
        // An empty name is not found, and the index -1 then leaves the combo without a selection.
        combo->setCurrentIndex(combo->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive));
      } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        // When showing, the text is set only if it differs, because setText moves the cursor and
        // drops the selection of a field the user may be in.
        if (save)
          value = edit->text();
        else if (edit->text() != value)
          edit->setText(value);
      }
    }
  }
}

bool CKezBaseView::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::FocusIn)
    for (int layer = 0; layer < 3; ++layer)
      if (watched == control(ctl::LayerThickness[layer]))
        OnThicknessFocus(layer);
  // The event is only observed; the base still handles it, so the field gets its focus as usual.
  return CKezFormView::eventFilter(watched, event);
}

void CKezBaseView::OnMetalSelected(int layer) {
  // Takes in what is typed on the form first. The UpdateData(false) at the end shows the document
  // again and would otherwise replace unsaved entries with old ones.
  UpdateData(true);
  auto *combo = qobject_cast<QComboBox *>(control(ctl::LayerName[layer]));
  if (combo == nullptr || combo->currentIndex() < 0)
    return;
  const QString chosen = combo->currentText();
  CKEZDoc &doc = document();
  if (chosen == kNone) {
    // Choosing no metal empties the layer, as its Reset button does without moving others.
    for (int part : {kCode, kResistivity, kThickness})
      layerString(doc, layer, part).clear();
  } else {
    // Duplicate names are allowed: the metal added last wins.
    const auto it = std::find_if(doc.metals.rbegin(), doc.metals.rend(),
                                 [&](const MetalEntry &m) { return m.name == chosen; });
    // The combo can show a name that came with a document and is not in this table. Choosing it
    // leaves the layer's other values alone.
    if (it == doc.metals.rend())
      return;
    layerString(doc, layer, kName) = it->name;
    layerString(doc, layer, kCode) = it->code;
    layerString(doc, layer, kResistivity) = it->resistivity;
    // The old thickness may have been in the other measure, ounces or a length, so it has to be
    // entered anew; ValidateMetalLayers asks for it.
    layerString(doc, layer, kThickness).clear();
  }
  UpdateData(false);
}

// The three rows share one caption, which follows the row last dealt with. An empty code says
// nothing about the measure and leaves the caption as it is.
void CKezBaseView::setThicknessLabelFor(const QString &code) {
  auto *label = qobject_cast<QLabel *>(control(ctl::ThicknessLabel));
  if (label == nullptr || code.isEmpty())
    return;
  label->setText(code == kWeightCode ? QStringLiteral("Weight(Oz)") : QStringLiteral("Thickness"));
}

void CKezBaseView::OnLayerReset(int layer) {
  // layerString does not check its index, so a wrong layer has to be stopped here.
  if (layer < 0 || layer > 2)
    return;
  UpdateData(true);
  CKEZDoc &doc = document();
  auto clear = [&](int l) {
    layerString(doc, l, kName) = kNone;
    for (int part : {kCode, kResistivity, kThickness})
      layerString(doc, l, part).clear();
  };
  clear(layer);
  DrawFillMeFrame(control(ctl::LayerThickness[layer]), kEraseColour);
  if (auto *label = qobject_cast<QLabel *>(control(ctl::ThicknessLabel)))
    label->setText(QStringLiteral("Thickness"));
  // Judged by the resistivity, because a cleared layer still has a name, *None*.
  auto present = [&](int l) { return !layerString(doc, l, kResistivity).isEmpty(); };
  // Copies all four strings and empties the source, so a metal is never in two layers. The caption
  // is then set to suit the code that moved.
  auto move = [&](int from, int to) {
    for (int part = 0; part < 4; ++part)
      layerString(doc, to, part) = layerString(doc, from, part);
    clear(from);
    setThicknessLabelFor(layerString(doc, to, kCode));
  };
  // The layers above close the gap, so that present layers are numbered without holes.
  if (layer == 0 && present(1))
    move(1, 0);
  // Has to follow the first move. With A, B and C from the bottom up, resetting A gives B, none, C
  // after the first step and B, C, none after this one. Resetting the top layer moves nothing.
  if (layer <= 1 && present(2))
    move(2, 1);
  UpdateData(false);
}

void CKezBaseView::OnThicknessFocus(int layer) {
  if (auto *code = qobject_cast<QLineEdit *>(control(ctl::LayerCode[layer])))
    setThicknessLabelFor(code->text());
}

void CKezBaseView::OnAddNewMetal() {
  CMetalDlg dialog(this);
  if (session().ui.runDialog(dialog) != QDialog::Accepted)
    return;
  const MetalEntry metal{dialog.name(), dialog.code(), dialog.resistivity()};
  // A metal lacking one of its three texts is dropped without a message, before the table or the
  // profile is touched.
  if (metal.name.isEmpty() || metal.code.isEmpty() || metal.resistivity.isEmpty())
    return;
  // Appended at the end, so it takes precedence over an older metal of the same name when that
  // name is chosen.
  document().metals.push_back(metal);
  for (int layer = 0; layer < 3; ++layer) {
    auto *combo = qobject_cast<QComboBox *>(control(ctl::LayerName[layer]));
    if (combo != nullptr && combo->findText(metal.name, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
      addSorted(combo, metal.name);
  }
  const QString section = QStringLiteral("Metal quantity");
  // Stored metals are numbered from 1: with a quantity of 2 the new one gets the key 3, under
  // which its name, code and resistivity are written to three sections.
  const int32_t q = profileInt(section, QStringLiteral("quantity"), 0) + 1;
  profileWriteInt(section, QStringLiteral("quantity"), q);
  const QString key = QString::number(q);
  profileWriteString(QStringLiteral("Metal Name"), key, metal.name);
  profileWriteString(QStringLiteral("Metal code"), key, metal.code);
  profileWriteString(QStringLiteral("Resistivity"), key, metal.resistivity);
  if (outputBox() != nullptr)
    outputBox()->update();
}

// A layer with a resistivity needs a thickness too. GetRequiredText returns an empty text when the
// field is filled, so a non-empty result means it is missing. The loop goes on after a failure so
// that each incomplete row is handled.
bool CKezBaseView::ValidateMetalLayers() {
  bool ok = true;
  for (int layer = 0; layer < 3; ++layer) {
    const auto *resistivity = qobject_cast<QLineEdit *>(control(ctl::LayerResistivity[layer]));
    const auto *thickness = qobject_cast<QLineEdit *>(control(ctl::LayerThickness[layer]));
    // Rows without both fields are skipped, such as the cable's, which has no thickness.
    if (resistivity == nullptr || thickness == nullptr)
      continue;
    if (!resistivity->text().isEmpty() && thickness->text().isEmpty() &&
        !GetRequiredText(ctl::LayerThickness[layer], 0).isEmpty())
      ok = false;
  }
  return ok;
}

bool CKezBaseView::ValidateInputs() {
  ready_ = 0;
  return ValidateMetalLayers();
}

// Checks the whole list even after a failure, so that all missing fields are handled in one pass.
bool CKezBaseView::RequireFields(const std::vector<int> &ids) {
  bool ok = true;
  for (int id : ids)
    if (!GetRequiredText(id, 0).isEmpty())
      ok = false;
  return ok;
}

// Turns ounces into the form's length unit by way of mils: where MilsPerDimUnit is 1, a weight of
// 2 gives 2 * 1.35 = 2.7, written as 2.70000000.
QString CKezBaseView::WeightToThickness(const QString &weight) const {
  return QString::asprintf("%.8f", CNumber(weight) * kMilsPerOunce / MilsPerDimUnit());
}

QString CKezBaseView::thicknessText(int layer) const {
  // The cable's conductor has no thickness of its own to send.
  if (coaxialMetal_)
    return QString();
  return GetFieldText(ctl::LayerThickness[layer]);
}

QString CKezBaseView::metalLine(int layer) {
  const QString resistivity = GetFieldText(ctl::LayerResistivity[layer]);
  // Numbers the metal by the Met lines already in the deck, not by its layer. If the middle layer
  // is empty, the top one becomes Met2.
  const auto k = 1 + std::count_if(deck_.begin(), deck_.end(),
                                   [](const QString &l) { return l.contains(QLatin1String("Met")); });
  QString thickness = thicknessText(layer);
  if (!thickness.isEmpty() && GetFieldText(ctl::LayerCode[layer]) == kWeightCode)
    thickness = WeightToThickness(thickness);
  // The bottom metal is always sent with a thickness. For the cable this gives a line such as
  // "Met1=1.673 0.001".
  if (layer == 0 && thickness.isEmpty())
    thickness = QStringLiteral("0.001");
  return QStringLiteral("Met%1=%2 %3").arg(k).arg(resistivity, thickness);
}

// Puts the header, the units, the fields in the order of their numbers and the mode into deck_. On
// false the deck is left half built and must not be used.
bool CKezBaseView::BuildInputDeck() {
  // Each prepend goes to the very front, so RES ends up first and NOBATCH second.
  deck_.prepend(QStringLiteral("NOBATCH"));
  deck_.prepend(QStringLiteral("RES"));
  deck_ << GetFieldText(ctl::DimUnit) << GetFieldText(ctl::FreqUnit);
  // Blanks of a sweep become commas only inside the deck, on every way out of it.
  const CommaModeScope comma(commaMode_);
  // The count comes from the document and is limited, so an odd value cannot drive the loop far:
  // with 150 the last number tried is 1148.
  const int32_t count = std::clamp(document().controlCount, int32_t{0}, kMaxControlCount);
  // Steps of 2 visit the value fields and skip the odd numbers, which hold the labels and the
  // layers' thicknesses; metalLine fetches the thickness itself.
  for (int n = 1000; n - 1000 < count; n += 2) {
    if (control(n) == nullptr)
      continue;
    // An empty text means there is nothing to send, while the error marker means the check refused
    // the value and ends the build.
    const QString text = CheckField(n);
    if (text.isEmpty())
      continue;
    if (text == kErrorMarker)
      return false;
    const int layer = n == ctl::LayerResistivity[0]   ? 0
                      : n == ctl::LayerResistivity[1] ? 1
                      : n == ctl::LayerResistivity[2] ? 2
                                                      : -1;
    if (layer >= 0) {
      // The cable's one metal is its conductor's: a middle or top layer that a document from
      // another form carries is not shown and not sent.
      if (!coaxialMetal_ || layer == 0)
        deck_ << metalLine(layer);
      continue;
    }
    QString label = GetFieldText(n + 1);
    const qsizetype slash = label.indexOf(QLatin1Char('/'));
    // A label with a slash is cut after it, the slash included: "A/B" is sent as "A/".
    if (slash >= 0)
      label.truncate(slash + 1);
    deck_ << label + QLatin1Char('=') + text;
  }
  if (mode_ == kAnalysisCode)
    deck_ << QStringLiteral("ana");
  if (mode_ == kSynthesisCode)
    deck_ << QStringLiteral("syn");
  return true;
}

// A layer out of range or without a name gives a single blank instead of an empty text.
QString CKezBaseView::MetalLayerText(int layer) {
  if (layer < 0 || layer > 2)
    return QStringLiteral(" ");
  CKEZDoc &doc = document();
  const QString &name = layerString(doc, layer, kName);
  if (name.isEmpty())
    return QStringLiteral(" ");
  static const char *const kCaptions[3] = {"Metals: bottom layer  ", "Metals: middle layer  ",
                                           "Metals: top layer  "};
  QString text = QString::fromLatin1(kCaptions[layer]) + name + QStringLiteral("  ") +
                 layerString(doc, layer, kCode) + QStringLiteral("  ") +
                 layerString(doc, layer, kResistivity) + QStringLiteral("  ") +
                 layerString(doc, layer, kThickness);
  text += text.contains(kWeightCode) ? QStringLiteral("Oz") : doc.DU;
  return text;
}

// Finds the value for a symbol's parameter in the deck, so BuildInputDeck must have run. The name
// is first translated to the deck's keyword, then the first matching line is taken, whatever its
// case. An empty result means there is no value to fill in.
QString CKezBaseView::ExportParamValue(const QString &name) {
  QString key = name + QLatin1Char('=');
  bool resistivityOnly = false;
  auto is = [&key](const char *k) { return key.compare(QLatin1String(k), Qt::CaseInsensitive) == 0; };
  if (medium_ == QLatin1String("SLOT") && is("W="))
    key = QStringLiteral("G=");
  if (medium_ == QLatin1String("CAB")) {
    if (is("DI=")) {
      key = QStringLiteral("D=");
    } else if (is("RB=")) {
      key = QStringLiteral("Met1=");
      resistivityOnly = true;
    } else if (is("diameter=")) {
      return QStringLiteral("physical");
    }
  }
  QString value;
  bool found = false;
  for (const QString &line : deck_) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // Compares the whole keyword up to the equals sign, so H does not match HU. Lines without one,
    // such as RES, are passed over.
    if (eq >= 0 && line.left(eq + 1).compare(key, Qt::CaseInsensitive) == 0) {
      value = line.mid(eq + 1);
      found = true;
      break;
    }
  }
  if (!found)
    return QString();
  const QString keyName = key.left(key.size() - 1);
  // A metal line holds resistivity and thickness: "1.673 0.001" is cut to "1.673". Other values
  // get the unit only if they end in a digit, so one typed with its own unit keeps it.
  if (resistivityOnly) {
    const qsizetype blank = value.indexOf(QLatin1Char(' '));
    if (blank >= 0)
      value.truncate(blank);
  } else if (exportedParams_.contains(keyName, Qt::CaseInsensitive) && !value.isEmpty() &&
             value.back().isDigit()) {
    // Lengths and metal lines carry the form's unit into the schematic.
    value += document().DU;
  }
  // A value that counts as zero is treated like a missing one.
  if (CNumber(value) == 0.0)
    return QString();
  return value;
}

// A comma marks a sweep, which synthesis does not accept. Returns true when it has refused the
// value and shown the message; other modes let the sweep through.
bool CKezBaseView::RefuseSweep(int id, const QString &text) {
  if (text.isEmpty() || !text.contains(QLatin1Char(',')) || mode_ != kSynthesisCode)
    return false;
  showBox(UiBoxKind::Warning, FormMessage(61452));
  focusControl(id == ctl::F ? ctl::F2 : id);
  return true;
}

namespace {

// The fields, each named by its label, whose values are numbers (a unit may follow a value, as
// the engine reads it).
bool IsNumericField(int id) {
  // Ids outside this table are never refused by RefuseUnreadable, so a new numeric field has to be
  // added here to be checked.
  static const int kIds[] = {ctl::W,    ctl::Z0,   ctl::H,   ctl::ER, ctl::Msat, ctl::Tanm, ctl::HU,
                             ctl::TAND, ctl::Mrem, ctl::RGH, ctl::F,  ctl::E,    ctl::P,    ctl::K,
                             ctl::Zo,   ctl::Ze,   ctl::S,   ctl::B,  ctl::DO,   ctl::D};
  return std::find(std::begin(kIds), std::end(kIds), id) != std::end(kIds);
}

// True when the value starts with a number.
bool StartsWithNumber(const QString &value) {
  const QByteArray bytes = value.toLatin1();
  const char *first = bytes.constData();
  const char *last = first + bytes.size();
  // from_chars does not accept a leading plus sign, so it is stepped over.
  if (first != last && *first == '+')
    ++first;
  double number = 0.0;
  // Only the start must be a number: "1.2mm" passes and "abc" does not. A number too large for a
  // double gives an error and fails as well.
  return std::from_chars(first, last, number).ec == std::errc();
}

} // namespace

bool CKezBaseView::RefuseUnreadable(int id, const QString &text) {
  if (!IsNumericField(id))
    return false;
  static const QRegularExpression kSeparators(QStringLiteral("[ ,]+"));
  // A sweep is checked value by value: in "1 2,x" the first two pass and x is named in the
  // message. An empty text has no parts and is accepted.
  for (const QString &value : text.split(kSeparators, Qt::SkipEmptyParts)) {
    if (StartsWithNumber(value))
      continue;
    showBox(UiBoxKind::Warning,
            guiMessage(common::msgkey::kLineValueNotNumber, {GetFieldText(id + 1).trimmed(), value}));
    focusControl(id);
    return true;
  }
  return false;
}

bool CKezBaseView::Confirm(int32_t message, int id) {
  // Without a question handler the answer counts as no, and the field gets the focus.
  if (session().ui.askYesNo && session().ui.askYesNo(FormMessage(message)))
    return true;
  focusControl(id);
  return false;
}

void CKezBaseView::Refuse(int32_t message, int id) {
  showBox(UiBoxKind::Warning, FormMessage(message));
  focusControl(id);
}

QString CKezBaseView::DefaultZero(int id, const QString &text, const std::vector<int> &defaults) {
  if (!text.isEmpty() || std::find(defaults.begin(), defaults.end(), id) == defaults.end())
    return text;
  // The zero is also written into the field, so the form shows what the deck contains.
  SetFieldText(QStringLiteral("0"), id);
  return QStringLiteral("0");
}

QString CKezBaseView::ResultKey(const QString &line) {
  const qsizetype eq = line.indexOf(QLatin1Char('='));
  // Drops the first character and everything from the equals sign on: for "*Z0=50" the sign is at
  // 3, and two characters from position 1 give "Z0". Without the sign the rest of the line is the
  // key.
  return line.mid(1, eq < 0 ? -1 : eq - 1);
}

void CKezBaseView::ApplyResult(const QString &line, int target) {
  // A field the user is typing in is left alone, so a result cannot overwrite an entry in
  // progress.
  if (target == 0 || control(target) == nullptr || hasKeyboardFocus(target))
    return;
  QString text = line;
  // Blanks go before the point, which they would otherwise hide: "*Z0=50. " becomes "*Z0=50".
  while (text.endsWith(QLatin1Char(' ')))
    text.chop(1);
  if (text.endsWith(QLatin1Char('.')))
    text.chop(1);
  const qsizetype eq = text.indexOf(QLatin1Char('='));
  if (eq < 0)
    return;
  const QString before = GetFieldText(target);
  SetFieldText(text.mid(eq + 1), target);
  const QString after = GetFieldText(target);
  // The values are compared as numbers, so a change from 50.0 to 50 does not count as new; a field
  // that was blank always does.
  NoteResultField(target, before.trimmed().isEmpty() || CNumber(before) != CNumber(after));
}

} // namespace kez
