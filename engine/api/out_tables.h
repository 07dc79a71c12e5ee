// The output requests of the loaded circuit file (its OUT block) shown as tables after a linear
// run: per request a heading (circuit, response, units) and one row per analysed frequency, the
// values asked from the stored points through the data manager's response route, as a host asks.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace qjeng {

// Writes the tables line by line through `line`. Returns the number of tables written, 0 when
// the file has no OUT block, -1 when no linear run's points are held. After a nonlinear run it
// writes the run's electrical performance table (its NOUT outputs) as the audit file holds it:
// 1, or 0 when the run wrote none.
int32_t WriteOutTables(const std::function<void(std::string_view)> &line);

} // namespace qjeng
