#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and UndefinedBehaviorSanitizer)
# in build/fuzz and runs each for a fixed number of executions from its seed corpus.
#   scripts/run-fuzz.sh                 # the short run CI makes (ORV_FUZZ_RUNS, default 2000)
#   ORV_FUZZ_RUNS=2000000 scripts/run-fuzz.sh
#   build/fuzz/fuzz/ini_fuzz -max_total_time=600 build/fuzz/fuzz/corpus/ini fuzz/seeds/ini   # one target
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${ORV_FUZZ_RUNS:-2000}
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O0 -gline-tables-only" \
  -DCMAKE_CXX_FLAGS_DEBUG="-O0 -gline-tables-only" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DORV_FUZZ=ON -DORV_BUILD_GUI=OFF -DORV_FUZZ_RUNS="$runs" >/dev/null
cmake --build build/fuzz --target fuzz_all -j "${ORV_JOBS:-$(nproc)}"
ctest --test-dir build/fuzz/fuzz --output-on-failure -j "${ORV_JOBS:-$(nproc)}"
