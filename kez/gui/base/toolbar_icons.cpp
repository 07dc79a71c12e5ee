// Toolbar glyphs: simple line drawings of the command or of the line cross-section it opens.
#include "kez/gui/base/toolbar_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "kez/gui/base/command_ids.h"

namespace kez {

namespace {

constexpr int kGlyph = 32; // drawn at twice the 16 x 15 button size for sharp scaling
const QColor kInk(32, 32, 96);
const QColor kMetal(196, 140, 40);
const QColor kDielectric(120, 170, 120);

QPixmap canvas() {
  QPixmap pm(kGlyph, kGlyph);
  pm.fill(Qt::transparent);
  return pm;
}

void crossSection(QPainter &p, int strips, bool buried, bool coax) {
  p.setPen(Qt::NoPen);
  if (coax) {
    p.setBrush(kMetal);
    p.drawEllipse(QRectF(3, 3, 26, 26));
    p.setBrush(kDielectric);
    p.drawEllipse(QRectF(7, 7, 18, 18));
    p.setBrush(kMetal);
    p.drawEllipse(QRectF(13, 13, 6, 6));
    return;
  }
  p.setBrush(kDielectric);
  p.drawRect(QRectF(2, buried ? 6 : 14, 28, buried ? 20 : 12));
  p.setBrush(kMetal);
  p.drawRect(QRectF(2, 26, 28, 3));
  if (buried)
    p.drawRect(QRectF(2, 3, 28, 3));
  const qreal y = buried ? 15 : 11;
  if (strips == 1) {
    p.drawRect(QRectF(11, y, 10, 3));
  } else {
    p.drawRect(QRectF(6, y, 8, 3));
    p.drawRect(QRectF(18, y, 8, 3));
  }
}

QPixmap draw(int command) {
  QPixmap pm = canvas();
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(kInk, 2));
  switch (command) {
  case cmd::kFileNew:
    p.setBrush(Qt::white);
    p.drawPolygon(
        QPolygonF({QPointF(7, 3), QPointF(20, 3), QPointF(26, 9), QPointF(26, 29), QPointF(7, 29)}));
    break;
  case cmd::kFileOpen:
    p.setBrush(QColor(240, 210, 110));
    p.drawPolygon(QPolygonF(
        {QPointF(3, 8), QPointF(12, 8), QPointF(15, 11), QPointF(29, 11), QPointF(29, 27), QPointF(3, 27)}));
    break;
  case cmd::kFileSave:
    p.setBrush(QColor(90, 120, 200));
    p.drawRect(QRectF(4, 4, 24, 24));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(9, 4, 14, 9));
    break;
  case cmd::kFilePrint:
    p.setBrush(Qt::white);
    p.drawRect(QRectF(9, 3, 14, 10));
    p.setBrush(QColor(170, 170, 170));
    p.drawRect(QRectF(3, 13, 26, 12));
    break;
  case cmd::kExportKez:
  case cmd::kExportSubstrate:
    p.drawLine(QPointF(4, 16), QPointF(26, 16));
    p.drawLine(QPointF(19, 9), QPointF(26, 16));
    p.drawLine(QPointF(19, 23), QPointF(26, 16));
    if (command == cmd::kExportSubstrate) {
      p.setBrush(kDielectric);
      p.drawRect(QRectF(3, 24, 14, 5));
    }
    break;
  case cmd::kSetSubstrateName:
    p.setBrush(kDielectric);
    p.drawRect(QRectF(3, 18, 26, 10));
    p.drawText(QRectF(3, 0, 26, 18), Qt::AlignCenter, QStringLiteral("A"));
    break;
  case cmd::kMicrostripSingle:
    crossSection(p, 1, false, false);
    break;
  case cmd::kMicrostripCpl:
    crossSection(p, 2, false, false);
    break;
  case cmd::kStriplineSingle:
    crossSection(p, 1, true, false);
    break;
  case cmd::kStriplineCpl:
    crossSection(p, 2, true, false);
    break;
  case cmd::kCoaxialCable:
    crossSection(p, 1, false, true);
    break;
  case cmd::kContextHelp:
  case cmd::kAppAbout: {
    QFont f = p.font();
    f.setPixelSize(24);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(0, 0, kGlyph, kGlyph), Qt::AlignCenter,
               command == cmd::kAppAbout ? QStringLiteral("i") : QStringLiteral("?"));
    break;
  }
  default:
    return QPixmap();
  }
  return pm;
}

} // namespace

QIcon commandIcon(int command) {
  const QPixmap pm = draw(command);
  return pm.isNull() ? QIcon() : QIcon(pm);
}

QIcon programIcon() {
  QPixmap pm(64, 64);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(30, 60, 120));
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);
  p.setBrush(kDielectric);
  p.drawRect(QRectF(8, 34, 48, 16));
  p.setBrush(kMetal);
  p.drawRect(QRectF(8, 50, 48, 5));
  p.drawRect(QRectF(24, 28, 16, 6));
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setPixelSize(16);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRectF(0, 4, 64, 22), Qt::AlignCenter, QStringLiteral("KEZ"));
  return QIcon(pm);
}

} // namespace kez
