// The main of the engine's benchmarks: the engine is initialised, then the benchmarks run.
#include <benchmark/benchmark.h>

#include "engine/api/engine_init.h"

int main(int argc, char **argv) {
  qjeng::InitEngine();
  ::benchmark::Initialize(&argc, argv);
  if (::benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  return 0;
}
