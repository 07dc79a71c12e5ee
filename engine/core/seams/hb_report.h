// The debug prints of the nonlinear report writer that the harmonic-balance solver calls; the
// report writer fills them in.
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <string_view>

namespace qjeng {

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
