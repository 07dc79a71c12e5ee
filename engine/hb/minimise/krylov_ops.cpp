// The live Newton-Krylov steps of the minimisers' road: the device framework's evaluation with
// derivatives, the block preconditioner and the derivative step.
#include <vector>

#include "engine/core/device_blocks.h"
#include "engine/devices/dev_deriv.h"
#include "engine/devices/ev_all_dev.h"
#include "engine/hb/minimise/block_precond.h"
#include "engine/hb/minimise/stage_ops.h"

namespace qjeng {

void HbStageOps::EvAllDev(const HbPointArrays &a, int32_t iteration, const KrylovScratch &k,
                          std::span<double> DW, int32_t &status) {
  qjeng::EvAllDev(iteration, k.DS, a.DW2, a.DW1, DW, status);
}

void HbStageOps::FormPrecond(const HbPointArrays &a, const KrylovScratch &k, std::span<const double> DW,
                             int32_t &status) {
  BlockPrecond(a.Y0, a.YK, k.LU, k.piv, DW, status);
}

void HbStageOps::DevDeriv(const HbPointArrays &a, std::span<const double> x, int32_t mode,
                          std::span<double> y, const KrylovScratch &k, int32_t &status) {
  FftColumns columns;
  const size_t length = k.B.size() / kFftColumns;
  for (size_t c = 0; c < columns.size(); ++c)
    columns[c] = k.B.subspan(c * length, length);
  qjeng::DevDeriv(x, mode, y, a.Y0, a.YK, k.DS, k.T, k.LU, k.piv, columns, {}, status);
}

} // namespace qjeng
