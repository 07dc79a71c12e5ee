// The text report of a harmonic-balance analysis on the report unit: HBReport (its interface is the
// solver's seam, engine/core/seams/hb_report.h) picks its sections by the "verbose" level, the
// stage and the stop code and writes the banners and stop sentences; the tables are PrLinSubY's,
// the state tables' (state_tables.h) and those declared below.
#pragma once

#include <cstdint>

#include "engine/core/seams/hb_report.h"

namespace qjeng {

// Seconds spent writing the report, summed over the run (the report-time total).
double &OutputTimeTotal();

// The later tables of the report: bias sources, port currents, optimisation variables (with the
// stage), the electrical performance (with the stage), the device-port and external-port powers
// and the R.F. sources. status 0, or the failure's.
void prBiasSources(int32_t &status);
void prPortCurrents(int32_t &status);
void prOptVariables(int32_t stage, int32_t &status);
void prPerformance(int32_t stage, int32_t &status);
void PrDevPortPow(int32_t &status);
void PrExtPortPow(int32_t &status);
void PrRfSources(int32_t &status);

} // namespace qjeng
