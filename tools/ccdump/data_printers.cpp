// ccdump's printers of the DIST block's tables and of a data-file translation.
#include "tools/ccdump/data_printers.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/blocks/circuit_blocks.h"
#include "engine/input/blocks/dist_block.h"
#include "engine/input/data/data_import.h"
#include "platform/safe_file.h"

namespace ccdump {

namespace {
constexpr int kPerLine = 10;
constexpr int32_t kGoalOneValue = 32;
constexpr int32_t kGoalTwoValues = 33;
constexpr int32_t kNPortFirst = 38; // port count + 37
constexpr int32_t kNPortLast = 41;  // 4 ports; larger tables keep their blocks in keyed stores
constexpr int32_t kHeadWords = 4;

bool Inside(int32_t pos) { return pos >= 1 && pos <= qjeng::kCompiledCircuitWords; }
float At(int32_t pos) { return Inside(pos) ? qjeng::circuit().at(pos) : 0.0f; }

// `count` words from `pos` on one line after the lead text; false past the array.
bool Words(const char *lead, int32_t pos, int32_t count) {
  if (!Inside(pos) || !Inside(pos + count - 1))
    return false;
  std::printf("%s", lead);
  for (int32_t i = 0; i < count; ++i)
    std::printf(" %.9g", static_cast<double>(At(pos + i)));
  std::printf("\n");
  return true;
}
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
  std::istringstream in = platform::BoundedInputStream(name);
  std::string line;
  // Each line without the mark of the user's line it came from, which only the engine's own
  // reading of a translation takes: what is shown is the data-file form a circuit can name.
  while (std::getline(in, line))
    std::printf("%s\n", line.substr(0, line.rfind(qjeng::kTranslationLineTag)).c_str());
  if (status == 1)
    std::remove(name.c_str());
  return 0;
}

void PrintGoalItem(int32_t kind, int32_t pos) {
  int32_t block = 0; // words per analysis frequency: the kind word and the values
  int32_t at = pos;
  if (kind == kGoalOneValue || kind == kGoalTwoValues) {
    block = 1 + kind - kGoalOneValue + 1;
    std::printf("        item %d goal table\n", pos);
  } else if (kind >= kNPortFirst && kind <= kNPortLast) {
    const int32_t ports = kind - kNPortFirst + 1;
    block = 1 + 2 * ports * ports;
    std::printf("        item %d n-port table ports %d\n", pos, ports);
    if (!Words("          head", pos, kHeadWords))
      return;
    const auto after = static_cast<int32_t>(At(pos + 3));
    at = after > pos + kHeadWords ? after : pos + kHeadWords;
    if (after > pos + kHeadWords &&
        !Words("          tolerances", pos + kHeadWords, after - pos - kHeadWords))
      return;
  } else {
    return;
  }
  for (int32_t f = 0; f < qjeng::circuit().nFreq; ++f, at += block)
    if (!Words("         ", at, block))
      return;
  Words("          end", at, 1);
}

} // namespace ccdump
