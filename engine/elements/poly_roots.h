// Roots of a real polynomial, for the pole sets of the filter elements.
#pragma once

#include <complex>
#include <vector>

namespace qjeng {

// The roots of p(0) + p(1) y + ... + p(n) y^n (p(n) not 0), from the eigenvalues of its balanced
// companion matrix (LAPACK). False when the eigenvalue iteration fails.
bool polynomialRoots(const std::vector<double> &p, std::vector<std::complex<double>> &out);

} // namespace qjeng
