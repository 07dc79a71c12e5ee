// Conversions between admittance, impedance and chain parameters, in place on a Mat23. Failures
// follow the family convention of matrix_kind.h and leave the matrix unchanged.
#pragma once

#include <cstdint>

#include "engine/network/mat23.h"

namespace qjeng {

// Y to Z or Z to Y by inversion, any order up to 23. Silent on failure: the engine error code
// becomes 20175 and ErrFlag 1. A 1 x 1 matrix at most 1e-25 becomes 1e38. Above order 3 an
// ill-conditioned matrix still delivers its inverse, flagged.
void InvYZ(int32_t n, int32_t ld, Mat23 &w);

// Two-port members on the leading 2 x 2 block.
void DYTOA_MCV(int32_t ld, Mat23 &w);                // Y to chain (20156, flag 408, reported once)
void DATOY_MCV(int32_t ld, Mat23 &w, int32_t &kind); // chain to Y, or the port-reduced form (kind 50)
void dZTOA_MCV(int32_t ld, Mat23 &w);                // Z to chain (20163)
void ATOZ_MCV(int32_t ld, Mat23 &w);                 // chain to Z (20149, flag 407)

// AD - BC of a chain matrix, with a real part that differs from 1 only by cancellation set to 1
// and an imaginary part lost in cancellation set to 0.
Cplx ChainDet(Cplx a, Cplx b, Cplx c, Cplx d);

} // namespace qjeng
