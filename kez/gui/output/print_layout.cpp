// Printing the output lines of a form page by page.
#include "kez/gui/output/print_layout.h"

#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <QPrinter>
#include <QRect>

#include <algorithm>

namespace kez {

int PrintPageCount(qsizetype lines) {
  if (lines <= 0)
    return 1;
  return static_cast<int>((lines + kPrintLinesPerPage - 1) / kPrintLinesPerPage);
}

void PrintOutputPage(QPainter &painter, const QRect &area, const QStringList &lines, int page) {
  if (area.isEmpty() || page < 1)
    return;
  painter.save();
  painter.translate(area.topLeft());
  // One scale for both directions keeps the text's shape; the page height fills the area.
  const double scale = static_cast<double>(area.height()) / kPrintPageUnits;
  painter.scale(scale, scale);
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(kPrintLinePitch * 5 / 6);
  painter.setFont(font);
  painter.setPen(Qt::black);
  const qsizetype first = static_cast<qsizetype>(page - 1) * kPrintLinesPerPage;
  const qsizetype last = std::min(lines.size(), first + kPrintLinesPerPage);
  for (qsizetype k = first; k < last; ++k) {
    const int row = static_cast<int>(k - first);
    painter.drawText(kPrintLeftUnits, kPrintTopUnits + kPrintLinePitch * row, lines[k]);
  }
  painter.restore();
}

bool PrintOutput(QPrinter &printer, const QStringList &lines) {
  const int pages = PrintPageCount(lines.size());
  int from = 1, to = pages;
  if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
    from = std::max(1, printer.fromPage());
    to = std::min(pages, printer.toPage() > 0 ? printer.toPage() : pages);
  }
  QPainter painter;
  if (!painter.begin(&printer))
    return false;
  // The painter's origin is the top left of the printable area.
  const QRect area(QPoint(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size());
  for (int p = from; p <= to; ++p) {
    if (p > from)
      printer.newPage();
    PrintOutputPage(painter, area, lines, p);
  }
  painter.end();
  return true;
}

} // namespace kez
