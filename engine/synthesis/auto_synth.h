// The automatic synthesis of the gain function (AutoSynth, declared in syn_levels.h): what the
// chosen topology still needs is asked, and the transducer gain |S21|² = GainNum/GainDen is built
// in the squared frequency variable (w for the lumped structures, t = tan²θ for the distributed
// ones). Also the change of variable that carries a polynomial in u = α/(1 + x) over to x.
#pragma once

#include <cstdint>

#include "engine/synthesis/syn_store.h"

namespace qjeng {

// c (degree n, the polynomial p(u)) becomes (1 + x)^m·p(α/(1 + x)) = Σ c_i·α^i·(1 + x)^(m-i), of
// degree m; with ascending false it is stored reversed over m (x^m·r(1/x)). False when n > m or
// m > 16 (c unchanged).
bool PolySubstitute(SynPolynomial &c, int32_t m, double alpha, bool ascending);

// The ripple ε of a Chebyshev transformer of degree K between the terminations (ratio q) over the
// band a = F1/F2 of the lumped LC transformer.
double LcTransformerEpsilon(double q, double a, int32_t K);

} // namespace qjeng
