// The shared form layer of the structure views.
#include "kez/gui/forms/kez_form_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "common/msgkeys.h"
#include "kez/gui/base/command_frame.h"
#include "kez/gui/base/command_ids.h"
#include "kez/gui/base/engine_connection.h"
#include "kez/gui/base/gui_profile.h"
#include "kez/gui/base/ui_notifier.h"
#include "kez/gui/dialogs/substrate_name_dlg.h"
#include "kez/gui/document/kez_doc.h"
#include "kez/gui/output/print_layout.h"
#include "kez/gui/output/schematic_export.h"
#include "platform/design_env_notifier.h"
#include "platform/ini.h"
#include "platform/registry.h"

namespace kez {

namespace {

// The output box placement when none is kept, in view pixels.
constexpr int kOutputTop = 353, kOutputLeft = 5, kOutputHeight = 278, kOutputWidth = 667;
// The largest symbol file read: far above any real one, small enough to hold in memory.
constexpr qint64 kMaxSymbolFileBytes = qint64{16} << 20;

const QString kNotRunningText =
    QStringLiteral("This menu option requires Orvane QE 8.5 running on your computer.");

QString controlText(const QWidget *w) {
  if (w == nullptr)
    return QString();
  if (auto *e = qobject_cast<const QLineEdit *>(w))
    return e->text();
  if (auto *l = qobject_cast<const QLabel *>(w))
    return l->text();
  if (auto *c = qobject_cast<const QComboBox *>(w))
    return c->currentText();
  if (auto *b = qobject_cast<const QAbstractButton *>(w))
    return b->text();
  return w->windowTitle();
}

void setControlText(QWidget *w, const QString &text) {
  if (auto *e = qobject_cast<QLineEdit *>(w)) {
    if (e->text() != text)
      e->setText(text);
  } else if (auto *l = qobject_cast<QLabel *>(w)) {
    l->setText(text);
  } else if (auto *c = qobject_cast<QComboBox *>(w)) {
    c->setCurrentIndex(c->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
  }
}

bool askYesNoBox(const QString &text) {
  QString title = QApplication::applicationDisplayName();
  if (title.isEmpty())
    title = QStringLiteral("KEZ");
  QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Yes | QMessageBox::No,
                  QApplication::activeWindow());
  return box.exec() == QMessageBox::Yes;
}

// The user's home directory of the design environment: the registry's "Home Dir", else where
// the settings file lies.
QString orvHomeDirectory() {
  if (const auto v = platform::RegQueryString(platform::kDirectoriesKey, platform::kHomeDirValue)) {
    const QString home = QString::fromStdString(*v).trimmed();
    if (!home.isEmpty())
      return home;
  }
  if (!guiProfile().path.isEmpty())
    return QFileInfo(guiProfile().path).absolutePath();
  return QDir::homePath();
}

FormUi modalFormUi() {
  return {askYesNoBox, [](QDialog &d) { return d.exec(); }};
}

} // namespace

FormSession &formSession() {
  static FormSession session{modalFormUi()};
  return session;
}

void ResetFormSession() {
  FormSession &s = formSession();
  s = FormSession{modalFormUi(), FormSession{}.sharedSubstrateName, s.linkStopsAtExit};
}

FormUi &formUi() { return formSession().ui; }

QString FormMessage(int32_t number) {
  // The forms' warnings and questions live in the message files like every other text.
  return guiMessage(number);
}

double CNumber(const QString &text) {
  // Always ".", whatever the user's locale: the fields hold deck numbers.
  const QByteArray bytes = text.trimmed().toLatin1();
  const char *first = bytes.constData();
  const char *last = first + bytes.size();
  if (first != last && *first == '+')
    ++first;
  double value = 0.0;
  const auto res = std::from_chars(first, last, value);
  return res.ec == std::errc() ? value : 0.0;
}

QString &sharedSubstrateName() { return formSession().sharedSubstrateName; }

CKezFormView::CKezFormView(CKEZDoc &doc, const FormSpec &spec, QWidget *parent, FormSeams seams)
    : CKezView(doc, parent), seams_(seams) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  splitter_ = new QSplitter(Qt::Vertical, this);
  scroll_ = new QScrollArea(splitter_);
  auto *form = new QWidget;
  BuildForm(*form, spec, controls_);
  scroll_->setWidget(form);
  scroll_->setWidgetResizable(true);
  lowerPane_ = new QWidget(splitter_);
  auto *lower = new QHBoxLayout(lowerPane_);
  lower->setContentsMargins(kOutputLeft, 0, 0, 0);
  outputBox_ = new QListWidget(lowerPane_);
  outputBox_->setObjectName(QStringLiteral("c1141"));
  outputBox_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Fixed-pitch single lines: with uniform sizes an appended line does not lay out every line
  // before it again, so an analysis costs the same however long the session has run.
  outputBox_->setUniformItemSizes(true);
  outputBox_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  lower->addWidget(outputBox_);
  controls_[ctl::OutputBox] = outputBox_;
  splitter_->addWidget(scroll_);
  splitter_->addWidget(lowerPane_);
  splitter_->setChildrenCollapsible(false);
  connect(splitter_, &QSplitter::splitterMoved, this, [this] { formHeight_ = 0; });
  layout->addWidget(splitter_);

