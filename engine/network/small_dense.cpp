// The one solve of the conversions: closed form below order 4, the scaled LU from order 4.
#include "engine/network/small_dense.h"

#include "engine/network/dense_lu.h"

namespace qjeng {

bool solveInPlace(const Mat23 &t, Mat23 &b, int32_t n, double floor) {
  if (n <= 3) {
    // Made once: the leading blocks read are written first (a pair of whole matrices cleared at
    // every call cost more than the solve).
    static Mat23 inv, x;
    if (!smallInverse(t, n, inv, floor))
      return false;
    matMul(inv, b, n, x);
    b.copyBlock(x, n);
    return true;
  }
  return solveInPlacePivoted(t, b, n);
}

bool solveInPlacePivoted(const Mat23 &t, Mat23 &b, int32_t n) {
  Mat23 factors = t;
  Mat23 x = b;
  int32_t status = kLuOk;
  ZInv23(factors, x, n, status);
  if (status == kLuSingular)
    return false;
  b.copyBlock(x, n);
  return true;
}

} // namespace qjeng
