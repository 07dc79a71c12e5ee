// What the harmonic-balance solver and run controller call of the nonlinear report writer: the
// text report of a point's start and of the run's end, and the debug prints. The report writer
// fills them in.
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <string_view>

namespace qjeng {

// The stages HBReport is called at.
inline constexpr int32_t kReportPointStart = 2; // a point's solve is starting
inline constexpr int32_t kReportRunEnd = 3;     // the analysis has ended

// The linear subnetwork's admittance at the device ports: Y0 the real DC matrix and Y the complex
// matrix of each line index l (from 1, at offset (l - 1) ld ld), all column-major with leading
// dimension ld.
struct SubnetMatrices {
  std::span<const double> Y0;
  std::span<const std::complex<double>> Y;
  int32_t ld = 0;
};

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
// The state-variable table of the current iteration (mode 0) or of a finished solution (mode 1);
// status as the error norms give it.
void PrStateVar(int32_t mode, int32_t &status);

} // namespace qjeng
