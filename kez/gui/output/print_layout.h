// The printed output of a form: 52 lines to a page of 6324 units, each line 120 units below the
// one before, the first 200 units from the top and 60 from the left; the page is scaled onto
// the printer's printable area. Every line is printed whole: a line wider than the page is set in
// a smaller font, and one still too wide is broken at its blanks into continuation lines.
#pragma once

#include <QStringList>

class QPainter;
class QPrinter;
class QRect;

namespace kez {

inline constexpr int kPrintLinesPerPage = 52;
inline constexpr int kPrintPageUnits = 6324;
inline constexpr int kPrintLinePitch = 120;
inline constexpr int kPrintTopUnits = 200;
inline constexpr int kPrintLeftUnits = 60;
// The font's pixel size in page units, and the smallest it is made to fit a wide line.
inline constexpr int kPrintFontUnits = kPrintLinePitch * 5 / 6;
inline constexpr int kPrintSmallestFontUnits = kPrintFontUnits * 7 / 10;
// Continuation lines of a broken line start with this many blanks.
inline constexpr int kPrintContinuationIndent = 2;

// The lines as the pages show them, and the font size they are set in.
struct PrintedLines {
  QStringList lines;
  int fontUnits = kPrintFontUnits;
};

// Pages needed for a count of output lines: every page full but the last, at least one.
int PrintPageCount(qsizetype lines);

// Whether a line set in the font of this size fits a page whose printable area has this
// width-to-height ratio.
bool PrintLineFits(const QString &line, double widthOverHeight, int fontUnits);

// Lays the output lines out for a printable area of this width-to-height ratio: the font shrinks
// (down to the smallest size) until the widest line fits; lines still wider are broken at blanks,
// a word longer than a line only where nothing else is left.
PrintedLines LayOutPrintLines(const QStringList &lines, double widthOverHeight);

// Draws page (from 1) of the laid-out lines into the rectangle of the painter's device that the
// page fills.
void PrintOutputPage(QPainter &painter, const QRect &area, const PrintedLines &laid, int page);
// The same for output lines not yet laid out (laid out for the area).
void PrintOutputPage(QPainter &painter, const QRect &area, const QStringList &lines, int page);

// Prints the lines on the printer, honouring a page range chosen in the print dialog. False when
// the printer cannot be started.
bool PrintOutput(QPrinter &printer, const QStringList &lines);

} // namespace kez