  timer_.setSingleShot(true);
  timer_.setInterval(kAutoCalcDelayMs);
  connect(&timer_, &QTimer::timeout, this, &CKezFormView::RunPendingAutoCalc);

  bindField(ctl::ImpedanceUnit, &CKEZDoc::impedanceUnit);
  bindField(ctl::LengthUnit, &CKEZDoc::lengthUnit);
  bindField(ctl::ResistivityUnit, &CKEZDoc::resistivityUnit);
  bindField(ctl::DimUnit, &CKEZDoc::DU);
  bindField(ctl::FreqUnit, &CKEZDoc::FU);
  bindField(ctl::P, &CKEZDoc::P);
  bindField(ctl::E, &CKEZDoc::E);
  bindField(ctl::F, &CKEZDoc::F);
  bindField(ctl::ER, &CKEZDoc::ER);
  connectControls();
  watchForAutoCalc(ctl::F, kAnalysisCode);
  watchForAutoCalc(ctl::F2, kSynthesisCode);
  watchForAutoCalc(ctl::E, kSynthesisCode);
  watchForAutoCalc(ctl::P, kAnalysisCode);
}

CKezFormView::~CKezFormView() { SaveOutputBoxPlacement(); }

QWidget *CKezFormView::control(int id) const {
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void CKezFormView::bindField(int id, QString CKEZDoc::*member) {
  if (control(id) != nullptr)
    bindings_[id] = member;
}

void CKezFormView::DoDataExchange(bool save) {
  for (const auto &[id, member] : bindings_) {
    QWidget *w = control(id);
    QString &value = document().*member;
    if (save)
      value = controlText(w);
    else
      setControlText(w, value);
  }
}

void CKezFormView::UpdateData(bool save) { DoDataExchange(save); }

void CKezFormView::connectControls() {
  auto button = [this](int id) { return qobject_cast<QAbstractButton *>(control(id)); };
  connect(button(ctl::Analysis), &QAbstractButton::clicked, this, &CKezFormView::OnAnalysis);
  connect(button(ctl::Synthesis), &QAbstractButton::clicked, this, &CKezFormView::OnSynthesis);
  connect(button(ctl::ResetAll), &QAbstractButton::clicked, this, &CKezFormView::OnResetAll);
  connect(button(ctl::Autocalc), &QAbstractButton::clicked, this, &CKezFormView::OnAutocalc);
  for (const auto &[id, w] : controls_) {
    auto *edit = qobject_cast<QLineEdit *>(w);
    if (edit == nullptr)
      continue;
    // A user's edit marks the document changed.
    connect(edit, &QLineEdit::textEdited, this, [this] {
      if (firstPaint_ == 0)
        document().setModified(true);
    });
    // The "Fill me" mark is transient: a field that receives text loses it.
    connect(edit, &QLineEdit::textChanged, edit, [edit](const QString &text) {
      if (!text.isEmpty())
        edit->setPlaceholderText(QString());
    });
  }
}

void CKezFormView::watchForAutoCalc(int id, int32_t mode) {
  auto *edit = qobject_cast<QLineEdit *>(control(id));
  if (edit == nullptr)
    return;
  connect(edit, &QLineEdit::textChanged, this, [this, id, mode](const QString &text) {
    if (id == ctl::F || id == ctl::F2) {
      // The two frequency fields follow each other, but only for the user's own typing.
      if (!hasKeyboardFocus(id))
        return;
      if (auto *other = qobject_cast<QLineEdit *>(control(id == ctl::F ? ctl::F2 : ctl::F)))
        if (other->text() != text)
          other->setText(text);
    }
    StartAutoCalc(id, mode);
  });
}

bool CKezFormView::hasKeyboardFocus(int id) const {
  const QWidget *w = control(id);
  return w != nullptr && w->hasFocus();
}

void CKezFormView::focusControl(int id) {
  if (QWidget *w = control(id))
    w->setFocus(Qt::OtherFocusReason);
}

void CKezFormView::addSorted(QWidget *widget, const QString &text) {
  auto *combo = qobject_cast<QComboBox *>(widget);
  if (combo == nullptr)
    return;
  int at = 0;
  while (at < combo->count() && QString::compare(combo->itemText(at), text, Qt::CaseInsensitive) <= 0)
    ++at;
  combo->insertItem(at, text);
}

void CKezFormView::OnInitialUpdate() {
  if (initialised_)
    return;
  initialised_ = true;
  OnFormInitialUpdate();
  document().connection().Initialize(engineMode_);
  PlaceOutputBox();
  for (int id : {ctl::DimUnit, ctl::FreqUnit})
    if (auto *c = qobject_cast<QComboBox *>(control(id)))
      c->clear();
  for (const DimUnitRow &r : document().dimUnits)
    addSorted(control(ctl::DimUnit), r.name);
  for (const FreqUnitRow &r : document().freqUnits)
    addSorted(control(ctl::FreqUnit), r.name);
  if (document().loaded == 0) {
    ShowOutput();
  } else {
    // A document read from a file shows what it stored, not the fresh start-up text.
    EngineOutputList().clear();
    const int charWidth = outputBox_->fontMetrics().averageCharWidth();
    for (const QString &line : document().outputLines) {
      outputBox_->addItem(line);
      extent_ = std::max(extent_, static_cast<int32_t>((line.size() + 2) * charWidth));
    }
    if (outputBox_->count() > 0)
      outputBox_->setCurrentRow(outputBox_->count() - 1);
  }
  UpdateData(false);
  if (auto *f2 = qobject_cast<QLineEdit *>(control(ctl::F2)))
    f2->setText(GetFieldText(ctl::F));
  connectFrameCommands();
  // From here on a change to a field is the user's, not the form's initial filling.
  firstPaint_ = 0;
}

void CKezFormView::PlaceOutputBox() {
  int top = profileInt(kLatestSetup, QStringLiteral("outputtop"), kOutputTop);
  int left = profileInt(kLatestSetup, QStringLiteral("outputleft"), kOutputLeft);
  int height = profileInt(kLatestSetup, QStringLiteral("outputheight"), kOutputHeight);
  int width = profileInt(kLatestSetup, QStringLiteral("outputwidth"), kOutputWidth);
  // A placement kept from a larger window (or damaged) could leave the box out of reach.
  const QSize form = scroll_->widget()->sizeHint();
  const QRect view(0, 0, std::max(form.width(), kOutputLeft + kOutputWidth),
                   std::max(form.height(), kOutputTop) + kOutputHeight);
  if (top < 0 || left < 0 || height <= 0 || width <= 0 || !view.contains(QPoint(left, top)) ||
      height > view.height() || width > view.width()) {
    top = kOutputTop, left = kOutputLeft, height = kOutputHeight, width = kOutputWidth;
  }
  lowerPane_->layout()->setContentsMargins(left, 0, 0, 0);
  outputBox_->resize(width, height);
  // The pane shows the whole form, however short a kept placement made it.
  formHeight_ = std::max(top, form.height() + 2 * scroll_->frameWidth());
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  splitter_->setSizes({top, height});
  ApplyFormHeight();
}

void CKezFormView::ApplyFormHeight() {
  const int total = splitter_->height() - splitter_->handleWidth();
  if (formHeight_ <= 0 || total <= 0)
    return;
  const int output = std::max(total - formHeight_, lowerPane_->minimumSizeHint().height());
  splitter_->setSizes({total - output, output});
}

void CKezFormView::resizeEvent(QResizeEvent *event) {
  CKezView::resizeEvent(event);
  if (splitter_ != nullptr)
    ApplyFormHeight();
}

void CKezFormView::SaveOutputBoxPlacement() const {
  if (!initialised_ || outputBox_ == nullptr || outputBox_->height() <= 0)
    return;
  const QList<int> sizes = splitter_->sizes();
  if (sizes.size() < 2 || sizes[0] <= 0)
    return;
  profileWriteStrings(kLatestSetup, {{QStringLiteral("outputtop"), QString::number(sizes[0])},
                                     {QStringLiteral("outputleft"),
                                      QString::number(lowerPane_->layout()->contentsMargins().left())},
                                     {QStringLiteral("outputheight"), QString::number(outputBox_->height())},
                                     {QStringLiteral("outputwidth"), QString::number(outputBox_->width())}});
}

int32_t CKezFormView::HasValue(int id) const {
  const QString text = controlText(control(id));
  if (text.size() == 1 && (text == QLatin1String("0") || text == QLatin1String(".")))
    return 0;
  // A digit and a point are the start of a number being typed, not yet a value.
  if (text.size() == 2 && text[1] == QLatin1Char('.'))
    return 0;
  return CNumber(text) != 0.0 ? 1 : 0;
}

QString CKezFormView::GetRequiredText(int id, int32_t message) {
  QWidget *w = control(id);
  if (w == nullptr || !controlText(w).isEmpty())
    return QString();
  DrawFillMeFrame(w, kFillMeColour);
  missingFields_ << GetFieldText(id + 1).trimmed();
  const QString text = FormMessage(message);
  return text.isEmpty() ? QStringLiteral("Fill me") : text;
}

void CKezFormView::DrawFillMeFrame(QWidget *control, const QColor &colour) {
  auto *edit = qobject_cast<QLineEdit *>(control);
  if (edit == nullptr)
    return;
  if (colour == kEraseColour) {
    edit->setPlaceholderText(QString());
    return;
  }
  QPalette palette = edit->palette();
  palette.setColor(QPalette::PlaceholderText, colour);
  edit->setPalette(palette);
  edit->setPlaceholderText(QStringLiteral("Fill me"));
}

void CKezFormView::SetFieldText(const QString &text, int id) {
  ready_ = 0;
  UpdateData(false);
  setControlText(control(id), text);
  UpdateData(true);
}

QString CKezFormView::GetFieldText(int id) const {
  const QWidget *w = control(id);
  if (w == nullptr)
    return QString();
  QString text = controlText(w);
  if (commaMode_ != 0)
    text.replace(QLatin1Char(' '), QLatin1Char(','));
  if (const auto *second = qobject_cast<const QRadioButton *>(control(ctl::Radio2))) {
    // The coupled forms send either Z0 and K or the mode impedances, as the radio buttons say.
    if (second->isChecked() && (id == ctl::Z0 || id == ctl::K))
      return QString();
    if (!second->isChecked() && (id == ctl::Zo || id == ctl::Ze))
      return QString();
  }
  if (text == QLatin1String("Frequency"))
    return QStringLiteral("F");
  return text;
}

bool CKezFormView::RunEngine() {
  ready_ = 0;
  UpdateData(true);
  writtenNow_.clear();
  if (!BuildInputDeck()) {
    deck_.clear();
    ClearStaleResults();
    return false;
  }
  lastDeckSent_ = document().connection().SendLines(deck_, engineMode_);
  deck_.clear();
  ShowOutput();
  ClearStaleResults();
  return true;
}

void CKezFormView::NoteResultField(int id, bool changed) {
  writtenNow_.insert(id);
  if (changed)
    resultFields_[mode_].insert(id);
}

void CKezFormView::ClearStaleResults() {
  std::set<int> &results = resultFields_[mode_];
  for (auto it = results.begin(); it != results.end();) {
    if (writtenNow_.count(*it) != 0) {
      ++it;
      continue;
    }
    SetFieldText(QString(), *it);
    it = results.erase(it);
  }
}

void CKezFormView::ShowOutput() {
  // Taken over first: a result written into a field must not see its own list again.
  const QStringList lines = EngineOutputList();
  EngineOutputList().clear();
  const int charWidth = outputBox_->fontMetrics().averageCharWidth();
  int metalLayer = 0;
  // The lines go into the box in one batch, and the last one is selected once.
  QStringList shown;
  auto keep = [this, &shown](const QString &line) {
    shown.append(line);
    document().outputLines.append(line);
  };
  for (QString line : lines) {
    QString last;
    if (!line.isEmpty()) {
      if (line.contains(QLatin1String("Metals"))) {
        QString text = MetalLayerText(metalLayer++);
        while (text.contains(QLatin1String("None")))
          text = MetalLayerText(metalLayer++);
        line = text;
      }
      if (line.startsWith(QLatin1Char('#'))) {
        ParseResult(ConvertResultUnit(line));
        continue;
      }
      while (line.contains(QLatin1Char('\n'))) {
        if (line.size() < 2) {
          line = QStringLiteral(" ");
          break;
        }
        const qsizetype lf = line.indexOf(QLatin1Char('\n'));
        last = line.left(lf);
        keep(QStringLiteral(" "));
        keep(last);
        line = line.mid(lf + 1);
      }
    }
    shown.append(line);
    if (line.contains(QLatin1String("ghz")))
      shown.append(QStringLiteral(" "));
    const auto width = static_cast<int32_t>((std::max(last.size(), line.size()) + 2) * charWidth);
    extent_ = std::max(extent_, width);
    document().outputLines.append(line);
  }
  if (shown.isEmpty())
    return;
  outputBox_->addItems(shown);
  outputBox_->setCurrentRow(outputBox_->count() - 1);
}

QString CKezFormView::ConvertResultUnit(const QString &line) const {
  qsizetype start = line.size();
  while (start > 0 && !line[start - 1].isDigit())
    --start;
  const QString unit = line.mid(start);
  if (unit.size() < 2)
    return line;
  const QString lower = unit.toLower();
  const CKEZDoc &doc = document();
  const DimUnitRow *du = nullptr;
  bool named = false;
  for (const DimUnitRow &r : doc.dimUnits) {
    if (r.name == doc.DU)
      du = &r;
    if (r.name == lower)
      named = true;
  }
  if (named && lower == doc.DU) {
    const qsizetype at = line.indexOf(unit.toUpper());
    return line.left(at >= 0 ? at : start);
  }
  const qsizetype eq = line.indexOf(QLatin1Char('='));
  if (du == nullptr || eq < 0 || du->firstFactor == 0.0)
    return line;
  // Another length unit or none known: the engine's millimetres (metric) or mils (English).
  return line.left(eq + 1) + QString::asprintf("%f", CNumber(line.mid(eq + 1)) / du->firstFactor);
}

double CKezFormView::MilsPerDimUnit() const {
  for (const DimUnitRow &r : document().dimUnits)
    if (r.name == document().DU)
      return r.kind == QLatin1String("E") || engineMode_ != 0 ? r.firstFactor : r.secondFactor;
  return -1.0;
}

QString CKezFormView::LengthToMils(const QString &text) const {
  return QString::asprintf("%f", CNumber(text) * MilsPerDimUnit());
}

double CKezFormView::MHzPerFreqUnit() const {
  for (const FreqUnitRow &r : document().freqUnits)
    if (r.name == document().FU)
      return r.factor;
  return -1.0;
}

QString CKezFormView::FreqToMHz(const QString &text) const {
  return QString::asprintf("%f", CNumber(text) * MHzPerFreqUnit());
}

void CKezFormView::StartAutoCalc(int id, int32_t mode) {
  if (autocalc_ != 1 || ready_ != 1)
    return;
  pendingControl_ = id;
  pendingMode_ = mode;
  timer_.start(); // a new edit restarts the delay
}

void CKezFormView::RunPendingAutoCalc() {
  timer_.stop();
  if (HasValue(pendingControl_) == 0)
    return;
  mode_ = pendingMode_;
  if (ValidateInputs())
    RunEngine();
  ready_ = 1;
}

void CKezFormView::OnAnalysis() {
  UpdateData(true);
  document().setModified(true);
  mode_ = kAnalysisCode;
  if (ValidateInputs())
    RunEngine();
  ready_ = 1;
}

void CKezFormView::OnSynthesis() {
  UpdateData(true);
  document().setModified(true);
  mode_ = kSynthesisCode;
  if (ValidateInputs())
    RunEngine();
  ready_ = 1;
}

void CKezFormView::OnResetAll() {
  timer_.stop();
  mode_ = kSynthesisCode;
  ready_ = 1;
  autocalc_ = 0;
  if (auto *b = qobject_cast<QPushButton *>(control(ctl::Autocalc))) {
    b->setChecked(false);
    b->setIcon(AutocalcIcon(false));
  }
  document().ResetDefaults();
  OnDocumentReset();
  UpdateData(false);
  if (auto *f2 = qobject_cast<QLineEdit *>(control(ctl::F2)))
    f2->clear();
  if (outputBox_->count() > 0)
    outputBox_->clear();
}

void CKezFormView::OnAutocalc() {
  autocalc_ = autocalc_ != 0 ? 0 : 1;
  if (auto *b = qobject_cast<QPushButton *>(control(ctl::Autocalc))) {
    b->setChecked(autocalc_ != 0);
    b->setIcon(AutocalcIcon(autocalc_ != 0));
  }
}

QString CKezFormView::substrateNameInUse() const {
  return substrateNameForAll_ != 0 ? session().sharedSubstrateName : ownSubstrateName_;
}

void CKezFormView::OnSetSubstrateName() {
  CSubstrateNameDlg dialog(substrateNameInUse(), substrateNameForAll_ != 0, this);
  if (session().ui.runDialog(dialog) != QDialog::Accepted)
    return;
  substrateNameForAll_ = dialog.forAll() ? 1 : 0;
  const QString name = dialog.name();
  if (name.isEmpty())
    return;
  if (substrateNameForAll_ != 0)
    session().sharedSubstrateName = name;
  else
    ownSubstrateName_ = name;
}

void CKezFormView::OnExportSubstrate() {
  if (!substrateSymbol_.isEmpty())
    ExportSchematic(substrateSymbol_);
}

void CKezFormView::ExportSchematic(const QString &symbol) {
  UpdateData(true);
  symbolLines_.clear();
  auto fail = [this](int32_t key, const QStringList &args) {
    showBox(UiBoxKind::Warning, guiMessage(key, args));
  };

  const QString ini = QDir(orvHomeDirectory()).filePath(kOrvSettingsName);
  if (!QFileInfo(ini).isFile())
    return fail(common::msgkey::kGuiExportNoSettings, {QDir::toNativeSeparators(ini)});
  QString values[2];
  const QString keys[2] = {kOrvLibraryKey, kOrvProjectKey};
  for (int i = 0; i < 2; ++i) {
    const auto v = platform::iniFind(ini.toStdString(), kOrvSection.toStdString(), keys[i].toStdString());
    values[i] = v ? OrvPath(QString::fromStdString(*v)) : QString();
    if (values[i].isEmpty())
      return fail(common::msgkey::kGuiExportNoKey, {QDir::toNativeSeparators(ini), keys[i]});
  }
  const QString symbolPath = SymbolFilePath(values[0], symbol);
  const QString projectDir = values[1];
  const QFileInfo project(projectDir);
  if (!project.exists() || !project.isDir())
    return fail(common::msgkey::kGuiExportNoProject, {projectDir});

  QFile symbolFile(symbolPath);
  if (!symbolFile.open(QIODevice::ReadOnly) || symbolFile.size() > kMaxSymbolFileBytes)
    return fail(common::msgkey::kGuiExportNoSymbol, {symbolPath});
  const SymbolFile parsed = ParseSymbolText(symbolFile.readAll());
  if (parsed.paramLines.empty())
    return fail(common::msgkey::kGuiExportNoParams, {symbolPath});
  bbox_ = parsed.bbox;
  for (const SymbolLine &l : parsed.paramLines)
    symbolLines_ << QString::fromLatin1(l.text);

  // The values come from the deck a run would send; a failed check has shown its own message.
  const bool valid = ValidateInputs() && (engineMode_ != 0 || BuildInputDeck());
  ready_ = 1;
  if (!valid) {
    deck_.clear();
    return;
  }
  const ParamSource source{substrateNameInUse(), medium_,
                           [this](const QString &name) { return ExportParamValue(name); }};
  const QByteArray text = SchematicText(symbol.toLatin1(), parsed, source);
  deck_.clear();

  const QString target = QDir(projectDir)
                             .filePath(QString::fromLatin1(platform::kDesignEnvExportFile.data(),
                                                           platform::kDesignEnvExportFile.size()));
  const QString why = WriteSchematicFile(target, text);
  if (!why.isEmpty())
    return fail(common::msgkey::kGuiExportCannotWrite, {target, why});
  NotifyDesignEnvironment(
      QString::fromLatin1(platform::kDesignEnvExportFile.data(), platform::kDesignEnvExportFile.size()));
}

void CKezFormView::showBox(UiBoxKind kind, const QString &text) const { uiShow(seams_.notifier, kind, text); }

void CKezFormView::NotifyDesignEnvironment(const QString &fileName) {
  if (!session().linkStopsAtExit && QCoreApplication::instance() != nullptr) {
    session().linkStopsAtExit = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     [] { platform::DdeLinkStop(); });
  }
  const platform::NotifyResult r = platform::designEnvNotifier().Notify(fileName.toStdString());
  switch (r.status) {
  case platform::NotifyStatus::Sent:
    break;
  case platform::NotifyStatus::NotRunning:
    showBox(UiBoxKind::Information, kNotRunningText);
    break;
  case platform::NotifyStatus::Failed:
    showBox(UiBoxKind::Warning,
            guiMessage(common::msgkey::kGuiExportNotifyFailed, {fileName, QString::fromStdString(r.detail)}));
    break;
  }
}

