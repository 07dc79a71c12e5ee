// The element walk once per frequency point: NxtElm over a block of lumped elements (fast path) and
// of elements whose values are named (general path), against a plain read of the same words.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/current_element.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/input/elements/element_loader.h"
#include "engine/input/reader.h"
#include "engine/input/testing/load_fixture.h"

namespace qjeng {
namespace {

constexpr int kElements = 24;

void Load(bool named) {
  std::vector<std::string> lines = {"r0: 50", "blk"};
  for (int i = 1; i <= kElements; ++i)
    lines.push_back("res " + std::to_string(i) + " " + std::to_string(i + 1) + (named ? " r=r0" : " r=50"));
  lines.push_back("c: 2por 1 " + std::to_string(kElements + 1));
  lines.insert(lines.end(), {"end", "freq", "step 1ghz 2ghz 1ghz", "end"});
  testing::LoadLines(lines);
}

void Walk(benchmark::State &state, bool named) {
  Load(named);
  common::CurrentElement &e = common::currentElement();
  for (auto _ : state) {
    elementWalk().recordKind = -998;
    float sum = 0.0f;
    int32_t loaded = 0;
    for (int i = 0; i < 2 * kElements + 4; ++i) {
      NxtElm();
      if (e.ElmType == -999)
        break;
      loaded += e.ElmType == 1 ? 1 : 0;
      sum += e.ElmPar[2];
    }
    if (loaded != kElements)
      state.SkipWithError("the walk did not load every element");
    benchmark::DoNotOptimize(sum);
  }
}

void BM_WalkFastPath(benchmark::State &state) { Walk(state, false); }
void BM_WalkNamedValues(benchmark::State &state) { Walk(state, true); }

// The plain reference: the same parameter words read straight from the records.
void BM_PlainRead(benchmark::State &state) {
  Load(false);
  const int32_t top = static_cast<int32_t>(circuit().at(FindBlk(2) + 1));
  std::vector<int32_t> records;
  for (int32_t p = top - 2; p > 0 && circuit().at(p) != 0.0f; --p)
    records.push_back(static_cast<int32_t>(circuit().at(p)));
  for (auto _ : state) {
    float sum = 0.0f;
    for (int32_t r : records)
      sum += circuit().at(r + 7);
    benchmark::DoNotOptimize(sum);
  }
}

BENCHMARK(BM_WalkFastPath);
BENCHMARK(BM_WalkNamedValues);
BENCHMARK(BM_PlainRead);

} // namespace
} // namespace qjeng
