// The tables of the harmonic-balance solution on the report unit: the state-variable harmonics
// table, the legend of the iteration report and the iteration report itself (PrStateVar), with
// the view check every report table makes before it formats a line.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/report/results_file.h"

namespace qjeng {

// At most this many optimisation variables are reported.
inline constexpr int32_t kReportOptVars = 4;

// The harmonic-number column's heading: "NO. " for one tone, "NOS." otherwise.
std::string_view NoteNumbersText(int32_t tones);

// The rows of a spectrum table by tones (1..3): the DC row (an empty line before it) and the row
// of a line, each with four (amplitude E13.6, phase F12.3) columns.
inline constexpr std::array<std::string_view, 3> kHarmonicsDcRow = {
    "(/,2X,I4,3X,4(4X,E13.6,13X))", "(/,1X,2I4,4(4X,E13.6,13X))", "(/,1X,3I3,4(4X,E13.6,13X))"};
inline constexpr std::array<std::string_view, 3> kHarmonicsLineRow = {
    "(2X,I4,3X,4(4X,E13.6,F12.3,1X))", "(1X,2I4,4(4X,E13.6,F12.3,1X))", "(1X,3I3,4(4X,E13.6,F12.3,1X))"};
// A harmonics table shows a line's phase only above this amplitude (held in single precision).
inline constexpr float kHarmonicsPhaseFloor = 1e-20f;

// The run-time heading texts of the iteration report's spectra, by tones (1..3): the first group
// (with the DC column), the later groups and the excitation table. Each has a blank repeat count
// before its inner group; headingWithCount fills it with count (I1).
struct SpectrumHeadings {
  std::string_view first, later, excitation;
};
const SpectrumHeadings &spectrumHeadings(int32_t tones);
std::string headingWithCount(std::string_view heading, int32_t count);

// Checks the view's counts against the arrays they index (spectral lines, state variables,
// device ports, auxiliary equations, outputs, optimisation variables, excitation entries);
// reports the first that does not fit for `table` and returns 1, else 0.
int32_t checkReportView(const HbResultsInput &in, std::string_view table);
// The number of tones of the view's analysis type code (its tens digit).
int32_t viewTones(const HbResultsInput &in);

// The tables over the view in force, and over a given view. status: 0, or non-zero when a count
// does not fit (the table ends there).
void prSvHarmonics(int32_t &status);
void prSvHarmonics(const HbResultsInput &in, int32_t &status);
void prIterLegend(int32_t &status);
void prIterLegend(const HbResultsInput &in, int32_t &status);

// The iteration report: mode 1 a finished solution ("$$$$$", with the LAST ITERATION heading
// from the second sweep step on), 0 an iteration ("+++++"). From the first iteration on the
// error norms are evaluated afresh first (HbErrNorm, or hbReportOps'); their failure status ends the report
// and is returned.
void PrStateVar(int32_t mode, int32_t &status);

} // namespace qjeng
