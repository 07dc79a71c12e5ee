// The printed output of a form: 52 lines to a page of 6324 units, each line 120 units below the
// one before, the first 200 units from the top and 60 from the left; the page is scaled onto
// the printer's printable area.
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

// Pages needed for a count of output lines: every page full but the last, at least one.
int PrintPageCount(qsizetype lines);

// Draws page (from 1) of the lines into the rectangle of the painter's device that the page
// fills.
void PrintOutputPage(QPainter &painter, const QRect &area, const QStringList &lines, int page);

// Prints the lines on the printer, honouring a page range chosen in the print dialog. False when
// the printer cannot be started.
bool PrintOutput(QPrinter &printer, const QStringList &lines);

} // namespace kez
