// Printing the output lines of a form page by page.
#include "kez/gui/output/print_layout.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace kez {

namespace {

QFont printFont(int fontUnits) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(fontUnits);
  return font;
}

// The width a line may take on a page of this width-to-height ratio, with room for a printer's
// own rounding of glyph positions.
double lineRoom(double widthOverHeight) {
  constexpr double kRoom = 0.97;
  return (widthOverHeight * kPrintPageUnits - 2.0 * kPrintLeftUnits) * kRoom;
}

// Breaks one line into pieces that fit `room` at its blanks; a word wider than the room is cut
// where it must be.
void breakLine(const QString &line, const QFontMetricsF &metrics, double room, QStringList &out) {
  if (metrics.horizontalAdvance(line) <= room) {
    out << line;
    return;
  }
  const QString indent(kPrintContinuationIndent, QLatin1Char(' '));
  QString rest = line;
  QString lead;
  while (!rest.isEmpty()) {
    if (metrics.horizontalAdvance(lead + rest) <= room) {
      out << lead + rest;
      return;
    }
    // The longest head that fits, then back to the blank before it.
    qsizetype fits = 0;
    while (fits < rest.size() && metrics.horizontalAdvance(lead + rest.left(fits + 1)) <= room)
      ++fits;
    qsizetype cut = rest.lastIndexOf(QLatin1Char(' '), fits);
    while (cut > 0 && rest[cut - 1] == QLatin1Char(' '))
      --cut;
    if (cut <= 0)
      cut = std::max<qsizetype>(fits, 1);
    out << lead + rest.left(cut);
    rest = rest.mid(cut);
    while (rest.startsWith(QLatin1Char(' ')))
      rest.remove(0, 1);
    lead = indent;
  }
}

} // namespace

int PrintPageCount(qsizetype lines) {
  if (lines <= 0)
    return 1;
  return static_cast<int>((lines + kPrintLinesPerPage - 1) / kPrintLinesPerPage);
}

bool PrintLineFits(const QString &line, double widthOverHeight, int fontUnits) {
  return QFontMetricsF(printFont(fontUnits)).horizontalAdvance(line) <= lineRoom(widthOverHeight);
}

PrintedLines LayOutPrintLines(const QStringList &lines, double widthOverHeight) {
  PrintedLines laid;
  const double room = lineRoom(widthOverHeight);
  double widest = 0;
  {
    const QFontMetricsF metrics(printFont(laid.fontUnits));
    for (const QString &l : lines)
      widest = std::max(widest, metrics.horizontalAdvance(l));
  }
  // The widths scale with the font: the size at which the widest line fits, within the floor.
  if (widest > room)
    laid.fontUnits =
        std::max(kPrintSmallestFontUnits, static_cast<int>(std::floor(laid.fontUnits * room / widest)));
  const QFontMetricsF metrics(printFont(laid.fontUnits));
  for (const QString &l : lines)
    breakLine(l, metrics, room, laid.lines);
  return laid;
}

void PrintOutputPage(QPainter &painter, const QRect &area, const PrintedLines &laid, int page) {
  if (area.isEmpty() || page < 1)
    return;
  painter.save();
  painter.translate(area.topLeft());
  // One scale for both directions keeps the text's shape; the page height fills the area.
  const double scale = static_cast<double>(area.height()) / kPrintPageUnits;
  painter.scale(scale, scale);
  painter.setFont(printFont(laid.fontUnits));
  painter.setPen(Qt::black);
  const qsizetype first = static_cast<qsizetype>(page - 1) * kPrintLinesPerPage;
  const qsizetype last = std::min(laid.lines.size(), first + kPrintLinesPerPage);
  for (qsizetype k = first; k < last; ++k) {
    const int row = static_cast<int>(k - first);
    painter.drawText(kPrintLeftUnits, kPrintTopUnits + kPrintLinePitch * row, laid.lines[k]);
  }
  painter.restore();
}

void PrintOutputPage(QPainter &painter, const QRect &area, const QStringList &lines, int page) {
  if (area.isEmpty())
    return;
  PrintOutputPage(painter, area, LayOutPrintLines(lines, static_cast<double>(area.width()) / area.height()),
                  page);
}

bool PrintOutput(QPrinter &printer, const QStringList &lines) {
  QPainter painter;
  if (!painter.begin(&printer))
    return false;
  // The painter's origin is the top left of the printable area.
  const QRect area(QPoint(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size());
  if (area.isEmpty()) {
    painter.end();
    return false;
  }
  const PrintedLines laid = LayOutPrintLines(lines, static_cast<double>(area.width()) / area.height());
  const int pages = PrintPageCount(laid.lines.size());
  int from = 1, to = pages;
  if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
    from = std::max(1, printer.fromPage());
    to = std::min(pages, printer.toPage() > 0 ? printer.toPage() : pages);
  }
  for (int p = from; p <= to; ++p) {
    if (p > from)
      printer.newPage();
    PrintOutputPage(painter, area, laid, p);
  }
  painter.end();
  return true;
}

} // namespace kez
