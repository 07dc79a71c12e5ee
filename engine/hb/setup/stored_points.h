// The accepted points of a run's solution path that its readers take: the count the run keeps, and
// the steps of an oscillator design's scan, which the scan records as accepted points.
#pragma once

#include <cstdint>

namespace qjeng {

// The stored-point count the path's readers take (HbState::storedPoints): the accepted points
// (HbState::sweepStep, at most 1001). The point being calculated is row storedPoints + 1.
void KeepStoredPoints();
// Step `step` (1-based) of an oscillator design's scan, at fundamental f: recorded as accepted
// point `step` of the path (entry 1, the tone), which the results file and the restore at the
// run's end read. A step outside the path, or a run without sweep entry, changes nothing.
void RecordDesignStep(int32_t step, double f);

} // namespace qjeng
