// ccdump's printers of the DIST block's tables.
#include "tools/ccdump/data_printers.h"

#include <cstdio>

#include "engine/input/dist_block.h"

namespace ccdump {

namespace {
constexpr int kPerLine = 10;
} // namespace

void PrintDistTables() {
  const qjeng::DistTable &d = qjeng::distTable();
  if (d.DistSize == 0 && d.correlated == 0)
    return;
  std::printf("dist size %d nk %d\n", d.DistSize, d.DistNk);
  for (int i = 0; i < d.DistSize && i < qjeng::kDistSamples; ++i)
    std::printf("%s %g%s", i % kPerLine == 0 ? "dist samples" : "",
                static_cast<double>(d.samples[static_cast<size_t>(i)]),
                (i + 1) % kPerLine == 0 || i + 1 == d.DistSize ? "\n" : "");
  if (d.correlated == 0)
    return;
  std::printf("dist cor %d%s\n", d.dimension, d.positiveDefinite ? "" : " not positive definite");
  std::printf("dist factored");
  for (int i = 0; i < d.matrixCount; ++i)
    std::printf(" %g", static_cast<double>(d.matrix[static_cast<size_t>(i)]));
  std::printf("\n");
}

} // namespace ccdump
