// The electrical performance lines of the last nonlinear run: the table the report writes to the
// audit file, kept so that a host can show the run's outputs on its screen after the run, as the
// tables of a linear run's OUT block are shown.
#pragma once

#include <string>
#include <vector>

namespace qjeng {

// The lines without the report's blank spacing lines, in the order the report wrote them; every
// nonlinear run starts with none.
std::vector<std::string> &performanceLines();
// Whether the last nonlinear run wrote its solution path table to the audit file (a sweep that
// solved a point): the NOUT outputs of every point stand there.
bool &pathTableWritten();

} // namespace qjeng
