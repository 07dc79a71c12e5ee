// The results file of the run in hand, written under a temporary name beside it and put in the
// old file's place only when the run has ended well: a run that is refused, stopped, killed or
// cut short by a failed write leaves the old file whole, and a second run writing the same name
// at the same time is refused while the first one writes (platform/staged_file.h). The writer
// starts the file with the analysis's first call and writes its blocks to ResultsFileTemporary();
// the frame that ran the analysis finishes it: kept (the header's point count set, then the
// rename) or dropped.
#pragma once

#include <string>

namespace qjeng {

// Starts the file of target, or starts it again (emptied) when it is already in hand. False,
// reported, when it cannot be started: another run is writing it, or it cannot be written.
bool BeginResultsFile(const std::string &target);
// Whether target's file is in hand, and where its blocks go.
bool ResultsFileActive(const std::string &target);
const std::string &ResultsFileTemporary();
// One per-point block more in the file.
void NoteResultsPoint();
// What the point the run just wrote is: solved (its solution converged) or not (a first point
// that failed, which is written all the same so that its report and file agree). A run that
// solved none of the points it wrote has no results: its file does not replace the old one.
void NoteResultsPointSolved(bool solved);
// The run's verdict on the one point it solved: not converged (a tolerance the point's own check
// does not judge, such as a line above hbreltol), so that its point counts as not solved either.
void NoteResultsRunUnconverged();
// A block could not be written: the file in hand will not replace the old one.
void MarkResultsFileBroken();
// Ends the file in hand, if any: with keep (and nothing broken) the header's point count is set
// and the file replaces the old one (a failure is reported); otherwise the temporary goes and the
// old file stays. False when a kept file could not replace the old one.
bool FinishResultsFile(bool keep);

} // namespace qjeng
