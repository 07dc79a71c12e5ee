// What the tables of the circuit's terminals (bias sources, port currents, optimisation variables,
// electrical performance, port powers and R.F. sources) share: the check of the view's terminal
// words against the counts they serve, a line's harmonic numbers, a port's name and the writer of
// lines that go to the report file alone.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/fmt/edit_format.h"
#include "engine/report/results_file.h"

namespace qjeng {

// Ports a terminal table shows side by side; watts (and amperes) to the tables' milli-units; the
// status text of a source that is not optimised.
inline constexpr int32_t kPortsPerGroup = 4;
inline constexpr double kMilli = 1000.0;
inline constexpr std::string_view kFixedStatus = "FIXED    ";

// The view's checks (checkReportView) and those of its terminal words: the device and external
// ports within the port table, the currents, powers and bias markers of every external port, at
// most eight bias sources, a load per RF entry at a port of the circuit, a flag per RF source and
// at most four optimisation variables. Reports the first that does not fit for `table` and
// returns non-zero, else 0.
int32_t checkTerminalView(const HbResultsInput &in, std::string_view table);

// The harmonic numbers (k1, k2, k3) of spectral line `line`: 0 for DC and for a line outside 0..H.
std::array<int32_t, 3> lineHarmonics(const HbResultsInput &in, int32_t line);
// Appends the first `tones` of them to a record's items.
void addLineHarmonics(std::vector<common::FmtArg> &items, const HbResultsInput &in, int32_t tones,
                      int32_t line);

// The name of port `index` (1-based: device ports first, then external ports), blank when the view
// names none.
std::string_view terminalName(const HbResultsInput &in, int32_t index);

// Writes a text through the report buffer to the report file alone (not to the host's screen):
// each line-feed character starts a new line, every line after the log's leading blank.
void putReportOnly(std::string_view text);

} // namespace qjeng
