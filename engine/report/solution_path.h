// The solution path report of a swept nonlinear analysis: PrSolPath, which the run controller and
// the point loader call in four modes (set-up, before a point, after a point, the sweep's end),
// the boxed title WriteTitle, the column descriptions of the sweep (PathColumns), and the two
// tables of the stored points that the sweep's end prints: the path table (PrPathTable) and the
// large-signal S-parameter table (PrLsSParam).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/nonlinear/hb_blocks.h"

namespace qjeng {

// The modes of PrSolPath.
enum PathReportMode : int32_t { PathSetUp = 0, PathPointStart = 1, PathPointDone = 2, PathFinish = 3 };

// Widths of the column texts: a heading and a unit text.
inline constexpr size_t kPathHeadingChars = 132;
inline constexpr size_t kPathUnitChars = 8;

// The column descriptions of the swept parameters (one slot per sweep entry) and of the
// optimisation variables (one slot per variable slot of the path store): blank-padded heading and
// unit texts and the factor from the stored to the printed value. Kept from one set-up to the next.
struct PathColumns {
  std::array<std::string, kMaxSweepEntries> sweepHeading, sweepUnit;
  std::array<double, kMaxSweepEntries> sweepScale{};
  std::array<std::string, kMaxPathOptVars> varHeading, varUnit;
  std::array<double, kMaxPathOptVars> varScale{};
  PathColumns();
};
PathColumns &pathColumns();

// The text of stop reason r (1..25), 132 characters; a code that names nothing, and any r outside
// 1..25, gives its own number.
std::string SweepStopReason(int32_t r);

// What the path report's parts share: the harmonic numbers (k1, k2, k3) of spectral line h of the
// plan (0 for a line outside 0..H), and the check of the sweep-entry, output and stored-point
// counts against the arrays they index (reported for `table`; false when one does not fit).
LineIndices pathLineHarmonics(int32_t h);
bool pathCountsFit(std::string_view table);

// The report of the solution path, PrSolPath (declared in the run controller's seam,
// run_services.h): every call adds its time to the report time total; an unknown mode does nothing
// else.

// The title in a box of asterisks centred in 130 columns, five lines on `unit`; a title longer
// than 126 characters (without trailing blanks) is cut to 126.
void WriteTitle(std::string_view title, int32_t unit);

// The solution path table of the stored points: title, legend, header and one block of lines per
// point, through the report buffer to the report file.
void PrPathTable(const std::array<double, kMaxSweepEntries> &sweepScale,
                 const std::array<double, kMaxPathOptVars> &varScale,
                 const std::array<std::string, kMaxSweepEntries> &sweepHeading,
                 const std::array<std::string, kMaxPathOptVars> &varHeading,
                 const std::array<std::string, kMaxSweepEntries> &sweepUnit,
                 const std::array<std::string, kMaxPathOptVars> &varUnit);
// The field advance of the path table: counts the field; after every fourth writes the line, blanks
// it and goes back to startColumn, else moves 17 columns on.
void PathNextField(std::string &line, int32_t &column, int32_t &count, int32_t startColumn);

// The large-signal reflection and transmission coefficients of the stored points; nothing when no
// output is a return loss or an RF-RF transfer.
void PrLsSParam(const std::array<double, kMaxSweepEntries> &sweepScale,
                const std::array<std::string, kMaxSweepEntries> &sweepHeading,
                const std::array<std::string, kMaxSweepEntries> &sweepUnit);

// The solution path report in its four modes (set-up, before a point, after a point, the sweep's
// end); mode 3 takes status = 100 + the stop reason and leaves the stop reason in it, the other
// modes leave status alone.
void PrSolPath(int32_t mode, int32_t &status);

} // namespace qjeng
