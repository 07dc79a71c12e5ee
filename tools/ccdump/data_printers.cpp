// ccdump's printers of the DIST block's tables and of a data-file translation.
#include "tools/ccdump/data_printers.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/input/data_import.h"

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

int RunImport(const char *path) {
  std::string name = path;
  std::vector<int32_t> chars;
  int32_t length = 0;
  int32_t status = 0;
  qjeng::DataFileImport(name, chars, length, status);
  std::printf("import status %d\n", status);
  if (status < 0)
    return 1;
  std::printf("import name %s\n", name.c_str());
  std::ifstream in(name, std::ios::binary);
  std::string line;
  while (std::getline(in, line))
    std::printf("%s\n", line.c_str());
  if (status == 1)
    std::remove(name.c_str());
  return 0;
}

} // namespace ccdump
