// The coupler form.
#include "kez/gui/forms/lange_form.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <initializer_list>

#include "common/msgkeys.h"

namespace kez {

namespace {

constexpr const char *kLangeResultKeys[] = {"W", "S", "Z0", "K", "ZE", "ZO", "E"};

bool isNumber(const QString &text) {
  bool ok = false;
  QLocale::c().toDouble(text.trimmed(), &ok);
  return ok;
}

// The texts of the fields joined as one answer line; the first one that is not a number is
// named in missing.
bool answer(const LangeInputs &in, std::initializer_list<LangeField> fields, QStringList &deck,
            LangeField *missing) {
  QStringList parts;
  for (LangeField f : fields) {
    if (!isNumber(in[f])) {
      if (missing != nullptr)
        *missing = f;
      return false;
    }
    parts << in[f].trimmed();
  }
  deck << parts.join(QLatin1Char(','));
  return true;
}

bool given(const LangeInputs &in, LangeField f) { return !in[f].trimmed().isEmpty(); }

} // namespace

QString LangeFieldLabel(LangeField f) {
  switch (f) {
  case LangeField::H:
    return QStringLiteral("Substrate height H");
  case LangeField::ER:
    return QStringLiteral("Dielectric constant ER");
  case LangeField::T:
    return QStringLiteral("Conductor thickness T");
  case LangeField::TanD:
    return QStringLiteral("Loss tangent");
  case LangeField::Strips:
    return QStringLiteral("Number of full strips");
  case LangeField::Coupling:
    return QStringLiteral("Coupling (dB)");
  case LangeField::Z0:
    return QStringLiteral("Line impedance Z0 (ohms)");
  case LangeField::W:
    return QStringLiteral("Strip width W");
  case LangeField::S:
    return QStringLiteral("Strip spacing S");
  case LangeField::Substrips:
    return QStringLiteral("Substrips per strip");
  case LangeField::F0:
    return QStringLiteral("Center frequency (MHz)");
  case LangeField::Length:
    return QStringLiteral("Physical length");
  case LangeField::Wires:
    return QStringLiteral("Number of bond wires");
  case LangeField::WireDiam:
    return QStringLiteral("Bond-wire diameter");
  case LangeField::WireSep:
    return QStringLiteral("Bond-wire separation");
  case LangeField::FeedWidth:
    return QStringLiteral("Width of the feeding line");
  case LangeField::SweepStart:
    return QStringLiteral("Sweep start (MHz)");
  case LangeField::SweepStop:
    return QStringLiteral("Sweep stop (MHz)");
  case LangeField::SweepStep:
    return QStringLiteral("Sweep step (MHz)");
  case LangeField::Count:
    break;
  }
  return {};
}

QStringList LangeSynthesisDeck(const LangeInputs &in, LangeField *missing) {
  using F = LangeField;
  QStringList deck{QStringLiteral("RES"), QStringLiteral("NOBATCH"), QStringLiteral("SYN"),
                   in.metric ? QStringLiteral("m") : QStringLiteral("e")};
  if (!answer(in, {F::Coupling, F::Z0}, deck, missing) || !answer(in, {F::H, F::ER, F::T}, deck, missing) ||
      !answer(in, {F::Strips}, deck, missing))
    return {};
  deck << QStringLiteral("END");
  return deck;
}

QStringList LangeAnalysisDeck(const LangeInputs &in, LangeField *missing) {
  using F = LangeField;
  QStringList deck{QStringLiteral("RES"), QStringLiteral("NOBATCH"), QStringLiteral("ANA"),
                   in.metric ? QStringLiteral("m") : QStringLiteral("e")};
  LangeInputs filled = in;
  if (!given(in, F::TanD))
    filled[F::TanD] = QStringLiteral("0");
  if (!given(in, F::Substrips))
    filled[F::Substrips] = QStringLiteral("10");
  if (!given(in, F::Length))
    filled[F::Length] = QStringLiteral("0"); // the program estimates a quarter wave
  if (!answer(filled, {F::H, F::ER, F::TanD}, deck, missing) ||
      !answer(filled, {F::Strips, F::W, F::S, F::T}, deck, missing) ||
      !answer(filled, {F::Substrips}, deck, missing) || !answer(filled, {F::F0}, deck, missing) ||
      !answer(filled, {F::Length}, deck, missing) || !answer(filled, {F::Z0}, deck, missing))
    return {};
  // The optional parts: an empty first field answers "no".
  const auto optional = [&](F first, std::initializer_list<F> fields) {
    if (!given(in, first)) {
      deck << QStringLiteral("n");
      return true;
    }
    deck << QStringLiteral("y");
    return answer(filled, fields, deck, missing);
  };
  if (!optional(F::Wires, {F::Wires, F::WireDiam, F::WireSep}) || !optional(F::FeedWidth, {F::FeedWidth}) ||
      !optional(F::SweepStart, {F::SweepStart, F::SweepStop, F::SweepStep}))
    return {};
  deck << QStringLiteral("END");
  return deck;
}

CLangeFormView::CLangeFormView(QWidget *parent, UiNotifier *notifier) : QWidget(parent), notifier_(notifier) {
  setWindowTitle(QStringLiteral("Lange Coupler"));
  auto *top = new QVBoxLayout(this);
  auto *unitRow = new QHBoxLayout;
  unitRow->addWidget(new QLabel(QStringLiteral("Units of length:"), this));
  units_ = new QComboBox(this);
  units_->addItems({QStringLiteral("English (mils)"), QStringLiteral("Metric (mm)")});
  unitRow->addWidget(units_);
  unitRow->addStretch();
  top->addLayout(unitRow);

  auto *inputs = new QGroupBox(QStringLiteral("Coupler"), this);
  auto *grid = new QGridLayout(inputs);
  for (int i = 0; i < kLangeFieldCount; ++i) {
    const int column = i < 10 ? 0 : 2;
    const int row = i < 10 ? i : i - 10;
    grid->addWidget(new QLabel(LangeFieldLabel(static_cast<LangeField>(i)), inputs), row, column);
    auto *edit = new QLineEdit(inputs);
    edit->setObjectName(QStringLiteral("lange%1").arg(i));
    grid->addWidget(edit, row, column + 1);
    fields_[static_cast<std::size_t>(i)] = edit;
  }
  top->addWidget(inputs);

  auto *buttons = new QHBoxLayout;
  auto *synthesis = new QPushButton(QStringLiteral("&Synthesis"), this);
  auto *analysis = new QPushButton(QStringLiteral("&Analysis"), this);
  connect(synthesis, &QPushButton::clicked, this, [this] { OnSynthesis(); });
  connect(analysis, &QPushButton::clicked, this, [this] { OnAnalysis(); });
  buttons->addWidget(synthesis);
  buttons->addWidget(analysis);
  buttons->addStretch();
  top->addLayout(buttons);

  auto *resultBox = new QGroupBox(QStringLiteral("Results"), this);
  auto *resultRow = new QGridLayout(resultBox);
  for (std::size_t i = 0; i < results_.size(); ++i) {
    resultRow->addWidget(new QLabel(QString::fromLatin1(kLangeResultKeys[i]) + QLatin1Char('='), resultBox),
                         0, static_cast<int>(2 * i));
    results_[i] = new QLabel(resultBox);
    results_[i]->setMinimumWidth(60);
    resultRow->addWidget(results_[i], 0, static_cast<int>(2 * i + 1));
  }
  top->addWidget(resultBox);

  output_ = new QListWidget(this);
  QFont mono = output_->font();
  mono.setFamily(QStringLiteral("monospace"));
  mono.setStyleHint(QFont::TypeWriter);
  output_->setFont(mono);
  top->addWidget(output_, 1);

  connection_.Initialize(1);
  showOutput();
}

LangeInputs CLangeFormView::inputs() const {
  LangeInputs in;
  in.metric = units_->currentIndex() == 1;
  for (int i = 0; i < kLangeFieldCount; ++i)
    in.text[static_cast<std::size_t>(i)] = fields_[static_cast<std::size_t>(i)]->text();
  return in;
}

QString CLangeFormView::result(const QString &key) const {
  for (std::size_t i = 0; i < results_.size(); ++i)
    if (key == QLatin1String(kLangeResultKeys[i]))
      return results_[i]->text();
  return {};
}

bool CLangeFormView::OnSynthesis() {
  LangeField missing = LangeField::Count;
  const QStringList deck = LangeSynthesisDeck(inputs(), &missing);
  return run(deck, missing);
}

bool CLangeFormView::OnAnalysis() {
  LangeField missing = LangeField::Count;
  const QStringList deck = LangeAnalysisDeck(inputs(), &missing);
  return run(deck, missing);
}

bool CLangeFormView::run(const QStringList &deck, LangeField missing) {
  if (deck.isEmpty()) {
    const QString text = guiMessage(common::msgkey::kGuiCouplerField, {LangeFieldLabel(missing)});
    if (notifier_ != nullptr)
      uiShow(*notifier_, UiBoxKind::Warning, text);
    else
      uiShow(UiBoxKind::Warning, text);
    if (QLineEdit *f = field(missing))
      f->setFocus();
    return false;
  }
  for (QLabel *r : results_)
    r->clear();
  EngineOutputList().clear();
  connection_.SendLines(deck, 1);
  showOutput();
  return true;
}

void CLangeFormView::showOutput() {
  const QStringList lines = EngineOutputList();
  EngineOutputList().clear();
  for (const QString &line : lines) {
    if (!line.startsWith(QLatin1Char('#'))) {
      output_->addItem(line);
      continue;
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    const QString key = line.mid(1, eq - 1);
    const QString value = line.mid(eq + 1);
    for (std::size_t i = 0; i < results_.size(); ++i)
      if (key == QLatin1String(kLangeResultKeys[i]))
        results_[i]->setText(value);
    // A synthesis fills the width and spacing in, ready for an analysis of the design.
    if (key == QLatin1String("W"))
      field(LangeField::W)->setText(value);
    else if (key == QLatin1String("S"))
      field(LangeField::S)->setText(value);
  }
  if (output_->count() > 0)
    output_->scrollToBottom();
}

} // namespace kez
