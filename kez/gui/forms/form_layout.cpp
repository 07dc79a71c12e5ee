// The form layout of the structure views and their pictures.
#include "kez/gui/forms/form_layout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kez {

namespace {

// Long enough for any value a user types, short enough that every deck line stays within the
// 179 characters the engine takes: keyword, "=", value.
constexpr int kFieldMaxLength = 80;
constexpr int kFieldWidth = 84;
constexpr int kFormFontPoints = 8;

QString controlName(int id) { return QStringLiteral("c%1").arg(id); }

template <class W> W *named(W *w, int id, std::map<int, QWidget *> &controls) {
  w->setObjectName(controlName(id));
  controls[id] = w;
  return w;
}

QLineEdit *makeEdit(QWidget *parent, int id, std::map<int, QWidget *> &controls) {
  auto *e = named(new QLineEdit(parent), id, controls);
  e->setMaxLength(kFieldMaxLength);
  e->setFixedWidth(kFieldWidth);
  e->setTextMargins(0, 0, 0, 0);
  return e;
}

// A keyword label and its field on one row of a grid.
void addField(QGridLayout *grid, int row, int column, const FieldSpec &f,
              std::map<int, QWidget *> &controls) {
  QWidget *parent = grid->parentWidget();
  auto *label = named(new QLabel(f.label, parent), f.id + 1, controls);
  grid->addWidget(label, row, column);
  grid->addWidget(makeEdit(parent, f.id, controls), row, column + 1);
}

QGroupBox *group(const QString &title, QWidget *parent) {
  auto *g = new QGroupBox(title, parent);
  new QGridLayout(g);
  return g;
}

QGridLayout *gridOf(QGroupBox *g) { return static_cast<QGridLayout *>(g->layout()); }

QGroupBox *dimensionsGroup(QWidget *host, const FormSpec &spec, std::map<int, QWidget *> &controls) {
  QGroupBox *g = group(QStringLiteral("&Dimensions"), host);
  QGridLayout *grid = gridOf(g);
  int row = 0;
  for (const FieldSpec &f : spec.dimensions)
    addField(grid, row++, 0, f, controls);
  addField(grid, row++, 0, {ctl::P, QStringLiteral("P")}, controls);
  addField(grid, row++, 0, {ctl::F, QStringLiteral("Frequency")}, controls);
  grid->setRowStretch(row, 1);
  return g;
}

QGroupBox *electricalGroup(QWidget *host, const FormSpec &spec, std::map<int, QWidget *> &controls) {
  QGroupBox *g = group(QStringLiteral("&Electrical"), host);
  QGridLayout *grid = gridOf(g);
  int row = 0;
  if (spec.coupled) {
    grid->addWidget(named(new QRadioButton(g), ctl::Radio1, controls), row, 0);
    addField(grid, row++, 1, {ctl::Z0, QStringLiteral("Z0")}, controls);
    addField(grid, row++, 1, {ctl::K, QStringLiteral("K")}, controls);
    addField(grid, row++, 1, {ctl::E, QStringLiteral("E")}, controls);
    grid->addWidget(named(new QRadioButton(g), ctl::Radio2, controls), row, 0);
    addField(grid, row++, 1, {ctl::Zo, QStringLiteral("Zo")}, controls);
    addField(grid, row++, 1, {ctl::Ze, QStringLiteral("Ze")}, controls);
  } else {
    addField(grid, row++, 1, {ctl::Z0, QStringLiteral("Z0")}, controls);
    addField(grid, row++, 1, {ctl::E, QStringLiteral("E")}, controls);
  }
  addField(grid, row++, 1, {ctl::F2, QStringLiteral("Frequency")}, controls);
  grid->setRowStretch(row, 1);
  return g;
}

QGroupBox *substrateGroup(QWidget *host, const FormSpec &spec, std::map<int, QWidget *> &controls) {
  QGroupBox *g = group(QStringLiteral("Su&bstrate"), host);
  QGridLayout *grid = gridOf(g);
  int row = 0;
  // Each caption's mnemonic takes the cursor to the first field under it.
  auto caption = [&](const QString &text, const std::vector<FieldSpec> &fields) {
    auto *label = new QLabel(text, g);
    grid->addWidget(label, row++, 0, 1, 2);
    for (const FieldSpec &f : fields)
      addField(grid, row++, 0, f, controls);
    if (!fields.empty())
      label->setBuddy(controls[fields.front().id]);
  };
  caption(QStringLiteral("&Required"), spec.substrateRequired);
  caption(QStringLiteral("&Optional"), spec.substrateOptional);
  grid->setRowStretch(row, 1);
  return g;
}

QGroupBox *metalGroup(QWidget *host, const FormSpec &spec, std::map<int, QWidget *> &controls) {
  QGroupBox *g = group(QStringLiteral("&Metallization"), host);
  QGridLayout *grid = gridOf(g);
  grid->addWidget(new QLabel(QStringLiteral("Metal"), g), 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Code"), g), 0, 2);
  grid->addWidget(new QLabel(QStringLiteral("Resistivity"), g), 0, 3);
  auto *thicknessLabel = named(new QLabel(QStringLiteral("Thickness"), g), ctl::ThicknessLabel, controls);
  grid->addWidget(thicknessLabel, 0, 4);
  const QString rows[3] = {QStringLiteral("Bottom"), QStringLiteral("Middle"), QStringLiteral("Top")};
  for (int layer = 0; layer < 3; ++layer) {
    auto *caption = new QLabel(rows[layer], g);
    auto *name = named(new QComboBox(g), ctl::LayerName[layer], controls);
    name->setEditable(false);
    name->setMinimumContentsLength(8);
    auto *code = makeEdit(g, ctl::LayerCode[layer], controls);
    code->setReadOnly(true);
    code->setFixedWidth(kFieldWidth / 2);
    auto *resistivity = makeEdit(g, ctl::LayerResistivity[layer], controls);
    auto *thickness = makeEdit(g, ctl::LayerThickness[layer], controls);
    auto *reset = named(new QPushButton(QStringLiteral("Reset"), g), ctl::LayerReset[layer], controls);
    const int r = layer + 1;
    grid->addWidget(caption, r, 0);
    grid->addWidget(name, r, 1);
    grid->addWidget(code, r, 2);
    grid->addWidget(resistivity, r, 3);
    grid->addWidget(thickness, r, 4);
    grid->addWidget(reset, r, 5);
    // The coaxial cable has one conductor metal and no thickness; the other controls stay
    // in the form, hidden, so that the common code finds them empty.
    if (spec.coaxialMetal) {
      thickness->hide();
      if (layer > 0)
        for (QWidget *w : std::initializer_list<QWidget *>{caption, name, code, resistivity, reset})
          w->hide();
    }
  }
  if (spec.coaxialMetal)
    thicknessLabel->hide();
  addField(grid, 4, 0, {ctl::RGH, QStringLiteral("RGH")}, controls);
  grid->addWidget(named(new QPushButton(QStringLiteral("Add &new metal"), g), ctl::AddMetal, controls), 4, 3,
                  1, 2);
  grid->setRowStretch(5, 1);
  return g;
}

QGroupBox *unitsGroup(QWidget *host, std::map<int, QWidget *> &controls) {
  QGroupBox *g = group(QStringLiteral("&Units"), host);
  QGridLayout *grid = gridOf(g);
  grid->addWidget(new QLabel(QStringLiteral("Dimension"), g), 0, 0);
  grid->addWidget(named(new QComboBox(g), ctl::DimUnit, controls), 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Frequency"), g), 1, 0);
  grid->addWidget(named(new QComboBox(g), ctl::FreqUnit, controls), 1, 1);
  const std::pair<int, const char *> texts[] = {{ctl::ImpedanceUnit, "Impedance"},
                                                {ctl::LengthUnit, "Electrical   Length"},
                                                {ctl::ResistivityUnit, "Resistivity"}};
  int row = 2;
  for (const auto &[id, caption] : texts) {
    grid->addWidget(new QLabel(QString::fromLatin1(caption), g), row, 0);
    auto *e = makeEdit(g, id, controls);
    e->setReadOnly(true);
    grid->addWidget(e, row++, 1);
  }
  grid->setRowStretch(row, 1);
  return g;
}

} // namespace

void BuildForm(QWidget &host, const FormSpec &spec, std::map<int, QWidget *> &controls) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSize(kFormFontPoints);
  host.setFont(font);

  auto *grid = new QGridLayout(&host);
  grid->addWidget(dimensionsGroup(&host, spec, controls), 0, 0);

  auto *middle = new QVBoxLayout;
  auto *picture = named(new QLabel(&host), ctl::Picture, controls);
  picture->setPixmap(CrossSectionPicture(spec.picture));
  picture->setAlignment(Qt::AlignCenter);
  middle->addWidget(picture);
  auto *autocalc = named(new QPushButton(QStringLiteral("Autocalc"), &host), ctl::Autocalc, controls);
  autocalc->setCheckable(true);
  autocalc->setIcon(AutocalcIcon(false));
  auto *resetAll = named(new QPushButton(QStringLiteral("Reset   All"), &host), ctl::ResetAll, controls);
  resetAll->setIcon(ResetAllIcon());
  auto *buttons = new QGridLayout;
  buttons->addWidget(named(new QPushButton(QStringLiteral("&Analysis"), &host), ctl::Analysis, controls), 0,
                     0);
  buttons->addWidget(autocalc, 0, 1);
  buttons->addWidget(resetAll, 0, 2);
  buttons->addWidget(named(new QPushButton(QStringLiteral("&Synthesis"), &host), ctl::Synthesis, controls), 0,
                     3);
  middle->addLayout(buttons);
  grid->addLayout(middle, 0, 1);
  grid->addWidget(electricalGroup(&host, spec, controls), 0, 2);

  grid->addWidget(substrateGroup(&host, spec, controls), 1, 0);
  grid->addWidget(metalGroup(&host, spec, controls), 1, 1);
  grid->addWidget(unitsGroup(&host, controls), 1, 2);
  grid->setRowStretch(2, 1);
}

namespace {

constexpr int kPictureWidth = 220;
constexpr int kPictureHeight = 120;

const QColor kSubstrate(190, 215, 170);
const QColor kMetal(200, 150, 40);
const QColor kDielectric(200, 215, 240);

void dimension(QPainter &p, QPointF a, QPointF b, const QString &text, QPointF at) {
  p.setPen(QPen(Qt::darkBlue, 1));
  p.drawLine(a, b);
  p.drawText(at, text);
}

} // namespace

QPixmap CrossSectionPicture(CrossSection kind) {
  QPixmap pixmap(kPictureWidth, kPictureHeight);
  pixmap.fill(Qt::white);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QFont font = p.font();
  font.setPixelSize(11);
  p.setFont(font);
  const bool coupled = kind == CrossSection::CoupledMicrostrip || kind == CrossSection::CoupledStripline;
  switch (kind) {
  case CrossSection::Microstrip:
  case CrossSection::CoupledMicrostrip: {
    p.fillRect(20, 60, 180, 36, kSubstrate);
    p.fillRect(20, 96, 180, 6, kMetal);
    if (coupled) {
      p.fillRect(62, 54, 40, 6, kMetal);
      p.fillRect(118, 54, 40, 6, kMetal);
      dimension(p, {62, 46}, {102, 46}, QStringLiteral("W"), {78, 42});
      dimension(p, {102, 30}, {118, 30}, QStringLiteral("S"), {106, 26});
    } else {
      p.fillRect(90, 54, 40, 6, kMetal);
      dimension(p, {90, 46}, {130, 46}, QStringLiteral("W"), {106, 42});
    }
    dimension(p, {206, 60}, {206, 96}, QStringLiteral("H"), {194, 82});
    p.setPen(Qt::black);
    p.drawText(QPointF(26, 82), QStringLiteral("ER"));
    break;
  }
  case CrossSection::Stripline:
  case CrossSection::CoupledStripline: {
    p.fillRect(20, 24, 180, 72, kSubstrate);
    p.fillRect(20, 18, 180, 6, kMetal);
    p.fillRect(20, 96, 180, 6, kMetal);
    if (coupled) {
      p.fillRect(62, 57, 40, 6, kMetal);
      p.fillRect(118, 57, 40, 6, kMetal);
      dimension(p, {62, 52}, {102, 52}, QStringLiteral("W"), {78, 48});
      dimension(p, {102, 70}, {118, 70}, QStringLiteral("S"), {106, 82});
    } else {
      p.fillRect(90, 57, 40, 6, kMetal);
      dimension(p, {90, 52}, {130, 52}, QStringLiteral("W"), {106, 48});
    }
    dimension(p, {206, 24}, {206, 96}, QStringLiteral("B"), {194, 64});
    p.setPen(Qt::black);
    p.drawText(QPointF(26, 42), QStringLiteral("ER"));
    break;
  }
  case CrossSection::CoaxialCable: {
    const QPointF c(90, 60);
    p.setBrush(kMetal);
    p.setPen(Qt::NoPen);
    p.drawEllipse(c, 50, 50);
    p.setBrush(kDielectric);
    p.drawEllipse(c, 44, 44);
    p.setBrush(kMetal);
    p.drawEllipse(c, 12, 12);
    dimension(p, {78, 60}, {102, 60}, QString(), {});
    p.drawText(QPointF(84, 56), QStringLiteral("D"));
    dimension(p, {150, 16}, {150, 104}, QStringLiteral("DO"), {156, 64});
    p.setPen(Qt::black);
    p.drawText(QPointF(64, 36), QStringLiteral("ER"));
    break;
  }
  }
  return pixmap;
}

QIcon AutocalcIcon(bool on) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(on ? QColor(40, 170, 60) : QColor(170, 170, 170));
  p.setPen(Qt::NoPen);
  p.drawEllipse(2, 2, 12, 12);
  return QIcon(pixmap);
}

QIcon ResetAllIcon() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(190, 40, 40), 2));
  p.drawArc(3, 3, 10, 10, 60 * 16, 300 * 16);
  p.drawLine(11, 2, 13, 5);
  return QIcon(pixmap);
}

} // namespace kez
