// Conversions of the port-reduced form (kinds 50..99) to chain, Z and S parameters, and the
// two-port hybrid members between Y, chain, H and G. Failures follow matrix_kind.h.
//
// PYTS_MCV above order 2 uses the element matrix, its noise matrix and its kind word as scratch:
// it must not run while an element evaluation still needs them.
#pragma once

#include <complex>
#include <cstdint>
#include <span>

#include "engine/network/mat23.h"

namespace qjeng {

using CplxF = std::complex<float>;

// Port-reduced forms (double precision, work matrix of leading dimension 23).
void PYTZ_MCV(int32_t n, int32_t ld, Mat23 &w, int32_t kind);
void PYTS_MCV(int32_t n, int32_t ld, Mat23 &w, std::span<const Cplx> zr, int32_t kind);
// Port-reduced two-port (kind 50, codes (1, 1)) to chain, single precision in place.
void PYTA_MCV(int32_t ld, std::span<CplxF> m, int32_t kind);

// Two-port hybrid members, single precision on the leading 2 x 2 block (column-major, ld).
void YTOH_MCV(int32_t ld, std::span<CplxF> m);
void HTOY_MCV(int32_t ld, std::span<CplxF> m, int32_t &kind);
void HTOA_MCV(int32_t ld, std::span<CplxF> m);
void ATOH_MCV(int32_t ld, std::span<CplxF> m);
void YTOG_MCV(int32_t ld, std::span<CplxF> m);
void GTOY_MCV(int32_t ld, std::span<CplxF> m, int32_t &kind);
void GTOA_MCV(int32_t ld, std::span<CplxF> m);
void ATOG_MCV(int32_t ld, std::span<CplxF> m);

} // namespace qjeng
