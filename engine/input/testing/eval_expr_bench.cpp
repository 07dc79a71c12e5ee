// An equation evaluated once per parameter and frequency point: EvalExpr over compiled code of a
// typical length-from-frequency equation, against the same formula written in C++.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/core/blocks/circuit_blocks.h"
#include "engine/input/block_readers.h"
#include "engine/input/elements/named_values.h"

namespace qjeng {
namespace {

// sqrt(er) at word 40; code: 3e8 / (4 * f * sqrt(er)) + if(f > 1e9, 1e-3, 0)
std::vector<float> Code(int32_t &q) {
  std::vector<float> w(kCompiledCircuitWords, 0.0f);
  w[39] = 4.3f;
  q = 51;
  size_t p = static_cast<size_t>(q - 1);
  auto put = [&](float v) { w[p++] = v; };
  put(0.0f);
  put(0.0f);
  put(3e8f);
  put(4.0f);
  put(CodeWord("f"));
  put(CodeWord("*"));
  put(CodeWord("$"));
  put(40.0f);
  put(CodeWord("#"));
  put(15.0f);
  put(CodeWord("*"));
  put(CodeWord("/"));
  put(CodeWord("f"));
  put(1e9f);
  put(CodeWord(">"));
  put(1e-3f);
  put(0.0f);
  put(CodeWord("#"));
  put(21.0f);
  put(CodeWord("+"));
  put(CodeWord(")"));
  return w;
}

void BM_EvalExpr(benchmark::State &state) {
  int32_t q = 0;
  const std::vector<float> words = Code(q);
  double f = 1e9;
  for (auto _ : state) {
    double v = 0.0;
    EvalExpr(f, words, q, v);
    benchmark::DoNotOptimize(v);
    f = f < 2e9 ? f + 1e6 : 1e9;
  }
}

// The plain reference: the same formula in C++.
void BM_PlainFormula(benchmark::State &state) {
  const float er = 4.3f;
  double f = 1e9;
  for (auto _ : state) {
    const double x = static_cast<float>(f);
    double v = 3e8 / (4.0 * x * std::sqrt(static_cast<double>(er))) + (x > 1e9 ? 1e-3 : 0.0);
    benchmark::DoNotOptimize(v);
    f = f < 2e9 ? f + 1e6 : 1e9;
  }
}

BENCHMARK(BM_EvalExpr);
BENCHMARK(BM_PlainFormula);

} // namespace
} // namespace qjeng
