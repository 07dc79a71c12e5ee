// The text report of a harmonic-balance analysis on the report unit: HBReport picks its sections by
// the "verbose" level, the stage and the stop code and writes the banners and stop sentences; the
// tables are PrLinSubY's, the state tables' (state_tables.h) and those declared below; and the
// debug prints of matrices. The solver reaches them through the report seam.
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/core/seams/report.h"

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

// Writes the report's sections for the stage to the report unit, as the "verbose" level, the stop
// code and the run's counts ask; failed: 0, or the status of the first table that failed, which
// ends the call (1501: a stop was requested during an inversion, the host's stop).
void HBReport(const SubnetMatrices &subnet, int32_t stage, int32_t &failed);
// The impedance matrices (the inverses) and the admittance matrices of the linear subnetwork, one
// row per frequency. status: 0; 1501 when a stop was requested during an inversion (the table
// ends there); non-zero when a count does not fit the matrices handed over.
void PrLinSubY(const SubnetMatrices &subnet, int32_t &status);

// A real or complex matrix (column-major, leading dimension ld, rows x columns) on the report
// unit under its title and set number: flag 1 or more writes each row on one line (at most 100
// columns), else the columns in groups of ten numbers.
void PrRMat(std::string_view title, int32_t set, std::span<const double> a, int32_t ld, int32_t rows,
            int32_t columns, int32_t flag);
void PrCMat(std::string_view title, int32_t set, std::span<const std::complex<double>> a, int32_t ld,
            int32_t rows, int32_t columns, int32_t flag);
// The first n values of the Newton Jacobian under the title "NEWTON: JACOBIAN".
void PrJacobian(std::span<const double> values, int32_t n);

} // namespace qjeng