void CKezFormView::PrintView(QPrinter &printer) { PrintOutput(printer, document().outputLines); }

bool CKezFormView::ComputeForPrint() {
  // The saved output goes: it may be older than the models. The run leaves the file as it was.
  outputBox_->clear();
  document().outputLines.clear();
  const bool modified = document().isModified();
  lastDeckSent_ = false;
  missingFields_.clear();
  if (PrintRunMode() == kSynthesisCode)
    OnSynthesis();
  else
    OnAnalysis();
  document().setModified(modified);
  // A field marked "Fill me" says nothing where no one sees the form.
  if (!lastDeckSent_ && !missingFields_.isEmpty())
    showBox(UiBoxKind::Error,
            guiMessage(common::msgkey::kGuiPrintNothingRun, {missingFields_.join(QStringLiteral(", "))}));
  return lastDeckSent_;
}

bool CKezFormView::isActiveForm() const {
  const QMdiSubWindow *frame = nullptr;
  for (QWidget *p = parentWidget(); p != nullptr && frame == nullptr; p = p->parentWidget())
    frame = qobject_cast<QMdiSubWindow *>(p);
  if (frame == nullptr || frame->mdiArea() == nullptr)
    return false;
  const QMdiArea *mdi = frame->mdiArea();
  const QMdiSubWindow *active = mdi->activeSubWindow();
  if (active == nullptr && !mdi->subWindowList().isEmpty())
    active = mdi->subWindowList().front();
  return active == frame;
}

void CKezFormView::connectFrameCommands() {
  auto *frame = qobject_cast<CCommandFrame *>(window());
  if (frame == nullptr)
    return;
  // The application leaves these commands to the forms.
  for (int c : {cmd::kExportKez, cmd::kExportSubstrate, cmd::kSetSubstrateName})
    if (QAction *a = frame->action(c))
      a->setEnabled(true);
  connect(frame, &CCommandFrame::commandTriggered, this, [this](int command) {
    if (!isActiveForm())
      return;
    switch (command) {
    case cmd::kExportKez:
      OnExportKez();
      break;
    case cmd::kExportSubstrate:
      OnExportSubstrate();
      break;
    case cmd::kSetSubstrateName:
      OnSetSubstrateName();
      break;
    // The application resets the document; the form also turns Autocalc off and empties its
    // output, as its Reset All button does.
    case cmd::kEditReset:
      OnResetAll();
      break;
    default:
      break;
    }
  });
}

} // namespace kez
