// Scattering-parameter conversions with one complex reference impedance per port, in place on a
// Mat23. The whole family follows one definition: with G = diag(Zr), P = diag(sqrt|R_i|) and
// Sg = diag(sign(R_i) sqrt|R_i|),
//   S = I - 2 Sg (Z + G)^-1 P,
// the power-wave scattering matrix for positive reference resistances. Every member follows it for
// any signs, so that each round trip holds. Failures follow matrix_kind.h and leave W unchanged.
#pragma once

#include <cstdint>
#include <span>

#include "engine/network/mat23.h"

namespace qjeng {

// Y to S. A negative order is made positive in the caller's variable and selects the plain
// two-port determinant in place of the cleaned one. Keys 20119, 20173, 20121.
void YTOS_MCV(int32_t &n, int32_t ld, Mat23 &w, std::span<const Cplx> zr);
// The same conversion for one or two ports (n) on their elements alone, by columns (y11, y21,
// y12, y22 of a two-port), for callers without a work matrix; plainDet as a negative order
// above. Same results and failures.
void YTOS_Small(int32_t n, bool plainDet, std::span<Cplx, 4> y, std::span<const Cplx> zr);
// S to Y. A two-port whose Y does not exist comes back in the port-reduced form with kind 50
// (through the chain parameters). Keys 20126, 20174, 20122; 20172/20148 of the chain route.
void DSTOY_MCV(int32_t n, int32_t ld, Mat23 &w, std::span<const Cplx> zr, int32_t &kind);
// Z to S. Keys 20120, 20173, 20121.
void ZTOS_MCV(int32_t n, int32_t ld, Mat23 &w, std::span<const Cplx> zr);
// S to Z. Keys 20127, 20175, 20124.
void dSTOZ_MCV(int32_t n, int32_t ld, Mat23 &w, std::span<const Cplx> zr);
// Chain to S and S to chain of a two-port. Keys 20173 and 20172.
void dATOS_MCV(int32_t ld, Mat23 &w, std::span<const Cplx> zr);
void DSTOA_MCV(int32_t ld, Mat23 &w, std::span<const Cplx> zr);

// A matrix of kind 100 or more (S at 50 ohms). For toKind +-3 it is renormalised to zref (left
// as it is when every reference is 50 ohms within 1e-6); for any other toKind zref is set to 50
// ohms so that the next conversion reads W as S at 50 ohms. fromKind becomes 3. A singular
// renormalisation reports 20173 under "RenormS50".
void RenormS50(int32_t n, int32_t ld, Mat23 &w, std::span<Cplx> zref, int32_t &fromKind, int32_t toKind);

} // namespace qjeng
