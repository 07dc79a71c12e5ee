// The one entry through which the engine converts a port matrix between kinds (matrix_kind.h):
// polar input and output, the 50-ohm S form, the port-reduced form and the hybrid members.
#pragma once

#include <complex>
#include <cstdint>
#include <span>

#include "engine/network/mat23.h"

namespace qjeng {

// M: n x n single-precision complex, column-major with leading dimension 23. fromKind is made
// positive (polar input), becomes 3 after a 50-ohm S form and 2 when S was turned into Y on the
// way to H or G (1 when only the chain parameters exist). toKind negative asks for polar output;
// on return it holds the delivered kind when that is 50 or more. n outside 1..23 or ld other than
// 23: key 20585 under "MatConv", M unchanged. Callers test ErrFlag != 0 before using M.
// How the two-port Y to S step forms its determinant: cleaned of the parts below the rounding of
// its products (ZDetClean), as every conversion of the engine does, or plain, for a quantity that
// differences two nearby points (the group delay): where a lossless two-port's phase lies on the
// wrap, the cleaned part is the whole of that difference.
enum class DetForm { kCleaned, kPlain };

void MatConv(int32_t &fromKind, int32_t &toKind, int32_t n, int32_t ld, std::span<std::complex<float>> m,
             std::span<const std::complex<float>> zref, DetForm det = DetForm::kCleaned);

// The double-precision core among chain, Y, S and Z.
void MatConvN(int32_t fromKind, int32_t &toKind, int32_t n, int32_t ld, Mat23 &w, std::span<const Cplx> zref,
              DetForm det = DetForm::kCleaned);

// Copies the n x n block of `from` into `to`, each with its own leading dimension.
void ZMatCopy(int32_t ldFrom, int32_t ldTo, int32_t n, std::span<const Cplx> from, std::span<Cplx> to);

} // namespace qjeng
